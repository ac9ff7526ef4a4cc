#include "dsp/MediumDsp.h"
#include "dsp/detail/LoopEngine.h"
#include "dsp/detail/SimdKernels.h"

#include <algorithm>
#include <cmath>

namespace tbmd
{
namespace
{
// The shortest echo the time control gives is 15 ms, 3 ms after the 12 ms lead-in; blocks
// no longer than that keep every such echo on the block path.
constexpr double kBlockSeconds = 0.003;
constexpr int kMinBlock = 32;

// Float FFT rounding scales with the loudest sample in a transform; above this level (far
// beyond anything a stable loop holds) a block is convolved directly instead.
constexpr float kFftSafeLevel = 1000.0f;

void splitInto (const fftwf_complex* bins, int count, float* split, int stride)
{
    for (int k = 0; k < count; ++k)
    {
        split[k] = bins[k][0];
        split[stride + k] = bins[k][1];
    }
}
} // namespace

int loopBlockSizeFor (double sampleRate)
{
    int size = kMinBlock;
    while (size * 2 <= kBlockSeconds * sampleRate)
        size *= 2;
    return size;
}

void preparePartitions (MediumFir& fir, double sampleRate)
{
    fir.blockSize = 0;
    fir.partitionOffset = 0;
    fir.partitionCount = 0;
    fir.partitionSpectra.clear();

    const int block = loopBlockSizeFor (sampleRate);
    const auto length = static_cast<int> (fir.taps.size());
    if (! fir.valid || length == 0 || fir.lineDelay < block)
        return;

    // The FIR is taken as lineDelay mod B zeros followed by the taps, so the rest of the
    // delay is a whole number of blocks: a shift in the ring of line spectra.
    const int offset = fir.lineDelay % block;
    const int count = (offset + length + block - 1) / block;
    const int stride = detail::spectrumStride (block);
    const detail::RealFftPlans& plans = detail::realFftPlans (2 * block);
    auto time = detail::allocateFftw<float> (2 * static_cast<std::size_t> (block));
    auto bins = detail::allocateFftw<fftwf_complex> (static_cast<std::size_t> (block) + 1);

    // The inverse transform is unscaled; 1/(2B) is exact in float and folded in here.
    const float scale = 1.0f / static_cast<float> (2 * block);
    fir.partitionSpectra.assign (static_cast<std::size_t> (count) * 2 * stride, 0.0f);
    for (int p = 0; p < count; ++p)
    {
        for (int k = 0; k < block; ++k)
        {
            const int tap = p * block + k - offset;
            time[k] = tap >= 0 && tap < length ? fir.taps[tap] * scale : 0.0f;
            time[block + k] = 0.0f;
        }
        fftwf_execute_dft_r2c (plans.forward, time.get(), bins.get());
        splitInto (bins.get(), block + 1, fir.partitionSpectra.data() + static_cast<std::size_t> (p) * 2 * stride,
                   stride);
    }
    fir.blockSize = block;
    fir.partitionOffset = offset;
    fir.partitionCount = count;
}

namespace detail
{

void LoopEngine::prepare (double sampleRate, int lineSize)
{
    blockSize = loopBlockSizeFor (sampleRate);
    blockMask = blockSize - 1;
    stride = spectrumStride (blockSize);
    ringSize = std::max (lineSize / blockSize, 1);
    ringMask = ringSize - 1;
    plans = &realFftPlans (2 * blockSize);
    decltype (ring)().swap (ring);
    ring.assign (static_cast<std::size_t> (ringSize) * 2 * stride, 0.0f);
    loud.assign (static_cast<std::size_t> (ringSize), 0);
    timeOut = allocateFftw<float> (2 * static_cast<std::size_t> (blockSize));
    spectrum = allocateFftw<fftwf_complex> (static_cast<std::size_t> (blockSize) + 1);
    sum = allocateFftw<float> (2 * static_cast<std::size_t> (stride));
    fadeMix = allocateFftw<float> (static_cast<std::size_t> (blockSize));
    firSpectra.assign (static_cast<std::size_t> (ringSize), nullptr);
    lineSpectra.assign (static_cast<std::size_t> (ringSize), nullptr);
    for (auto& lane : lanes)
        lane.out = allocateFftw<float> (static_cast<std::size_t> (blockSize));
    head = 0;
    active = enabled && lineSize >= 2 * blockSize;
    forget();
}

void LoopEngine::forget()
{
    validSpectra = 0;
    for (auto& lane : lanes)
        lane.stamp = 0;
}

void LoopEngine::keepOnly (const MediumFir* keep)
{
    for (auto& lane : lanes)
        if (lane.fir != keep)
            lane.stamp = 0;
}

ConvolutionLane& LoopEngine::laneToFill (const MediumFir* other)
{
    return lanes[0].fir == other && lanes[0].stamp == stamp ? lanes[1] : lanes[0];
}

void LoopEngine::beginBlock (const float* line, std::int32_t writePos, std::int32_t mask)
{
    // The mirrored line makes the newest 2B samples contiguous wherever the block starts; they
    // are transformed where they lie (FFTW's out-of-place real transform leaves its input as it
    // is). The line is 64-byte aligned and a block start a multiple of 32 samples, as planned.
    float* source = const_cast<float*> (line) + ((writePos - 2 * blockSize) & mask); // read only
    const bool tooLoud = ! (detail::peakMagnitude (source, 2 * blockSize) <= kFftSafeLevel); // NaN counts as too loud
    fftwf_execute_dft_r2c (plans->forward, source, spectrum.get());

    head = (head + 1) & ringMask;
    splitInto (spectrum.get(), blockSize + 1, ring.data() + static_cast<std::size_t> (head) * 2 * stride, stride);
    loud[static_cast<std::size_t> (head)] = tooLoud ? 1 : 0;
    if (validSpectra < ringSize)
        ++validSpectra;
    ++stamp;
}

bool LoopEngine::convolveBlock (const MediumFir& fir, float* out)
{
    const int delay = fir.lineDelay;
    const int count = fir.partitionCount;
    if (fir.blockSize != blockSize || delay < blockSize || count <= 0 || fir.partitionOffset != delay % blockSize
        || fir.partitionSpectra.size() != static_cast<std::size_t> (count) * 2 * stride)
        return false;

    // Partition p meets the line spectrum q + p - 1 blocks back, q = whole blocks of delay.
    const int q = delay / blockSize;
    if (q + count - 1 > ringSize)
        return false;
    int used = 0;
    for (int p = 0; p < count; ++p)
    {
        const int back = q + p - 1;
        if (back >= validSpectra)
            break; // older history was cleared: zeros
        const int index = (head - back) & ringMask;
        if (loud[static_cast<std::size_t> (index)] != 0)
            return false;
        firSpectra[used] = fir.partitionSpectra.data() + static_cast<std::size_t> (p) * 2 * stride;
        lineSpectra[used] = ring.data() + static_cast<std::size_t> (index) * 2 * stride;
        ++used;
    }

    ++blocksConvolved;
    if (used == 0)
    {
        std::fill (out, out + blockSize, 0.0f);
        return true;
    }

    float* y = sum.get();
    spectralProductSum (firSpectra.data(), lineSpectra.data(), used, y, stride);
    fftwf_complex* bins = spectrum.get();
    for (int k = 0; k <= blockSize; ++k)
    {
        bins[k][0] = y[k];
        bins[k][1] = y[stride + k];
    }
    fftwf_execute_dft_c2r (plans->inverse, bins, timeOut.get());
    // Overlap-save: the first half wrapped around, the second half is the block.
    std::copy (timeOut.get() + blockSize, timeOut.get() + 2 * blockSize, out);
    return true;
}

} // namespace detail
} // namespace tbmd
