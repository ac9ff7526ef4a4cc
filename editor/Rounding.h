#pragma once

#include <cmath>

// Nearest integer with exact halves going to the even neighbour (nearest(676.5) = 676),
// independent of the floating-point rounding mode.
inline double roundHalfEven (double x) noexcept
{
    const double below = std::floor (x);
    const double fraction = x - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod (below, 2.0) == 0.0 ? below : below + 1.0;
}
