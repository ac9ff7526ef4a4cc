// Renders audio files through the built VST3 as a host would, and plots the one-repeat
// response of a setting.
#include "RenderOptions.h"
#include "RenderPresets.h"
#include "processor/Parameters.h"
#include "ResponsePlot.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

#include <unistd.h>

#include <iostream>
#include <map>

namespace
{
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr double kDemoSampleRate = 48000.0;
constexpr double kDemoSeconds = 8.0;
constexpr int kOutputBits = 24;
constexpr double kProgressMinSeconds = 5.0;

// Parameter ids in the order the plug-in lists them.
const juce::StringArray kIds (params::kIdsInHostOrder.data(), (int) params::kIdsInHostOrder.size());

// Thrown by the helpers below and caught in run, which prints the message and returns the code as
// the exit status. Without an explicit code it is 1; bad arguments use 2.
struct Failure
{
    juce::String message;
    int code = kExitFailure;
};

// Gives the plug-in a transport that is always playing. The tempo is set only when one was given,
// so otherwise the plug-in sees a position without a tempo.
struct TempoPlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        info.setIsPlaying (true);
        return info;
    }
};

// Checks every --set up front, so a typo fails before anything is loaded or written.
std::map<juce::String, juce::String> checkSettings (const RenderOptions& options)
{
    std::map<juce::String, juce::String> checked;
    for (const auto& [id, value] : options.settings)
    {
        if (! kIds.contains (id))
            throw Failure { "unknown parameter id \"" + id + "\" (known: " + kIds.joinIntoString (" ") + ")", kExitUsage };

        static const juce::StringArray noteNames (kNoteNames.data(), (int) kNoteNames.size());
        // A note containing a slash must match a known name exactly. One without a slash has to be
        // a number, which applySettings later reads as an index.
        if (id == "note" && value.containsChar ('/') && ! noteNames.contains (value))
            throw Failure { "unknown note \"" + value + "\" (known: " + noteNames.joinIntoString (" ") + ")", kExitUsage };
        const bool isNoteName = id == "note" && value.containsChar ('/');
        const bool isSwitchWord = (id == "sync" || id == "bypass")
                                  && juce::StringArray { "on", "off", "true", "false" }.contains (value.toLowerCase());
        if (! isNoteName && ! isSwitchWord && ! parseNumber (value))
            throw Failure { "value \"" + value + "\" for " + id + " is not a number", kExitUsage };
        // A repeated id overwrites the earlier value, so the last one wins. This is how --set
        // values override those of a preset, which are placed before them in the list.
        checked[id] = value;
    }
    return checked;
}

double settingOr (const std::map<juce::String, juce::String>& settings, const char* id, double fallback)
{
    const auto it = settings.find (id);
    if (it == settings.end())
        return fallback;
    return parseNumber (it->second).value_or (fallback);
}

// Writes 24-bit WAV to a temporary file and moves it over the target only after every sample was
// accepted. If something throws earlier, the TemporaryFile destructor removes the partial file.
void writeWav (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // The inner block ends before the move on purpose: destroying the writer completes the WAV
    // header and closes the file, which has to happen before it replaces the target.
    juce::TemporaryFile temp (file);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            throw Failure { "cannot write " + file.getFullPathName() };
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), kOutputBits, {}, 0));
        if (writer == nullptr)
            throw Failure { "cannot write a WAV file at " + file.getFullPathName() };
        // The writer owns the stream once it has been created, so the unique_ptr must let go or
        // the stream would be deleted twice. When creation fails, the unique_ptr still owns it and
        // frees it.
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            throw Failure { "writing " + file.getFullPathName() + " failed" };
    }
    if (! temp.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + file.getFullPathName() };
}

