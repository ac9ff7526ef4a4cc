// tambrel_snapshot: loads the built Tambrel.vst3 as a host does (juce::VST3PluginFormat),
// and for each width stores that width as "uiWidth" (and any --set values) in the state it
// hands back to the plug-in, opens the editor in a top-level X window, grabs the screen area
// of the window with XGetImage and writes one PNG. Each PNG is then read back from
// disk and checked: the expected size and not blank. Run it under Xvfb, for example
//   xvfb-run -a -s "-screen 0 2560x1600x24" tambrel_snapshot --out DIR
// Exit codes: 0 all images written and checked, 1 a check failed, 2 bad usage or set-up.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "editor/WindowSize.h"

namespace juce
{
// JUCE's own message-loop step (juce_linux_Messaging.cpp). A console program has no
// JUCEApplication, so it runs the loop by hand, step by step, between its own actions.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kWarmUpBlocks = 40; // let the processor publish a curve and a delay
constexpr int kDefaultSettleMs = 1500; // time for the plug-in window to map and paint
constexpr double kMinLumaStdDev = 8.0; // a blank or flat image stays far below this
constexpr double kMaxBlackFraction = 0.25; // the host window's own fill is pure black
constexpr int kSizeSlack = 1; // pixels a host's size check may add (see snapshot)

struct Setting
{
    juce::String id, text;
};

struct Options
{
    juce::File plugin { juce::String (TAMBREL_DEFAULT_VST3) };
    juce::File outDir;
    std::vector<int> widths { 560, 1120, 2240 };
    std::vector<Setting> settings;
    juce::String prefix { "tambrel" };
    int settleMs = kDefaultSettleMs;
};

int fail (const juce::String& message, int code)
{
    std::cerr << "tambrel_snapshot: " << message << std::endl;
    return code;
}

void printUsage()
{
    std::cout << "usage: tambrel_snapshot --out DIR [--plugin PATH.vst3] [--widths W,W,...] [--set ID=VALUE]...\n"
                 "                        [--prefix NAME] [--settle-ms MS]\n"
                 "  --out DIR       existing directory for the PNGs, named PREFIX_WIDTH.png\n"
                 "  --plugin PATH   the Tambrel.vst3 bundle or its module (default: the one this build makes)\n"
                 "  --widths        editor widths in pixels (default 560,1120,2240: 50 %, 100 %, 200 %)\n"
                 "  --set ID=VALUE  set a parameter by its id in the saved state before opening, VALUE\n"
                 "                  in plain units as the state document stores it:\n"
                 "                  time=500 sync=1 note=5 (the index, 1/4) output=-6 bypass=1\n"
                 "  --prefix NAME   file-name prefix (default tambrel)\n"
                 "  --settle-ms MS  wait after opening before grabbing (default 1500)\n"
                 "Run under an X server large enough for the widest window, e.g.\n"
                 "  xvfb-run -a -s \"-screen 0 2560x1600x24\" tambrel_snapshot --out shots\n";
}

std::optional<Options> parseArguments (const juce::StringArray& args, juce::String& error)
{
    Options options;
    bool haveOut = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h")
        {
            printUsage();
            std::exit (0);
        }
        if (! hasValue)
        {
            error = "missing value after " + arg;
            return std::nullopt;
        }
        const auto value = args[++i];
        if (arg == "--out")
        {
            options.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveOut = true;
        }
        else if (arg == "--plugin")
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--prefix")
            options.prefix = value;
        else if (arg == "--settle-ms")
            options.settleMs = juce::jmax (100, value.getIntValue());
        else if (arg == "--widths")
        {
            options.widths.clear();
            for (const auto& w : juce::StringArray::fromTokens (value, ",", ""))
            {
                const int width = w.trim().getIntValue();
                if (width != windowSize::clampWidth (width))
                {
                    error = "width " + w + " is outside " + juce::String (windowSize::kMinWidth) + " to "
                            + juce::String (windowSize::kMaxWidth);
                    return std::nullopt;
                }
                options.widths.push_back (width);
            }
        }
        else if (arg == "--set")
        {
            if (! value.containsChar ('='))
            {
                error = "--set wants ID=VALUE, got " + value;
                return std::nullopt;
            }
            options.settings.push_back ({ value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                          value.fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if (! haveOut)
    {
        error = "--out DIR is required";
        return std::nullopt;
    }
    return options;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

// The VST3 parameter id JUCE's VST3 client gives a parameter: the hash of its string id,
// with the top bit cleared (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS).
juce::String vst3IdFor (const juce::String& parameterId)
{
    return juce::String (static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu);
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const auto vst3Id = vst3IdFor (id);
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == vst3Id)
                return p;
    return nullptr;
}

// Copies a screen area from the X server: what a person would see there.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    juce::Image result;
    const auto root = DefaultRootWindow (display);
    if (auto* xImage = XGetImage (display, root, area.getX(), area.getY(), static_cast<unsigned> (area.getWidth()),
                                  static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        const auto shiftOf = [] (unsigned long mask) {
            int s = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++s;
            }
            return s;
        };
        const int rs = shiftOf (xImage->red_mask), gs = shiftOf (xImage->green_mask), bs = shiftOf (xImage->blue_mask);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (xImage, x, y);
                out.setPixelColour (x, y,
                                    juce::Colour (static_cast<juce::uint8> ((pixel & xImage->red_mask) >> rs),
                                                  static_cast<juce::uint8> ((pixel & xImage->green_mask) >> gs),
                                                  static_cast<juce::uint8> ((pixel & xImage->blue_mask) >> bs)));
            }
        XDestroyImage (xImage);
    }
    XCloseDisplay (display);
    return result;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Reads the PNG back from disk and checks its size and that it shows something.
bool checkPng (const juce::File& file, int width, int height)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return fail ("cannot read back " + file.getFullPathName(), 1) == 0;
    if (image.getWidth() != width || image.getHeight() != height)
        return fail (file.getFileName() + " is " + juce::String (image.getWidth()) + " x "
                         + juce::String (image.getHeight()) + ", expected " + juce::String (width) + " x "
                         + juce::String (height),
                     1)
               == 0;

    double sum = 0.0, sumSquares = 0.0;
    juce::int64 black = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const double luma = 0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue();
            sum += luma;
            sumSquares += luma * luma;
            black += (c.getRed() | c.getGreen() | c.getBlue()) == 0 ? 1 : 0;
        }
    const double n = static_cast<double> (width) * height;
    const double mean = sum / n;
    const double stdDev = std::sqrt (juce::jmax (0.0, sumSquares / n - mean * mean));
    const double blackFraction = static_cast<double> (black) / n;
    std::cout << file.getFileName() << ": " << width << " x " << height << ", luma mean " << juce::String (mean, 1)
              << ", std dev " << juce::String (stdDev, 1) << ", black " << juce::String (100.0 * blackFraction, 1)
              << " %" << std::endl;
    if (stdDev < kMinLumaStdDev)
        return fail (file.getFileName() + " is blank (luma std dev " + juce::String (stdDev, 1) + ")", 1) == 0;
    if (blackFraction > kMaxBlackFraction)
        return fail (file.getFileName() + " is mostly the host's black: the plug-in did not paint", 1) == 0;
    return true;
}

// The response graph shows a live curve: across its plot, most pixel columns hold a pixel of
// the curve's opaque aqua stroke. Neither the grid, the fill nor the frame comes near that
// colour, so a graph without a curve fails.
bool checkCurve (const juce::File& file)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return false;

