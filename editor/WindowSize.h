#pragma once

#include "editor/Rounding.h"

#include <algorithm>
#include <array>
#include <cstdlib>

// Window-size arithmetic. Widths and heights are window pixels; the panel is
// laid out in a design space of kDesignWidth x kDesignHeight and scaled as one piece.
namespace windowSize
{
inline constexpr int kDesignWidth = 1744;
inline constexpr int kDesignHeight = 1120;
inline constexpr double kAspectRatio = 1.5571428571428572; // 1744 / 1120 as a double
inline constexpr int kDefaultWidth = 1120; // the 100 % size
inline constexpr int kMinWidth = 560;
inline constexpr int kMinHeight = 360;
inline constexpr int kMaxWidth = 2400;
inline constexpr int kMaxHeight = 1541;
inline constexpr std::array<int, 6> kPresetPercents { 50, 75, 100, 125, 150, 200 };
inline constexpr int kTickTolerancePercent = 1; // a preset is ticked within +-1 % of it

inline int nearest (double x) noexcept { return static_cast<int> (roundHalfEven (x)); }

inline int clampWidth (int width) noexcept { return std::clamp (width, kMinWidth, kMaxWidth); }

// The height that goes with a width: nearest (w * 1120 / 1744).
inline int heightForWidth (int width) noexcept
{
    return nearest (static_cast<double> (width * kDesignHeight) / kDesignWidth);
}

// Current size in per cent of the default width.
inline int percentForWidth (int width) noexcept
{
    return nearest (static_cast<double> (width) * 100.0 / kDefaultWidth);
}

inline int widthForPercent (int percent) noexcept
{
    return clampWidth (nearest (static_cast<double> (percent) * kDefaultWidth / 100.0));
}

inline bool presetTicked (int currentPercent, int presetPercent) noexcept
{
    return std::abs (currentPercent - presetPercent) <= kTickTolerancePercent;
}

// Size grip: horizontal movement and vertical movement (turned into width through the
// aspect ratio) are averaged.
inline int gripWidth (int startWidth, int dx, int dy) noexcept
{
    return clampWidth (startWidth + nearest ((dx + dy * kAspectRatio) * 0.5));
}

// The grip derives the height by dividing by the aspect ratio.
inline int gripHeight (int width) noexcept { return nearest (width / kAspectRatio); }
} // namespace windowSize
