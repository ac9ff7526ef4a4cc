// Private to the medium DSP sources: the pieces designBubblyFir / responseDb and the caching
// MediumDesigner share, so both compute the same FIR and the same curve.
#pragma once

#include "dsp/MediumFir.h"
#include "dsp/detail/BubblyK.h"

#include <complex>
#include <cstddef>

namespace tbmd::detail
{

constexpr double kLeadInSeconds = 0.012;

// Splits a total delay into the FIR's lead-in and the loop's integer and fractional read
// delay; false, leaving the FIR invalid, at an unsupported rate or when the delay leaves less
// than one sample after the lead-in.
bool placeDelay (MediumFir& fir, double sampleRate, double delaySamples);

// Points of the design grid: a power of two covering 170 ms of response, at least 8192.
std::size_t designGridSize (double sampleRate);
// Group slowness dRe(k)/domega at 1 kHz, s/m.
double groupSlownessAt1kHz (const BubblyK& k);
// 1 up to 95 % of Nyquist, then a raised-cosine fall to 0 at Nyquist.
double bandEdgeTaper (double frequencyHz, double sampleRate);
// Lengths of the raised-cosine fades at the start and the end of the taps.
int fadeInSamples (double sampleRate);
int fadeOutSamples (double sampleRate);
// Gain of sample i (0 at the outer end) of a raised-cosine fade `length` long.
double fadeGain (int i, int length);

// Angle of curve point i, rad/sample, and e^{-i theta} there.
double curveTheta (int i, double sampleRate);
std::complex<double> curveZ (double theta);
// Magnitude of the loop's DC blocker at z = e^{-i theta}.
double dcBlockerMagnitude (std::complex<double> z, double sampleRate);
// A pass's magnitude (FIR times DC blocker) in dB as the curve reports it, floored at -120 dB.
float curveValueDb (double magnitude);

} // namespace tbmd::detail
