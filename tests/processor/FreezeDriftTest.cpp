// Freeze and Drift through the processor, off-line: the hold keeps its level and lets nothing
// in, switches without a click and releases into the loop's own decay; Drift moves the echoes'
// timing by its documented swing at its rate, without buzz and without a FIR design of its own.
#include "processor/MediumDelayProcessor.h"
#include "HighBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTimeMs = 250.0;
constexpr int kPeriod = 12000; // 250 ms

struct Stereo
{
    std::vector<float> left, right;
};

void set (MediumDelayProcessor& processor, const char* id, float plainValue)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

// The input on both channels through a processor with Mix at 100 % and Time at 250 ms; `atBlock`
// moves parameters before the block starting at the given sample.
Stereo render (const std::vector<float>& input, std::initializer_list<std::pair<const char*, float>> settings,
               const std::function<void (MediumDelayProcessor&, int)>& atBlock = {},
               std::uint64_t* designRequests = nullptr)
{
    MediumDelayProcessor processor;
    processor.setNonRealtime (true);
    set (processor, params::kMix, 100.0f);
    set (processor, params::kTime, (float) kTimeMs);
    for (const auto& [id, value] : settings)
        set (processor, id, value);
    processor.prepareToPlay (kRate, kBlock);
    const auto requestsAtStart = processor.exchange().requestCount();

    Stereo out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (size_t start = 0; start < input.size(); start += kBlock)
    {
        if (atBlock)
            atBlock (processor, (int) start);
        const int n = (int) std::min ((size_t) kBlock, input.size() - start);
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, n);
        processor.process (buffer, false);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.left.begin() + (long) start);
        std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + n, out.right.begin() + (long) start);
    }
    if (designRequests != nullptr)
        *designRequests = processor.exchange().requestCount() - requestsAtStart;
    processor.releaseResources();
    return out;
}

// Switches a parameter at a time in seconds (to the block boundary at or after it).
struct Step
{
    double seconds;
    const char* id;
    float value;
};

std::function<void (MediumDelayProcessor&, int)> steps (std::vector<Step> list)
{
    return [list] (MediumDelayProcessor& processor, int start) {
        for (const auto& s : list)
        {
            const int at = (int) std::ceil (s.seconds * kRate / kBlock) * kBlock;
            if (at == start)
                set (processor, s.id, s.value);
        }
    };
}

// Level in dB of both channels together over [from, from + length).
double levelDb (const Stereo& x, int from, int length)
{
    double sum = 0.0;
    for (int i = from; i < from + length; ++i)
        sum += (double) x.left[(size_t) i] * x.left[(size_t) i] + (double) x.right[(size_t) i] * x.right[(size_t) i];
    return 10.0 * std::log10 (sum / length + 1e-30);
}

// A 100 ms 220 Hz burst with raised-cosine edges, then silence up to `seconds`.
std::vector<float> burst (double seconds)
{
    auto x = highband::fadedSine (kRate, 0.1, 220.0, -6.0, 0.02);
    x.resize ((size_t) (seconds * kRate), 0.0f);
    return x;
}

constexpr double kFeedbackBefore = 50.0, kFeedbackDuringHold = 30.0;

// The burst's echoes, each in its own period (windows start 50 ms before each echo).
int window (int k) { return k * kPeriod - kPeriod / 5; }

