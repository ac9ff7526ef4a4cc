#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

// Host transport that reports a fixed tempo, or none (the renderer's, and the tests').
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
