// Shared FFTW plans: single precision for the loop's block transforms, double precision
// for the FIR designer's grid transforms.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace tbmd::detail
{

// Real transforms of `size` points: forward real -> size/2 + 1 complex, inverse back
// (unscaled). Plans are made once per size and kept until the program ends or the module
// is unloaded; executing them with the new-array functions is thread-safe, making them is not, so
// this takes a lock: call it only off the audio thread.
struct RealFftPlans
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};
const RealFftPlans& realFftPlans (int size);

// Double-precision real transforms for the designer: size points real -> size/2 + 1 complex,
// and back (unscaled; the inverse overwrites its input). Made once per size, as above.
struct RealFftPlansDouble
{
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};
const RealFftPlansDouble& realFftPlansDouble (int size);

struct FftwFree
{
    void operator() (void* p) const { fftwf_free (p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

// Zeroed SIMD-aligned storage as FFTW wants it for new-array execution.
template <typename T>
FftwBuffer<T> allocateFftw (std::size_t count)
{
    const std::size_t bytes = sizeof (T) * (count > 0 ? count : 1);
    void* p = fftwf_malloc (bytes);
    if (p == nullptr)
        throw std::bad_alloc();
    std::memset (p, 0, bytes); // all-zero bits are 0.0f
    return FftwBuffer<T> (static_cast<T*> (p));
}

struct FftwDoubleFree
{
    void operator() (void* p) const { fftw_free (p); }
};
template <typename T>
using FftwDoubleBuffer = std::unique_ptr<T[], FftwDoubleFree>;

// Storage aligned as the double-precision plans expect; not cleared.
template <typename T>
FftwDoubleBuffer<T> allocateFftwDouble (std::size_t count)
{
    void* p = fftw_malloc (sizeof (T) * (count > 0 ? count : 1));
    if (p == nullptr)
        throw std::bad_alloc();
    return FftwDoubleBuffer<T> (static_cast<T*> (p));
}

} // namespace tbmd::detail
