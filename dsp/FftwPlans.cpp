#include "dsp/detail/FftwPlans.h"

#include <map>
#include <mutex>
#include <new>

namespace tbmd::detail
{

const RealFftPlans& realFftPlans (int size)
{
    // FFTW's planner is not thread-safe; the design thread and prepare() may meet here.
    static std::mutex plannerLock;
    static auto* cache = new std::map<int, RealFftPlans>(); // never freed: plans outlive every user
    const std::lock_guard<std::mutex> guard (plannerLock);

    auto found = cache->find (size);
    if (found != cache->end())
        return found->second;

    // Made on scratch arrays with the alignment every later buffer gets from fftwf_malloc.
    // No buffering: buffered plans allocate while they execute. Estimated, not measured:
    // measuring held up the first prepare in a process by 0.1-0.3 s, and at these sizes the
    // estimated plans cost the loop only a few per cent.
    const auto time = allocateFftw<float> (static_cast<std::size_t> (size));
    const auto spectrum = allocateFftw<fftwf_complex> (static_cast<std::size_t> (size / 2 + 1));
    constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
    RealFftPlans plans;
    plans.forward = fftwf_plan_dft_r2c_1d (size, time.get(), spectrum.get(), kFlags);
    plans.inverse = fftwf_plan_dft_c2r_1d (size, spectrum.get(), time.get(), kFlags);
    if (plans.forward == nullptr || plans.inverse == nullptr)
        throw std::bad_alloc();
    return cache->emplace (size, plans).first->second;
}

const RealFftPlansDouble& realFftPlansDouble (int size)
{
    // The double-precision planner is a separate library with its own state.
    static std::mutex plannerLock;
    static auto* cache = new std::map<int, RealFftPlansDouble>();
    const std::lock_guard<std::mutex> guard (plannerLock);

    auto found = cache->find (size);
    if (found != cache->end())
        return found->second;

    // Estimated, not measured: a measured plan of 32768 points takes longer to make than
    // hundreds of designs spend in it.
    const auto time = allocateFftwDouble<double> (static_cast<std::size_t> (size));
    const auto spectrum = allocateFftwDouble<fftw_complex> (static_cast<std::size_t> (size / 2 + 1));
    constexpr unsigned kFlags = FFTW_ESTIMATE;
    RealFftPlansDouble plans;
    plans.forward = fftw_plan_dft_r2c_1d (size, time.get(), spectrum.get(), kFlags);
    plans.inverse = fftw_plan_dft_c2r_1d (size, spectrum.get(), time.get(), kFlags);
    if (plans.forward == nullptr || plans.inverse == nullptr)
        throw std::bad_alloc();
    return cache->emplace (size, plans).first->second;
}

} // namespace tbmd::detail
