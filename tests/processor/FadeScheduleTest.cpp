// The processor's fade schedule against a real loop: a design may be skipped only in blocks
// where a FIR handed over could not be used (it would wait and be replaced), and it must be
// asked for in every block where a fade ends or a waiting FIR starts.
#include "processor/FadeSchedule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kFadeSeconds = 0.03;

struct Case
{
    double rateHz;
    int hostBlock; // 0: random lengths from 1 to 700
    double delayMs;
};

class FadeScheduleCases : public testing::TestWithParam<Case>
{};

TEST_P (FadeScheduleCases, AsksInEveryBlockWhereALoopCanTakeAFir)
{
    const auto c = GetParam();
    const int fade = (int) (c.rateHz * kFadeSeconds);
    tbmd::MediumLoop loop;
    loop.prepare (c.rateHz, (int) std::ceil (2.0 * c.rateHz) + 2, tbmd::firLengthFor (c.rateHz));
    std::array<tbmd::MediumFir, 3> firs;
    for (std::size_t i = 0; i < firs.size(); ++i)
        firs[i] = tbmd::designBubblyFir ({ 0.2 + 0.2 * (double) i, 1.0, 0.0003, 0.35, 0.2 }, c.rateHz,
                                         c.delayMs * c.rateHz / 1000.0);
    loop.reset();
    loop.setTarget ({ &firs[0], 0.5f }, 1);
    FadeSchedule schedule;
    schedule.reset (loop, fade, tbmd::loopBlockSizeFor (c.rateHz));

    std::mt19937 random (7);
    std::uniform_int_distribution<int> length (1, 700);
    std::bernoulli_distribution give (0.4);
    std::vector<float> in (700), out (700);
    int asked = 0, fadesStarted = 0, skippedWhileWaiting = 0;
    for (int b = 0; b < 3000; ++b)
    {
        const int n = c.hostBlock > 0 ? c.hostBlock : length (random);
        for (int i = 0; i < n; ++i)
            in[(std::size_t) i] = (float) (random() % 1000) * 1e-4f - 0.05f;

        const bool fadingBefore = loop.isCrossfading();
        const bool waitingBefore = loop.hasWaiting();
        const auto* fadingInBefore = loop.fadingInFir();
        const bool ask = schedule.canStartWithin (loop, n);
        asked += ask ? 1 : 0;
        const tbmd::MediumFir* given = nullptr;
        if (give (random))
        {
            given = &firs[(std::size_t) (b % 3)];
            loop.setTarget ({ given, 0.5f }, fade);
            schedule.targetSet();
        }
        loop.process (in.data(), out.data(), n);
        schedule.advance (n);

        const bool fadeEnded = fadingBefore && (! loop.isCrossfading() || loop.fadingInFir() != fadingInBefore);
        const bool waitingStarted = waitingBefore && ! loop.hasWaiting();
        fadesStarted += waitingStarted ? 1 : 0;
        if (fadeEnded || waitingStarted)
            EXPECT_TRUE (ask) << "block " << b << ": the loop could take a FIR, none was asked for";
        if (given != nullptr && ! ask)
        {
            // Skipped: the FIR given anyway was not used in this block, only kept waiting.
            EXPECT_TRUE (loop.hasWaiting()) << "block " << b;
            EXPECT_EQ (loop.waitingFir(), given) << "block " << b;
            ++skippedWhileWaiting;
        }
    }
    EXPECT_GT (fadesStarted, 20); // the case went through fades and waits
    EXPECT_GT (skippedWhileWaiting, 20); // and the schedule did skip blocks
    EXPECT_LT (asked, 3000); // it is not asking in every block
}

INSTANTIATE_TEST_SUITE_P (FadeSchedule, FadeScheduleCases,
                          testing::Values (Case { 48000.0, 48, 250.0 }, Case { 48000.0, 64, 250.0 },
                                           Case { 48000.0, 512, 250.0 }, Case { 48000.0, 0, 250.0 },
                                           Case { 44100.0, 0, 400.0 }, Case { 96000.0, 0, 250.0 },
                                           Case { 48000.0, 0, 15.0 }),
                          [] (const testing::TestParamInfo<Case>& info) {
                              const auto& c = info.param;
                              return std::to_string ((int) c.rateHz) + "Hz_"
                                     + (c.hostBlock > 0 ? std::to_string (c.hostBlock) : std::string ("random"))
                                     + "Blocks_" + std::to_string ((int) c.delayMs) + "ms";
                          });

// After the guard clears the loop the schedule cannot know its block clock: it asks in every
// block until it is reset.
TEST (FadeSchedule, AsksInEveryBlockAfterTheLoopWasClearedBehindItsBack)
{
    constexpr double kRate = 48000.0;
    tbmd::MediumLoop loop;
    loop.prepare (kRate, (int) std::ceil (2.0 * kRate) + 2, tbmd::firLengthFor (kRate));
    const auto a = tbmd::designBubblyFir ({ 0.4, 1.0, 0.0003, 0.35, 0.2 }, kRate, 12000.0);
    const auto b = tbmd::designBubblyFir ({ 0.6, 1.0, 0.0003, 0.35, 0.2 }, kRate, 12000.0);
    loop.reset();
    loop.setTarget ({ &a, 0.5f }, 1);
    FadeSchedule schedule;
    schedule.reset (loop, (int) (kRate * kFadeSeconds), tbmd::loopBlockSizeFor (kRate));

    std::vector<float> in (64, 0.0f), out (64);
    loop.setTarget ({ &b, 0.5f }, (int) (kRate * kFadeSeconds));
    schedule.targetSet();
    loop.process (in.data(), out.data(), 64);
    schedule.advance (64);
    EXPECT_FALSE (schedule.canStartWithin (loop, 64)); // mid-fade

    loop.reset(); // as the guard does
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (schedule.canStartWithin (loop, 64));
        loop.process (in.data(), out.data(), 64);
        schedule.advance (64);
    }
    schedule.reset (loop, (int) (kRate * kFadeSeconds), tbmd::loopBlockSizeFor (kRate));
    loop.setTarget ({ &a, 0.5f }, (int) (kRate * kFadeSeconds));
    schedule.targetSet();
    loop.process (in.data(), out.data(), 64);
    schedule.advance (64);
    EXPECT_FALSE (schedule.canStartWithin (loop, 64)); // known again
}
} // namespace