// A few seconds of plucked notes, a chord swell and clicks: material that shows the echoes
// darkening and the gap above the bubbles' resonance.
juce::AudioBuffer<float> demoSignal()
{
    const int length = (int) (kDemoSeconds * kDemoSampleRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    // The fixed seed makes the noise in the clicks the same on each run, so demo files can be
    // compared.
    juce::Random random (2026);

    const double notesHz[] = { 220.0, 277.18, 329.63, 440.0, 554.37, 659.26, 880.0 };
    for (int n = 0; n < 7; ++n)
    {
        // Notes start every 0.45 s from 0.2 s and last 0.4 s, so they do not overlap; the last
        // begins at about 2.9 s. By its end a note has decayed to exp(-3.6), about 3 % of its
        // starting level.
        const int start = (int) ((0.2 + 0.45 * n) * kDemoSampleRate);
        const double f = notesHz[n];
        const float pan = (float) n / 6.0f;
        for (int i = 0; i < (int) (0.4 * kDemoSampleRate) && start + i < length; ++i)
        {
            const double t = i / kDemoSampleRate;
            const double env = std::exp (-t * 9.0);
            double s = 0.0;
            // Eight harmonics at 1/h amplitude. The highest, 8 x 880 = 7040 Hz, is well below half
            // the sample rate, so nothing aliases.
            for (int h = 1; h <= 8; ++h)
                s += std::sin (juce::MathConstants<double>::twoPi * f * h * t) / h;
            const float v = (float) (0.25 * env * s);
            // The notes move from left to right: the first has gains of 1.0 left and 0.4 right,
            // the last 0.4 and 1.0.
            audio.addSample (0, start + i, v * (1.0f - 0.6f * pan));
            audio.addSample (1, start + i, v * (0.4f + 0.6f * pan));
        }
    }
    for (int k = 0; k < 4; ++k) // clicks with a little noise
    {
        // Clicks start at 4.0, 4.3, 4.6 and 4.9 s, alternating left and right. Each is 600
        // samples, or 12.5 ms, and ends far inside the 8 s buffer, so this loop needs no bounds
        // check.
        const int start = (int) ((4.0 + 0.3 * k) * kDemoSampleRate);
        for (int i = 0; i < 600; ++i)
        {
            const float v = (random.nextFloat() * 2.0f - 1.0f) * 0.5f * std::exp (-i / 80.0f);
            audio.addSample (k % 2, start + i, v);
        }
    }
    return audio;
}

// Reads the whole file into memory with its own channel count. sampleRate is set only on success;
// every failure throws first.
juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        throw Failure { "input file not found: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "cannot read " + file.getFullPathName() + " as audio (WAV, AIFF or FLAC expected)" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { "only mono or stereo input is supported; " + file.getFileName() + " has "
                        + juce::String (reader->numChannels) + " channels" };
    // Caps the input at 1073741823 samples. render adds the tail to this length in an int, and the
    // cap leaves room for a tail of the same size.
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() / 2)
        throw Failure { file.getFileName() + " is too long" };

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw Failure { "reading " + file.getFullPathName() + " failed" };
    sampleRate = reader->sampleRate;
    return audio;
}

// Loads the first plug-in found in the bundle and ignores further ones. The instance is created
// for the given rate and block size, which render also passes to prepareToPlay.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    if (! bundle.exists())
        throw Failure { "plug-in not found: " + bundle.getFullPathName() };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        throw Failure { "no VST3 plug-in in " + bundle.getFullPathName() };
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw Failure { "cannot load " + bundle.getFullPathName() + ": " + error };
    return plugin;
}

void applySettings (juce::AudioPluginInstance& plugin, const std::map<juce::String, juce::String>& settings)
{
    const auto params = plugin.getParameters();
    for (const auto& [id, value] : settings)
    {
        // Parameters are found by position, so kIds must keep the order in which the plug-in lists
        // them; a different order would set the wrong parameter without an error. An index past
        // the end of the list yields null.
        auto* p = params[kIds.indexOf (id)];
        if (p == nullptr)
            throw Failure { "the plug-in has no parameter " + id };
        juce::String text = value;
        // A numeric note is an index from 0 to 8, clamped and scaled to the 0..1 range: 5 becomes
        // 0.625 and 12 becomes 1.0. The plug-in's own text for that value then takes the same path
        // as a typed note name. checkSettings has already ensured that the number parses.
        if (id == "note" && ! value.containsChar ('/'))
            text = p->getText ((float) juce::jlimit (0.0, 8.0, *parseNumber (value)) / 8.0f, 16);
        p->setValueNotifyingHost (p->getValueForText (text));
    }
}

