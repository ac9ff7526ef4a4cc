// Designs FIRs and curves, keeping what a next design can reuse. Plain C++17.
#pragma once

#include "dsp/BubblyParams.h"
#include "dsp/MediumFir.h"

#include <memory>

namespace tbmd
{

// Designs FIRs and curves as designBubblyFir and responseDb do (the same taps and values to
// rounding), keeping what depends only on the rate (grid, windows, transform plans) and only
// on the medium (the wavenumber over the grid) for the next design: when only the delay
// changes, a design is one phase ramp and two transforms. One designer per thread; it
// allocates while designing, so never on the audio thread.
class MediumDesigner
{
public:
    MediumDesigner();
    ~MediumDesigner();
    MediumDesigner (MediumDesigner&&) noexcept;
    MediumDesigner& operator= (MediumDesigner&&) noexcept;

    MediumFir design (const BubblyParams& params, double sampleRate, double delaySamples);
    void responseDb (const MediumFir& fir, double sampleRate, float* out);

private:
    struct RateParts;
    struct MediumParts;
    RateParts& partsForRate (double sampleRate);
    const MediumParts& partsForMedium (const BubblyParams& params, const RateParts& rate);

    std::unique_ptr<RateParts> rate;
    std::unique_ptr<MediumParts> medium;
};

} // namespace tbmd
