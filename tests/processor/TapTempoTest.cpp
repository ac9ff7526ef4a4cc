// Tap tempo: presses counted in samples, the tapped time in the audio path at once, then in
// the Time and Sync parameters and in a saved state.
#include "processor/MediumDelayProcessor.h"
#include "processor/TapTempo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
// Plays Tap presses at known blocks and checks the time that results, first on TapTempo alone and
// then through the whole processor. Alone, switchMoved reports the switch and takeBlock moves time
// on by a block and returns a time when a press completes an interval. In the processor that time
// takes effect within process, while the Time and Sync parameters follow only when writeTappedTime
// is called. The last tests check what ends a tapped time: a moved parameter or a loaded state.
constexpr double kRate = 48000.0;
// Distances in blocks turn into milliseconds by a factor of ten: 50 blocks are 500 ms, and 200
// blocks are exactly the 2 s that end a count.
constexpr int kBlock = 480; // 10 ms

struct Press
{
    int block;
    // The switch is already off when the block is taken, so the press counts only if its change
    // was remembered.
    bool brief = false; // pressed and released before the block
};

// The presses must not be empty and must be in ascending order, because lastTapped steps through
// them once and takes its length from the last. No expected time means that no block may return
// one.
struct TapCase
{
    const char* name;
    std::vector<Press> presses;
    std::optional<double> expectedMs; // the last tapped time
};

// The numbers tell the rules apart. Intervals of 400, 600 and 300 ms have the mean 1300/3. With
// five taps the first interval of 1000 ms has to drop out, or the mean would be 550 instead of
// 400. After the pause only the 400 ms between blocks 300 and 340 count. One block is 10 ms, below
// the floor of 15.
const TapCase kTapCases[] = {
    { "two taps", { { 10 }, { 60 } }, 500.0 },
    { "four taps", { { 0 }, { 40 }, { 80 }, { 120 } }, 400.0 },
    { "irregular: the mean of three intervals", { { 0 }, { 40 }, { 100 }, { 130 } }, 1300.0 / 3.0 },
    { "five taps: the last three intervals", { { 0 }, { 100 }, { 140 }, { 180 }, { 220 } }, 400.0 },
    { "a pause over 2 s starts a new count", { { 0 }, { 50 }, { 300 }, { 340 } }, 400.0 },
    { "exactly 2 s apart is a pause", { { 0 }, { 200 } }, std::nullopt },
    { "just under 2 s", { { 0 }, { 199 } }, 1990.0 },
    { "one tap sets nothing", { { 5 } }, std::nullopt },
    { "faster than Time allows: held at 15 ms", { { 0 }, { 1 } }, 15.0 },
    { "pulses shorter than a block count", { { 0, true }, { 30, true }, { 60, true } }, 300.0 },
};

std::optional<double> lastTapped (TapTempo& tempo, const TapCase& c)
{
    std::optional<double> last;
    size_t next = 0;
    // Ends with the block of the last press, the last one that can yield a time.
    const int blocks = c.presses.back().block + 1;
    for (int block = 0; block < blocks; ++block)
    {
        if (next < c.presses.size() && c.presses[next].block == block)
        {
            tempo.switchMoved (true);
            if (c.presses[next].brief)
                tempo.switchMoved (false);
            ++next;
        }
        // Taken for blocks without a press too, since the intervals are measured by the samples
        // handed over here.
        if (const auto tapped = tempo.takeBlock (kBlock))
            last = tapped;
        // Without a release, the next press would be taken for the same one still held.
        tempo.switchMoved (false);
    }
    return last;
}

TEST (TapTempo, TappedTimeOfEachSequence)
{
    for (const auto& c : kTapCases)
    {
        TapTempo tempo;
        tempo.prepare (kRate, 15.0, 2000.0);
        const auto tapped = lastTapped (tempo, c);
        // Both must agree on having a time before either is read.
        ASSERT_EQ (tapped.has_value(), c.expectedMs.has_value()) << c.name;
        if (c.expectedMs)
            EXPECT_NEAR (*tapped, *c.expectedMs, 1e-9) << c.name;
    }
}

