#include "processor/MediumDelayProcessor.h"
#include "state/StateDocument.h"

// The wrappers' limit leaves room for the binary header of the document and the framework's data.
static_assert (JUCE_PLUGIN_MAX_STATE_BYTES >= kMaxStateBytes + 4096,
               "the wrappers would refuse states the plug-in takes");

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new MediumDelayProcessor(); }
