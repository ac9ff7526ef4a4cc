// Drift's moving delay: held still it is a plain delay of amount * swing * (1 - cos phase) / 2
// samples, exact at whole samples and close to the true delay between them.
#include "dsp/DriftLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

TEST (DriftLine, HeldStillItDelaysByTheDocumentedAmount)
{
    const double swing = tbmd::kDriftSwingMs * 0.001 * kRate; // 96 samples
    struct Case
    {
        float amount;
        double phase; // cycles; 0.5 gives the whole swing
        double delaySamples;
        double tolerance; // of the output against the input delayed exactly
    };
    const Case cases[] = {
        { 1.0f, 0.5, swing, 1e-6 },
        { 0.5f, 0.5, 0.5 * swing, 1e-6 },
        { 1.0f, 0.25, 0.5 * swing, 1e-3 }, // cos rounds near zero: close to 48
        { 0.25f, 0.5, 0.25 * swing, 1e-6 },
        { 0.01f, 0.5, 0.01 * swing, 1e-3 }, // 0.96: between whole samples
        { 0.3f, 1.0 / 3.0, 0.3 * swing * 0.75, 1e-3 }, // 21.6
    };
    // A 1 kHz sine: the interpolation's error there is far below the tolerances above.
    constexpr double kHz = 1000.0;
    constexpr int kLength = 4096;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delaySamples);
        tbmd::DriftLine line;
        line.prepare (kRate);
        line.setBlock ({ c.amount, c.amount, c.phase, 0.0 }, kLength);
        ASSERT_TRUE (line.active());
        double worst = 0.0;
        for (int i = 0; i < kLength; ++i)
        {
            const float out = line.process ((float) std::sin (2.0 * kPi * kHz * i / kRate));
            if (i > 200)
                worst = std::max (worst, std::abs (out - std::sin (2.0 * kPi * kHz * (i - c.delaySamples) / kRate)));
        }
        EXPECT_LT (worst, c.tolerance);
    }
}

TEST (DriftLine, NoDriftLeavesTheLineOut)
{
    tbmd::DriftLine line;
    line.prepare (kRate);
    line.setBlock ({ 0.0f, 0.0f, 0.5, 1e-4 }, 512);
    EXPECT_FALSE (line.active());
    line.setBlock ({ 0.0f, 0.2f, 0.5, 1e-4 }, 512);
    EXPECT_TRUE (line.active());
}
} // namespace
