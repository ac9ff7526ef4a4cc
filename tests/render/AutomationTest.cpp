// Automation lanes on their own, and automation rendered through the built VST3: echoes follow
// a Time step, and two renders are the same to the byte.
#include "tests/render/RenderFixture.h"
#include "tests/support/GroupDelay.h"
#include "render/Automation.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// ---- lanes ----

TEST (AutomationLanes, StraightLineBetweenPointsHeldAfterTheLast)
{
    AutomationLanes lanes;
    ASSERT_TRUE (lanes.add (0, { 1.0, 100.0 }));
    ASSERT_TRUE (lanes.add (0, { 2.0, 300.0 }));
    lanes.setSampleRate (1000.0);

    EXPECT_FALSE (lanes.valueAt (0, 999).has_value()) << "before the first point the set value holds";
    EXPECT_DOUBLE_EQ (*lanes.valueAt (0, 1000), 100.0);
    EXPECT_DOUBLE_EQ (*lanes.valueAt (0, 1250), 150.0);
    EXPECT_DOUBLE_EQ (*lanes.valueAt (0, 1999), 299.8);
    EXPECT_DOUBLE_EQ (*lanes.valueAt (0, 2000), 300.0);
    EXPECT_DOUBLE_EQ (*lanes.valueAt (0, 90000), 300.0);
    EXPECT_FALSE (lanes.valueAt (1, 1500).has_value()) << "a lane without points";
}

TEST (AutomationLanes, EqualTimesStepAndEarlierTimesAreRefused)
{
    AutomationLanes lanes;
    ASSERT_TRUE (lanes.add (3, { 2.0, 250.0 }));
    ASSERT_TRUE (lanes.add (3, { 2.0, 500.0 }));
    EXPECT_FALSE (lanes.add (3, { 1.5, 100.0 }));
    EXPECT_TRUE (lanes.add (4, { 1.5, 100.0 })) << "order is per lane";
    lanes.setSampleRate (kRate);

    EXPECT_FALSE (lanes.valueAt (3, 95999).has_value());
    EXPECT_DOUBLE_EQ (*lanes.valueAt (3, 96000), 500.0);
    EXPECT_DOUBLE_EQ (*lanes.valueAt (3, 200000), 500.0);
}

TEST (AutomationLanes, BlocksEndAtPointsAndStayShortWhileMoving)
{
    AutomationLanes lanes;
    lanes.add (0, { 0.5, 1.0 });
    lanes.add (0, { 0.6, 2.0 }); // moving from 0.5 s to 0.6 s
    lanes.add (0, { 1.0, 2.0 }); // holding
    lanes.add (1, { 0.75, 7.0 });
    lanes.setSampleRate (1000.0);

    EXPECT_EQ (lanes.blockLength (0, 4096, 1), 500) << "up to the first point";
    EXPECT_EQ (lanes.blockLength (480, 16, 1), 16);
    EXPECT_EQ (lanes.blockLength (500, 4096, 1), 1) << "moving";
    EXPECT_EQ (lanes.blockLength (599, 4096, 1), 1);
    EXPECT_EQ (lanes.blockLength (600, 4096, 1), 150) << "held, up to the other lane's point";
    EXPECT_EQ (lanes.blockLength (750, 4096, 1), 250);
    EXPECT_EQ (lanes.blockLength (1000, 4096, 1), 4096) << "after the last point";
}

TEST (AutomationLanes, PointsFarAwayAreNeverReached)
{
    AutomationLanes lanes;
    lanes.add (0, { 0.0, 1.0 });
    lanes.add (0, { 1e300, 2.0 });
    lanes.setSampleRate (kRate);
    EXPECT_NEAR (*lanes.valueAt (0, 48000 * 3600), 1.0, 1e-6);
    EXPECT_EQ (lanes.blockLength (0, 512, 48), 48);
}

// ---- rendered ----

class RenderedAutomation : public RenderFixture
{};

// Energy of the stretch that holds one pass through the medium arriving at sample d: its
// 40 ms FIR starts 12 ms before the nominal arrival.
double echoEnergy (const float* x, int length, int d)
{
    double e = 0.0;
    for (int n = std::max (d - 700, 0); n < std::min (d + 1500, length); ++n)
        e += (double) x[n] * x[n];
    return e;
}