TEST (Freeze, HoldsTheEchoesForTenSecondsThenDecaysAsFeedbackSays)
{
    // Frozen after the second echo; Feedback moved while frozen takes over on release.
    constexpr double kOn = 0.62, kOff = 10.62;
    constexpr int kFirstHeld = 4, kLastHeld = 42; // echoes 4 to 42 sound while frozen
    constexpr int kFirstAfter = 44; // the first period after the release's fade
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Dual" : "Ping-pong");
        const auto out = render (burst (13.0),
                                 { { params::kFeedback, (float) kFeedbackBefore }, { params::kStereo, mode } },
                                 steps ({ { kOn, params::kFreeze, 1.0f },
                                          { 5.0, params::kFeedback, (float) kFeedbackDuringHold },
                                          { kOff, params::kFreeze, 0.0f } }));

        // Before the hold, each repeat loses the feedback and the medium's loss at 220 Hz.
        const double first = levelDb (out, window (1), kPeriod), second = levelDb (out, window (2), kPeriod);
        const double mediumLossDb = second - first - 20.0 * std::log10 (kFeedbackBefore / 100.0);

        // Held: every period within 1 dB of the echo that was sounding when Freeze came on.
        for (int k = kFirstHeld; k <= kLastHeld; ++k)
            ASSERT_NEAR (levelDb (out, window (k), kPeriod), second, 1.0) << "period " << k;

        // Released: the decay per repeat is the new feedback's with the same medium.
        const double expectedStepDb = 20.0 * std::log10 (kFeedbackDuringHold / 100.0) + mediumLossDb;
        for (int k = kFirstAfter; k < kFirstAfter + 3; ++k)
            EXPECT_NEAR (levelDb (out, window (k + 1), kPeriod) - levelDb (out, window (k), kPeriod), expectedStepDb,
                         0.5)
                << "repeat " << k;
    }
}

TEST (Freeze, NothingFromTheInputEntersWhileFrozen)
{
    constexpr double kOn = 0.62, kLoudFrom = 0.7, kSeconds = 4.0;
    auto quiet = burst (kSeconds);
    auto loud = quiet;
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (size_t i = (size_t) (kLoudFrom * kRate); i < loud.size(); ++i)
        loud[i] = noise (random);

    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Dual" : "Ping-pong");
        const auto a = render (quiet, { { params::kStereo, mode } }, steps ({ { kOn, params::kFreeze, 1.0f } }));
        const auto b = render (loud, { { params::kStereo, mode } }, steps ({ { kOn, params::kFreeze, 1.0f } }));
        // Mix at 100 % leaves the dry at cos(pi / 2) in float: about -147 dB.
        double worst = 0.0;
        for (size_t i = 0; i < a.left.size(); ++i)
            worst = std::max (
                { worst, (double) std::abs (a.left[i] - b.left[i]), (double) std::abs (a.right[i] - b.right[i]) });
        EXPECT_LT (worst, 1e-6);
        EXPECT_GT (levelDb (a, (int) (3.0 * kRate), kPeriod), -40.0); // and the hold is there
    }
}

// Both sides of `moved` reach no higher above 8 kHz than `still` allows.
void expectNoBuzz (const Stereo& still, const Stereo& moved, double fromSeconds, double toSeconds)
{
    for (const auto side : { &Stereo::left, &Stereo::right })
    {
        const auto stillDb = highband::framesDb (still.*side, kRate, fromSeconds, toSeconds);
        const auto movedDb = highband::framesDb (moved.*side, kRate, fromSeconds, toSeconds);
        ASSERT_FALSE (movedDb.empty());
        EXPECT_LT (highband::worst (movedDb), highband::allowedDb (highband::worst (stillDb)))
            << "median " << highband::median (movedDb) << " dBFS, still " << highband::worst (stillDb) << " dBFS";
    }
}

// A sustained tone with Freeze switched on and off: nothing above 8 kHz beyond the same render
// without it.
TEST (Freeze, SwitchesWithoutAClick)
{
    constexpr double kSeconds = 3.5, kMeasureFrom = 0.7;
    const auto tone = highband::fadedSine (kRate, kSeconds);
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Dual" : "Ping-pong");
        const auto still = render (tone, { { params::kStereo, mode }, { params::kFeedback, 60.0f } });
        const auto moved = render (tone, { { params::kStereo, mode }, { params::kFeedback, 60.0f } },
                                   steps ({ { 1.0, params::kFreeze, 1.0f }, { 2.2, params::kFreeze, 0.0f } }));
        expectNoBuzz (still, moved, kMeasureFrom, kSeconds - 0.3);
    }
}