    // The plot in design pixels: the graph at (415, 165), 920 wide, its plot at (80, 20),
    // 850 x 210 of a 960-wide frame.
    const double graphScale = 920.0 / 960.0;
    const double k = image.getWidth() / static_cast<double> (windowSize::kDesignWidth);
    const auto plot = juce::Rectangle<double> (415.0 + 80.0 * graphScale, 165.0 + 20.0 * graphScale, 850.0 * graphScale,
                                               210.0 * graphScale)
                      * k;
    const auto inner = plot.getSmallestIntegerContainer();

    int columnsWithCurve = 0;
    for (int x = inner.getX(); x < inner.getRight(); ++x)
        for (int y = inner.getY(); y < inner.getBottom(); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getGreen() > 160 && c.getBlue() > 160 && c.getRed() + 60 < c.getGreen())
            {
                ++columnsWithCurve;
                break;
            }
        }

    const double share = columnsWithCurve / static_cast<double> (juce::jmax (1, inner.getWidth()));
    std::cout << file.getFileName() << ": response curve in " << juce::String (100.0 * share, 1)
              << " % of the plot's columns" << std::endl;
    if (share < 0.7)
        return fail (file.getFileName() + " shows no response curve", 1) == 0;
    return true;
}

// Rewrites the plug-in's saved state as a host would hand it back: "uiWidth" on the root and
// the given parameter values (plain units) in the document inside the VST3 component
// state, keeping the framework's private data that follows it.
bool applyState (juce::AudioPluginInstance& plugin, int width, const std::vector<Setting>& settings,
                 juce::String& error)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* componentState = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock component;
    if (componentState == nullptr || ! component.fromBase64Encoding (componentState->getAllSubText()))
        return (error = "the host state has no component state"), false;

    const auto* bytes = static_cast<const char*> (component.getData());
    const auto size = static_cast<int> (component.getSize());
    auto document = juce::AudioProcessor::getXmlFromBinary (bytes, size);
    if (document == nullptr)
        return (error = "the component state holds no XML document"), false;
    // copyXmlToBinary's block: magic, length, the text, a terminating zero.
    const int documentBytes = 9 + static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    document->setAttribute ("uiWidth", width);
    for (const auto& s : settings)
    {
        auto* param = document->getChildByAttribute ("id", s.id);
        if (param == nullptr)
            return (error = "no parameter with id \"" + s.id + "\""), false;
        if (s.text.isEmpty() || ! s.text.containsOnly ("0123456789.eE+-"))
            return (error = "the value of " + s.id + " must be a plain number, got \"" + s.text + "\""), false;
        param->setAttribute ("value", s.text);
    }

    juce::MemoryBlock newComponent;
    juce::AudioProcessor::copyXmlToBinary (*document, newComponent);
    newComponent.append (bytes + documentBytes, static_cast<size_t> (juce::jmax (0, size - documentBytes)));
    componentState->deleteAllTextElements();
    componentState->addTextElement (newComponent.toBase64Encoding());

    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*head, newHostState);
    plugin.setStateInformation (newHostState.getData(), static_cast<int> (newHostState.getSize()));
    return true;
}

