/*
 * Turns bubbly-medium parameters into a normalised FIR and computes response curves from finished
 * FIRs. A design takes the medium's spectrum on an FFT grid, turns it by the linear phase of the
 * delay, transforms it back, cuts and fades it, scales it so its peak on the grid is at most 1 and
 * prepares its block partitions. Two caches save work: one per sample rate with tables and scratch
 * buffers, one per medium with its spectrum. Both entry points go through the rate cache and
 * design overwrites its buffers, so one designer must not serve two threads at once.
 */
#include "dsp/MediumDsp.h"
#include "dsp/detail/MathConstants.h"
#include "dsp/detail/DesignKernels.h"
#include "dsp/detail/DesignParts.h"
#include "dsp/detail/FftwPlans.h"
#include "dsp/detail/Probes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tbmd
{
namespace
{

// Bins between exact sines and cosines of the delay's linear phase; 64 products keep its
// error within about 1e-14.
constexpr std::size_t kPhasorAnchorBins = 64;

// |sum of taps[i] z^i| at each curve point, z = zr + i zi, with the same phasor recurrence
// as responseDb.
void tapSumMagnitudes (const float* taps, int count, const double* zr, const double* zi, double* magnitude)
{
    std::array<double, kCurvePoints> sumRe {}, sumIm {};
    detail::curveTapSums (taps, count, zr, zi, kCurvePoints, sumRe.data(), sumIm.data());
    for (std::size_t j = 0; j < sumRe.size(); ++j)
        magnitude[j] = std::hypot (sumRe[j], sumIm[j]);
}

bool sameMedium (const BubblyParams& a, const BubblyParams& b)
{
    // Exact comparison on purpose of reuse: the slightest change in a field rebuilds the spectrum,
    // and a NaN field never equals itself, so it never reuses one.
    return a.depthM == b.depthM && a.sizeMm == b.sizeMm && a.gasFraction == b.gasFraction && a.spread == b.spread
           && a.damping == b.damping && a.temperatureC == b.temperatureC && a.belowSurfaceM == b.belowSurfaceM;
}
} // namespace

struct MediumDesigner::RateParts
{
    // Members are initialised in declaration order, so gridSize must stay declared before plans,
    // bins and signal, and length before h. A real signal of N samples needs N/2 + 1 bins.
    explicit RateParts (double rateHz)
        : sampleRate (rateHz), gridSize (detail::designGridSize (rateHz)),
          pre (std::lround (detail::kLeadInSeconds * rateHz)), length (firLengthFor (rateHz)),
          plans (&detail::realFftPlansDouble (static_cast<int> (gridSize))),
          bins (detail::allocateFftwDouble<fftw_complex> (gridSize / 2 + 1)),
          signal (detail::allocateFftwDouble<double> (gridSize)), h (static_cast<std::size_t> (length))
    {
        fadeIn.resize (static_cast<std::size_t> (detail::fadeInSamples (rateHz)));
        for (std::size_t i = 0; i < fadeIn.size(); ++i)
            fadeIn[i] = detail::fadeGain (static_cast<int> (i), static_cast<int> (fadeIn.size()));
        // Index 0 belongs to the last tap: design applies this table backwards from the end.
        fadeOut.resize (static_cast<std::size_t> (detail::fadeOutSamples (rateHz)));
        for (std::size_t j = 0; j < fadeOut.size(); ++j)
            fadeOut[j] = detail::fadeGain (static_cast<int> (j), static_cast<int> (fadeOut.size()));

        // These depend on the sample rate alone, so responseDb can reuse them for every FIR at
        // this rate.
        for (int i = 0; i < kCurvePoints; ++i)
        {
            const std::complex<double> z = detail::curveZ (detail::curveTheta (i, rateHz));
            zRe[static_cast<std::size_t> (i)] = z.real();
            zIm[static_cast<std::size_t> (i)] = z.imag();
            dcMagnitude[static_cast<std::size_t> (i)] = detail::dcBlockerMagnitude (z, rateHz);
        }
    }

    double sampleRate;
    std::size_t gridSize;
    long pre;
    int length;
    const detail::RealFftPlansDouble* plans;
    detail::FftwDoubleBuffer<fftw_complex> bins;
    detail::FftwDoubleBuffer<double> signal;
    std::vector<double> h;
    std::vector<double> fadeIn, fadeOut;
    // Curve points: z = e^{-i theta} = zRe + i zIm, and the DC blocker's magnitude there.
    std::array<double, kCurvePoints> zRe {}, zIm {}, dcMagnitude {};
};

// Propagation over the grid bins 0 … N/2 as designBubblyFir forms it: magnitude (with the
// band-edge taper) and the phase of exp(-i k depth) less the 1 kHz group delay.
struct MediumDesigner::MediumParts
{
    // Together with sampleRate this is the cache key; a rate of 0 marks a spectrum that must not
    // be reused.
    BubblyParams params;
    double sampleRate = 0.0;
    // magnitude e^{-i phase} per bin, real and imaginary parts
    std::vector<double> re;
    std::vector<double> im;
};

// Defaulted here, where RateParts and MediumParts are complete, because destroying what the owning
// pointers hold needs the full types.
MediumDesigner::MediumDesigner() = default;
MediumDesigner::~MediumDesigner() = default;
MediumDesigner::MediumDesigner (MediumDesigner&&) noexcept = default;
MediumDesigner& MediumDesigner::operator= (MediumDesigner&&) noexcept = default;

MediumDesigner::RateParts& MediumDesigner::partsForRate (double sampleRate)
{
    if (rate == nullptr || rate->sampleRate != sampleRate)
    {
        // The medium's spectrum was sampled on the old rate's grid, so it goes too. The old parts
        // are released before the new ones are built, which keeps two sets of buffers from
        // existing at once.
        medium.reset();
        rate.reset();
        rate = std::make_unique<RateParts> (sampleRate);
    }
    return *rate;
}

const MediumDesigner::MediumParts& MediumDesigner::partsForMedium (const BubblyParams& params, const RateParts& r)
{
    if (medium != nullptr && medium->sampleRate == r.sampleRate && sameMedium (medium->params, params))
        return *medium;

    if (medium == nullptr)
        medium = std::make_unique<MediumParts>();
    // Should an allocation below throw, this 0 makes the next call rebuild instead of returning a
    // half-filled spectrum.
    medium->sampleRate = 0.0; // incomplete until filled
    const std::size_t bins = r.gridSize / 2 + 1;
    medium->re.resize (bins);
    medium->im.resize (bins);

    const BubblyK wavenumber (params);
    // Taking off the travel time at 1 kHz leaves only the dispersion around it in the phase, so
    // the FIR does not have to span the bulk delay.
    const double slowness = detail::groupSlownessAt1kHz (wavenumber);
    const double n = static_cast<double> (r.gridSize);
    std::vector<double> omega (bins);
    for (std::size_t l = 0; l < bins; ++l)
        omega[l] = detail::kTwoPi * (r.sampleRate * static_cast<double> (l) / n);
    std::vector<std::complex<double>> k (bins);
    wavenumber.evaluate (omega.data(), bins, k.data());
    for (std::size_t l = 0; l < bins; ++l)
    {
        const double f = r.sampleRate * static_cast<double> (l) / n;
        // The clamp keeps a positive imaginary part from growing with depth. At 0.5 m, -2 gives
        // exp (-1), about 0.37, while +2 is treated as 0 and gives 1, before the taper.
        const double magnitude = std::exp (std::min (k[l].imag(), 0.0) * params.depthM)
                                 * detail::bandEdgeTaper (f, r.sampleRate);
        const double phase = (k[l].real() - omega[l] * slowness) * params.depthM;
        medium->re[l] = magnitude * std::cos (phase);
        medium->im[l] = -magnitude * std::sin (phase);
    }
    // The key is written last, once every bin is filled, and makes the spectrum reusable.
    medium->params = params;
    medium->sampleRate = r.sampleRate;
    return *medium;
}

MediumFir MediumDesigner::design (const BubblyParams& params, double sampleRate, double delaySamples)
{
    MediumFir fir;
    // On failure the FIR is returned as placeDelay left it, before either cache is touched.
    if (! detail::placeDelay (fir, sampleRate, delaySamples))
        return fir;
    const long pre = fir.preSamples;

    // The rate comes first, since a change of rate drops the cached medium. The reference r stays
    // good through the next call, which replaces only the medium's parts.
    RateParts& r = partsForRate (sampleRate);
    const MediumParts& m = partsForMedium (params, r);
    const int length = r.length;

    // The medium's spectrum turned by the linear phase of pre + fraction samples: the turn
    // advances by one phasor product per bin, set afresh from sine and cosine every
    // kPhasorAnchorBins so the rounding of the products cannot build up.
    const std::size_t n = r.gridSize;
    const std::uint64_t wrapMask = n - 1; // n is a power of two
    const double nDouble = static_cast<double> (n);
    const auto linearPhase = [&] (std::size_t l) {
        // Whole turns are removed in integers, so large products lose no precision in the sine and
        // cosine. With n = 1024, l = 300 and pre = 576 the product 172800 wraps to 768, three
        // quarters of a turn.
        const auto wrapped = static_cast<double> ((static_cast<std::uint64_t> (l) * static_cast<std::uint64_t> (pre))
                                                  & wrapMask);
        return -detail::kTwoPi * (wrapped + static_cast<double> (l) * fir.fraction) / nDouble;
    };
    const double step = linearPhase (1);
    const double stepRe = std::cos (step), stepIm = std::sin (step);
    fftw_complex* bins = r.bins.get();
    double turnRe = 1.0, turnIm = 0.0;
    for (std::size_t l = 0; l <= n / 2; ++l)
    {
        if (l % kPhasorAnchorBins == 0)
        {
            const double phase = linearPhase (l);
            turnRe = std::cos (phase);
            turnIm = std::sin (phase);
        }
        bins[l][0] = m.re[l] * turnRe - m.im[l] * turnIm;
        bins[l][1] = m.re[l] * turnIm + m.im[l] * turnRe;
        // Held apart because the next line still needs the old turnRe.
        const double nextRe = turnRe * stepRe - turnIm * stepIm;
        turnIm = turnRe * stepIm + turnIm * stepRe;
        turnRe = nextRe;
    }
    // The spectrum of a real signal is real at DC and at half the sample rate. A fractional delay
    // breaks this at the top bin: a fraction of 0.5 alone turns it by a quarter turn.
    bins[0][1] = 0.0;
    bins[n / 2][1] = 0.0;

    double* x = r.signal.get();
    fftw_execute_dft_c2r (r.plans->inverse, bins, x);

    double energyIn = 0.0, energyAll = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // FFTW's inverse transform is unscaled, so dividing by N restores the amplitude.
        x[i] /= nDouble;
        energyAll += x[i] * x[i];
        if (i < static_cast<std::size_t> (length))
            energyIn += x[i] * x[i];
    }
    // Energy cut off beyond the taps, relative to the whole, measured before the fades: 0.001 of
    // it outside gives -30 dB. The floors keep the logarithm finite when rounding leaves nothing
    // or less outside, and an all-zero response gives 0 dB.
    fir.truncationDb = 10.0 * std::log10 (std::max (energyAll - energyIn, 1e-300) / std::max (energyAll, 1e-300));

    // The faded taps are kept here in double, because x is reused for the peak check below.
    std::vector<double>& h = r.h;
    std::copy (x, x + length, h.begin());
    for (std::size_t i = 0; i < r.fadeIn.size(); ++i)
        h[i] *= r.fadeIn[i];
    // Runs backwards from the last tap, so both fades must fit within length.
    for (std::size_t j = 0; j < r.fadeOut.size(); ++j)
        h[static_cast<std::size_t> (length) - 1 - j] *= r.fadeOut[j];

    // Never let one pass amplify: the peak of the faded taps' spectrum on the same grid.
    std::copy (h.begin(), h.end(), x);
    // Clears what the inverse transform left beyond the taps; otherwise the peak would include
    // samples the FIR does not have.
    std::fill (x + length, x + n, 0.0);
    fftw_execute_dft_r2c (r.plans->forward, x, bins);
    // Squares are compared so that one square root at the end is enough.
    double peakSquared = 0.0;
    for (std::size_t l = 0; l <= n / 2; ++l)
        peakSquared = std::max (peakSquared, bins[l][0] * bins[l][0] + bins[l][1] * bins[l][1]);
    const double peak = std::sqrt (peakSquared);
    fir.peakGain = peak;
    // Only ever attenuates: a peak of 1.25 gives 0.8, while a peak of 0.9 stays at gain 1.
    fir.normGain = peak > 1.0 ? 1.0 / peak : 1.0;

    fir.taps.resize (static_cast<std::size_t> (length));
    for (int i = 0; i < length; ++i)
        fir.taps[static_cast<std::size_t> (i)] = static_cast<float> (h[static_cast<std::size_t> (i)] * fir.normGain);
    // Copied after scaling, so both tap orders carry the same normalised values.
    fir.reversedTaps.assign (fir.taps.rbegin(), fir.taps.rend());
    // Must be set before preparePartitions, which returns without partitions for an FIR that is
    // not valid.
    fir.valid = true;
    preparePartitions (fir, sampleRate);
    return fir;
}