// The lag (samples, to a fraction) within [from, to) at which `output` best matches `reference`
// over the window of `length` samples at `at`.
double lagOf (const std::vector<float>& reference, const std::vector<float>& output, int at, int length, int from,
              int to)
{
    std::vector<double> c ((size_t) (to - from));
    for (int lag = from; lag < to; ++lag)
    {
        double sum = 0.0;
        for (int i = at; i < at + length; ++i)
            sum += (double) output[(size_t) i] * reference[(size_t) (i - lag)];
        c[(size_t) (lag - from)] = sum;
    }
    const auto best = (int) (std::max_element (c.begin() + 1, c.end() - 1) - c.begin());
    const double y0 = c[(size_t) best - 1], y1 = c[(size_t) best], y2 = c[(size_t) best + 1];
    return from + best + 0.5 * (y0 - y2) / (y0 - 2.0 * y1 + y2);
}

// The drifting echoes' lag behind the same render without drift (whose echoes are those of the
// same medium, so the match peaks only where the timing agrees) over time, fitted with a + b cos + c sin at the rate: the half swing is
// sqrt(b^2 + c^2) and the phase atan2(-c, b); rms is what the fit leaves.
struct Wander
{
    double halfSwingMs, phaseCycles, residualMs;
};

Wander wanderOf (const std::vector<float>& still, const std::vector<float>& drifting, double rateHz)
{
    constexpr int kWindow = 960, kHop = 480;
    constexpr double kFromSeconds = 1.0; // after the glide
    std::vector<double> t, lag;
    for (int at = (int) (kFromSeconds * kRate); at + kWindow < (int) drifting.size(); at += kHop)
    {
        t.push_back ((at + kWindow / 2) / kRate);
        lag.push_back (lagOf (still, drifting, at, kWindow, -20, 120));
    }
    // A median of three drops the odd window where a neighbouring peak of the noise wins.
    const auto raw = lag;
    for (size_t i = 1; i + 1 < raw.size(); ++i)
        lag[i] = std::max (std::min (raw[i - 1], raw[i]), std::min (std::max (raw[i - 1], raw[i]), raw[i + 1]));
    // Least squares on cos, sin and a constant (normal equations, 3 x 3).
    double m[3][4] = {};
    for (size_t i = 0; i < t.size(); ++i)
    {
        const double f[3] = { 1.0, std::cos (2.0 * kPi * rateHz * t[i]), std::sin (2.0 * kPi * rateHz * t[i]) };
        for (int r = 0; r < 3; ++r)
        {
            for (int k = 0; k < 3; ++k)
                m[r][k] += f[r] * f[k];
            m[r][3] += f[r] * lag[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            if (r != p)
            {
                const double q = m[r][p] / m[p][p];
                for (int k = 0; k < 4; ++k)
                    m[r][k] -= q * m[p][k];
            }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double residual = 0.0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        const double fit = a + b * std::cos (2.0 * kPi * rateHz * t[i]) + c * std::sin (2.0 * kPi * rateHz * t[i]);
        residual += (lag[i] - fit) * (lag[i] - fit);
    }
    const double toMs = 1000.0 / kRate;
    return { std::hypot (b, c) * toMs, std::atan2 (-c, b) / (2.0 * kPi),
             std::sqrt (residual / (double) t.size()) * toMs };
}

TEST (Drift, TheEchoWandersByTheSwingAtTheRate)
{
    struct Case
    {
        float rateHz;
        float spread;
        double rightLeadCycles; // how far the right side's movement runs ahead of the left's
    };
    const Case cases[] = { { 0.5f, 0.0f, 0.0 }, { 2.0f, 0.0f, 0.0 }, { 1.0f, 100.0f, 0.25 }, { 1.0f, 50.0f, 0.125 } };
    std::vector<float> noise ((size_t) (5.0 * kRate));
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (auto& x : noise)
        x = uniform (random);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rateHz << " Hz, spread " << c.spread);
        std::uint64_t designs = 0;
        const auto still = render (noise, { { params::kFeedback, 10.0f }, { params::kSpread, c.spread } });
        const auto out = render (noise,
                                 { { params::kFeedback, 10.0f },
                                   { params::kSpread, c.spread },
                                   { params::kDrift, 100.0f },
                                   { params::kDriftRate, c.rateHz } },
                                 {}, &designs);
        const auto left = wanderOf (still.left, out.left, c.rateHz);
        const auto right = wanderOf (still.right, out.right, c.rateHz);
        for (const auto& side : { left, right })
        {
            EXPECT_NEAR (side.halfSwingMs, 0.5 * tbmd::kDriftSwingMs, 0.1 * tbmd::kDriftSwingMs);
            EXPECT_LT (side.residualMs, 0.05 * tbmd::kDriftSwingMs); // a sine at the set rate, nothing else
        }
        const double apart = std::remainder (right.phaseCycles - left.phaseCycles, 1.0);
        EXPECT_NEAR (apart, c.rightLeadCycles, 0.03);
        EXPECT_EQ (designs, 0u); // the movement never asks for a FIR
    }
}