TEST (TapTempo, PressesHeldOrRepeatedBetweenBlocksAreOneTap)
{
    TapTempo tempo;
    tempo.prepare (kRate, 15.0, 2000.0);
    tempo.switchMoved (true);
    EXPECT_FALSE (tempo.takeBlock (kBlock));
    // still held: no new press
    tempo.switchMoved (true);
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE (tempo.takeBlock (kBlock));
    // three presses between two blocks: one tap, 21 blocks after the first
    for (int i = 0; i < 3; ++i)
    {
        // The switch is still held from the start, so each round has to release it before it can
        // press again. Counted singly, the three presses would give intervals of 210, 0 and 0 ms
        // with a mean of 70, not 210.
        tempo.switchMoved (false);
        tempo.switchMoved (true);
    }
    const auto tapped = tempo.takeBlock (kBlock);
    ASSERT_TRUE (tapped);
    EXPECT_NEAR (*tapped, 210.0, 1e-9);
}

TEST (TapTempo, PrepareForgetsTheCountButNotAPressWaitingForABlock)
{
    TapTempo tempo;
    tempo.prepare (kRate, 15.0, 2000.0);
    tempo.switchMoved (true);
    tempo.takeBlock (kBlock);
    tempo.switchMoved (false);
    tempo.prepare (kRate, 15.0, 2000.0);
    // With the earlier press forgotten, this is the first of a new count and cannot give a time
    // yet.
    tempo.switchMoved (true);
    EXPECT_FALSE (tempo.takeBlock (kBlock)) << "the count went on across prepare";
    tempo.switchMoved (false);

    // Pressed, then prepared (an LV2 host's first block prepares again): the press counts.
    tempo.switchMoved (true);
    tempo.prepare (kRate, 15.0, 2000.0);
    EXPECT_FALSE (tempo.takeBlock (kBlock));
    tempo.switchMoved (false);
    // Nine blocks and the one that took the waiting press put the next press 10 blocks, or 100 ms,
    // after it.
    for (int i = 0; i < 9; ++i)
        tempo.takeBlock (kBlock);
    tempo.switchMoved (true);
    const auto tapped = tempo.takeBlock (kBlock);
    ASSERT_TRUE (tapped) << "the press before prepare was lost";
    EXPECT_NEAR (*tapped, 100.0, 1e-9);
}

struct TapProcessor : testing::Test
{
    void set (const char* id, float plainValue)
    {
        // Parameters take values from 0 to 1, so the plain value is converted first; value reads
        // back in plain units.
        auto* p = processor.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void runBlocks (int count)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int i = 0; i < count; ++i)
        {
            // The block is processed in place, so what the last round left there must not become
            // the next input. Callers prepare the processor first.
            buffer.clear();
            processor.process (buffer, false);
        }
    }

    // A press and release between two blocks, then the given number of blocks.
    void tapThenRun (int blocks)
    {
        // The tap falls on the first block that follows, so two taps are as far apart as the first
        // call's count: 30 blocks give 300 ms.
        set (params::kTap, 1.0f);
        set (params::kTap, 0.0f);
        runBlocks (blocks);
    }

    std::unique_ptr<juce::XmlElement> savedDocument()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    static float documentValue (const juce::XmlElement& document, const char* id)
    {
        for (const auto* child : document.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return (float) child->getDoubleAttribute ("value");
        // Marks an id that is not in the document; the values looked up here are zero or more, so
        // it cannot pass for one of them.
        return -1.0f;
    }

    MediumDelayProcessor processor;
};

