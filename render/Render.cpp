// Renders audio files through the built VST3 as a host would, and plots the one-repeat
// response of a setting.
#include "Automation.h"
#include "InputAudio.h"
#include "InputKind.h"
#include "OutputFile.h"
#include "PluginLocation.h"
#include "RenderFailure.h"
#include "RenderOptions.h"
#include "RenderPresets.h"
#include "RenderSystem.h"
#include "TempoPlayHead.h"
#include "ResponsePlot.h"
#include "processor/Parameters.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <map>
#include <new>

namespace
{
constexpr double kDemoSampleRate = 48000.0;
constexpr double kDemoSeconds = 8.0;
// Seconds of audio to render, not of waiting.
constexpr double kProgressMinSeconds = 5.0;
constexpr double kAutomationStepSeconds = 0.001; // longest block while a lane is moving

// Parameter ids in the order the plug-in lists them.
const juce::StringArray kIds = [] {
    juce::StringArray ids;
    for (const auto& p : params::kParameters)
        ids.add (p.id);
    return ids;
}();

// The id must be in kIds: for an unknown one indexOf gives -1, which the cast turns into an index
// far outside the table. checkedValue tests typed ids before it calls this.
const params::Parameter& entryFor (const juce::String& id) { return params::kParameters[(size_t) kIds.indexOf (id)]; }

// A value as typed for --set or --automate, in the parameter's own units: a choice is its index
// (a name such as 1/8. or Ping-pong, or a number), a switch 0 or 1 (also on/off/true/false).
double checkedValue (const juce::String& id, const juce::String& text)
{
    if (! kIds.contains (id))
        throw RenderFailure { "unknown parameter id \"" + id + "\" (known: " + kIds.joinIntoString (" ") + ")",
                              kExitUsage };

    const auto& entry = entryFor (id);
    // A slash sends the text straight to the names, so 1/8 is looked up as a name whatever
    // parseNumber makes of it. Plain numbers skip this branch and are read as an index below;
    // normalisedValue holds that index in range later.
    if (entry.kind == params::Kind::Choice && (text.containsChar ('/') || ! parseNumber (text)))
    {
        const juce::StringArray names (entry.choices, entry.numChoices);
        // The second argument makes the search ignore case.
        const int index = names.indexOf (text, true);
        if (index < 0)
            throw RenderFailure { "unknown " + juce::String (entry.name).toLowerCase() + " \"" + text
                                      + "\" (known: " + names.joinIntoString (" ") + ")",
                                  kExitUsage };
        return index;
    }
    // Other words fall through to the number test, which accepts 0 and 1 and refuses the rest as
    // not a number.
    if (entry.kind == params::Kind::Switch)
    {
        const auto word = text.toLowerCase();
        if (word == "on" || word == "true")
            return 1.0;
        if (word == "off" || word == "false")
            return 0.0;
    }
    const auto number = parseNumber (text);
    if (! number)
        throw RenderFailure { "value \"" + text + "\" for " + id + " is not a number", kExitUsage };
    return *number;
}

// Checks every --set up front, so a typo fails before anything is loaded or written.
std::map<juce::String, double> checkSettings (const RenderOptions& options)
{
    std::map<juce::String, double> checked;
    // The map holds one value per id, so a later setting of the same parameter replaces an earlier
    // one.
    for (const auto& setting : options.settings)
        checked[setting.id] = checkedValue (setting.id, setting.value);
    return checked;
}

// Lanes are numbered by the parameter's index in kIds. The --automate points come first, then
// the --automation file's, read line by line; a file's point is named by its line.
AutomationLanes checkAutomation (const RenderOptions& options)
{
    AutomationLanes lanes;
    // Shared by both sources, so they are checked by the same rules. Only the prefix differs,
    // which tells the user the line of the file to look at.
    const auto add = [&lanes] (const AutomationPoint& point, bool fromFile) {
        const auto prefix = fromFile ? point.origin + ": " : juce::String();
        double value = 0.0;
        try
        {
            value = checkedValue (point.id, point.value);
        }
        catch (const RenderFailure& failure)
        {
            // Rebuilt to put the origin in front; the exit code is carried over unchanged.
            throw RenderFailure { prefix + failure.message, failure.code };
        }
        // A lane takes points in time order only. As the file's points come second, one that lies
        // before a command-line point of the same parameter is refused too.
        if (! lanes.add (kIds.indexOf (point.id), { point.seconds, value }))
            throw RenderFailure { prefix + "automation points for " + point.id + " are out of order: " + point.id + "="
                                      + point.value + "@" + juce::String (point.seconds) + " comes after a later point",
                                  kExitUsage };
    };
    for (const auto& point : options.automation)
        add (point, false);

    if (options.automationFile != juce::File())
    {
        const auto& file = options.automationFile;
        const auto found = inputKind (file);
        if (found.kind == InputKind::Kind::missing)
            throw RenderFailure { "automation file not found: " + file.getFullPathName() };
        if (found.kind != InputKind::Kind::regular)
            throw RenderFailure { "the automation file " + file.getFullPathName() + " is "
                                  + (found.kind == InputKind::Kind::folder ? juce::String ("a folder")
                                                                           : found.description)
                                  + ", not a regular file" };
        juce::String error;
        // A bad point throws out of the callback with its own message; a false return is for what
        // the reader itself could not accept.
        if (! readAutomationFile (
                file, [&add] (const AutomationPoint& point) { add (point, true); }, error))
            throw RenderFailure { error, kExitUsage };
    }
    return lanes;
}

// The --set value of a parameter, or its default, held in its range.
double settingOrDefault (const std::map<juce::String, double>& settings, const char* id)
{
    const auto& entry = entryFor (id);
    const auto it = settings.find (id);
    const double value = it == settings.end() ? entry.defaultValue : it->second;
    // writeResponse hands these values straight to the calculation without the plug-in in between,
    // so the range has to be enforced here.
    return juce::jlimit ((double) entry.minValue, (double) entry.maxValue, value);
}

// A value in the parameter's units as the hosted parameter's normalised value, converted by
// the plug-in itself where it is not a plain index or switch.
float normalisedValue (juce::AudioProcessorParameter& parameter, const juce::String& id, double value)
{
    const auto& entry = entryFor (id);
    // The index is spread evenly over 0 to 1: with five choices, index 2 gives 2/4 = 0.5, and a
    // typed 9 is held at 4 and gives 1.
    if (entry.kind == params::Kind::Choice)
        return (float) (juce::jlimit (0.0, (double) (entry.numChoices - 1), value) / (entry.numChoices - 1));
    if (entry.kind == params::Kind::Switch)
        return (float) juce::jlimit (0.0, 1.0, value);
    // The value travels as text with six decimals, so the plug-in applies its own range and curve;
    // finer differences are lost.
    return parameter.getValueForText (juce::String (value, 6));
}

juce::AudioProcessorParameter& parameterFor (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // Relies on the hosted plug-in listing its parameters in the order of kIds. JUCE's array gives
    // null for an index past its end, so the test below notices a list that is too short but not
    // one in another order.
    auto* p = plugin.getParameters()[kIds.indexOf (id)];
    if (p == nullptr)
        throw RenderFailure { "the plug-in has no parameter " + id };
    return *p;
}

void applySettings (juce::AudioPluginInstance& plugin, const std::map<juce::String, double>& settings)
{
    for (const auto& [id, value] : settings)
    {
        auto& p = parameterFor (plugin, id);
        p.setValueNotifyingHost (normalisedValue (p, id, value));
    }
    // JUCE's VST3 host passes the values to the plug-in with the first block, after prepareToPlay
    // has designed the first FIR for the defaults; reading the state hands them over now.
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
}

// Sends the automation lanes' values to the plug-in, once per block, as a host does.
class AutomationPlayer
{
public:
    // Keeps a reference to the lanes and pointers to parameters the plug-in owns, so both must
    // outlive the player. Looking the parameters up here makes a missing one fail before any audio
    // is processed.
    AutomationPlayer (const AutomationLanes& l, juce::AudioPluginInstance& plugin) : lanes (l)
    {
        for (const int lane : lanes.laneIds())
            targets.push_back ({ lane, kIds[lane], &parameterFor (plugin, kIds[lane]), std::nullopt });
    }

