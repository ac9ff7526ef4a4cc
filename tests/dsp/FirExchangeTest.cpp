/*
 * Drives the exchange that passes designed FIRs, requests and response curves between threads,
 * here from a single thread so that every step is repeatable. A slot goes from Free through claim
 * to Designing, through offer to Ready, through pickUp to InUse, and back to Free once freeUnused
 * no longer sees its FIR among those being read. Requests travel the other way and are counted as
 * they are posted. Curves are copied out whole or refused, and a probe stages the half-done writes
 * that a single thread could not otherwise produce.
 */
#include "dsp/FirExchange.h"
#include "TestHelpers.h"
#include "../support/ExchangeProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace tbmd
{
namespace
{
using State = FirExchange::SlotState;
// One-letter names keep the state tables below readable as one row per step, with slot 0 on the
// left.
constexpr State F = State::Free, D = State::Designing, R = State::Ready, U = State::InUse;
using States = std::array<State, FirExchange::kNumSlots>;
using Curve = std::array<float, kCurvePoints>;

// Compares every slot as well as the pending index, so a call that disturbs a slot it was not
// meant to touch fails too. An index of -1 means that no offer is waiting.
void expectStates (const FirExchange& exchange, const States& want, int pending, const char* step)
{
    for (int i = 0; i < FirExchange::kNumSlots; ++i)
        EXPECT_EQ (exchange.state (i), want[static_cast<std::size_t> (i)]) << step << ", slot " << i;
    EXPECT_EQ (exchange.pendingIndex(), pending) << step;
}

// A sloping curve gives neighbouring points different values, so a copy that is shifted or
// stitched together from two curves does not equal either source.
Curve rampCurve (float start, float step)
{
    Curve c {};
    for (int i = 0; i < kCurvePoints; ++i)
        c[static_cast<std::size_t> (i)] = start + step * static_cast<float> (i);
    return c;
}

TEST (FirExchange, StartsWithEverySlotFreeAndNothingPosted)
{
    FirExchange exchange;
    expectStates (exchange, { F, F, F, F }, -1, "new");
    EXPECT_EQ (exchange.requestCount(), 0u);
    EXPECT_EQ (exchange.curvesPublished(), 0u);
    // Picking up with nothing posted gives null, which the reader must take as "keep the FIR you
    // have".
    EXPECT_EQ (exchange.pickUp(), nullptr);
}

// Each step is one call by the thread allowed to make it; `result` is what claim() returns,
// or 1 when pickUp() returned a slot (0 when it returned none).
TEST (FirExchange, SlotsMoveThroughTheirStates)
{
    FirExchange exchange;
    const auto claim = [] (FirExchange& e) { return e.claim(); };
    // Returns the slot it was given, so that a step whose call has no result of its own still fits
    // the table's result column.
    const auto offer = [] (int slot) {
        return [slot] (FirExchange& e) {
            e.offer (slot);
            return slot;
        };
    };
    const auto abandon = [] (int slot) {
        return [slot] (FirExchange& e) {
            e.abandon (slot);
            return slot;
        };
    };
    const auto pickUp = [] (FirExchange& e) { return e.pickUp() != nullptr ? 1 : 0; };
    const auto freeUnused = [] (std::vector<int> read) {
        return [read] (FirExchange& e) {
            // The list names the FIRs still being read. InUse slots missing from it become Free,
            // and null entries are skipped.
            std::vector<const MediumFir*> firs { nullptr }; // an idle loop reads none
            for (int slot : read)
                firs.push_back (&e.slot (slot));
            e.freeUnused (firs.data(), firs.size());
            return 0;
        };
    };

    // The steps share one exchange and each starts from the states the previous one left, so a row
    // can't be moved, added or removed without redoing the rows after it. The claims show the rule
    // for choosing a slot: the lowest-numbered Free one, or -1 when none is left. For example,
    // after slot 0 has been replaced and freed, the next claim gives 0 again, not 2.
    const struct
    {
        const char* what;
        std::function<int (FirExchange&)> call;
        int result;
        States states;
        int pending;
    } steps[] = {
        { "claim", claim, 0, { D, F, F, F }, -1 },
        { "nothing to pick up while designing", pickUp, 0, { D, F, F, F }, -1 },
        { "offer", offer (0), 0, { R, F, F, F }, 0 },
        { "a Ready slot is not freed as unused", freeUnused ({}), 0, { R, F, F, F }, 0 },
        { "claim beside the pending slot", claim, 1, { R, D, F, F }, 0 },
        { "a newer offer replaces the pending one and frees it", offer (1), 1, { F, R, F, F }, 1 },
        { "pick up", pickUp, 1, { F, U, F, F }, -1 },
        { "nothing more to pick up", pickUp, 0, { F, U, F, F }, -1 },
        { "a slot read stays in use", freeUnused ({ 1 }), 0, { F, U, F, F }, -1 },
        { "claim", claim, 0, { D, U, F, F }, -1 },
        { "claim", claim, 2, { D, U, D, F }, -1 },
        { "claim the last", claim, 3, { D, U, D, D }, -1 },
        { "none left", claim, -1, { D, U, D, D }, -1 },
        { "an invalid design gives its slot back", abandon (2), 2, { D, U, F, D }, -1 },
        { "offer", offer (3), 3, { D, U, F, R }, 3 },
        { "pick up while another is designed", pickUp, 1, { D, U, F, U }, -1 },
        { "both slots read during a fade", freeUnused ({ 1, 3 }), 0, { D, U, F, U }, -1 },
        { "the faded-out slot is freed", freeUnused ({ 3 }), 0, { D, F, F, U }, -1 },
        { "a Designing slot is not freed as unused", freeUnused ({}), 0, { D, F, F, F }, -1 },
    };

    for (const auto& s : steps)
    {
        // The call runs before the states are compared, so each row describes the exchange after
        // its step.
        EXPECT_EQ (s.call (exchange), s.result) << s.what;
        expectStates (exchange, s.states, s.pending, s.what);
    }
}

TEST (FirExchange, PickUpHandsOverTheOfferedFir)
{
    FirExchange exchange;
    const int first = exchange.claim();
    exchange.slot (first) = test::singleTapFir (300, 64);
    exchange.offer (first);
    // The first offer is still pending, so this claim gets a different slot, and offering it
    // supersedes the first without its ever being picked up.
    const int second = exchange.claim();
    exchange.slot (second) = test::singleTapFir (700, 64);
    exchange.offer (second);

    const MediumFir* picked = exchange.pickUp();
    // The reader gets the address of the slot itself, not a copy, which is why a slot must not be
    // reused while its FIR is being read.
    ASSERT_EQ (picked, &exchange.slot (second));
    EXPECT_EQ (picked->lineDelay, test::singleTapFir (700, 64).lineDelay);
}

TEST (FirExchange, OnlyInUseNamesFirsOutsideTheSlotsOrNotInUse)
{
    FirExchange exchange;
    const MediumFir elsewhere = test::singleTapFir (300, 64);
    // installFirst places the FIR in slot 0 as InUse at once, with no claim, offer or pickUp.
    const MediumFir& installed = exchange.installFirst (test::singleTapFir (500, 64));
    EXPECT_EQ (&installed, &exchange.slot (0));
    EXPECT_EQ (installed.lineDelay, test::singleTapFir (500, 64).lineDelay);
    const int ready = exchange.claim();
    exchange.offer (ready);

    // The answer is true only if every non-null entry points to an InUse slot, so an empty list
    // passes and one Ready slot beside the installed one is enough to fail.
    const struct
    {
        const char* what;
        std::vector<const MediumFir*> firs;
        bool onlyInUse;
    } cases[] = {
        { "none", {}, true },
        { "nulls", { nullptr, nullptr }, true },
        { "the installed slot", { &installed, nullptr }, true },
        { "a Ready slot", { &installed, &exchange.slot (ready) }, false },
        { "a Free slot", { &exchange.slot (3) }, false },
        { "a FIR outside the slots", { &elsewhere }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (exchange.onlyInUse (c.firs.data(), c.firs.size()), c.onlyInUse) << c.what;
}

TEST (FirExchange, RequestsCountOnlyWhenPosted)
{
    FirExchange exchange;
    // Compares field by field for exact equality, since a request should be stored and returned
    // without any arithmetic on it.
    const auto expectRequest = [&exchange] (const FirExchange::Request& want, const char* what) {
        const FirExchange::Request got = exchange.request();
        EXPECT_EQ (got.delaySamples, want.delaySamples) << what;
        EXPECT_EQ (got.medium.depthM, want.medium.depthM) << what;
        EXPECT_EQ (got.medium.sizeMm, want.medium.sizeMm) << what;
        EXPECT_EQ (got.medium.gasFraction, want.medium.gasFraction) << what;
        EXPECT_EQ (got.medium.spread, want.medium.spread) << what;
        EXPECT_EQ (got.medium.damping, want.medium.damping) << what;
    };

    // No two medium fields within a request share a value, so fields that were stored or returned
    // in the wrong order would be caught.
    const FirExchange::Request a { 4800.5, { 0.3, 1.7, 0.0002, 0.4, 0.25 } };
    const FirExchange::Request b { 9000.25, { 0.9, 0.6, 0.0011, 0.3, 0.15 } };
    exchange.postRequest (a);
    EXPECT_EQ (exchange.requestCount(), 1u);
    expectRequest (a, "first post");
    exchange.postRequest (b);
    EXPECT_EQ (exchange.requestCount(), 2u);
    expectRequest (b, "second post");

    // A restart sets the request in force without counting it, and clears every slot.
    const int claimed = exchange.claim();
    // Leaves a Ready slot pending, so that the restart has something to discard. Otherwise the
    // checks on the slots and on pickUp would pass without proving anything.
    exchange.offer (claimed);
    exchange.restart (a);
    EXPECT_EQ (exchange.requestCount(), 2u);
    expectRequest (a, "restart");
    expectStates (exchange, { F, F, F, F }, -1, "restart");
    EXPECT_EQ (exchange.pickUp(), nullptr);
}

TEST (FirExchange, CurveReadsAreWholeOrRefused)
{
    FirExchange exchange;
    Curve out {};
    // A negative rate can't come from a published curve, so finding it unchanged shows that a read
    // without success leaves the caller's value alone.
    double rate = -1.0;
    EXPECT_EQ (exchange.readCurveDb (out.data(), &rate), FirExchange::CurveRead::nonePublished);
    EXPECT_EQ (rate, -1.0);

    const Curve first = rampCurve (-1.0f, -0.25f);
    const Curve second = rampCurve (-40.0f, 0.125f);
    exchange.publishCurve (first.data(), 44100.0);
    EXPECT_EQ (exchange.curvesPublished(), 1u);
    EXPECT_EQ (exchange.readCurveDb (out.data(), &rate), FirExchange::CurveRead::copied);
    EXPECT_EQ (out, first);
    EXPECT_EQ (rate, 44100.0);
    // The rate is optional: a caller that wants only the curve may pass null.
    EXPECT_EQ (exchange.readCurveDb (out.data(), nullptr), FirExchange::CurveRead::copied);

    // A copy taken while a write is half done mixes both curves, and is refused.
    Curve torn {};
    // The probe reads when half of the points have been replaced, then lets the write finish. The
    // refused read must therefore be followed by a normal one that finds the second curve and a
    // count of 2.
    EXPECT_FALSE (
        detail::ExchangeProbe::readDuringWrite (exchange, second.data(), 96000.0, kCurvePoints / 2, torn.data()));
    EXPECT_NE (torn, first);
    EXPECT_NE (torn, second);
    EXPECT_EQ (exchange.curvesPublished(), 2u);
    EXPECT_EQ (exchange.readCurveDb (out.data(), &rate), FirExchange::CurveRead::copied);
    EXPECT_EQ (out, second);
    EXPECT_EQ (rate, 96000.0);

    // A write that never ends: no copy is had, and nothing is written out.
    detail::ExchangeProbe::setSequence (exchange, detail::ExchangeProbe::sequence (exchange) + 1);
    out.fill (1.0f);
    rate = -1.0;
    EXPECT_EQ (exchange.readCurveDb (out.data(), &rate), FirExchange::CurveRead::busy);
    EXPECT_EQ (rate, -1.0);
    EXPECT_EQ (out[0], 1.0f);
}

// The right side's FIR sits beside each slot's: a slot stays InUse while a loop reads either
// of its FIRs, sideOf finds the FIR a side runs, and the sides' curves are read apart.
TEST (FirExchange, RightSideFirsAndCurvesTravelWithTheirSlot)
{
    FirExchange exchange;
    FirExchange::Request request;
    request.sideSpread = 0.5;
    exchange.postRequest (request);
    EXPECT_EQ (exchange.request().sideSpread, 0.5);

    const int shared = exchange.claim();
    // Only the main FIR is marked valid. The side FIR stays invalid, and that is what makes sideOf
    // fall back to the shared one.
    exchange.slot (shared).valid = true;
    exchange.offer (shared);
    const MediumFir* sharedFir = exchange.pickUp();
    ASSERT_EQ (sharedFir, &exchange.slot (shared));
    EXPECT_EQ (exchange.sideOf (sharedFir, 0), sharedFir);
    EXPECT_EQ (exchange.sideOf (sharedFir, 1), sharedFir); // no right FIR: both sides share it

    const int parted = exchange.claim();
    exchange.slot (parted).valid = true;
    // A valid side FIR gives the right side its own. Both are filled in before the offer, because
    // one pickUp hands over the pair.
    exchange.sideSlot (parted).valid = true;
    exchange.offer (parted);
    const MediumFir* left = exchange.pickUp();
    const MediumFir* right = exchange.sideOf (left, 1);
    EXPECT_EQ (right, &exchange.sideSlot (parted));
    // The lookup works from either FIR of the pair, so a loop running the right one can find its
    // left partner.
    EXPECT_EQ (exchange.sideOf (right, 0), left);
    EXPECT_EQ (exchange.sideOf (nullptr, 1), nullptr);

    // only the right FIR of `parted` is read: the slot stays InUse; `shared` is free
    const MediumFir* read[] = { right };
    exchange.freeUnused (read, 1);
    EXPECT_EQ (exchange.state (parted), U);
    EXPECT_EQ (exchange.state (shared), F);
    EXPECT_TRUE (exchange.onlyInUse (read, 1));
    // An empty list means that nothing is being read, so the last InUse slot is released as well.
    exchange.freeUnused (nullptr, 0);
    EXPECT_EQ (exchange.state (parted), F);

    Curve out {};
    double rate = 0.0;
    const Curve a = rampCurve (-3.0f, 0.01f), b = rampCurve (-9.0f, 0.02f);
    // The optional third argument is the right side's curve. The last argument of readCurveDb
    // chooses the side, 0 for left and 1 for right.
    exchange.publishCurve (a.data(), 48000.0, b.data());
    ASSERT_EQ (exchange.readCurveDb (out.data(), &rate, 0), FirExchange::CurveRead::copied);
    EXPECT_EQ (out, a);
    ASSERT_EQ (exchange.readCurveDb (out.data(), &rate, 1), FirExchange::CurveRead::copied);
    EXPECT_EQ (out, b);
    exchange.publishCurve (b.data(), 44100.0);
    ASSERT_EQ (exchange.readCurveDb (out.data(), &rate, 1), FirExchange::CurveRead::copied);
    EXPECT_EQ (out, b);
    EXPECT_EQ (rate, 44100.0);
}

} // namespace
} // namespace tbmd
