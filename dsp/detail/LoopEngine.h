// Block convolution state of one MediumLoop: a frequency-domain copy of the delay line
// and the block outputs of the FIRs in use.
#pragma once

#include "dsp/MediumDsp.h"
#include "dsp/detail/FftwPlans.h"
#include "dsp/detail/ResidentMemory.h"

#include <cstdint>
#include <vector>

namespace tbmd::detail
{

// Spectra are stored split, real parts then imaginary parts, bins 0 … B padded to a
// multiple of 8 so the product kernels run without remainders.
inline int spectrumStride (int blockSize) { return blockSize + 8; }

// FIR outputs of one FIR for the current block.
struct ConvolutionLane
{
    const MediumFir* fir = nullptr;
    std::uint64_t stamp = 0; // block the outputs belong to; 0 = none
    bool direct = true; // take the per-sample dot product instead of `out`
    FftwBuffer<float> out;
};

struct LoopEngine
{
    void prepare (double sampleRate, int lineSize);
    // Forgets the line's history (after the line was cleared) and every lane.
    void forget();
    // Drops the block outputs of every FIR but `keep`.
    void keepOnly (const MediumFir* keep);
    // At a block start: transforms the newest 2B line samples into the ring.
    void beginBlock (const float* line, std::int32_t writePos, std::int32_t mask);
    // Convolves the block ahead for `fir`; false when the FIR must run in direct form
    // (short delay, no spectra for this block size, or the history is too loud or not finite
    // for float FFT rounding to stay below the dot product's).
    bool convolveBlock (const MediumFir& fir, float* out);
    ConvolutionLane& laneToFill (const MediumFir* other);
    // This block's outputs of `fir` if they are ready and came from the FFT, else null.
    const float* blockOutputs (const MediumFir* fir) const
    {
        for (const auto& lane : lanes)
            if (lane.fir == fir && lane.stamp == stamp)
                return lane.direct ? nullptr : lane.out.get();
        return nullptr;
    }

    bool enabled = true; // off: every FIR in direct form (the reference)
    bool active = false; // enabled, and the line holds at least two blocks
    int blockSize = 0;
    std::int32_t blockMask = 0;
    int stride = 0;
    int ringSize = 0;
    int ringMask = 0;
    int head = 0; // ring index of the newest spectrum
    int validSpectra = 0; // spectra transformed since the line was last cleared
    std::uint64_t stamp = 1;
    std::uint64_t blocksConvolved = 0; // lanes filled by FFT convolution, for tests
    const RealFftPlans* plans = nullptr;
    std::vector<float, ResidentAllocator<float>> ring; // line spectra, one per block
    std::vector<unsigned char> loud; // ring entry holds a sample beyond kFftSafeLevel
    FftwBuffer<float> timeOut;
    FftwBuffer<fftwf_complex> spectrum;
    FftwBuffer<float> sum;
    FftwBuffer<float> fadeMix; // a run's crossfaded FIR outputs
    std::vector<const float*> firSpectra;
    std::vector<const float*> lineSpectra;
    ConvolutionLane lanes[2];
};

} // namespace tbmd::detail