    void sendValuesAt (juce::int64 position)
    {
        for (auto& t : targets)
        {
            // With no value for this position the parameter keeps what it had, from --set or its
            // default. lastSent starts empty, so the first value is sent even if it equals the one
            // in force; after that only changes go out.
            const auto value = lanes.valueAt (t.lane, position);
            if (! value || value == t.lastSent)
                continue;
            t.parameter->setValue (normalisedValue (*t.parameter, t.id, *value));
            t.lastSent = value;
        }
    }

private:
    struct Target
    {
        int lane;
        juce::String id;
        juce::AudioProcessorParameter* parameter;
        std::optional<double> lastSent;
    };
    const AutomationLanes& lanes;
    std::vector<Target> targets;
};

int bitsOf (OutputFormat format) { return format == OutputFormat::s16 ? 16 : format == OutputFormat::f32 ? 32 : 24; }

// A WAV writer on a file's hidden temporary stream; JUCE writes 32 bits as float.
std::unique_ptr<juce::AudioFormatWriter> makeWavWriter (OutputFile& out, const juce::File& target, double sampleRate,
                                                        int channels, OutputFormat format)
{
    auto stream = out.makeWriterStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate,
                                                                                             (unsigned int) channels,
                                                                                             bitsOf (format), {}, 0));
    if (writer == nullptr)
        throw RenderFailure { "cannot write a WAV file at " + target.getFullPathName() };
    // JUCE's writer owns the stream once it has been made, but on failure the stream stays with
    // the caller. Releasing it before the null test would leak it then; not releasing it at all
    // would delete it twice.
    stream.release();
    return writer;
}

