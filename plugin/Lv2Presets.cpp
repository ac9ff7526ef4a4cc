// The factory presets as LV2 presets: the LV2 wrapper's description writer publishes each state
// with its port values (JucePlugin_LV2ExtraPresets names this function).
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"

#include <utility>
#include <vector>

std::vector<std::pair<juce::String, juce::MemoryBlock>> tambrelLv2FactoryPresets (juce::AudioProcessor& processor)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> result;
    auto* tambrel = dynamic_cast<MediumDelayProcessor*> (&processor);
    if (tambrel == nullptr)
        return result;

    for (const auto& preset : presets::factoryPresets())
    {
        const auto document = presets::documentFor (presets::valuesOf (preset));
        const auto name = juce::String::fromUTF8 (preset.name);
        if (document == nullptr || ! tambrel->presetSession.load (*document, name, PresetSession::Kind::factory))
            continue;
        tambrel->presetSession.copyToOther(); // A and B both the preset
        juce::MemoryBlock state;
        tambrel->getStateInformation (state);
        result.emplace_back (name, std::move (state));
    }
    return result;
}
