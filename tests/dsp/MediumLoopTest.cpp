/*
 * Exercises the feedback loop that runs a FIR over a delay line: its memory, echo timing and gain,
 * crossfades between FIRs, gain ramps, and recovery from NaN. After prepare, setTarget supplies a
 * FIR and a loop gain. The first takes effect at once, later ones fade in, and one arriving during
 * a fade waits, with only the newest kept. The loop holds pointers to FIRs that the tests own. The
 * last tests compare two loops given the same settings, one taking a shortcut through silence and
 * the other not.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/Probes.h"
#include "TestHelpers.h"
#include "../support/HighBand.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

namespace tbmd
{
namespace
{
constexpr double kRate = 48000.0;

// DC blocker gain for an impulse: (1 + a) / 2 with the 20 Hz pole a.
float dcImpulseGain (double rate) { return static_cast<float> ((1.0 + std::exp (-test::kTwoPi * 20.0 / rate)) * 0.5); }

// Allows for delays of up to two seconds plus two samples of margin. At 48 kHz that makes a
// longest delay of 96002 samples and a FIR length of 1920.
MediumLoop preparedLoop (double rate = kRate)
{
    MediumLoop loop;
    loop.prepare (rate, static_cast<int> (std::ceil (2.0 * rate)) + 2, firLengthFor (rate));
    return loop;
}

// Passes the whole input in one process call, so any splitting into blocks happens inside the
// loop. State carries over between calls, which lets a test render in several stages.
std::vector<float> render (MediumLoop& loop, const std::vector<float>& input)
{
    std::vector<float> out (input.size());
    loop.process (input.data(), out.data(), static_cast<int> (input.size()));
    return out;
}

// The length must be at least 1, since the first sample is written without a check.
std::vector<float> impulse (std::size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

TEST (MediumLoop, LineSizeAt48kHz)
{
    MediumLoop loop = preparedLoop();
    const probe::LoopLine line = probe::line (loop);
    // The longest delay of 96002 samples doesn't fit in 65536, so the line takes the next power of
    // two. That lets positions wrap with a mask of size - 1. The buffer is twice the line's size.
    EXPECT_EQ (line.size, 131072);
    EXPECT_EQ (line.mask, 131071);
    EXPECT_EQ (line.length, 2u * 131072u);
    EXPECT_EQ (loop.currentFir(), nullptr);
    EXPECT_EQ (loop.fadingInFir(), nullptr);
}

// Every page of [p, p + bytes) is in memory, so the audio thread never faults on it.
bool allResident (const void* p, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    // mincore accepts only a page-aligned start, so the address is rounded down to its page.
    const auto first = reinterpret_cast<std::uintptr_t> (p) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (p) + bytes;
    // One byte per page, rounded up. With 4096-byte pages, a block of 4096 bytes that starts 64
    // bytes into a page spans 4160 bytes from the page start and so needs 2 entries.
    std::vector<unsigned char> pages ((end - first + page - 1) / page);
    if (mincore (reinterpret_cast<void*> (first), end - first, pages.data()) != 0)
        return false;
    // Only the lowest bit of each entry is defined: it is set when the page is in memory.
    for (unsigned char flags : pages)
        if ((flags & 1) == 0)
            return false;
    return true;
}

TEST (ResidentMemory, ZeroedAlignedAndResidentAtEverySize)
{
    // Covers a single byte, one 4096-byte unit, both sides of 64 KiB, and a large block whose size
    // is not a whole number of pages.
    for (const std::size_t bytes : { std::size_t { 1 }, std::size_t { 4096 }, std::size_t { 65535 },
                                     std::size_t { 65536 }, std::size_t { 3 * 1024 * 1024 + 12 } })
    {
        void* p = detail::allocateResident (bytes);
        const auto* bytesIn = static_cast<const unsigned char*> (p);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 64, 0u) << bytes;
        EXPECT_TRUE (allResident (p, bytes)) << bytes;
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            nonZero += bytesIn[i] != 0;
        EXPECT_EQ (nonZero, 0u) << bytes;
        // Writing the whole block shows that it is writable to its last byte. It also leaves it
        // dirty, so that a later allocation reusing the memory without clearing it would fail the
        // zero count.
        std::memset (p, 0x5a, bytes);
        // The release needs the same byte count that was passed to the allocation.
        detail::freeResident (p, bytes);
    }
}

TEST (MediumLoop, LineIsClearAndResidentAfterEveryPrepare)
{
    MediumLoop loop = preparedLoop();
    // Fills the line with sound first, so that finding zeros after prepare means something.
    std::vector<float> noise (4096);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin (0.37f * static_cast<float> (i));
    const MediumFir fir = test::singleTapFir (100, 64);
    loop.setTarget ({ &fir, 0.5f }, 1);
    render (loop, noise);
    // Goes to a higher rate and then to a lower one, so the line is prepared both for longer and
    // for shorter delays than before.
    for (const double rate : { 96000.0, 44100.0 })
    {
        loop.prepare (rate, static_cast<int> (std::ceil (2.0 * rate)) + 2, firLengthFor (rate));
        const probe::LoopLine line = probe::line (loop);
        EXPECT_TRUE (allResident (line.samples, line.length * sizeof (float))) << rate;
        EXPECT_EQ (std::count (line.samples, line.samples + line.length, 0.0f), static_cast<long> (line.length))
            << rate;
    }
}

TEST (MediumLoop, PrepareDropsInstalledFirs)
{
    const MediumFir a = test::singleTapFir (100, 64);
    const MediumFir b = test::singleTapFir (200, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &a, 0.5f }, 1);
    // Starts a fade and leaves it unfinished, so prepare has both a current and an incoming FIR to
    // drop.
    loop.setTarget ({ &b, 0.5f }, 100);
    loop.prepare (kRate, 96002, 1920);
    EXPECT_EQ (loop.currentFir(), nullptr);
    EXPECT_EQ (loop.fadingInFir(), nullptr);
    EXPECT_FALSE (loop.isCrossfading());
    // The next setTarget installs at once, without a fade from the dropped FIR.
    loop.setTarget ({ &b, 0.25f }, 1440);
    EXPECT_EQ (loop.currentFir(), &b);
    EXPECT_FALSE (loop.isCrossfading());
}

TEST (MediumLoop, SingleTapImpulseReturnsEveryDelayScaledByGain)
{
    // With D = 0.1 s the DC blocker's tail under each echo is below 1e-5 of it.
    struct Case
    {
        double rate;
        int delay;
        int tap;
        float gain;
    };
    for (const Case c :
         { Case { 48000.0, 4800, 0, 0.5f }, Case { 96000.0, 9000, 600, 0.9f }, Case { 44100.0, 4400, 1763, 0.7f } })
    {
        const MediumFir fir = test::singleTapFir (c.delay, firLengthFor (c.rate), c.tap);
        MediumLoop loop = preparedLoop (c.rate);
        loop.setTarget ({ &fir, c.gain }, 1440);
        // The line's delay and the tap's position add up. The second case comes back every 9000 +
        // 600 = 9600 samples, and the third uses the last of its 1764 taps.
        const int period = c.delay + c.tap;
        const std::vector<float> out = render (loop, impulse (5 * period));

        const double perTrip = c.gain * dcImpulseGain (c.rate);
        // The output carries only what has been round the loop, not the input itself, so it is
        // exactly zero until the first return.
        for (int n = 0; n < period; ++n)
            ASSERT_EQ (out[n], 0.0f) << n;
        for (int echo = 1; echo <= 4; ++echo)
        {
            // Each trip multiplies by the loop gain and by the DC blocker's gain. In the 48 kHz
            // case that is 0.5 * 0.99869 = 0.49935, so the second echo is about 0.24935.
            const double expected = std::pow (perTrip, echo);
            EXPECT_NEAR (out[echo * period], expected, 2e-5 * expected + 1e-7) << c.rate << " echo " << echo;
            // Between echoes only the DC blocker's small tail remains.
            EXPECT_LT (std::fabs (out[echo * period + period / 2]), 0.01 * expected);
        }
    }
}

TEST (MediumLoop, FirstTargetInstallsAtOnceAndLaterOnesFade)
{
    const MediumFir a = test::singleTapFir (300, 64);
    const MediumFir b = test::singleTapFir (500, 64);
    MediumLoop loop = preparedLoop();
    loop.setFeedback (0.2f, 960); // no FIR yet: the ramp does not advance
    render (loop, std::vector<float> (10, 0.0f));
    EXPECT_EQ (probe::fade (loop).rampLeft, 960);

    loop.setTarget ({ &a, 0.7f }, 1440);
    EXPECT_EQ (loop.currentFir(), &a);
    EXPECT_FALSE (loop.isCrossfading());
    EXPECT_EQ (loop.loopGain(), 0.7f);
    // Installing the first FIR sets its gain directly and cancels the ramp that was waiting.
    EXPECT_EQ (probe::fade (loop).rampLeft, 0);
    // Clears the line but keeps the FIR and the gain, so the impulse that follows is the only
    // source of sound.
    loop.reset();
    std::vector<float> out = render (loop, impulse (301));
    EXPECT_FLOAT_EQ (out[300], 0.7f * dcImpulseGain (kRate));

    for (int samples : { 0, 1 })
    {
        // Puts the first FIR back for each pass. Two samples are enough to finish this one-sample
        // fade, so the next setTarget begins from rest.
        loop.setTarget ({ &a, 0.7f }, 1);
        render (loop, std::vector<float> (2, 0.0f));
        loop.setTarget ({ &b, 0.7f }, samples);
        EXPECT_TRUE (loop.isCrossfading());
        // A length of 0 behaves as 1: the fade exists after the call and is over once a single
        // sample has run.
        render (loop, std::vector<float> (1, 0.0f));
        EXPECT_EQ (loop.currentFir(), &b) << samples;
        EXPECT_FALSE (loop.isCrossfading()) << samples;
    }
}

TEST (MediumLoop, SettingsArrivingDuringAFadeWaitForItAndOnlyTheNewestFollows)
{
    // Its only tap is zero, yet it counts as an installed FIR, so the target after it has
    // something to fade from.
    const MediumFir silent = test::singleTapFir (300, 64, 0, 0.0f);
    const MediumFir first = test::singleTapFir (300, 64);
    const MediumFir dropped = test::singleTapFir (400, 64);
    const MediumFir newest = test::singleTapFir (600, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &silent, 0.5f }, 1);
    loop.setTarget ({ &first, 0.5f }, 1000);
    render (loop, std::vector<float> (100, 0.0f));
    loop.setTarget ({ &dropped, 0.4f }, 500);
    // Replaces the waiting setting instead of queuing behind it, so the dropped FIR must never be
    // heard.
    loop.setTarget ({ &newest, 0.3f }, 800);
    loop.setFeedback (0.25f, 960); // reaches the waiting setting too
    EXPECT_EQ (loop.currentFir(), &silent);
    EXPECT_EQ (loop.fadingInFir(), &first);
    EXPECT_EQ (loop.waitingFir(), &newest);

    // The running fade goes on to its end; the newest setting fades in from the next block
    // start after it.
    int n = 100;
    // Counts samples from the start of the first fade, 100 of which have already been rendered.
    for (; n < 1000; ++n)
    {
        ASSERT_EQ (loop.fadingInFir(), &first) << n;
        loop.process (0.0f);
    }
    EXPECT_EQ (loop.currentFir(), &first);
    int started = -1;
    // Leaves room for up to one block of waiting and then the 800-sample fade, so the newest FIR
    // must be fully in place when the loop ends.
    for (; n < 1000 + loopBlockSizeFor (kRate) + 800; ++n)
    {
        ASSERT_NE (loop.currentFir(), &dropped) << n;
        ASSERT_NE (loop.fadingInFir(), &dropped) << n;
        loop.process (0.0f);
        if (started < 0 && loop.isCrossfading())
        {
            started = n;
            ASSERT_EQ (loop.fadingInFir(), &newest);
            // The waiting setting keeps its own fade length, 800, and not the 500 of the setting
            // it replaced.
            ASSERT_EQ (probe::fade (loop).length, 800);
            ASSERT_EQ (loop.targetLoopGain(), 0.25f);
            ASSERT_FALSE (loop.hasWaiting());
        }
    }
    EXPECT_GE (started, 1000);
    EXPECT_LE (started, 1000 + loopBlockSizeFor (kRate));
    EXPECT_EQ (loop.currentFir(), &newest);
    EXPECT_FALSE (loop.isCrossfading());
    EXPECT_EQ (loop.loopGain(), 0.25f);

    // A reset mid-fade leaves the line silent: the newest setting takes over at once.
    loop.setTarget ({ &first, 0.5f }, 1000);
    loop.setTarget ({ &dropped, 0.6f }, 1000);
    loop.reset();
    EXPECT_EQ (loop.currentFir(), &dropped);
    EXPECT_EQ (loop.loopGain(), 0.6f);
    EXPECT_FALSE (loop.isCrossfading());
    EXPECT_FALSE (loop.hasWaiting());
}

// FIRs arriving faster than the 30 ms fade, as while a knob turns: the output never steps back
// to the FIR it is leaving, so nothing appears above 8 kHz under a 220 Hz tone that the loop
// with its FIR held does not already make. Both the block convolution and the direct form.
TEST (MediumLoop, FirsArrivingFasterThanTheFadeMakeNoBuzz)
{
    constexpr int kFade = 1440;
    constexpr int kEvery = 96; // a new FIR every 2 ms
    constexpr double kSeconds = 1.5, kMoveFrom = 0.3, kMoveTo = 1.3;
    const std::vector<float> tone = highband::fadedSine (kRate, kSeconds);

    MediumDesigner designer;
    const BubblyParams medium;
    std::vector<MediumFir> firs;
    // A second of movement at one FIR every 96 samples makes about 500 arrivals, and some 15 of
    // them fall within a single 1440-sample fade.
    const int arrivals = static_cast<int> ((kMoveTo - kMoveFrom) * kRate) / kEvery;
    // All designs are finished before any loop runs. The loops keep pointers into this vector, and
    // growing it later could move its elements.
    for (int k = 0; k <= arrivals; ++k)
        firs.push_back (designer.design (medium, kRate, 6000.0 + 7.3 * k)); // 125 ms growing

    for (bool direct : { false, true })
    {
        SCOPED_TRACE (direct ? "direct form" : "block convolution");
        // Runs the same tone with or without new FIRs. The run that keeps the first FIR throughout
        // sets the level that the moving run is measured against.
        const auto run = [&] (bool moving) {
            MediumLoop loop = preparedLoop();
            if (direct)
                probe::useDirectForm (loop);
            loop.setTarget ({ &firs[0], 0.6f }, 1);
            std::vector<float> out (tone.size());
            int next = 1;
            for (std::size_t i = 0; i < tone.size(); i += kEvery)
            {
                const double t = static_cast<double> (i) / kRate;
                // Targets are set between process calls, and the chunks are as long as the arrival
                // interval, so each chunk begins with at most one new FIR.
                if (moving && t >= kMoveFrom && next < static_cast<int> (firs.size()))
                    loop.setTarget ({ &firs[static_cast<std::size_t> (next++)], 0.6f }, kFade);
                const int n = static_cast<int> (std::min<std::size_t> (kEvery, tone.size() - i));
                loop.process (tone.data() + i, out.data() + i, n);
            }
            // Skips the first 0.2 s and stops when the movement does, so the frames include a
            // short stretch before the first change.
            return highband::framesDb (out, kRate, 0.2, kMoveTo);
        };
        const double still = highband::worst (run (false));
        const std::vector<double> frames = run (true);
        // Judges the worst frame instead of an average, so that one brief disturbance is enough to
        // fail.
        EXPECT_LT (highband::worst (frames), highband::allowedDb (still))
            << "median " << highband::median (frames) << " dBFS, still " << still << " dBFS";
    }
}

TEST (MediumLoop, FeedbackRampEndsExactlyOnItsLastSample)
{
    const MediumFir fir = test::singleTapFir (1000, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &fir, 0.5f }, 1);
    loop.setFeedback (0.3f, 960);
    float previous = loop.loopGain();
    // The gain falls from 0.5 to 0.3 by about 0.0002 per sample. It must fall at every step, stay
    // above the target until the last one, and then equal the target exactly, with no rounding
    // left over.
    for (int n = 1; n <= 960; ++n)
    {
        loop.process (0.0f);
        ASSERT_LT (loop.loopGain(), previous) << n;
        if (n < 960)
            ASSERT_GT (loop.loopGain(), 0.3f) << n;
        previous = loop.loopGain();
    }
    EXPECT_EQ (loop.loopGain(), 0.3f);
    EXPECT_EQ (probe::fade (loop).rampLeft, 0);
    // One more sample shows that the gain stays at the target and does not run past it.
    loop.process (0.0f);
    EXPECT_EQ (loop.loopGain(), 0.3f);

    // Without a FIR the ramp waits; the first setTarget then sets the gain and cancels it.
    MediumLoop idle = preparedLoop();
    idle.setFeedback (0.3f, 960);
    render (idle, std::vector<float> (2000, 0.0f));
    EXPECT_EQ (probe::fade (idle).rampLeft, 960);
    idle.setTarget ({ &fir, 0.8f }, 1440);
    EXPECT_EQ (idle.loopGain(), 0.8f);
    EXPECT_EQ (probe::fade (idle).rampLeft, 0);
}

TEST (MediumLoop, NanInputClearsTheLoopWhichThenGoesOn)
{
    const int delay = 500;
    const MediumFir fir = test::singleTapFir (delay, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &fir, 0.5f }, 1);
    std::vector<float> input (3 * delay, 0.1f);
    // The NaN enters the line at sample 10 and comes back at 510. The loop can only notice it
    // there, by which time samples 11 to 509 have been written behind it and are cleared along
    // with it.
    input[10] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> out = render (loop, input);

    for (float v : out)
        ASSERT_FALSE (std::isnan (v));
    EXPECT_NE (out[delay + 9], 0.0f); // the echo of the input before the NaN
    EXPECT_EQ (out[delay + 10], 0.0f); // the NaN reaches the tap: cleared
    // Silent line after the reset: nothing comes back until the new input has gone round.
    for (int n = delay + 10; n < 2 * delay + 11; ++n)
        ASSERT_EQ (out[n], 0.0f) << n;
    EXPECT_NEAR (out[2 * delay + 11], 0.1f * 0.5f * dcImpulseGain (kRate), 1e-6f);
    // Clearing affects the sound only: the FIR and the gain stay as they were set.
    EXPECT_EQ (loop.currentFir(), &fir);
    EXPECT_EQ (loop.loopGain(), 0.5f);
}

TEST (MediumLoop, DcInputDecays)
{
    const MediumFir fir = test::singleTapFir (480, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &fir, 0.9f }, 1);
    // Without the DC blocker, a constant input of 1 at gain 0.9 would settle at 0.9 / (1 - 0.9) =
    // 9 instead of dying away.
    const std::vector<float> out = render (loop, std::vector<float> (48000 * 3, 1.0f));
    float early = 0.0f, late = 0.0f;
    // Compares the loudest sample of the first 100 ms with that of the last 100 ms of the three
    // seconds.
    for (int n = 0; n < 4800; ++n)
        early = std::max (early, std::fabs (out[n]));
    for (std::size_t n = out.size() - 4800; n < out.size(); ++n)
        late = std::max (late, std::fabs (out[n]));
    EXPECT_GT (early, 0.5f);
    EXPECT_LT (late, 1e-3f * early);
}

TEST (MediumLoop, TinyOutputsAreExactlyZero)
{
    // An echo train at gain 0.5 falls by 6 dB per trip: well below 1e-25 after 100 trips.
    const MediumFir fir = test::singleTapFir (100, 64);
    MediumLoop loop = preparedLoop();
    loop.setTarget ({ &fir, 0.5f }, 1);
    // Renders 200 trips of 100 samples. Halving on every trip takes the echo below 1e-25 after
    // about 83 of them, since 2 to the power 83 is close to 1e25.
    const std::vector<float> out = render (loop, impulse (100 * 200));
    int zeros = 0;
    for (float v : out)
    {
        // An output is either exactly zero or at least 1e-25 in size. That limit lies far above
        // the smallest normal float, about 1.2e-38, so subnormal values never come out.
        ASSERT_FALSE (v != 0.0f && std::fabs (v) < 1e-25f) << v;
        zeros += v == 0.0f;
    }
    EXPECT_EQ (out.back(), 0.0f);
    EXPECT_GT (zeros, 100 * 40);
}

// After silence() the loop sounds as a freshly reset one with the same FIR: nothing of the
// line's past comes back, whether the FIR runs in direct form or by block convolution.
TEST (MediumLoop, SilenceForgetsThePastButKeepsTheFir)
{
    // The shorter delay takes the direct form and the longer one the block convolution.
    for (const int delay : { 100, 1000 })
    {
        const MediumFir fir = test::singleTapFir (delay, 64, 2, 0.9f);
        MediumLoop silenced = preparedLoop();
        MediumLoop fresh = preparedLoop();
        silenced.setTarget ({ &fir, 0.8f }, 1);
        fresh.setTarget ({ &fir, 0.8f }, 1);
        // Fills the line with a constant. The count is odd, so it can't be a multiple of any even
        // block size, and the silencing then falls inside a block.
        render (silenced, std::vector<float> (5003, 0.7f));
        silenced.silence();
        EXPECT_EQ (silenced.currentFir(), &fir);
        const auto quiet = render (silenced, std::vector<float> (4 * static_cast<std::size_t> (delay), 0.0f));
        // A highest and a lowest value of zero together mean that every sample is zero.
        EXPECT_EQ (*std::max_element (quiet.begin(), quiet.end()), 0.0f) << delay;
        EXPECT_EQ (*std::min_element (quiet.begin(), quiet.end()), 0.0f) << delay;
        const auto a = render (silenced, impulse (10 * static_cast<std::size_t> (delay)));
        const auto b = render (fresh, impulse (10 * static_cast<std::size_t> (delay)));
        // The silenced loop has already run thousands of samples and the fresh one none, so the
        // outputs are compared within a small tolerance and not bit for bit.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR (a[i], b[i], 1e-6f) << delay << " at " << i;
    }
}

// A silent loop skipping samples ends with the fade, waiting setting, gain ramp and block clock
// where processing zeros leaves them: the same gain, FIRs and, from then on, the same output.
TEST (MediumLoop, SkippingSilenceEndsWhereProcessingZerosDoes)
{
    const MediumFir shortA = test::singleTapFir (100, 64); // direct form
    const MediumFir shortB = test::singleTapFir (140, 64, 3, 0.8f);
    const MediumFir longA = test::singleTapFir (1000, 64, 5); // block convolution
    const MediumFir longB = test::singleTapFir (1300, 64, 1, -0.7f);
    struct Case
    {
        const char* name;
        const MediumFir* first;
        const MediumFir* fadeTo; // null: none
        const MediumFir* thenWaiting; // null: none
        float feedback; // < 0: no ramp
        int skip;
    };
    // The skip lengths are picked against the 960-sample ramp and the 1440-sample fades. For
    // example, 1450 falls just after the first fade has ended but before the block start at which
    // the waiting FIR may begin, and 9001 lies beyond both fades. The FIRs mix short and long
    // delays, so some fades also change between the direct form and the block convolution.
    const Case cases[] = {
        { "still", &shortA, nullptr, nullptr, -1.0f, 1000 },
        { "ramp, woken in it", &shortA, nullptr, nullptr, 0.8f, 301 },
        { "ramp, woken after it", &shortA, nullptr, nullptr, 0.2f, 2001 },
        { "fade, woken in it", &shortA, &shortB, nullptr, 0.6f, 777 },
        { "fade and a waiting FIR, woken in the first fade", &shortA, &shortB, &longA, -1.0f, 333 },
        { "fade and a waiting FIR, woken before the second starts", &longA, &shortB, &longB, -1.0f, 1450 },
        { "fade and a waiting FIR, woken in the second", &longA, &longB, &shortA, 0.9f, 2100 },
        { "fade and a waiting FIR, both over", &shortA, &longB, &shortB, 0.3f, 9001 },
    };
    std::vector<float> noise (6000);
    // A fixed integer pattern from -0.5 to 0.499 is the same on every run. Index 1, for example,
    // gives 919 / 1000 - 0.5 = 0.419.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<float> ((i * 7919u) % 1000u) / 1000.0f - 0.5f;
    for (const auto& c : cases)
    {
        MediumLoop skipping = preparedLoop();
        MediumLoop running = preparedLoop();
        // Both loops get identical calls in the same order, so any later difference comes from the
        // way they pass the silence.
        for (auto* loop : { &skipping, &running })
        {
            loop->setTarget ({ c.first, 0.5f }, 1);
            if (c.fadeTo != nullptr)
                loop->setTarget ({ c.fadeTo, 0.5f }, 1440);
            if (c.thenWaiting != nullptr)
                loop->setTarget ({ c.thenWaiting, 0.7f }, 1440);
            if (c.feedback >= 0.0f)
                loop->setFeedback (c.feedback, 960);
        }
        // Only valid while the line is silent, which holds here because neither loop has been
        // given any input yet.
        skipping.skipSilent (c.skip);
        render (running, std::vector<float> (static_cast<std::size_t> (c.skip), 0.0f));

        EXPECT_EQ (skipping.loopGain(), running.loopGain()) << c.name;
        EXPECT_TRUE (skipping.inStepWith (running)) << c.name;
        // The write position must match too, because later input has to land at the same place
        // relative to the block starts.
        EXPECT_EQ (probe::line (skipping).writePos, probe::line (running).writePos) << c.name;
        const auto a = render (skipping, noise);
        const auto b = render (running, noise);
        // Looks for the first sample that differs at all, with no tolerance, and reports just that
        // index. The value -1 means the outputs are equal throughout.
        int firstDifference = -1;
        for (std::size_t i = 0; i < a.size() && firstDifference < 0; ++i)
            if (a[i] != b[i])
                firstDifference = static_cast<int> (i);
        EXPECT_EQ (firstDifference, -1) << c.name;
        // Two silent outputs would also be equal, so at least one audible echo is required.
        EXPECT_GT (*std::max_element (b.begin(), b.end()), 0.05f) << c.name; // echoes came
    }
}

} // namespace
} // namespace tbmd