// Counts the samples an integer output clips and adds TPDF dither before 16-bit rounding: the
// sum of two uniform values of one step each, so the rounding error is noise, not distortion.
class OutputSamples
{
public:
    explicit OutputSamples (OutputFormat f) : format (f) {}

    // Changes the block in place, so it has to run exactly once per block, after the plug-in and
    // before the writer. Peak and clip count are taken before the dither is added, so they
    // describe the plug-in's output.
    void prepare (juce::AudioBuffer<float>& block)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            auto* x = block.getWritePointer (c);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const float magnitude = std::abs (x[i]);
                peak = std::max (peak, magnitude);
                // Float output can hold values above 1, so it is neither counted as clipped nor
                // dithered; its peak is still tracked.
                if (format == OutputFormat::f32)
                    continue;
                // Counts per channel: a moment where both stereo channels are over adds two.
                // Exactly 1.0 does not count.
                if (magnitude > 1.0f)
                    ++clipped;
                // Each draw lies from 0 up to 1, so the difference stays within one step either
                // way and averages zero. Draws of 0.9 and 0.2 add 0.7 of a step, about 0.000021.
                if (format == OutputFormat::s16)
                    x[i] += (dither.nextFloat() - dither.nextFloat()) * kStep16;
            }
        }
    }

    // A warning for stderr when samples clipped, or empty.
    juce::String clipWarning() const
    {
        if (clipped == 0)
            return {};
        // The peak is the largest magnitude of the whole run: 2.0 is shown as 6.02 dBFS, which is
        // how far the level has to come down.
        return juce::String (clipped) + " samples clipped (peak "
               + juce::String (juce::Decibels::gainToDecibels (peak), 2)
               + " dBFS); lower Output or the input, or write --format f32";
    }

private:
    static constexpr float kStep16 = 1.0f / 32767.0f; // JUCE scales to 16 bits by 0x7fff
    OutputFormat format;
    juce::Random dither { 1 }; // the same dither every run: renders stay the same to the byte
    juce::int64 clipped = 0;
    float peak = 0.0f;
};

void writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    OutputFile out (file);
    {
        // The inner block ends the writer before commit. JUCE's WAV writer completes the header
        // with the final lengths when it is deleted, so committing earlier would leave a header
        // that does not match the data.
        auto writer = makeWavWriter (out, file, sampleRate, audio.getNumChannels(), OutputFormat::s24);
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            out.throwWriteFailure();
    }
    out.commit();
}

// A few seconds of plucked notes, a chord swell and clicks: material that shows the echoes
// darkening and the gap above the bubbles' resonance.
juce::AudioBuffer<float> demoSignal()
{
    const int length = (int) (kDemoSeconds * kDemoSampleRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    // A fixed seed, so the clicks are the same in every run.
    juce::Random random (2026);

    const double notesHz[] = { 220.0, 277.18, 329.63, 440.0, 554.37, 659.26, 880.0 };
    for (int n = 0; n < 7; ++n)
    {
        // Notes start 0.45 s apart, from 0.2 s to 2.9 s, and each lasts 0.4 s, so one has ended
        // before the next begins.
        const int start = (int) ((0.2 + 0.45 * n) * kDemoSampleRate);
        const double f = notesHz[n];
        const float pan = (float) n / 6.0f;
        for (int i = 0; i < (int) (0.4 * kDemoSampleRate) && start + i < length; ++i)
        {
            const double t = i / kDemoSampleRate;
            const double env = std::exp (-t * 9.0);
            double s = 0.0;
            // Eight harmonics, each weaker by its number. Their weights add up to about 2.72, so
            // after the factor 0.25 a note stays below 0.68. The highest partial is 8 x 880 = 7040
            // Hz, well under half the sample rate.
            for (int h = 1; h <= 8; ++h)
                s += std::sin (juce::MathConstants<double>::twoPi * f * h * t) / h;
            const float v = (float) (0.25 * env * s);
            // The notes move from left to right: the first has gains 1.0 and 0.4, the last 0.4 and
            // 1.0.
            audio.addSample (0, start + i, v * (1.0f - 0.6f * pan));
            audio.addSample (1, start + i, v * (0.4f + 0.6f * pan));
        }
    }
    for (int k = 0; k < 4; ++k) // clicks with a little noise
    {
        // Clicks start at 4.0, 4.3, 4.6 and 4.9 s and alternate between the channels. The last
        // ends at sample 235800 of 384000, so the loop below needs no bounds test; a longer click
        // or a later start would. The rest stays silent, which leaves the echoes to be heard
        // alone.
        const int start = (int) ((4.0 + 0.3 * k) * kDemoSampleRate);
        for (int i = 0; i < 600; ++i)
        {
            const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.5f * std::exp (-i / 80.0f);
            audio.addSample (k % 2, start + i, v);
        }
    }
    return audio;
}

// The bundle given with --plugin, or the first of the default places that holds one.
juce::File findBundle (const juce::File& given)
{
    if (given != juce::File())
    {
        // A path given by the user may be a file or a folder, and a missing one is an error; the
        // default places are not tried in its stead.
        if (! given.exists())
            throw RenderFailure { "plug-in not found: " + given.getFullPathName() };
        return given;
    }
    juce::StringArray tried;
    for (const auto& bundle : defaultPluginBundles())
    {
        // A default place counts only if it is a folder. The others are collected so the message
        // can name every place searched.
        if (bundle.isDirectory())
            return bundle;
        tried.add (bundle.getFullPathName());
    }
    throw RenderFailure { "plug-in not found in " + tried.joinIntoString (", ") + " (give one with --plugin PATH)" };
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& given, double sampleRate, int blockSize)
{
    const auto bundle = findBundle (given);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginModuleToLoad (bundle).getFullPathName());
    if (found.isEmpty())
        throw RenderFailure { "no VST3 plug-in in " + bundle.getFullPathName() };
    juce::String error;
    // If the module holds several plug-ins, the first one found is used.
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw RenderFailure { "cannot load " + bundle.getFullPathName() + ": " + error };
    return plugin;
}