// Arrival time of an echo near the expected sample, from its 40 ms window.
double arrivalAt1k (const float* x, int length, double expected)
{
    const int begin = std::max ((int) expected - 700, 0), end = std::min ((int) expected + 1500, length);
    return groupDelayAt1k (x, begin, end, expected, kRate);
}

TEST_F (RenderedAutomation, TimeStepMovesTheEchoesFromTheFadeOn)
{
    // clicks before the step, 0.1 s before it (its echo is due after the 30 ms fade) and after it
    const auto input = clicks ("0.5,1.9,3.0", 4.0);
    const auto out =
        render (input, "step.wav",
                "--set mix=100 --set feedback=20 --set time=250 --automate time=250@2 --automate time=500@2");
    const auto wet = readWav (out);
    ASSERT_EQ (wet.sampleRate, kRate);
    const float* y = wet.audio.getReadPointer (0);
    const int length = wet.audio.getNumSamples();
    const auto at = [] (double seconds) { return (int) std::lround (seconds * kRate); };

    // First echoes; where the old time would put one there is none (the second echoes of the
    // old time, 20 % feedback, coincide with the new time's first and are much weaker).
    struct Echo
    {
        double clickS, heardS;
        std::optional<double> silentS;
    };
    const Echo echoes[] { { 0.5, 0.75, std::nullopt }, { 1.9, 2.4, 2.15 }, { 3.0, 3.5, 3.25 } };
    for (const auto& e : echoes)
    {
        const double heard = echoEnergy (y, length, at (e.heardS));
        EXPECT_GT (heard, 1e-3) << "no echo of the click at " << e.clickS << " s near " << e.heardS << " s";
        if (e.silentS)
            EXPECT_LT (echoEnergy (y, length, at (*e.silentS)), 1e-4 * heard)
                << "the click at " << e.clickS << " s is heard at " << *e.silentS << " s";
        EXPECT_NEAR (arrivalAt1k (y, length, at (e.heardS)), at (e.heardS), 2.0) << "click at " << e.clickS << " s";
    }
}

TEST_F (RenderedAutomation, SetValueHoldsBeforeTheFirstPoint)
{
    const auto input = clicks ("0.3,2.0", 2.5);
    const auto wet = readWav (
        render (input, "held.wav", "--set mix=100 --set feedback=20 --set time=400 --automate time=200@1.5"));
    ASSERT_EQ (wet.sampleRate, kRate);
    const float* y = wet.audio.getReadPointer (0);
    const int length = wet.audio.getNumSamples();
    const auto at = [] (double seconds) { return (int) std::lround (seconds * kRate); };

    const double first = echoEnergy (y, length, at (0.7));
    EXPECT_GT (first, 1e-3) << "the --set time does not hold before the first point";
    EXPECT_LT (echoEnergy (y, length, at (0.5)), 1e-4 * first) << "the first point's value came early";
    EXPECT_LT (echoEnergy (y, length, at (0.55)), 1e-4 * first) << "the default time came through";
    EXPECT_GT (echoEnergy (y, length, at (2.2)), 1e-3) << "the point's value does not hold after it";
}

// Ping-pong by --set and Width automated down to 0 %: the first echo of a centred click on the
// left alone, the second on the right; once Width is 0 % both sides carry the same echoes.
TEST_F (RenderedAutomation, StereoControlsBySetAndAutomate)
{
    const auto input = clicks ("0.2,2.0", 3.0, 2);
    const auto wet = readWav (render (input, "stereo.wav",
                                      "--set mix=100 --set feedback=50 --set time=250 --set stereo=Ping-pong "
                                      "--automate width=100@1.5 --automate width=0@1.6"));
    ASSERT_EQ (wet.audio.getNumChannels(), 2);
    const float* left = wet.audio.getReadPointer (0);
    const float* right = wet.audio.getReadPointer (1);
    const int length = wet.audio.getNumSamples();
    const auto at = [] (double seconds) { return (int) std::lround (seconds * kRate); };

    const double first = echoEnergy (left, length, at (0.45));
    EXPECT_GT (first, 1e-3);
    EXPECT_LT (echoEnergy (right, length, at (0.45)), 1e-6 * first);
    const double second = echoEnergy (right, length, at (0.7));
    EXPECT_GT (second, 1e-4);
    EXPECT_LT (echoEnergy (left, length, at (0.7)), 1e-6 * second);

    float largestDifference = 0.0f;
    for (int i = at (1.7); i < length; ++i)
        largestDifference = std::max (largestDifference, std::abs (left[i] - right[i]));
    EXPECT_GT (echoEnergy (left, length, at (2.25)), 1e-4);
    EXPECT_LT (largestDifference, 1e-6f);
}