void render (const RenderOptions& options, const std::map<juce::String, juce::String>& settings)
{
    const auto in = options.input, out = options.output;
    // Catches both the same path and an existing output that is a link to the input. It has to
    // come first, before any work is done and long before the output is replaced.
    if (in.getFullPathName() == out.getFullPathName()
        || (out.exists() && in.exists() && out.getLinkedTarget() == in.getLinkedTarget()))
        throw Failure { "output would overwrite the input: " + out.getFullPathName(), kExitUsage };

    double sampleRate = 0.0;
    const auto input = readInput (in, sampleRate);
    const int channels = input.getNumChannels();

    auto plugin = loadPlugin (options.plugin, sampleRate, options.blockSize);
    // readInput accepts one or two channels only, so these two layouts cover every input.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! plugin->setBusesLayout (layout))
        throw Failure { "the plug-in refused a " + set.getDescription() + " layout" };

    // Settings, play head and offline mode are all in place before prepareToPlay, and the tail
    // length is asked for after it, so the tail reflects the values being rendered.
    applySettings (*plugin, settings);
    TempoPlayHead playHead;
    playHead.bpm = options.tempoBpm;
    plugin->setPlayHead (&playHead);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (sampleRate, options.blockSize);

    const double tailSeconds = plugin->getTailLengthSeconds();
    // The output is longer than the input by the tail: 2 s of input at 48000 Hz with a 1.5 s tail
    // gives 96000 + 72000 = 168000 samples. The cleared samples after the input feed silence while
    // the echoes ring out.
    const int total = input.getNumSamples() + (int) std::ceil (tailSeconds * sampleRate);
    juce::AudioBuffer<float> audio (channels, total);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        audio.copyFrom (c, 0, input, c, 0, input.getNumSamples());

    // The bar appears only when stderr is a terminal, so redirected output stays free of it, and
    // only when input and tail together exceed five seconds.
    const bool progress = options.showProgress && isatty (STDERR_FILENO) && total > kProgressMinSeconds * sampleRate;
    juce::MidiBuffer midi;
    int lastShown = -1;
    for (int start = 0; start < total; start += options.blockSize)
    {
        const int n = std::min (options.blockSize, total - start);
        // This buffer refers to the samples in audio and copies nothing, so the plug-in replaces
        // the input in place. The last block may be shorter: 1200 samples in blocks of 512 run as
        // 512, 512 and 176.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, n);
        plugin->processBlock (block, midi);

        const int percent = (int) (100.0 * (start + n) / total);
        if (progress && percent != lastShown)
        {
            lastShown = percent;
            // One mark stands for 4 %, so 37 % shows 9 marks and 16 spaces. The carriage return
            // redraws the same line, and only when the percentage has changed.
            const int filled = percent / 4;
            std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (25 - filled), ' ') << "] "
                      << percent << "%" << std::flush;
        }
    }
    if (progress)
        std::cerr << "\n";
    plugin->releaseResources();
    writeWav (audio, sampleRate, out);
    std::cout << "wrote " << out.getFullPathName() << " (" << juce::String (total / sampleRate, 2) << " s, tail "
              << juce::String (tailSeconds, 2) << " s)\n";
}

// Xlib's default error handler ends the process; returning from this one lets the run go on after
// an X error.
int lenientXErrors (Display*, XErrorEvent*) { return 0; }

// Carries out the requested actions in a fixed order: preset list, demo, render, response. They
// are independent, so one call can do several, and the first Failure stops the rest.
int run (const juce::StringArray& args)
{
    juce::String error;
    auto options = parseRenderOptions (args, error);
    if (! options)
    {
        // A help request also arrives as a parse without options, recognised by its text being the
        // usage. It goes to stdout with status 0, real errors to stderr with status 2.
        const bool help = error == kRenderUsage;
        (help ? std::cout : std::cerr) << (help ? "" : "tambrel_render: ") << error << "\n";
        return help ? 0 : kExitUsage;
    }

    try
    {
        if (options->listPresets)
            std::cout << presetListing();
        // Must run before checkSettings, because it merges the preset's values into the settings
        // that are checked and applied from there on.
        if (const int code = applyPresetOption (*options, error))
            throw Failure { error, code };
        const auto settings = checkSettings (*options);
        if (options->preset.isNotEmpty())
        {
            std::cout << "preset \"" << options->preset << "\" with the --set values:";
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
        if (options->input != juce::File())
            render (*options, settings);

        if (options->responseCsv != juce::File() || options->responsePng != juce::File())
        {
            // The response comes from these three values alone, without loading the plug-in.
            // Values out of range are clamped, so a depth of 3 is computed as 1.0, and the caption
            // shows the clamped value.
            const double depth = juce::jlimit (0.02, 1.0, settingOr (settings, "depth", 0.4));
            const double size = juce::jlimit (0.3, 2.5, settingOr (settings, "size", 1.0));
            const double fizz = juce::jlimit (0.005, 0.2, settingOr (settings, "fizz", 0.03));
            const auto curve = computeResponse (depth, size, fizz, kDemoSampleRate);
            if (options->responseCsv != juce::File() && ! writeResponseCsv (curve, options->responseCsv))
                throw Failure { "cannot write " + options->responseCsv.getFullPathName() };
            const auto caption = "depth " + juce::String (depth, 2) + " m, bubbles " + juce::String (size, 2) + " mm, fizz "
                                 + juce::String (fizz, 3) + " %";
            if (options->responsePng != juce::File() && ! writeResponsePng (curve, caption, options->responsePng))
                throw Failure { "cannot write " + options->responsePng.getFullPathName() };
            // Reached only if every requested file was written, since a failure above throws.
            for (const auto& f : { options->responseCsv, options->responsePng })
                if (f != juce::File())
                    std::cout << "wrote " << f.getFullPathName() << "\n";
        }
    }
    catch (const Failure& failure)
    {
        std::cerr << "tambrel_render: " << failure.message << "\n";
        return failure.code;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (lenientXErrors);
    // Lives until run has returned, so JUCE's message system outlasts the plug-in and every other
    // object created there.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