class ProgressBar
{
public:
    // Drawn only on request, on a terminal and for enough audio: at 48000 Hz, more than 240000
    // samples. The total is raised to at least 1, as update divides by it.
    ProgressBar (bool wanted, juce::int64 expectedTotal, double sampleRate)
        : shown (wanted && errorsGoToTerminal() && expectedTotal > kProgressMinSeconds * sampleRate),
          total (std::max<juce::int64> (expectedTotal, 1))
    {}

    void update (juce::int64 done)
    {
        // Held at 100 because the input can run longer than its header said, on which the total is
        // based.
        const int percent = (int) std::min<juce::int64> (100, 100 * done / total);
        // Redraws only when the whole percentage changes, so small blocks do not flood the
        // terminal.
        if (! shown || percent == lastShown)
            return;
        lastShown = percent;
        // One mark for each 4 %, in a bar 25 wide: 50 % gives 12 marks and 13 spaces.
        const int filled = percent / 4;
        std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (25 - filled), ' ') << "] "
                  << percent << "%" << std::flush;
    }

    void finish()
    {
        if (shown)
            std::cerr << "\n";
        // A second call, such as the destructor's after a normal end, then prints nothing.
        shown = false;
    }

    // Ends the bar's line when an exception leaves render early, so the error message printed by
    // run starts on a line of its own.
    ~ProgressBar() { finish(); }

private:
    bool shown;
    juce::int64 total;
    int lastShown = -1;
};