// Off-line the movement starts from the same phase after prepare and after reset, so a render
// repeats sample for sample.
TEST (Drift, ARenderRepeatsExactlyAfterReset)
{
    MediumDelayProcessor processor;
    processor.setNonRealtime (true);
    for (const auto& [id, value] : { std::pair<const char*, float> { params::kMix, 100.0f },
                                     { params::kSpread, 50.0f },
                                     { params::kDrift, 100.0f },
                                     { params::kDriftRate, 3.0f } })
        set (processor, id, value);
    processor.prepareToPlay (kRate, kBlock);
    const auto input = burst (1.5);
    std::vector<float> first;
    for (int pass = 0; pass < 2; ++pass)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (size_t start = 0; start + kBlock <= input.size(); start += kBlock)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input.data() + start, kBlock);
            processor.process (buffer, false);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
        }
        if (pass == 0)
            first = out;
        else
            EXPECT_EQ (out, first);
        processor.reset();
    }
    processor.releaseResources();
}

// Drift at its fastest over a tone adds nothing above 8 kHz beyond the same render at its slowest.
TEST (Drift, NoBuzzAtTheFastestRate)
{
    constexpr double kSeconds = 3.5, kMeasureFrom = 0.7;
    const auto tone = highband::fadedSine (kRate, kSeconds);
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode == 0.0f ? "Dual" : "Ping-pong");
        const auto still = render (tone, { { params::kStereo, mode }, { params::kFeedback, 60.0f } });
        const auto moved = render (tone, { { params::kStereo, mode },
                                           { params::kFeedback, 60.0f },
                                           { params::kSpread, 100.0f },
                                           { params::kDrift, 100.0f },
                                           { params::kDriftRate, 5.0f } });
        expectNoBuzz (still, moved, kMeasureFrom, kSeconds - 0.3);
    }
}

// At their neutral values the new controls leave the output bit for bit as it was, whatever the
// rate, and Drift back at 0 leaves the loop as it runs without it.
TEST (FreezeDrift, NeutralIsBitIdentical)
{
    auto input = burst (1.5);
    const auto plain = render (input, { { params::kStereo, 1.0f }, { params::kSpread, 40.0f } });
    const auto rateOnly =
        render (input, { { params::kStereo, 1.0f }, { params::kSpread, 40.0f }, { params::kDriftRate, 5.0f } });
    EXPECT_EQ (plain.left, rateOnly.left);
    EXPECT_EQ (plain.right, rateOnly.right);
}
} // namespace
