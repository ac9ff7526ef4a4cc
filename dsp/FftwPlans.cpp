#include "dsp/detail/FftwPlans.h"

#include <map>
#include <mutex>
#include <new>

namespace tbmd::detail
{
namespace
{
// The plans by size, destroyed with the module: a host that unloads the plug-in gets them back.
// FFTW's planner is not thread-safe; the design thread and prepare() may meet here, hence the lock.
// The float and double planners are separate libraries, each with its own cache.
template <typename Plans, typename Plan>
struct PlanCache
{
    explicit PlanCache (void (*destroyPlan) (Plan)) : destroy (destroyPlan) {}
    ~PlanCache()
    {
        for (auto& entry : bySize)
        {
            destroy (entry.second.forward);
            destroy (entry.second.inverse);
        }
    }

    std::mutex lock;
    std::map<int, Plans> bySize;
    void (*destroy) (Plan);
};
} // namespace

const RealFftPlans& realFftPlans (int size)
{
    static PlanCache<RealFftPlans, fftwf_plan> cache { fftwf_destroy_plan };
    const std::lock_guard<std::mutex> guard (cache.lock);

    auto found = cache.bySize.find (size);
    if (found != cache.bySize.end())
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
    {
        fftwf_destroy_plan (plans.forward);
        fftwf_destroy_plan (plans.inverse);
        throw std::bad_alloc();
    }
    return cache.bySize.emplace (size, plans).first->second;
}

const RealFftPlansDouble& realFftPlansDouble (int size)
{
    static PlanCache<RealFftPlansDouble, fftw_plan> cache { fftw_destroy_plan };
    const std::lock_guard<std::mutex> guard (cache.lock);

    auto found = cache.bySize.find (size);
    if (found != cache.bySize.end())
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
    {
        fftw_destroy_plan (plans.forward);
        fftw_destroy_plan (plans.inverse);
        throw std::bad_alloc();
    }
    return cache.bySize.emplace (size, plans).first->second;
}

} // namespace tbmd::detail