// Streams the input through the plug-in into the output block by block, then the tail, so
// memory does not depend on the length of the file.
void render (const RenderOptions& options, const std::map<juce::String, double>& settings, AutomationLanes& lanes)
{
    // Opened first, since its sample rate and channel count set up everything that follows.
    InputAudio input (options.input);
    const double sampleRate = input.getSampleRate();
    const int channels = input.getNumChannels();
    // Points are given in seconds but looked up by sample position, so the lanes need the rate
    // before blockLength or sendValuesAt is used.
    lanes.setSampleRate (sampleRate);

    auto plugin = loadPlugin (options.plugin, sampleRate, options.blockSize);
    // Anything but one channel asks for stereo, so this relies on the input having one or two.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        throw RenderFailure { "the plug-in refused a " + set.getDescription() + " layout" };

    applySettings (*plugin, settings);
    AutomationPlayer automation (lanes, *plugin);
    TempoPlayHead playHead;
    playHead.bpm = options.tempoBpm;
    plugin->setPlayHead (&playHead);
    // Tells the plug-in that it is not tied to real time.
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    // Created only after the plug-in is loaded and prepared, so a failure up to here leaves no
    // temporary file to clear away.
    OutputFile file (options.output);
    auto writer = makeWavWriter (file, options.output, sampleRate, channels, options.format);
    OutputSamples samples (options.format);

    // In whole samples: 48 at 48000 Hz, and 44 at 44100 Hz, where 44.1 is rounded down. At least
    // 1, or a very low rate would give empty blocks.
    const auto rampBlock = std::max<juce::int64> (1, (juce::int64) std::floor (kAutomationStepSeconds * sampleRate));
    juce::AudioBuffer<float> buffer (channels, options.blockSize);
    juce::MidiBuffer midi;
    // The expected total is an estimate from the header and the tail at the starting settings. It
    // feeds the bar only; the loop ends by what is really read.
    ProgressBar progress (options.showProgress,
                          input.getHeaderLength()
                              + (juce::int64) std::ceil (plugin->getTailLengthSeconds() * sampleRate),
                          sampleRate);

    // A negative end means the input is still being read; afterwards it holds the full length, and
    // the loop runs until position reaches it.
    juce::int64 position = 0, end = -1, inputLength = 0, tailLength = 0;
    while (end < 0 || position < end)
    {
        int n = (int) lanes.blockLength (position, options.blockSize, rampBlock);
        if (end < 0)
        {
            // The read may give fewer samples than asked for, and n then shrinks to match. Zero
            // means the input is over, whatever its header said.
            n = input.read (buffer, n);
            if (n == 0)
            {
                // the tail for the settings in force when the input ends
                inputLength = position;
                tailLength = (juce::int64) std::ceil (plugin->getTailLengthSeconds() * sampleRate);
                // With 48000 samples read at 48000 Hz and a tail of 0.5 s, end becomes 72000.
                // Going back to the loop's test means that a tail of zero ends the run without an
                // empty block.
                end = inputLength + tailLength;
                continue;
            }
        }
        else
        {
            // Cuts the last block to the end exactly: a tail of 24000 samples in blocks of 512
            // finishes with one of 448.
            n = (int) std::min<juce::int64> (n, end - position);
            // The buffer still holds the last processed output. It must be silenced, or the
            // plug-in would be fed its own sound again.
            buffer.clear (0, n);
        }

        // Sent before the block is processed, so the values belong to this position. This goes on
        // through the tail, where lanes may still move.
        automation.sendValuesAt (position);
        // Refers to the buffer's own memory with a length of n, so nothing is copied and the
        // plug-in sees only the samples that count.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        plugin->processBlock (block, midi);
        samples.prepare (block);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            file.throwWriteFailure();
        position += n;
        progress.update (position);
    }
    // Ends the bar's line before any warning or result is printed.
    progress.finish();
    plugin->releaseResources();
    // Deleted before the commit for the same reason as in writeWav: the header is completed here.
    writer.reset();
    file.commit();

    // A length that differs from the header is no failure: the file has been written from the
    // samples found, and the run still succeeds.
    if (input.isShorterThanHeader() || input.isLongerThanHeader())
        std::cerr << "tambrel_render: warning: " << options.input.getFileName() << " is "
                  << (input.getDamage().isEmpty() ? juce::String() : "damaged (" + input.getDamage() + ") and ")
                  << (input.isShorterThanHeader() ? "shorter" : "longer") << " than its header says: " << inputLength
                  << " of " << input.getHeaderLength() << " samples (" << juce::String (inputLength / sampleRate, 2)
                  << " s of " << juce::String (input.getHeaderLength() / sampleRate, 2)
                  << " s); rendered the samples that are there\n";
    if (const auto warning = samples.clipWarning(); warning.isNotEmpty())
        std::cerr << "tambrel_render: warning: " << warning << "\n";
    std::cout << "wrote " << options.output.getFullPathName() << " (" << juce::String (end / sampleRate, 2)
              << " s: input " << juce::String (inputLength / sampleRate, 2) << " s, tail "
              << juce::String (tailLength / sampleRate, 2) << " s)\n";
}

// Every file the run would write, checked before anything is read or written.
void checkOutputs (const RenderOptions& options)
{
    juce::Array<juce::File> outputs;
    for (const auto& out : { options.output, options.makeDemo, options.responseCsv, options.responsePng })
    {
        // An empty file stands for an option that was not given.
        if (out == juce::File())
            continue;
        if (options.input != juce::File())
            refuseOverwritingInput (options.input, out);
        checkOutputTarget (out);
        // Comparing with the earlier ones is enough to cover each pair once: for A, B and C that
        // is A-B, then A-C and B-C.
        for (const auto& earlier : outputs)
            refuseSameOutput (earlier, out);
        outputs.add (out);
    }
}

