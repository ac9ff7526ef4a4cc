/*
 * Loads the plug-in bundles through JUCE's hosting classes and lets tests work with plain values
 * and the plug-in's own XML document instead of normalised values and host state. Both loaders
 * find a bundle, then share one helper that returns null when nothing can be loaded. Values are
 * set and read by id through a single lookup, which follows the plug-in's parameter table. One
 * pair of functions unwraps and rewraps the document inside a VST3 host state. The program's main
 * is here too and keeps JUCE initialised while the tests run.
 */
#include "HostFixture.h"

#include "processor/Parameters.h"

#if JUCE_LINUX
#include <X11/Xlib.h>
#endif

namespace host
{
// The built bundles, or installed ones named by TAMBREL_VST3_BUNDLE and TAMBREL_LV2_BUNDLE.
// The module binary sits at <bundle>/Contents/<arch>-<system>/<module>.
juce::File vst3Bundle()
{
    // The environment is read on each call and wins over the path fixed at build time.
    const auto installed = juce::SystemStats::getEnvironmentVariable ("TAMBREL_VST3_BUNDLE", {});
    if (installed.isNotEmpty())
        return juce::File (installed);
    // Three steps up from the module: the architecture folder, Contents, then the bundle itself.
    return juce::File (TAMBREL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File lv2Bundle()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("TAMBREL_LV2_BUNDLE", {});
#ifdef TAMBREL_LV2_BUNDLE
    return juce::File (installed.isNotEmpty() ? installed : juce::String (TAMBREL_LV2_BUNDLE));
#else
    // With neither a built nor a named bundle, the result is an empty File.
    return installed.isNotEmpty() ? juce::File (installed) : juce::File();
#endif
}

namespace
{
// The identifier is whatever the format searches by: a path for VST3, a URI for LV2. The first
// description found is used. Callers see null both when nothing is found and when creation fails.
std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                 double sampleRate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    return instance;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
#if JUCE_WINDOWS
    // JUCE 7's VST3 hosting on Windows loads the module file, not the bundle folder around it
    const auto path = vst3Bundle()
                          .getChildFile ("Contents")
                          .getChildFile (TAMBREL_VST3_ARCH_FOLDER)
                          .getChildFile (TAMBREL_VST3_MODULE_NAME);
#else
    const auto path = vst3Bundle();
#endif
    return load (format, path.getFullPathName(), sampleRate, blockSize);
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (double sampleRate, int blockSize)
{
    // The same format object must do the search and the load, in that order, because the URI is
    // looked up among the bundles it has found. The search starts in the folder that holds the
    // bundle.
    juce::LV2PluginFormat format;
    // LV2 plug-ins are found by URI on the search path.
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), true);
    return load (format, "https://orlavine.example/plugins/tambrel", sampleRate, blockSize);
}

// Returns a pointer owned by the plug-in, valid no longer than the instance. It is null for an id
// missing from the table and for a parameter the host does not list.
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // VST3 identifies parameters by number, in the table's order. Other formats may list them
    // otherwise, so the name decides there.
    juce::StringArray order, names;
    for (const auto& entry : params::kParameters)
    {
        order.add (entry.id);
        names.add (entry.name);
    }
    const int index = order.indexOf (id);
    auto params = plugin.getParameters();
    if (index < 0)
        return nullptr;
    if (plugin.getPluginDescription().pluginFormatName != "VST3")
    {
        for (auto* p : params)
            if (p->getName (64) == names[index])
                return p;
        return nullptr;
    }
    return index < params.size() ? params[index] : nullptr;
}

// Takes a plain value and lets the plug-in's own text conversion apply range, skew and steps: 250
// for time becomes 0.5. An unknown id records a failure and returns from here only, so the calling
// test goes on.
void setValue (juce::AudioPluginInstance& plugin, const juce::String& id, float value)
{
    auto* p = parameter (plugin, id);
    ASSERT_NE (p, nullptr) << id;
    const float normalised = p->getValueForText (juce::String (value, 6));
    p->setValueNotifyingHost (normalised);
}

float plainValue (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* p = parameter (plugin, id);
    // NaN is near no number, so a missing parameter fails the caller's EXPECT_NEAR instead of
    // passing as zero.
    if (p == nullptr)
        return std::nanf ("");
    // The text of a two-way parameter can be a word such as Dual, which holds no number, so its
    // position is turned into 0 or 1.
    if (p->isBoolean() || p->getNumSteps() == 2)
        return p->getValue() > 0.5f ? 1.0f : 0.0f;
    return p->getText (p->getValue(), 64).getFloatValue();
}

// Unwraps two layers: the host state is binary XML whose IComponent element holds the plug-in's
// state as base64, and that in turn is binary XML. Returns null if either layer cannot be read or
// the element is absent.
std::unique_ptr<juce::XmlElement> pluginDocument (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (head == nullptr)
        return nullptr;
    auto* component = head->getChildByName ("IComponent");
    if (component == nullptr)
        return nullptr;
    juce::MemoryBlock componentState;
    componentState.fromBase64Encoding (component->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
}

// The reverse of pluginDocument. Both must use MemoryBlock's own base64 form, which differs from
// the standard one. IComponent is the only element written.
void loadPluginDocument (juce::AudioPluginInstance& plugin, const juce::XmlElement& document)
{
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary (document, componentState);

    juce::XmlElement head ("VST3PluginState");
    head.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (head, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

// Leaves the input untouched and processes a copy. The plug-in must already be prepared for this
// block size, which has to be above zero or the loop would not advance.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                 int blockSize)
{
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488.
        const int n = std::min (blockSize, out.getNumSamples() - start);
        // Refers to the samples of out from start onwards, so the plug-in writes straight into the
        // result.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        plugin.processBlock (block, midi);
    }
    return out;
}
} // namespace host

#if JUCE_LINUX
namespace
{
// Xlib's default handler ends the process on a protocol error. Returning from this one ignores the
// error and lets the remaining tests run.
int lenientXErrorHandler (Display*, XErrorEvent*) { return 0; }
} // namespace
#endif

int main (int argc, char** argv)
{
#if JUCE_LINUX
    XSetErrorHandler (lenientXErrorHandler);
#endif
    // Must outlive the test run, since hosting and editors need JUCE's message manager. It is
    // destroyed only after RUN_ALL_TESTS has returned its result.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
