/*
 * Checks the response graph from its arithmetic up to its pixels: how frequency and level map to
 * the plot, which curves poll() accepts, what is drawn and when a repaint follows. Curves come
 * from a processor or from an override of readSide(), and the graph fetches them through poll() or
 * its own timer while messages are pumped. Rendered images are then compared with one that has no
 * curve, or searched for colours at computed rows.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "dsp/MediumDsp.h"
#include "editor/ResponseGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Counts paints so that tests can tell whether a new curve led to a redraw.
struct CountingGraph : ResponseGraph
{
    using ResponseGraph::ResponseGraph;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        ResponseGraph::paint (g);
    }
    int paints = 0;
};

auto flat (float db)
{
    return [db] (int) { return db; };
}

TEST (ResponseGraphMapping, FrequencyAndLevelToThePlot)
{
    // At the backing's own width the plot is (80, 20, 850, 210).
    const auto plot = ResponseGraph::plotArea (960.0f);
    EXPECT_EQ (plot, juce::Rectangle<float> (80.0f, 20.0f, 850.0f, 210.0f));
    EXPECT_EQ (ResponseGraph::plotArea (480.0f), juce::Rectangle<float> (40.0f, 10.0f, 425.0f, 105.0f));

    const struct
    {
        double hz;
        // The axis is logarithmic over three decades, 20 Hz to 20 kHz, so x = 80 + 850 * log10(hz
        // / 20) / 3. 200 Hz is one decade up, a third of the way; 632.455532 Hz is 20 *
        // sqrt(1000), the midpoint, at 80 + 425 = 505.
        float x;
    } frequencies[] {
        { 20.0, 80.0f },     { 200.0, 80.0f + 850.0f / 3.0f }, { 2000.0, 80.0f + 1700.0f / 3.0f },
        { 20000.0, 930.0f }, { 632.455532, 505.0f },
    };
    for (const auto& f : frequencies)
        EXPECT_NEAR (ResponseGraph::xForFrequency (plot, f.hz), f.x, 1e-3) << f.hz;

    const struct
    {
        float db;
        // Linear, with 0 dB at the top and -90 dB at the bottom: -45 dB gives 20 + 210 * 45 / 90 =
        // 125. Both pinning limits lie outside the plot, -96 dB at 244 and +3 dB at 13, so a
        // pinned curve can be clipped away instead of running along an edge.
        float y;
    } levels[] {
        { 0.0f, 20.0f },
        { -45.0f, 125.0f },
        { -90.0f, 230.0f },
        { -96.0f, 20.0f + 210.0f * 96.0f / 90.0f },
        { -200.0f, 20.0f + 210.0f * 96.0f / 90.0f }, // pinned at -96 dB
        { 3.0f, 20.0f - 7.0f },
        { 6.0f, 20.0f - 7.0f }, // pinned at +3 dB
    };
    for (const auto& l : levels)
        EXPECT_NEAR (ResponseGraph::yForLevel (plot, l.db), l.y, 1e-3) << l.db;

    // The curve reaches the right edge from 48 kHz up; at 44.1 kHz it stops at 19845 Hz.
    EXPECT_NEAR (ResponseGraph::xForFrequency (plot, tbmd::curveFrequencyHz (255, 48000.0)), 930.0f, 1e-2);
    // log10(19845 / 20) is about 2.9966, which puts the last point near x = 929.04, about one
    // pixel short of 930.
    EXPECT_LT (ResponseGraph::xForFrequency (plot, tbmd::curveFrequencyHz (255, 44100.0)), 929.5f);
}

struct ResponseGraphTest : ::testing::Test
{
    MediumDelayProcessor processor;
    // A processor shows the default curve until it publishes one; these tests start from a
    // graph that has nothing to show, as when no consistent copy can be read (one is being written).
    bool unpublished = [this] {
        // Runs as a member initialiser, after the processor's and before the graph's, because a
        // graph can pick up a curve as soon as it is constructed. Moving this member below the
        // graph would let the default curve in.
        tbmd::detail::ExchangeProbe::setSequence (processor.exchange(), 1);
        return true;
    }();
    juce::SharedResourcePointer<Assets> assets;
    CountingGraph graph { *assets, processor };
    harness::Window window { graph, 960, 280 };
};

TEST_F (ResponseGraphTest, TakesOnlyDifferentCurves)
{
    EXPECT_FALSE (graph.poll()) << "nothing published yet";
    EXPECT_FALSE (graph.hasCurveData());
    EXPECT_EQ (graph.getTitle(), "One-repeat response graph");
    bool self = true, children = true;
    graph.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    // NaN is unequal to itself, so a curve holding one does not match its previous copy and is
    // taken again even when republished unchanged.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        std::function<float (int)> curve;
        double rate;
        // Each row is judged against the curve left by the row before it, so the order matters. A
        // new rate alone counts as a change, since the rate helps decide which frequencies the
        // points stand for.
        bool taken;
    } steps[] {
        { "first curve", [] (int i) { return -0.1f * (float) i; }, 48000.0, true },
        { "same again", [] (int i) { return -0.1f * (float) i; }, 48000.0, false },
        { "one point moved", [] (int i) { return i == 200 ? -19.0f : -0.1f * (float) i; }, 48000.0, true },
        { "same points, other rate", [] (int i) { return i == 200 ? -19.0f : -0.1f * (float) i; }, 44100.0, true },
        { "a NaN", [nan] (int i) { return i == 9 ? nan : -3.0f; }, 44100.0, true },
        { "the NaN again still counts", [nan] (int i) { return i == 9 ? nan : -3.0f; }, 44100.0, true },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        harness::publishCurve (processor, s.curve, s.rate);
        EXPECT_EQ (graph.poll(), s.taken);
        EXPECT_TRUE (graph.hasCurveData());
        EXPECT_EQ (graph.getCurveSampleRate(), s.rate);
        EXPECT_EQ (graph.getCurve()[200], s.curve (200));
    }
}

TEST_F (ResponseGraphTest, CurveIsClippedToThePlot)
{
    const auto empty = harness::render (graph);
    const juce::Rectangle<int> plot (80, 20, 850, 210);

    // Counts pixels that differ from the curveless render, inside the area or outside it: the flag
    // is compared with contains(), so one loop serves both.
    auto differing = [&empty] (const juce::Image& image, bool insidePlot, juce::Rectangle<int> area) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (area.contains (x, y) == insidePlot && image.getPixelAt (x, y) != empty.getPixelAt (x, y))
                    ++n;
        return n;
    };

    // Far below the plot: the line and its fill lie wholly outside and nothing shows.
    harness::publishCurve (processor, flat (-200.0f), 48000.0);
    ASSERT_TRUE (graph.poll());
    const auto below = harness::render (graph);
    // The two counts cover the whole image. -200 dB is pinned at -96 dB, row 244, still 14 pixels
    // below the plot.
    EXPECT_EQ (differing (below, true, plot) + differing (below, false, plot), 0);

    // Above the top: the line is clipped away, the fill covers the plot and nothing spills out.
    harness::publishCurve (processor, flat (6.0f), 48000.0);
    ASSERT_TRUE (graph.poll());
    const auto above = harness::render (graph);
    EXPECT_EQ (differing (above, false, plot), 0);
    EXPECT_GT (differing (above, true, plot), 850 * 200);

    // A flat -45 dB: the bright line runs across the middle, filled below and clear above.
    harness::publishCurve (processor, flat (-45.0f), 48000.0);
    ASSERT_TRUE (graph.poll());
    const auto middle = harness::render (graph);
    for (const int x : { 150, 505, 900 })
    {
        SCOPED_TRACE (x);
        // Row 125 is -45 dB. High green and blue with low red is the aqua of the line; row 60
        // above it must match the curveless render and row 180 below must not.
        const auto line = middle.getPixelAt (x, 125);
        EXPECT_GT (line.getGreen(), 220);
        EXPECT_GT (line.getBlue(), 220);
        EXPECT_LT (line.getRed(), 160);
        EXPECT_EQ (middle.getPixelAt (x, 60), empty.getPixelAt (x, 60));
        EXPECT_NE (middle.getPixelAt (x, 180), empty.getPixelAt (x, 180));
    }
    EXPECT_EQ (differing (middle, false, plot), 0);
}

TEST_F (ResponseGraphTest, AxisLabelsSitBesideTheirLines)
{
    const auto image = harness::render (graph);
    auto textPixels = [&image] (juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
        return n;
    };

    // Level labels end 8 left of the plot, their baselines 5 below the lines at 0, -30,
    // -60 and -90 dB (y 20, 90, 160, 230); the frequency labels stand on y 249.
    const struct
    {
        const char* name;
        // Level boxes end at x 72, which is 80 - 8, and at their baseline: -30 dB has 90 + 5 = 95,
        // the last row of its box. The box for 100 Hz is centred on 80 + 850 * log10(5) / 3, about
        // 278.
        juce::Rectangle<int> area;
    } labels[] {
        { "0 dB", { 30, 12, 42, 14 } }, { "-30", { 30, 82, 42, 14 } },  { "-60", { 30, 152, 42, 14 } },
        { "-90", { 30, 222, 42, 14 } }, { "20", { 80, 236, 20, 14 } },  { "100", { 263, 236, 30, 14 } },
        { "1k", { 551, 236, 20, 14 } }, { "5k", { 749, 236, 20, 14 } }, { "20k Hz", { 870, 236, 58, 14 } },
    };
    for (const auto& l : labels)
        EXPECT_GT (textPixels (l.area), 10) << l.name;

    // Between the labels there is no text.
    const juce::Rectangle<int> gaps[] {
        { 30, 40, 42, 36 }, { 30, 110, 42, 36 }, { 110, 236, 140, 14 }, { 300, 236, 240, 14 }
    };
    for (const auto& g : gaps)
        EXPECT_EQ (textPixels (g), 0) << g.toString();
}

TEST_F (ResponseGraphTest, ShowsACurveAlreadyPublishedFromTheFirstPaint)
{
    harness::publishCurve (processor, flat (-12.0f), 48000.0);
    // No poll or message pumping follows, so the graph has to have the curve without waiting for a
    // timer tick.
    ResponseGraph late (*assets, processor);
    EXPECT_TRUE (late.hasCurveData());
    EXPECT_EQ (late.getCurve()[0], -12.0f);
}

TEST_F (ResponseGraphTest, RepaintsOnlyWhenTheCurveChanges)
{
    harness::publishCurve (processor, flat (-30.0f), 48000.0);
    // Nothing here calls poll(): the graph's timer has to fetch the curve while messages are
    // pumped. Paints from the first showing must settle before the counter is cleared.
    ASSERT_TRUE (harness::pumpUntil ([this] { return graph.hasCurveData() && graph.paints > 0; }));
    harness::settle (graph.paints);

    graph.paints = 0;
    harness::publishCurve (processor, flat (-30.0f), 48000.0); // republished, unchanged
    harness::pump (300); // several 30 Hz ticks
    EXPECT_EQ (graph.paints, 0);

    harness::publishCurve (processor, flat (-30.0f), 96000.0);
    EXPECT_TRUE (harness::pumpUntil ([this] { return graph.paints > 0; }));
}

// A graph fed two sides of its own choosing, in place of the processor.
struct TwoSidedGraph : ResponseGraph
{
    using ResponseGraph::ResponseGraph;
    // Reports success for either side. A virtual call made while the base constructor runs does
    // not reach this override, so these levels can only take effect once construction is over.
    bool readSide (int side, float* destination, double* sampleRateOut) const override
    {
        const auto& levels = side == 0 ? left : right;
        std::fill (destination, destination + tbmd::kCurvePoints, levels);
        *sampleRateOut = 48000.0;
        ++reads[side == 0 ? 0 : 1];
        return true;
    }
    bool sidesDiffer() const override { return differ; }

    float left = -30.0f, right = -30.0f;
    bool differ = false;
    mutable int reads[2] {};
};

TEST (ResponseGraphSides, TheRightCurveAndItsKeyShowOnlyWhenTheSidesDiffer)
{
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    TwoSidedGraph graph { *assets, processor };
    harness::Window window { graph, 960, 280 };
    const auto plot = ResponseGraph::plotArea (960.0f);

    // Pixels in the right side's colour (warm: red well above blue) inside an area.
    auto warmPixels = [] (const juce::Image& image, juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() > 150 && c.getRed() > c.getBlue() + 50 ? 1 : 0;
            }
        return n;
    };
    // Just below the plot, which ends at row 230, and between the 1k label box ending at x 571 and
    // the 5k one starting at 749.
    const juce::Rectangle<int> key { 600, 232, 110, 20 };
    const auto rightRow = juce::roundToInt (ResponseGraph::yForLevel (plot, -60.0f));
    // -60 dB is row 20 + 140 = 160, so the band covers rows 157 to 163. -61 dB falls at about
    // 162.3, still inside, so the step that moves the right side can use the same area.
    const juce::Rectangle<int> rightLine { 100, rightRow - 3, 800, 7 };

    const struct
    {
        const char* name;
        float left, right;
        // Expected results: taken is what poll() returns, both is whether two curves show. Moving
        // the right level while differ is false changes nothing, and turning differ off is itself
        // a change although the left curve stays put.
        bool differ, taken, both;
    } steps[] {
        { "same media", -30.0f, -30.0f, false, true, false },
        { "right side read only when they differ", -30.0f, -60.0f, false, false, false },
        { "sides differ", -30.0f, -60.0f, true, true, true },
        { "unchanged", -30.0f, -60.0f, true, false, true },
        { "right side moves", -30.0f, -61.0f, true, true, true },
        { "back to one medium", -30.0f, -61.0f, false, true, false },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        graph.left = step.left;
        graph.right = step.right;
        graph.differ = step.differ;
        // Compared after poll() to tell whether this step read the right side: it must when the
        // sides differ and must not otherwise.
        const int rightReads = graph.reads[1];
        EXPECT_EQ (graph.poll(), step.taken);
        EXPECT_EQ (graph.showsBothSides(), step.both);
        EXPECT_EQ (graph.reads[1] > rightReads, step.differ);
        if (step.both)
            EXPECT_EQ (graph.getRightCurve()[100], step.right);

        const auto image = harness::render (graph);
        if (step.both)
        {
            EXPECT_GT (warmPixels (image, rightLine), 800);
            EXPECT_GT (warmPixels (image, key), 20);
        }
        else
        {
            EXPECT_EQ (warmPixels (image, rightLine), 0);
            EXPECT_EQ (warmPixels (image, key), 0);
        }
        // The left curve stays aqua at -30 dB throughout.
        const auto leftPixel = image.getPixelAt (505, juce::roundToInt (ResponseGraph::yForLevel (plot, -30.0f)));
        EXPECT_GT (leftPixel.getGreen(), 220);
        EXPECT_LT (leftPixel.getRed(), 160);
    }
}

// An editor opened before prepareToPlay shows the default medium's curve at once.
TEST (ResponseGraphBeforePrepare, ShowsTheDefaultCurve)
{
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    CountingGraph graph { *assets, processor };
    EXPECT_TRUE (graph.hasCurveData() || graph.poll());
    EXPECT_EQ (graph.getCurveSampleRate(), 48000.0);
    const auto& curve = graph.getCurve();
    EXPECT_TRUE (std::all_of (curve.begin(), curve.end(), [] (float v) { return std::isfinite (v) && v <= 0.0f; }));
    // Some point must fall below -3 dB, so a placeholder curve of zeros would not pass.
    EXPECT_LT (*std::min_element (curve.begin(), curve.end()), -3.0f);
}

TEST_F (ResponseGraphTest, LiveCurveFromTheRunningProcessor)
{
    tbmd::detail::ExchangeProbe::setSequence (processor.exchange(),
                                              0); // no copy held half-written: the processor publishes from here
    processor.prepareToPlay (48000.0, 256);
    // The graph's own timer collects the curve; the test never polls.
    ASSERT_TRUE (harness::pumpUntil ([this] { return graph.hasCurveData(); }));
    EXPECT_EQ (graph.getCurveSampleRate(), 48000.0);
    const auto& curve = graph.getCurve();
    EXPECT_TRUE (std::all_of (curve.begin(), curve.end(), [] (float v) { return std::isfinite (v) && v < 6.0f; }));
    processor.releaseResources();
}
} // namespace
