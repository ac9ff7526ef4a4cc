// The designer's double-precision sums, written once and compiled by Highway for each
// instruction set; the vectors run across curve points or frequencies, never along a sum.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here once for each further instruction set, with
// HWY_NAMESPACE changed each time, so the kernels are compiled several times over. The path has to
// resolve from the include directories, or those passes find nothing to compile.
#define HWY_TARGET_INCLUDE "dsp/DesignKernels.cpp"
#include <hwy/foreach_target.h> // must come before highway.h

#include <hwy/highway.h>

#include "dsp/detail/DesignKernels.h"

// Turns on this pass's instruction set for the functions up to HWY_AFTER_NAMESPACE. The two must
// stay paired, and includes belong above this line, or their inline functions would be built for a
// CPU that may not be the one running.
HWY_BEFORE_NAMESPACE();
namespace tbmd::detail::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// One tap of the curve sums for a vector of points: s += t p, then p *= c.
template <class V>
HWY_INLINE void TapStep (V t, V cr, V ci, V& pr, V& pi, V& sr, V& si)
{
    // The sums take the power before it moves on, so tap 0 meets 1 and tap i meets c^i.
    sr = hn::MulAdd (t, pr, sr);
    si = hn::MulAdd (t, pi, si);
    // NegMulAdd (a, b, c) is c - a b, so this is pr cr - pi ci. It waits in re because the next
    // line still needs the old pr.
    const V re = hn::NegMulAdd (pi, ci, hn::Mul (pr, cr));
    pi = hn::MulAdd (pr, ci, hn::Mul (pi, cr));
    pr = re;
}

// Four vectors of points advance together: the phasor recurrence is a chain of dependent
// products, and four chains keep the multipliers busy. Points left over after whole vectors
// go one by one (a capped vector can have no lanes at all on SVE).
void CurveTapSumsKernel (const float* taps, int count, const double* zr, const double* zi, std::size_t points,
                         double* sumRe, double* sumIm)
{
    // For each point j the result is the sum over i of taps[i] * z[j]^i, a polynomial in z = zr +
    // i zi. Loads and stores are unaligned, so the arrays need no special alignment, only room for
    // all the points. A count of 0 writes zeros.
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes (d);
    const auto one = hn::Set (d, 1.0);
    std::size_t j = 0;
    // With 4 lanes and 23 points, this loop takes 16, the next one 4 and the scalar loop the last
    // 3.
    for (; j + 4 * lanes <= points; j += 4 * lanes)
    {
        const auto cr0 = hn::LoadU (d, zr + j), cr1 = hn::LoadU (d, zr + j + lanes);
        const auto cr2 = hn::LoadU (d, zr + j + 2 * lanes), cr3 = hn::LoadU (d, zr + j + 3 * lanes);
        const auto ci0 = hn::LoadU (d, zi + j), ci1 = hn::LoadU (d, zi + j + lanes);
        const auto ci2 = hn::LoadU (d, zi + j + 2 * lanes), ci3 = hn::LoadU (d, zi + j + 3 * lanes);
        auto pr0 = one, pr1 = one, pr2 = one, pr3 = one;
        auto pi0 = hn::Zero (d), pi1 = hn::Zero (d), pi2 = hn::Zero (d), pi3 = hn::Zero (d);
        auto sr0 = hn::Zero (d), sr1 = hn::Zero (d), sr2 = hn::Zero (d), sr3 = hn::Zero (d);
        auto si0 = hn::Zero (d), si1 = hn::Zero (d), si2 = hn::Zero (d), si3 = hn::Zero (d);
        for (int i = 0; i < count; ++i)
        {
            const auto t = hn::Set (d, static_cast<double> (taps[i]));
            TapStep (t, cr0, ci0, pr0, pi0, sr0, si0);
            TapStep (t, cr1, ci1, pr1, pi1, sr1, si1);
            TapStep (t, cr2, ci2, pr2, pi2, sr2, si2);
            TapStep (t, cr3, ci3, pr3, pi3, sr3, si3);
        }
        hn::StoreU (sr0, d, sumRe + j);
        hn::StoreU (sr1, d, sumRe + j + lanes);
        hn::StoreU (sr2, d, sumRe + j + 2 * lanes);
        hn::StoreU (sr3, d, sumRe + j + 3 * lanes);
        hn::StoreU (si0, d, sumIm + j);
        hn::StoreU (si1, d, sumIm + j + lanes);
        hn::StoreU (si2, d, sumIm + j + 2 * lanes);
        hn::StoreU (si3, d, sumIm + j + 3 * lanes);
    }
    for (; j + lanes <= points; j += lanes)
    {
        const auto cr = hn::LoadU (d, zr + j), ci = hn::LoadU (d, zi + j);
        auto pr = one, pi = hn::Zero (d), sr = hn::Zero (d), si = hn::Zero (d);
        for (int i = 0; i < count; ++i)
            TapStep (hn::Set (d, static_cast<double> (taps[i])), cr, ci, pr, pi, sr, si);
        hn::StoreU (sr, d, sumRe + j);
        hn::StoreU (si, d, sumIm + j);
    }
    for (; j < points; ++j)
    {
        // The same recurrence in plain doubles. Its rounding can differ from the fused vector
        // steps, so a point's last bits may depend on which loop it falls into.
        double pr = 1.0, pi = 0.0, sr = 0.0, si = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double t = taps[i];
            sr += t * pr;
            si += t * pi;
            const double re = pr * zr[j] - pi * zi[j];
            pi = pr * zi[j] + pi * zr[j];
            pr = re;
        }
        sumRe[j] = sr;
        sumIm[j] = si;
    }
}