void writeResponse (const RenderOptions& options, const std::map<juce::String, double>& settings)
{
    // Uses the --set values or defaults alone; automation has no part in the plotted curve.
    const double depth = settingOrDefault (settings, params::kDepth);
    const double size = settingOrDefault (settings, params::kSize);
    const double fizz = settingOrDefault (settings, params::kFizz);
    const double temperature = settingOrDefault (settings, params::kTemperature);
    const double belowSurface = settingOrDefault (settings, params::kPressureDepth);
    // Computed at the demo's sample rate, whatever rate an input file has.
    const auto curve = computeResponse (depth, size, fizz, kDemoSampleRate, temperature, belowSurface);
    auto caption = "depth " + juce::String (depth, 2) + " m, bubbles " + juce::String (size, 2) + " mm, fizz "
                   + juce::String (fizz, 3) + " %";
    // The water is mentioned only if one of its two values differs from neutral; then both are
    // shown.
    if (temperature != params::find (params::kTemperature)->neutralValue
        || belowSurface != params::find (params::kPressureDepth)->neutralValue)
        caption += ", water " + juce::String (temperature, 1)
                   + juce::String::fromUTF8 (" \xc2\xb0"
                                             "C, ")
                   + juce::String (belowSurface, 1) + " m below the surface";

    for (const auto& f : { options.responseCsv, options.responsePng })
    {
        if (f == juce::File())
            continue;
        OutputFile out (f);
        // checkOutputs has refused two outputs that are the same file, so comparing with the CSV
        // path is enough to tell which one is being written.
        const bool ok = f == options.responseCsv ? writeResponseCsv (curve, out.stream())
                                                 : writeResponsePng (curve, caption, out.stream());
        if (! ok)
            out.throwWriteFailure();
        out.commit();
        std::cout << "wrote " << f.getFullPathName() << "\n";
    }
}

int run (const juce::StringArray& args)
{
    juce::String error;
    auto options = parseRenderOptions (args, error);
    if (! options)
    {
        // A request for help also comes back without options, with the usage text as its error. It
        // is told apart by that text, goes to standard output and counts as success.
        const bool help = error == renderUsage();
        (help ? std::cout : std::cerr) << (help ? "" : "tambrel_render: ") << error << "\n";
        return help ? 0 : kExitUsage;
    }

    try
    {
        // Listing the presets does not end the run; other work asked for is still done.
        if (options->listPresets)
            std::cout << presetListing();
        // Zero means success. It runs before the settings are checked, because both work on the
        // same options.
        if (const int code = applyPresetOption (*options, error))
            throw RenderFailure { error, code };
        // These three checks come before any output is made, so a bad value or an unusable path
        // fails with nothing written.
        const auto settings = checkSettings (*options);
        auto lanes = checkAutomation (*options);
        checkOutputs (*options);
        if (options->preset.isNotEmpty())
        {
            std::cout << "preset \"" << options->preset << "\" with the --set values:";
            // Walks kIds rather than the map, so the values appear in the plug-in's order and not
            // sorted by id.
            for (const auto& id : kIds)
                if (settings.count (id) != 0)
                    std::cout << " " << id << "=" << settings.at (id);
            std::cout << "\n";
        }

        if (options->makeDemo != juce::File())
        {
            writeWav (demoSignal(), kDemoSampleRate, options->makeDemo);
            std::cout << "wrote " << options->makeDemo.getFullPathName() << "\n";
        }
        // The demo, the render and the plot are separate jobs, done in this order if asked for. A
        // failure in a later one leaves the files already committed in place.
        if (options->input != juce::File())
            render (*options, settings, lanes);
        if (options->responseCsv != juce::File() || options->responsePng != juce::File())
            writeResponse (*options, settings);
    }
    catch (const RenderFailure& failure)
    {
        // Caught here so that each failure keeps its own exit code; other exceptions go on to
        // main, where they end in kExitFailure.
        std::cerr << "tambrel_render: " << failure.message << "\n";
        return failure.code;
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "tambrel_render: out of memory\n";
        return kExitFailure;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        tolerateDisplayErrors();
        // Lives for the whole run, as JUCE's plug-in hosting needs its message system set up; it
        // is taken down after run has returned.
        juce::ScopedJuceInitialiser_GUI juce;
        return run (commandLineArguments (argc, argv));
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "tambrel_render: out of memory\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "tambrel_render: " << e.what() << "\n";
    }
    // Reached only after an exception, including one from the start-up steps that run does not
    // cover.
    return kExitFailure;
}
