/*
 * Passes FIR designs between threads using atomics and four slots whose states say who may touch
 * them. A request is stored value by value and then counted. The designer claims a Free slot,
 * writes it, and either abandons or offers it; pickUp takes the offered one and freeUnused returns
 * it once no loop reads it. Both ends swap pendingSlot atomically, so an offered slot is either
 * picked up or superseded, never both. Design numbers tie slots to the FIR last marked installed,
 * and the curve travels separately under a sequence counter.
 */
#include "dsp/FirExchange.h"

#include <utility>

namespace tbmd
{
namespace
{
// Bounds the retries in readCurveDb, so a reader that keeps meeting a writer returns busy instead
// of spinning.
constexpr int kCurveReadTries = 8;

constexpr std::int32_t raw (FirExchange::SlotState s) { return static_cast<std::int32_t> (s); }
} // namespace

FirExchange::FirExchange()
{
    // Before C++20 a default-constructed atomic has no defined value, and slotState and the curve
    // arrays get no initialiser in the class.
    for (auto& s : slotState)
        s.store (raw (SlotState::Free));
    for (auto& d : slotDesign)
        d.store (0);
    // Relaxed is enough: no other thread can see the object yet, and curveSeq at 0 keeps readers
    // away from these zeros.
    for (auto& v : curveDb)
        v.store (0.0f, std::memory_order_relaxed);
    for (auto& v : sideCurveDb)
        v.store (0.0f, std::memory_order_relaxed);
}

void FirExchange::storeValues (const Request& request)
{
    delaySamples.store (request.delaySamples);
    sizeMm.store (request.medium.sizeMm);
    gasFraction.store (request.medium.gasFraction);
    depthM.store (request.medium.depthM);
    spread.store (request.medium.spread);
    damping.store (request.medium.damping);
    temperatureC.store (request.medium.temperatureC);
    belowSurfaceM.store (request.medium.belowSurfaceM);
    sideSpread.store (request.sideSpread);
}

// Design numbers are not reset here, so a number given out before a restart is not given to a
// later FIR.
void FirExchange::restart (const Request& request)
{
    for (auto& s : slotState)
        s.store (raw (SlotState::Free));
    pendingSlot.store (-1);
    storeValues (request);
}

const MediumFir& FirExchange::installFirst (MediumFir&& fir, MediumFir&& sideFir)
{
    slots[0] = std::move (fir);
    sideSlots[0] = std::move (sideFir);
    slotState[0].store (raw (SlotState::InUse));
    // fetch_add returns the old count, hence the + 1: the first design is number 1, which leaves 0
    // to mean none. Storing it as installed too makes markInstalled return false for this FIR.
    const auto number = designs.fetch_add (1) + 1;
    slotDesign[0].store (number);
    installed.store (number);
    return slots[0];
}

void FirExchange::postRequest (const Request& request)
{
    storeValues (request);
    // A reader that overlaps the stores above may get a mix of old and new values, but this step
    // then moves the count past the one it read first, so it can tell that a newer request exists.
    requests.fetch_add (1);
}

const MediumFir* FirExchange::pickUp()
{
    // Reading and clearing in one step means a later offer gets -1 back and cannot free the slot
    // taken here.
    const auto picked = pendingSlot.exchange (-1);
    if (picked < 0)
        return nullptr;
    // Until this exchange the slot is still Ready, which claim skips because it only takes Free
    // ones.
    slotState[static_cast<std::size_t> (picked)].exchange (raw (SlotState::InUse));
    return &slots[static_cast<std::size_t> (picked)];
}

void FirExchange::freeUnused (const MediumFir* const* firsRead, std::size_t count)
{
    // A slot's two FIRs live and die together: a loop reading either one keeps both.
    const auto isRead = [firsRead, count] (const MediumFir* slot, const MediumFir* side) {
        for (std::size_t k = 0; k < count; ++k)
            if (firsRead[k] == slot || firsRead[k] == side)
                return true;
        return false;
    };

    // Designing and Ready slots are left alone, since they belong to the designer or are still
    // pending. With a count of 0 every InUse slot is freed.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slotState[i].load() == raw (SlotState::InUse) && ! isRead (&slots[i], &sideSlots[i]))
            slotState[i].exchange (raw (SlotState::Free));
}

std::uint64_t FirExchange::requestCount() const { return requests.load(); }

FirExchange::Request FirExchange::request() const
{
    Request r;
    r.medium.depthM = depthM.load();
    r.medium.sizeMm = sizeMm.load();
    r.medium.gasFraction = gasFraction.load();
    r.medium.spread = spread.load();
    r.medium.damping = damping.load();
    r.medium.temperatureC = temperatureC.load();
    r.medium.belowSurfaceM = belowSurfaceM.load();
    r.delaySamples = delaySamples.load();
    r.sideSpread = sideSpread.load();
    return r;
}

int FirExchange::claim()
{
    for (int i = 0; i < kNumSlots; ++i)
    {
        // Set afresh on each pass, because a failed compare_exchange overwrites it with the state
        // it found.
        auto expected = raw (SlotState::Free);
        if (slotState[static_cast<std::size_t> (i)].compare_exchange_strong (expected, raw (SlotState::Designing)))
        {
            slotDesign[static_cast<std::size_t> (i)].store (0); // its FIR is about to be rewritten
            return i;
        }
    }
    return -1;
}

MediumFir& FirExchange::slot (int index) { return slots[static_cast<std::size_t> (index)]; }

MediumFir& FirExchange::sideSlot (int index) { return sideSlots[static_cast<std::size_t> (index)]; }

const MediumFir* FirExchange::sideOf (const MediumFir* fir, int side) const
{
    // The right side gets its own FIR only if that one is valid, otherwise the shared one. A
    // pointer outside the slots, null included, comes back unchanged.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (fir == &slots[i] || fir == &sideSlots[i])
            return side == 1 && sideSlots[i].valid ? &sideSlots[i] : &slots[i];
    return fir;
}

void FirExchange::abandon (int index) { slotState[static_cast<std::size_t> (index)].exchange (raw (SlotState::Free)); }

void FirExchange::offer (int index)
{
    // Numbered before the slot becomes pending, so the audio thread finds the number in place when
    // it marks this FIR installed.
    slotDesign[static_cast<std::size_t> (index)].store (designs.fetch_add (1) + 1);
    slotState[static_cast<std::size_t> (index)].exchange (raw (SlotState::Ready));
    // With slot 2 pending, offer (3) gets 2 back and frees it; had pickUp taken 2 first, it gets
    // -1 and frees nothing.
    const auto superseded = pendingSlot.exchange (index);
    if (superseded >= 0)
        slotState[static_cast<std::size_t> (superseded)].exchange (raw (SlotState::Free));
}

bool FirExchange::markInstalled (const MediumFir* fir)
{
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (fir == &slots[i])
        {
            // The number is compared, not the address, so a reused slot holding a new FIR counts
            // as another design.
            const auto number = slotDesign[i].load();
            if (number == installed.load())
                return false;
            installed.store (number);
            return true;
        }
    return false;
}

std::uint64_t FirExchange::installedDesign() const { return installed.load(); }

const MediumFir* FirExchange::designed (std::uint64_t number) const
{
    // Zero is refused because claimed slots carry it and would otherwise match.
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (number != 0 && slotDesign[i].load() == number)
            return &slots[i];
    return nullptr;
}

std::uint64_t FirExchange::designsOffered() const { return designs.load(); }

void FirExchange::publishCurve (const float* valuesDb, double sampleRateHz, const float* sideValuesDb)
{
    const float* side = sideValuesDb != nullptr ? sideValuesDb : valuesDb;
    curveSeq.fetch_add (1); // odd: being written
    for (std::size_t i = 0; i < curveDb.size(); ++i)
    {
        curveDb[i].store (valuesDb[i]);
        sideCurveDb[i].store (side[i]);
    }
    curveSampleRate.store (sampleRateHz);
    curveSeq.fetch_add (1); // even again
}

std::int32_t FirExchange::curveReadBegin() const { return curveSeq.load(); }

void FirExchange::copyCurve (float* destination, double* sampleRateOut, int side) const
{
    const auto& values = side == 1 ? sideCurveDb : curveDb;
    for (std::size_t i = 0; i < values.size(); ++i)
        destination[i] = values[i].load();
    *sampleRateOut = curveSampleRate.load();
}

bool FirExchange::curveReadValid (std::int32_t before) const { return curveSeq.load() == before; }

FirExchange::CurveRead FirExchange::readCurveDb (float* destination, double* sampleRateOut, int side) const
{
    for (int attempt = 0; attempt < kCurveReadTries; ++attempt)
    {
        const auto before = curveReadBegin();
        // The counter is 0 only before the first publishCurve: one publication moves it to 1 while
        // writing and to 2 when done.
        if (before == 0)
            return CurveRead::nonePublished;
        if ((before & 1) != 0)
            continue;

        double rate = 0.0;
        // May leave a torn copy in destination, so its contents count only when copied is
        // returned. The rate goes to a local first and reaches the caller only after the check.
        copyCurve (destination, &rate, side);
        if (curveReadValid (before))
        {
            if (sampleRateOut != nullptr)
                *sampleRateOut = rate;
            return CurveRead::copied;
        }
    }
    return CurveRead::busy;
}

FirExchange::SlotState FirExchange::state (int index) const
{
    return static_cast<SlotState> (slotState[static_cast<std::size_t> (index)].load());
}

int FirExchange::pendingIndex() const { return pendingSlot.load(); }

// Two steps per curve: 6 means three curves, and 7, with the fourth being written, still gives 3.
std::uint32_t FirExchange::curvesPublished() const { return static_cast<std::uint32_t> (curveSeq.load()) / 2u; }

bool FirExchange::onlyInUse (const MediumFir* const* firs, std::size_t count) const
{
    for (std::size_t k = 0; k < count; ++k)
    {
        // Null entries are skipped, so an empty or all-null list gives true; a pointer outside all
        // slots gives false.
        if (firs[k] == nullptr)
            continue;
        bool inUse = false;
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (firs[k] == &slots[i] || firs[k] == &sideSlots[i])
                inUse = slotState[i].load() == raw (SlotState::InUse);
        if (! inUse)
            return false;
    }
    return true;
}

} // namespace tbmd
