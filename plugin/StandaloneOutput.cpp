// Built into the Standalone only: tells the editor whether the Standalone's audio device has an
// output open, so the panel can say so instead of running silently.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/OutputStatus.h"

namespace
{
bool audioOutputOpen()
{
    // Until the Standalone's window is up there is nothing to tell yet.
    auto* holder = juce::StandalonePluginHolder::getInstance();
    if (holder == nullptr)
        return true;
    auto* device = holder->deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && ! device->getActiveOutputChannels().isZero();
}

const bool probeSet = [] {
    outputStatus::setProbe (&audioOutputOpen);
    return true;
}();
} // namespace
