// Parameters moving under a sustained tone, off-line in 1 ms blocks as the renderer runs
// automation: every new FIR fades in from the one in use without a step, so nothing appears
// above 8 kHz that the same render with the knob still does not already have.
#include "processor/MediumDelayProcessor.h"
#include "HighBand.h"
#include "render/TempoPlayHead.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 48; // 1 ms, as the renderer cuts a moving lane
constexpr double kSeconds = 3.5;
constexpr double kSweepFrom = 0.5, kSweepTo = 3.0;
// Frames from when the first echo of the tone is in until the sweep ends.
constexpr double kMeasureFrom = 0.7;

struct Sweep
{
    const char* id;
    float from, to;
    bool sync;
    // A setting held for the whole render (Width needs two sides that differ), or none.
    const char* heldId = nullptr;
    float heldValue = 0.0f;
};

void set (MediumDelayProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

// Channel 0 of the tone through the processor, the parameter moving in a straight line from
// kSweepFrom to kSweepTo, or held at its start value when `moving` is false.
std::vector<float> render (const Sweep& sweep, bool moving)
{
    MediumDelayProcessor processor;
    TempoPlayHead head;
    head.bpm = 120.0;
    processor.setPlayHead (&head);
    processor.setNonRealtime (true);
    set (processor, "mix", 100.0f);
    set (processor, "feedback", 60.0f);
    set (processor, "sync", sweep.sync ? 1.0f : 0.0f);
    if (sweep.heldId != nullptr)
        set (processor, sweep.heldId, sweep.heldValue);
    set (processor, sweep.id, sweep.from);
    processor.prepareToPlay (kRate, kBlock);

    const auto tone = highband::fadedSine (kRate, kSeconds);
    std::vector<float> out (tone.size());
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (size_t start = 0; start < tone.size(); start += kBlock)
    {
        const int n = (int) std::min ((size_t) kBlock, tone.size() - start);
        const double t = (double) start / kRate;
        if (moving && t >= kSweepFrom && t <= kSweepTo)
            set (processor, sweep.id,
                 sweep.from + (sweep.to - sweep.from) * (float) ((t - kSweepFrom) / (kSweepTo - kSweepFrom)));
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data() + start, n);
        processor.process (buffer, false);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + (long) start);
    }
    processor.releaseResources();
    return out;
}

TEST (KnobSweep, NoBuzzAboveTheStillRenderWhileAParameterMoves)
{
    const Sweep sweeps[] = {
        { "time", 250.0f, 600.0f, false },
        { "depth", 0.2f, 1.0f, false },
        { "size", 2.0f, 0.4f, false },
        { "fizz", 0.01f, 0.15f, false },
        { "note", 0.0f, 8.0f, true }, // 1/16 to 1/1 at 120 BPM, one step at a time
        { "spread", 0.0f, 100.0f, false },
        { "width", 200.0f, 0.0f, false, "spread", 100.0f },
        { "duck", 0.0f, 100.0f, false },
        { "temperature", 0.0f, 80.0f, false },
        { "pressureDepth", 0.0f, 100.0f, false },
        { "drift", 0.0f, 100.0f, false, "driftRate", 5.0f },
        { "driftRate", 0.05f, 5.0f, false, "drift", 100.0f },
    };
    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE (sweep.id);
        const auto still = highband::framesDb (render (sweep, false), kRate, kMeasureFrom, kSweepTo);
        const auto moved = highband::framesDb (render (sweep, true), kRate, kMeasureFrom, kSweepTo);
        ASSERT_FALSE (moved.empty());
        EXPECT_LT (highband::worst (moved), highband::allowedDb (highband::worst (still)))
            << "median " << highband::median (moved) << " dBFS, still " << highband::worst (still) << " dBFS";
    }
}
} // namespace
