// Energy above 8 kHz in 5 ms frames: where a 220 Hz tone through the liquid has essentially
// nothing, so anything there is a buzz or a click made by the effect itself.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace highband
{
constexpr double kCutoffHz = 8000.0;
constexpr double kFrameSeconds = 0.005;
constexpr double kPi = 3.14159265358979323846;

// A sine of `hz` at `db` dBFS peak with raised-cosine fades of `fadeSeconds` at both ends.
inline std::vector<float> fadedSine (double rateHz, double seconds, double hz = 220.0, double db = -10.0,
                                     double fadeSeconds = 0.2)
{
    const int n = (int) (seconds * rateHz);
    const int fade = (int) (fadeSeconds * rateHz);
    const double amplitude = std::pow (10.0, db / 20.0);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const int edge = std::min (i, n - 1 - i);
        const double envelope = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (kPi * edge / fade);
        x[(size_t) i] = (float) (amplitude * envelope * std::sin (2.0 * kPi * hz * i / rateHz));
    }
    return x;
}

// Level in dBFS (mean square re full scale) of every 5 ms frame of `x` above 8 kHz, through an
// 8th-order Butterworth high-pass, for the frames between fromSeconds and toSeconds.
inline std::vector<double> framesDb (const std::vector<float>& x, double rateHz, double fromSeconds, double toSeconds)
{
    // Four biquads with the Q of an 8th-order Butterworth: 1 / (2 cos((2k - 1) pi / 16)).
    struct Biquad
    {
        double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        double run (double in)
        {
            const double out = b0 * in + z1;
            z1 = b1 * in - a1 * out + z2;
            z2 = b2 * in - a2 * out;
            return out;
        }
    };
    std::vector<Biquad> stages;
    const double w = 2.0 * kPi * kCutoffHz / rateHz;
    for (int k = 1; k <= 4; ++k)
    {
        const double q = 1.0 / (2.0 * std::cos ((2 * k - 1) * kPi / 16.0));
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double c = std::cos (w);
        stages.push_back (
            { (1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0 });
    }

    const int frame = (int) std::lround (kFrameSeconds * rateHz);
    const int from = (int) (fromSeconds * rateHz), to = std::min ((int) (toSeconds * rateHz), (int) x.size());
    std::vector<double> db;
    double sum = 0.0;
    int filled = 0;
    for (int i = 0; i < to; ++i)
    {
        double y = x[(size_t) i];
        for (auto& s : stages)
            y = s.run (y);
        if (i < from)
            continue;
        sum += y * y;
        if (++filled == frame)
        {
            db.push_back (10.0 * std::log10 (sum / frame + 1e-30));
            sum = 0.0;
            filled = 0;
        }
    }
    return db;
}

// What a render with moving knobs may reach: within a few dB of the same render held still,
// where that lies above what a 24-bit file resolves at all, and always far below hearing.
constexpr double kAllowedRiseDb = 6.0;
constexpr double kResolutionFloorDb = -144.0;
constexpr double kCeilingDb = -90.0;
inline double allowedDb (double stillWorstDb)
{
    return std::min (std::max (stillWorstDb, kResolutionFloorDb) + kAllowedRiseDb, kCeilingDb);
}

inline double worst (const std::vector<double>& framesDb)
{
    return framesDb.empty() ? -300.0 : *std::max_element (framesDb.begin(), framesDb.end());
}

inline double median (std::vector<double> framesDb)
{
    if (framesDb.empty())
        return -300.0;
    std::nth_element (framesDb.begin(), framesDb.begin() + (long) framesDb.size() / 2, framesDb.end());
    return framesDb[framesDb.size() / 2];
}
} // namespace highband