// For each frequency w, sums strength[j] / (wj^2 - w^2 + i wj damping w) over the classes, real
// and imaginary parts apart. With one class of resonance 2 and strength 1, damping 0.5 and w = 1:
// a = 3, b = 1, scale = 0.1, which gives 0.3 and -0.1. Where w meets a resonance a is 0, and only
// the damping term keeps the divisor above zero.
void WavenumberSumsKernel (const double* resonance, const double* strength, int classes, double damping,
                           const double* omega, std::size_t count, double* sumRe, double* sumIm)
{
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes (d);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes)
    {
        const auto w = hn::LoadU (d, omega + i);
        auto re = hn::Zero (d), im = hn::Zero (d);
        for (int j = 0; j < classes; ++j)
        {
            // strength / (a + ib) = strength (a - ib) / (a^2 + b^2)
            const double wj = resonance[j];
            const auto a = hn::NegMulAdd (w, w, hn::Set (d, wj * wj));
            const auto b = hn::Mul (hn::Set (d, wj * damping), w);
            const auto scale = hn::Div (hn::Set (d, strength[j]), hn::MulAdd (a, a, hn::Mul (b, b)));
            re = hn::MulAdd (a, scale, re);
            im = hn::NegMulAdd (b, scale, im);
        }
        hn::StoreU (re, d, sumRe + i);
        hn::StoreU (im, d, sumIm + i);
    }
    // Frequencies left over after whole vectors follow the same formula one by one.
    for (; i < count; ++i)
    {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < classes; ++j)
        {
            const double wj = resonance[j];
            const double a = wj * wj - omega[i] * omega[i];
            const double b = wj * damping * omega[i];
            const double scale = strength[j] / (a * a + b * b);
            re += a * scale;
            im -= b * scale;
        }
        sumRe[i] = re;
        sumIm[i] = im;
    }
}

} // namespace tbmd::detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tbmd::detail
{
// HWY_EXPORT makes a table with one function pointer per compiled instruction set. It sits under
// HWY_ONCE, which holds only in the last pass, when every version has been declared; without that
// the table and the functions below would be defined more than once.
HWY_EXPORT (CurveTapSumsKernel);
HWY_EXPORT (WavenumberSumsKernel);

// Calls the best version the running CPU supports. The choice costs an indirect call per batch,
// not per point, so callers gain by passing many points at once.
void curveTapSums (const float* taps, int count, const double* zr, const double* zi, std::size_t points, double* sumRe,
                   double* sumIm)
{
    HWY_DYNAMIC_DISPATCH (CurveTapSumsKernel) (taps, count, zr, zi, points, sumRe, sumIm);
}

void wavenumberSums (const double* resonance, const double* strength, int classes, double damping, const double* omega,
                     std::size_t count, double* sumRe, double* sumIm)
{
    HWY_DYNAMIC_DISPATCH (WavenumberSumsKernel) (resonance, strength, classes, damping, omega, count, sumRe, sumIm);
}

} // namespace tbmd::detail
#endif // HWY_ONCE
