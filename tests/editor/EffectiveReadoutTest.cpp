/*
 * Checks the effective delay readout: its texts, which processor values it takes over, when it
 * repaints and when the limit warning is drawn. The fixture writes a time and a limit straight
 * into the processor, and nothing tells the readout about it. It learns of them either from an
 * explicit poll() or by itself while the message loop is pumped, so tests that check poll() must
 * not pump between publishing and polling.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/EffectiveReadout.h"

namespace
{
struct CountingReadout : EffectiveReadout
{
    using EffectiveReadout::EffectiveReadout;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        EffectiveReadout::paint (g);
    }
    int paints = 0;
};

TEST (EffectiveReadoutText, TimeAndLimitTexts)
{
    // The unrounded value picks the format: 99.96 is below 100, so it keeps its decimal and rounds
    // to "100.0 ms", while 100.0 itself gives "100 ms".
    const struct
    {
        double ms;
        const char* expected;
    } times[] {
        { 15.0, "15.0 ms" }, { 62.5, "62.5 ms" }, { 99.94, "99.9 ms" },  { 99.96, "100.0 ms" },
        { 100.0, "100 ms" }, { 250.0, "250 ms" }, { 1234.6, "1235 ms" }, { 2000.0, "2000 ms" },
    };
    for (const auto& t : times)
        EXPECT_EQ (EffectiveReadout::timeText (t.ms), t.expected) << t.ms;

    EXPECT_EQ (EffectiveReadout::limitText (-1), "MIN LIMIT");
    EXPECT_EQ (EffectiveReadout::limitText (1), "MAX LIMIT");
    EXPECT_EQ (EffectiveReadout::limitText (0), "");
}

struct EffectiveReadoutTest : ::testing::Test
{
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::Component panel;
    // Holds on to the members above, so it must stay declared after them; the window comes last
    // and leaves the desktop first.
    CountingReadout readout { *assets, processor };
    harness::Window window { panel, 400, 700 };

    EffectiveReadoutTest()
    {
        panel.addAndMakeVisible (readout);
        readout.setBounds (60, 578, 300, 52);
    }

    void publish (double ms, int limit)
    {
        processor.effectiveDelayMs.store (ms);
        processor.delayLimit.store (limit);
    }
};

TEST_F (EffectiveReadoutTest, ShowsTheProcessorsValuesFromTheStart)
{
    EXPECT_DOUBLE_EQ (readout.getShownMs(), processor.effectiveDelayMs.load());
    EXPECT_EQ (readout.getTitle(), "Effective delay time");
    bool self = true, children = true;
    readout.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    // A click on it belongs to what lies behind.
    EXPECT_EQ (panel.getComponentAt (100, 600), &panel);
}

TEST_F (EffectiveReadoutTest, PollTakesOnlyRealChanges)
{
    // The steps build on each other, as each is compared with the values last taken: 300.0000005
    // is ignored, so 300.00001 is measured against 300.0 and differs by 0.00001.
    const struct
    {
        const char* name;
        double ms;
        int limit;
        bool changes;
    } steps[] {
        { "new time", 300.0, 0, true },
        { "same again", 300.0, 0, false },
        { "below a millionth of a ms", 300.0000005, 0, false },
        { "above a millionth", 300.00001, 0, true },
        { "limit only", 300.00001, 1, true },
        { "clamped below", 17.5, -1, true },
        { "back in range", 17.5, 0, true },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        publish (s.ms, s.limit);
        EXPECT_EQ (readout.poll(), s.changes);
        EXPECT_EQ (readout.getShownLimit(), s.limit);
    }
    EXPECT_DOUBLE_EQ (readout.getShownMs(), 17.5);
}

TEST_F (EffectiveReadoutTest, RepaintsOnlyWhenTheValuesChange)
{
    ASSERT_TRUE (harness::pumpUntil ([this] { return readout.paints > 0; }));
    // Paints from the window appearing would otherwise be counted as repaints below.
    harness::settle (readout.paints);

    readout.paints = 0;
    publish (processor.effectiveDelayMs.load() + 1e-7, 0);
    harness::pump (300); // several 20 Hz ticks
    EXPECT_EQ (readout.paints, 0);

    publish (480.0, 1);
    // No poll() here: the readout has to notice the change on its own tick.
    EXPECT_TRUE (harness::pumpUntil ([this] { return readout.paints > 0; }));
    EXPECT_EQ (readout.getShownLimit(), 1);
}

TEST_F (EffectiveReadoutTest, LimitWarningIsDrawnOnlyWhileClamped)
{
    // The warning line sits under the time, at panel y 623: champagne pixels appear there.
    auto warningPixels = [this] {
        const auto image = harness::render (readout);
        int n = 0;
        // Local rows 34 to 47, around the baseline at 623 - 578 = 45.
        for (int y = 623 - 578 - 11; y <= 623 - 578 + 2; ++y)
            for (int x = 180; x < 260; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
        return n;
    };

    // Both renders use the same time, so only the limit can account for the difference.
    publish (15.7, 0);
    readout.poll();
    EXPECT_EQ (warningPixels(), 0);

    publish (15.7, -1);
    readout.poll();
    EXPECT_GT (warningPixels(), 20);
}
} // namespace