// Taps from a Tap lane, Sync on at the start: the click after the taps echoes at the tapped
// time, not at the note's 500 ms, and the render is the same twice.
TEST_F (RenderedAutomation, TapLaneSetsTheEchoTime)
{
    struct Case
    {
        const char* name;
        std::vector<double> tapsS;
        double pulseS; // how long each press is held
        double clickS;
        double tappedMs;
    };
    const Case cases[] = {
        { "two taps", { 1.0, 1.6 }, 0.02, 2.0, 600.0 },
        { "four taps", { 0.5, 0.9, 1.3, 1.7 }, 0.02, 2.0, 400.0 },
        { "irregular", { 0.5, 0.9, 1.5, 1.8 }, 0.02, 2.0, 1300.0 / 3.0 },
        { "a pause over 2 s", { 0.2, 0.7, 3.0, 3.45 }, 0.02, 3.8, 450.0 },
        { "faster than Time allows", { 1.0, 1.005, 1.01 }, 0.002, 2.0, 15.0 },
        { "five-sample pulses", { 1.0, 1.3 }, 0.0001, 2.0, 300.0 },
    };
    const auto at = [] (double seconds) { return (int) std::lround (seconds * kRate); };
    for (const auto& c : cases)
    {
        juce::String lane;
        for (const double t : c.tapsS)
            lane << " --automate tap=0@" << t << " --automate tap=1@" << t << " --automate tap=1@" << (t + c.pulseS)
                 << " --automate tap=0@" << (t + c.pulseS);
        const auto input = clicks (juce::String (c.clickS), c.clickS + 1.0);
        const auto options = "--set mix=100 --set feedback=1 --set sync=1" + lane; // no second echo in the window
        const auto out = render (input, "tap.wav", options);
        const auto wet = readWav (out);
        ASSERT_EQ (wet.sampleRate, kRate) << c.name;
        const float* y = wet.audio.getReadPointer (0);
        const int length = wet.audio.getNumSamples();

        const int heard = at (c.clickS) + juce::roundToInt (c.tappedMs * kRate / 1000.0);
        EXPECT_NEAR (arrivalAt1k (y, length, heard), heard, 2.0) << c.name;
        EXPECT_LT (echoEnergy (y, length, at (c.clickS + 0.5)), 1e-3 * echoEnergy (y, length, heard))
            << c.name << ": an echo at the note's time";

        juce::MemoryBlock first, second;
        ASSERT_TRUE (out.loadFileAsData (first));
        ASSERT_TRUE (render (input, "again.wav", options).loadFileAsData (second));
        EXPECT_TRUE (first == second) << c.name << ": two renders differ";
    }
}

TEST_F (RenderedAutomation, TwoRunsAreTheSameToTheByte)
{
    const auto input = clicks ("0.2,0.6,1.0,1.4", 1.6);
    const juce::String options (
        "--set feedback=60 --automate time=200@0.3 --automate time=320@0.5 --automate depth=0.3@0.8 "
        "--automate depth=0.6@0.9 --automate mix=100@1.2 --automate note=1/8.@0 --automate sync=on@1.3 "
        "--automate spread=0@0.2 --automate spread=100@0.7 --automate duck=80@0 --automate stereo=Ping-pong@1.1");
    const auto first = render (input, "first.wav", options);
    const auto second = render (input, "second.wav", options);
    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_GT (a.getSize(), 44u);
    ASSERT_EQ (a.getSize(), b.getSize());
    const auto* x = static_cast<const char*> (a.getData());
    const auto* y = static_cast<const char*> (b.getData());
    const auto firstDifference = std::mismatch (x, x + a.getSize(), y).first - x;
    EXPECT_EQ (firstDifference, (std::ptrdiff_t) a.getSize())
        << "two renders of the same automation differ from byte " << firstDifference << " on";
}
} // namespace
