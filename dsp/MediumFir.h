// The FIR of one trip through the medium, its sizing and its design. Plain C++17.
#pragma once

#include "dsp/BubblyParams.h"

#include <cstdint>
#include <vector>

namespace tbmd
{

// One designed FIR: the sound of one trip, carrying the whole echo delay together
// with the loop's integer read delay `lineDelay`.
struct MediumFir
{
    std::vector<float> taps; // tap n applies at delay lineDelay + n
    std::vector<float> reversedTaps; // taps in reverse order, as the loop reads them
    std::int32_t preSamples = 0; // lead-in before the reference arrival
    std::int32_t lineDelay = 0; // integer delay realised by the loop's read position
    double fraction = 0.0; // fractional delay built into the taps, [0, 1)
    double peakGain = 1.0; // peak magnitude of the windowed spectrum before scaling
    double normGain = 1.0; // factor applied to the taps
    double truncationDb = -300.0; // energy beyond the window, informational
    bool valid = false;

    // Spectra of the taps cut into blocks, for the loop's block convolution; filled by
    // designBubblyFir, or by preparePartitions for a FIR built by hand. Empty (blockSize 0)
    // when the FIR runs in direct form.
    std::int32_t blockSize = 0; // block length B the spectra were made for
    std::int32_t partitionOffset = 0; // lineDelay mod B: leading zeros before taps[0]
    std::int32_t partitionCount = 0;
    std::vector<float> partitionSpectra;
};

// Sample rates the medium is designed for; outside them the plug-in passes audio through dry.
inline constexpr double kMinSampleRateHz = 8000.0;
inline constexpr double kMaxSampleRateHz = 768000.0;
inline bool isSupportedSampleRate (double sampleRateHz)
{
    return sampleRateHz >= kMinSampleRateHz && sampleRateHz <= kMaxSampleRateHz;
}

// 40 ms rounded up to a multiple of 4 samples.
int firLengthFor (double sampleRate);
// The 12 ms lead-in inside the taps.
int preSamplesFor (double sampleRate);
// Smallest total delay a FIR can be designed for.
int minTimeSamples (double sampleRate);

// Designs the FIR of one trip for a total echo delay of delaySamples (fractional allowed).
// Returns an invalid FIR when the delay leaves less than one sample after the lead-in, or
// when the rate is outside the supported range.
// Allocates; never call it on the audio thread.
MediumFir designBubblyFir (const BubblyParams& params, double sampleRate, double delaySamples);

// Block length of the loop's FFT convolution at this rate; FIRs whose lineDelay is shorter
// run in direct form.
int loopBlockSizeFor (double sampleRate);
// Computes the partition spectra of a FIR for a loop at this rate (designBubblyFir does this
// itself; a FIR built or edited by hand needs it after its taps and lineDelay are final).
// Allocates and plans transforms: never on the audio thread.
void preparePartitions (MediumFir& fir, double sampleRate);

} // namespace tbmd