void MediumDesigner::responseDb (const MediumFir& fir, double sampleRate, float* out)
{
    // Asking for another rate than the last design's also drops the cached medium, so the next
    // design has to rebuild it.
    const RateParts& r = partsForRate (sampleRate);
    std::array<double, kCurvePoints> magnitude {};
    // An invalid or empty FIR leaves the magnitudes at 0, and the curve is still written at every
    // point.
    if (fir.valid && ! fir.taps.empty())
        tapSumMagnitudes (fir.taps.data(), static_cast<int> (fir.taps.size()), r.zRe.data(), r.zIm.data(),
                          magnitude.data());
    for (std::size_t i = 0; i < magnitude.size(); ++i)
        out[i] = detail::curveValueDb (magnitude[i] * r.dcMagnitude[i]);
}

// Builds its own curve points, so it needs no designer, and leaves out the DC blocker's magnitude
// that responseDb multiplies in.
void probe::curveTapSums (const std::vector<float>& taps, double sampleRate, double* magnitude)
{
    std::array<double, kCurvePoints> zRe {}, zIm {};
    for (int i = 0; i < kCurvePoints; ++i)
    {
        const std::complex<double> z = detail::curveZ (detail::curveTheta (i, sampleRate));
        zRe[static_cast<std::size_t> (i)] = z.real();
        zIm[static_cast<std::size_t> (i)] = z.imag();
    }
    tapSumMagnitudes (taps.data(), static_cast<int> (taps.size()), zRe.data(), zIm.data(), magnitude);
}

} // namespace tbmd
