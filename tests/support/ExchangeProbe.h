// Test access to the curve sequence lock of a FirExchange.
#pragma once

#include "dsp/FirExchange.h"

#include <cstddef>
#include <cstdint>

namespace tbmd::detail
{

struct ExchangeProbe
{
    static std::int32_t sequence (const FirExchange& exchange) { return exchange.curveSeq.load(); }

    // 0: nothing published; odd: a write in progress.
    static void setSequence (FirExchange& exchange, std::int32_t value) { exchange.curveSeq.store (value); }

    // Writes a curve as publishCurve does, from any sequence value: an odd one (a write that
    // never ended) is taken as the start of this write.
    static void writeCurve (FirExchange& exchange, const float* valuesDb, double sampleRateHz)
    {
        const auto writing = exchange.curveSeq.load() | 1;
        exchange.curveSeq.store (writing);
        for (std::size_t i = 0; i < exchange.curveDb.size(); ++i)
            exchange.curveDb[i].store (valuesDb[i]);
        exchange.curveSampleRate.store (sampleRateHz);
        exchange.curveSeq.store (writing + 1);
    }

    // One read attempt that a write overlaps: the copy is taken with only the first `stored`
    // new values in place. Returns whether the read took its copy for a consistent one.
    static bool readDuringWrite (FirExchange& exchange, const float* newValuesDb, double sampleRateHz,
                                 std::size_t stored, float* destination)
    {
        const auto before = exchange.curveReadBegin();
        exchange.curveSeq.fetch_add (1);
        for (std::size_t i = 0; i < stored; ++i)
            exchange.curveDb[i].store (newValuesDb[i]);
        double rate = 0.0;
        exchange.copyCurve (destination, &rate);
        for (std::size_t i = stored; i < exchange.curveDb.size(); ++i)
            exchange.curveDb[i].store (newValuesDb[i]);
        exchange.curveSampleRate.store (sampleRateHz);
        exchange.curveSeq.fetch_add (1);
        return exchange.curveReadValid (before);
    }
};

} // namespace tbmd::detail
