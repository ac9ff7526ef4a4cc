// Medium DSP of Tambrel: the bubbly-liquid model, the FIR of one trip through it,
// the per-channel feedback loop that runs that FIR, and the one-repeat response curve.
// Plain C++17, no framework dependency. One header for all of it; each part has its own.
#pragma once

#include "dsp/BubblyParams.h"
#include "dsp/Ducker.h"
#include "dsp/MediumDesigner.h"
#include "dsp/MediumFir.h"
#include "dsp/MediumLoop.h"
#include "dsp/ResponseCurve.h"
