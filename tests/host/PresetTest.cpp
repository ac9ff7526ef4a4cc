// Factory preset documents handed to the built VST3 as a host hands back a saved state: the
// plug-in takes every value and renders finite audio with it.
#include "HostFixture.h"
#include "processor/Parameters.h"
#include "state/Presets.h"

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;

TEST (Vst3Presets, EveryFactoryPresetLoadsAsAStateAndRendersFiniteAudio)
{
    // One instance, as a host switching between saved settings keeps its plug-in.
    auto plugin = host::loadVst3 (kRate);
    ASSERT_NE (plugin, nullptr);
    for (const auto& preset : presets::factoryPresets())
    {
        SCOPED_TRACE (preset.name);

        const auto values = presets::valuesOf (preset);
        host::loadPluginDocument (*plugin, *presets::documentFor (values));
        for (const auto& [id, value] : values)
        {
            if (id == params::kNote)
            {
                auto* note = host::parameter (*plugin, id);
                EXPECT_EQ (note->getText (note->getValue(), 16), kNoteNames[(size_t) preset.note]);
            }
            else
                EXPECT_NEAR (host::plainValue (*plugin, id), value, std::abs (value) * 1e-4 + 1e-6) << id;
        }
        EXPECT_EQ (host::plainValue (*plugin, params::kBypass), 0.0f);

        const double delayMs = preset.sync ? kNoteBeats[(size_t) preset.note] * 500.0 : preset.timeMs;
        juce::AudioBuffer<float> click (2, static_cast<int> ((delayMs + 150.0) * kRate / 1000.0));
        click.clear();
        click.setSample (0, 0, 0.5f);
        click.setSample (1, 0, 0.5f);
        plugin->prepareToPlay (kRate, 512);
        const auto out = host::render (*plugin, click);
        plugin->releaseResources();

        const int echoFrom = static_cast<int> ((delayMs - 20.0) * kRate / 1000.0);
        bool finite = true;
        double echoEnergy = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float s = out.getSample (c, i);
                finite = finite && std::isfinite (s) && std::abs (s) < 1.0f;
                if (i >= echoFrom)
                    echoEnergy += (double) s * s;
            }
        EXPECT_TRUE (finite);
        EXPECT_GT (echoEnergy, 1e-6);
    }
}
} // namespace
