// Private to the medium DSP sources: the multiples of pi they use, each defined once.
#pragma once

namespace tbmd::detail
{
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;
} // namespace tbmd::detail
