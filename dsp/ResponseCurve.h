// The one-repeat response curve the editor shows. Plain C++17.
#pragma once

#include "dsp/MediumFir.h"

namespace tbmd
{

constexpr int kCurvePoints = 256;

// Frequency of curve point i (0 … 255), log-spaced from 20 Hz.
double curveFrequencyHz (int i, double sampleRate);
// Magnitude of one pass through the loop at unit gain (FIR times DC blocker), in dB,
// at the kCurvePoints curve frequencies; floors at -120 dB.
void responseDb (const MediumFir& fir, double sampleRate, float* out);

} // namespace tbmd
