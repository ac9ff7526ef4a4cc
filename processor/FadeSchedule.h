#pragma once

#include <cstdint>

#include "dsp/MediumDsp.h"

// When a FIR handed to loop 0 now would start fading in. It follows the loop's rules from the
// processor's side: a fade runs its full length, and a FIR that arrives during one waits for
// it to end and then for the next convolution block. Checked against the loop at every block;
// when they disagree (the guard cleared the loop) it answers "this block" until the next reset,
// which asks for designs as often as before and so changes no output.
class FadeSchedule
{
public:
    // The loops were reset or prepared: no fade, nothing waiting, the block clock at zero.
    void reset (const tbmd::MediumLoop& loop, int fadeSamples, int convolutionBlock);
    // At a block start: should a FIR be given now? True when one given now would start fading
    // within the next numSamples, and when the running fade ends within them (a FIR must then
    // be waiting, or the next one would start at once rather than on the block boundary).
    bool canStartWithin (const tbmd::MediumLoop& loop, int numSamples);
    // At a block start: the loop was given a FIR.
    void targetSet();
    // The loop ran numSamples.
    void advance (int numSamples);

private:
    // Samples from the block start to where a waiting FIR would start.
    std::int64_t waitingStartsAfter() const;

    bool known = false;
    std::int32_t fadeLength = 1;
    std::int32_t block = 1;
    std::int32_t fadeLeft = 0;
    bool waiting = false;
    std::uint32_t clock = 0;
    std::uint64_t resets = 0;
};