// Runs a few blocks of silence, so the response curve and the delay in force are published.
void warmUp (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                     kBlockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < kWarmUpBlocks; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        pump (5);
    }
}

// The .vst3 bundle that holds a path: the path itself, or the bundle around a module file.
juce::File bundleOf (const juce::File& path)
{
    for (auto f = path; f.getFullPathName().length() > 1; f = f.getParentDirectory())
        if (f.hasFileExtension (".vst3") && f.isDirectory())
            return f;
    return path;
}

// Opens the editor (which reads "uiWidth"), shows it in a top-level window at the screen's
// origin, grabs it and writes the PNG. False with a message on any failure.
bool snapshot (juce::AudioPluginInstance& plugin, int width, const juce::File& file, int settleMs)
{
    const int height = windowSize::heightForWidth (width);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("the plug-in made no editor", 1) == 0;

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (false);
    pump (settleMs);

    // JUCE 7's VST3 wrapper answers the host's size check for the minimum 560 x 360 with
    // 561 x 360 (it rounds the width back up from the clamped height), and JUCE's host makes
    // that check when it shows the window; allow that one pixel, say so, and grab what is shown.
    const auto shown = editor->getBounds();
    bool ok = true;
    if (std::abs (shown.getWidth() - width) > kSizeSlack || std::abs (shown.getHeight() - height) > kSizeSlack)
        ok = fail ("expected a " + juce::String (width) + " x " + juce::String (height) + " editor, got "
                       + juce::String (shown.getWidth()) + " x " + juce::String (shown.getHeight()),
                   1)
             == 0;
    else if (shown.getWidth() != width || shown.getHeight() != height)
        std::cout << "note: asked for " << width << " x " << height << ", the host settled on " << shown.getWidth()
                  << " x " << shown.getHeight() << std::endl;

    if (ok)
    {
        const auto image = grabScreen (editor->getScreenBounds());
        if (! image.isValid() || ! writePng (image, file))
            ok = fail ("cannot grab or write " + file.getFullPathName(), 1) == 0;
    }

    editor.reset();
    pump (100);
    return ok && checkPng (file, shown.getWidth(), shown.getHeight()) && checkCurve (file);
}

int run (const Options& options)
{
    if (! options.plugin.exists())
        return fail ("no VST3 bundle at " + options.plugin.getFullPathName(), 2);
    const auto bundle = bundleOf (options.plugin);
    if (! options.outDir.isDirectory())
        return fail ("output directory " + options.outDir.getFullPathName() + " does not exist", 2);
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return fail ("no X display: run under xvfb-run", 2);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        return fail ("no VST3 plug-in found in " + bundle.getFullPathName(), 2);

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], kSampleRateHz, kBlockSize, error);
    if (plugin == nullptr)
        return fail ("cannot instantiate " + types[0]->name + ": " + error, 2);
    plugin->prepareToPlay (kSampleRateHz, kBlockSize);

    bool allGood = true;
    for (const int width : options.widths)
    {
        if (! applyState (*plugin, width, options.settings, error))
            return fail (error, 2);
        warmUp (*plugin);
        if (width == options.widths.front())
            for (const auto& s : options.settings)
                if (auto* parameter = findParameter (*plugin, s.id))
                    std::cout << s.id << " = " << parameter->getCurrentValueAsText() << std::endl;

        const auto file = options.outDir.getChildFile (options.prefix + "_" + juce::String (width) + ".png");
        allGood = snapshot (*plugin, width, file, options.settleMs) && allGood;
    }

    plugin->releaseResources();
    plugin.reset();
    return allGood ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    juce::String error;
    const auto options = parseArguments (args, error);
    if (! options)
    {
        printUsage();
        return fail (error, 2);
    }

    // Without a JUCEApplication JUCE keeps Xlib's fatal default handler; a harmless X
    // error (a window gone between two requests) must not end the run.
    XSetErrorHandler (ignoreXError);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (*options);
}
