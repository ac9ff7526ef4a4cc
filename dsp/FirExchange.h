// Hand-off between the design thread and the audio thread: the design request one way, the
// designed FIRs (four slots) the other, and the response curve of the newest FIR for the
// editor. Lock-free on every side; nothing here allocates once constructed.
#pragma once

#include "dsp/MediumDsp.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tbmd
{

namespace detail
{
struct ExchangeProbe;
} // namespace detail

class FirExchange
{
public:
    // Only the design thread writes a slot, and only while it is Designing.
    enum class SlotState : std::int32_t
    {
        Free = 0,
        Designing = 1,
        Ready = 2,
        InUse = 3
    };

    static constexpr int kNumSlots = 4;

    struct Request
    {
        double delaySamples = 12000.0;
        BubblyParams medium;
        // How far the right side's medium is from `medium` (0 to 1); 0: both sides share the FIR.
        double sideSpread = 0.0;
    };

    enum class CurveRead
    {
        copied,
        nonePublished, // no curve yet
        busy // no consistent copy within the tries
    };

    FirExchange();
    FirExchange (const FirExchange&) = delete;
    FirExchange& operator= (const FirExchange&) = delete;

    // Owner, while no design thread runs: every slot Free, none pending, and the request in
    // force set without counting it as a new one.
    void restart (const Request& request);
    // Owner, while no design thread runs: the FIR in force, into a slot marked InUse, with the
    // right side's FIR (an invalid one: the right side uses `fir` too).
    const MediumFir& installFirst (MediumFir&& fir, MediumFir&& sideFir = MediumFir {});

    // Audio thread: stores the request, then counts it.
    void postRequest (const Request& request);
    // Audio thread: takes the Ready pending slot (now InUse), or null when none arrived.
    const MediumFir* pickUp();
    // Audio thread: slots InUse that none of `firsRead` points to go back to Free.
    void freeUnused (const MediumFir* const* firsRead, std::size_t count);
    // Audio thread: the FIR the loops now fade to or run (in a slot InUse). True when it is
    // another design than the one marked last, whose curve is then to be drawn.
    bool markInstalled (const MediumFir* fir);

    // Design thread: the request count; the values of that request (or newer) come after it.
    std::uint64_t requestCount() const;
    Request request() const;
    // Design thread: a Free slot made Designing, or -1 when none is free.
    int claim();
    // Design thread: the claimed slot, to write, and the right side's FIR beside it (left
    // invalid when both sides use the slot's FIR).
    MediumFir& slot (int index);
    MediumFir& sideSlot (int index);
    // Design thread: a claimed slot back to Free, unused.
    void abandon (int index);
    // Design thread: the claimed slot is Ready and pending; a pending one it replaces is freed.
    // Each FIR offered (or installed first) gets the next design number.
    void offer (int index);
    // Design thread: the design number of the FIR the audio thread marked installed last, and that FIR
    // while its slot still holds it (null once the slot was claimed again).
    std::uint64_t installedDesign() const;
    const MediumFir* designed (std::uint64_t number) const;
    // Design thread (or owner): publishes a curve under the sequence counter, with the right
    // side's curve (null: the same as valuesDb).
    void publishCurve (const float* valuesDb, double sampleRateHz, const float* sideValuesDb = nullptr);

    // Any thread (the message thread): copies the latest complete curve of a side (0 left, 1 right).
    CurveRead readCurveDb (float* destination, double* sampleRateOut, int side = 0) const;

    // Audio thread: the FIR that side (0 left, 1 right) runs for the design `fir` belongs to
    // (either side's FIR of a slot); null for null.
    const MediumFir* sideOf (const MediumFir* fir, int side) const;

    // Inspection, for tests and benches.
    SlotState state (int index) const;
    int pendingIndex() const;
    // Curves published so far.
    std::uint32_t curvesPublished() const;
    // FIRs offered or installed first so far.
    std::uint64_t designsOffered() const;
    // True when every non-null FIR points into a slot marked InUse.
    bool onlyInUse (const MediumFir* const* firs, std::size_t count) const;

private:
    // The request's values, stored before the counter moves.
    void storeValues (const Request& request);

    friend struct detail::ExchangeProbe;

    // Sequence value before a copy: even when no write runs.
    std::int32_t curveReadBegin() const;
    void copyCurve (float* destination, double* sampleRateOut, int side = 0) const;
    bool curveReadValid (std::int32_t before) const;

    // Design request, written by the audio thread before the counter moves.
    std::atomic<double> delaySamples { 12000.0 };
    std::atomic<double> depthM { 0.4 };
    std::atomic<double> sizeMm { 1.0 };
    std::atomic<double> gasFraction { 0.0003 };
    std::atomic<double> spread { 0.35 };
    std::atomic<double> damping { 0.2 };
    std::atomic<double> temperatureC { 20.0 };
    std::atomic<double> belowSurfaceM { 0.0 };
    std::atomic<double> sideSpread { 0.0 };
    std::atomic<std::uint64_t> requests { 0 };

    std::array<MediumFir, kNumSlots> slots;
    std::array<MediumFir, kNumSlots> sideSlots;
    std::array<std::atomic<std::int32_t>, kNumSlots> slotState;
    std::atomic<std::int32_t> pendingSlot { -1 };
    // Design number of each slot's FIR (0 while none), the count of them and the installed one.
    std::array<std::atomic<std::uint64_t>, kNumSlots> slotDesign {};
    std::atomic<std::uint64_t> designs { 0 };
    std::atomic<std::uint64_t> installed { 0 };

    // Published curve: a sequence lock with atomic elements, so a torn copy is always detected.
    std::array<std::atomic<float>, kCurvePoints> curveDb;
    std::array<std::atomic<float>, kCurvePoints> sideCurveDb;
    std::atomic<std::int32_t> curveSeq { 0 };
    std::atomic<double> curveSampleRate { 0.0 };
};

} // namespace tbmd
