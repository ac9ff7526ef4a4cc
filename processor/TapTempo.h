#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// Tap tempo on a momentary switch. Presses may come from any thread (host automation on the
// audio thread, the editor or a host's controller on the message thread) and are latched, so a
// press and release between two blocks still counts; the audio thread times each press at the
// start of the next block, in samples, so off-line and real-time runs count alike.
class TapTempo
{
public:
    // A longer pause starts a new count.
    static constexpr double kMaxGapSeconds = 2.0;
    // The tapped time is the mean of the last three intervals (four taps).
    static constexpr int kMaxIntervals = 3;

    // Any thread: the switch's new position. Each move from off to on is one press.
    void switchMoved (bool on) noexcept
    {
        if (on && ! held.exchange (true, std::memory_order_acq_rel))
            presses.fetch_add (1, std::memory_order_release);
        else if (! on)
            held.store (false, std::memory_order_release);
    }

    // Audio thread, before the first block: forgets the count; a press not yet taken counts
    // at the first block. Tapped times are held between minMs and maxMs.
    void prepare (double sampleRateHz, double minMs, double maxMs) noexcept;

    // Audio thread, once per block of numSamples: the tapped time in ms when a press made
    // since the last block completes a count of two taps or more. Presses latched together
    // between two blocks count as one tap.
    std::optional<double> takeBlock (int numSamples) noexcept;

private:
    std::atomic<bool> held { false };
    std::atomic<std::uint32_t> presses { 0 };

    // Audio thread only.
    std::uint32_t pressesTaken = 0;
    double sampleRate = 48000.0;
    double lowestMs = 0.0, highestMs = 0.0;
    std::int64_t position = 0;
    std::int64_t lastTap = -1; // -1: no count running
    std::array<std::int64_t, kMaxIntervals> intervals {};
    int numIntervals = 0, nextInterval = 0;
};