TEST_F (TapProcessor, TappedTimeInForceAtOnceThenInTheParameters)
{
    set (params::kSync, 1.0f); // a note of 500 ms at 120 BPM
    processor.prepareToPlay (kRate, kBlock);
    tapThenRun (30);
    // A single tap has no interval yet, so the note's 500 ms stay in force.
    EXPECT_DOUBLE_EQ (processor.effectiveDelayMs.load(), 500.0);
    tapThenRun (1); // 300 ms after the first
    EXPECT_DOUBLE_EQ (processor.effectiveDelayMs.load(), 300.0);
    EXPECT_DOUBLE_EQ (processor.tappedTimeMs(), 300.0);

    // A session saved before the message thread has written the parameters has the tapped time.
    const auto early = savedDocument();
    ASSERT_NE (early, nullptr);
    EXPECT_FLOAT_EQ (documentValue (*early, params::kTime), 300.0f);
    EXPECT_EQ (documentValue (*early, params::kSync), 0.0f);
    // Saving puts the tapped time into the document only; the parameter itself is still on until
    // the write.
    EXPECT_TRUE (isOn (value (params::kSync)));

    processor.writeTappedTime();
    // Near and not equal, because the time passes through the parameter's 0 to 1 scale as a float.
    // The delay in force is compared exactly below.
    EXPECT_NEAR (value (params::kTime), 300.0f, 1e-3f);
    EXPECT_FALSE (isOn (value (params::kSync)));
    // The written parameters keep the tapped time in force, to the sample.
    runBlocks (5);
    EXPECT_DOUBLE_EQ (processor.effectiveDelayMs.load(), 300.0);
    EXPECT_DOUBLE_EQ (processor.tappedTimeMs(), 300.0);
    processor.releaseResources();
}

TEST_F (TapProcessor, MovingTimeOrSyncEndsTheTappedTime)
{
    struct Case
    {
        const char* name;
        bool writtenFirst; // the message thread wrote the tapped time before the move
        const char* id;
        float value;
        double expectedMs;
    };
    // Sync decides what remains once the tapped time ends. Before the write it is still on, so
    // moving Time leaves the note's 500 ms; after the write it is off and 700 applies. Turning
    // Sync off only agrees with the tap, so 320 stays.
    const Case cases[] = {
        { "Time moved before the write: Sync is still on", false, params::kTime, 700.0f, 500.0 },
        { "Time moved after the write", true, params::kTime, 700.0f, 700.0 },
        { "Sync turned on again", true, params::kSync, 1.0f, 500.0 }, // the 1/4 note at 120 BPM
        { "Sync turned off: what the tap did", false, params::kSync, 0.0f, 320.0 },
    };
    for (const auto& c : cases)
    {
        MediumDelayProcessor fresh;
        auto& p = fresh;
        const auto setOn = [&p] (const char* id, float v) {
            auto* parameter = p.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
        };
        setOn (params::kSync, 1.0f);
        fresh.prepareToPlay (kRate, kBlock);
        juce::AudioBuffer<float> buffer (2, kBlock);
        const auto run = [&] (int blocks) {
            for (int i = 0; i < blocks; ++i)
            {
                buffer.clear();
                fresh.process (buffer, false);
            }
        };
        for (int tap = 0; tap < 2; ++tap)
        {
            setOn (params::kTap, 1.0f);
            setOn (params::kTap, 0.0f);
            run (32);
        }
        // Two taps 32 blocks apart give 320 ms. The case means nothing unless that is in force
        // before the move.
        ASSERT_DOUBLE_EQ (fresh.effectiveDelayMs.load(), 320.0) << c.name;
        if (c.writtenFirst)
            fresh.writeTappedTime();
        setOn (c.id, c.value);
        run (1);
        EXPECT_NEAR (fresh.effectiveDelayMs.load(), c.expectedMs, 1e-3) << c.name;
        fresh.releaseResources();
    }
}

TEST_F (TapProcessor, LoadedStateEndsTheTappedTimeAndNeverHoldsTap)
{
    processor.prepareToPlay (kRate, kBlock);
    // Saved before any tap, so it holds the default 250 ms to return to.
    const auto before = savedDocument();
    tapThenRun (40);
    set (params::kTap, 1.0f); // held down while saving
    runBlocks (1);
    EXPECT_DOUBLE_EQ (processor.tappedTimeMs(), 400.0);
    const auto held = savedDocument();
    EXPECT_EQ (documentValue (*held, params::kTap), 0.0f);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*before, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    runBlocks (1);
    // A negative time means that no tapped time is in force.
    EXPECT_LT (processor.tappedTimeMs(), 0.0);
    EXPECT_NEAR (processor.effectiveDelayMs.load(), 250.0, 1e-3);
    processor.writeTappedTime(); // nothing left to write
    EXPECT_NEAR (value (params::kTime), 250.0f, 1e-3f);
    processor.releaseResources();
}
} // namespace
