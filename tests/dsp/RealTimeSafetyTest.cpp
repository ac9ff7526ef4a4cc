// The loop never allocates after prepare: every heap entry point of the C library is
// wrapped for this test binary (FFTW's own allocations included) and counted while armed.
#include "dsp/MediumDsp.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <vector>

// Sanitizers bring their own allocator; wrapping the C library's under them breaks both.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TBMD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TBMD_SANITIZED 1
#endif
#endif

namespace
{
// Counting is on only between setting this and clearing it, so preparing the loops and the test
// framework's own messages stay out of the total.
std::atomic<bool> armed { false };
std::atomic<long> allocations { 0 };
} // namespace

#ifndef TBMD_SANITIZED
extern "C"
{
    // glibc's own entry points behind the public names. The wrappers must forward to these, since
    // calling malloc from malloc would recurse without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Runs inside malloc, so it must not allocate. Relaxed order is enough because only the total
// matters and no other data is published through it.
void count()
{
    if (armed.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
    void* malloc (std::size_t n)
    {
        count();
        return __libc_malloc (n);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        count();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t n)
    {
        count();
        return __libc_realloc (p, n);
    }
    void* memalign (std::size_t alignment, std::size_t n)
    {
        count();
        return __libc_memalign (alignment, n);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        count();
        return __libc_memalign (alignment, n);
    }
    // Reports failure through the return value and leaves *out untouched then, as callers of
    // posix_memalign expect.
    int posix_memalign (void** out, std::size_t alignment, std::size_t n)
    {
        count();
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
    // Not counted, but it has to be replaced with the rest so that every block goes back to the
    // allocator that made it.
    void free (void* p) { __libc_free (p); }
}
#endif

namespace tbmd
{
namespace
{
TEST (RealTimeSafety, LoopAllocatesNothingAfterPrepare)
{
#ifdef TBMD_SANITIZED
    GTEST_SKIP() << "allocation counting is off under sanitizers";
#endif
    for (double rate : { 44100.0, 192000.0 })
    {
        const int block = loopBlockSizeFor (rate);
        std::vector<MediumFir> firs;
        // A quarter second (11025 samples at 44.1 kHz) and two delays close to preSamplesFor, one
        // more than a loop block above it and one only 10 samples above.
        for (double delay : { 0.25 * rate, preSamplesFor (rate) + block + 3.0, preSamplesFor (rate) + 10.0 })
            firs.push_back (designBubblyFir (BubblyParams {}, rate, delay));
        MediumLoop loop, other;
        loop.prepare (rate, static_cast<int> (std::ceil (2.0 * rate)) + 2, firLengthFor (rate));
        other.prepare (rate, static_cast<int> (std::ceil (2.0 * rate)) + 2, firLengthFor (rate));
        Ducker ducker;
        ducker.prepare (rate);
        std::vector<float> in (777, 0.25f), out (777), otherOut (777), gains (777);
        // One NaN per pass takes the handling of non-finite input through the counted section as
        // well.
        in[500] = NAN;

        // A bare mixed block of sample-rate work the processor does per host block.
        allocations = 0;
        armed = true;
        loop.setTarget ({ &firs[0], 0.95f }, 1);
        for (int pass = 0; pass < 40; ++pass)
        {
            // The loop is handed 777 + 1 + 777 + 777 = 2332 samples a pass. The count given here
            // is 1323 at 44.1 kHz, less than a pass, but 5760 at 192 kHz, so there the next target
            // arrives before it has run out.
            loop.setTarget ({ &firs[pass % firs.size()], 0.9f }, static_cast<int> (0.03 * rate));
            loop.setFeedback (pass % 2 ? 0.5f : 0.95f, static_cast<int> (0.02 * rate));
            loop.process (in.data(), out.data(), static_cast<int> (in.size()));
            loop.process (0.1f);
            // ping-pong with the other side on its own FIR, and the ducking gains
            other.setTarget ({ &firs[(pass + 1) % firs.size()], 0.9f }, static_cast<int> (0.03 * rate));
            MediumLoop::processCrossed (loop, other, in.data(), out.data(), otherOut.data(),
                                        static_cast<int> (in.size()));
            MediumLoop::processBlended (loop, other, in.data(), in.data(), in.data(), out.data(), otherOut.data(),
                                        static_cast<int> (in.size()), 0.5f, 0.001f);
            ducker.process (in.data(), out.data(), 0.0f, 1.0f, gains.data(), static_cast<int> (in.size()));
            if (pass == 20)
                loop.reset();
        }
        // Disarmed before the expectation, which may allocate when it builds a message.
        armed = false;
        EXPECT_EQ (allocations.load(), 0) << rate;

        // The wrapper itself works: design allocates.
        armed = true;
        // If the wrappers were not linked in, the count would stay 0 and the check above would
        // pass for nothing. The count carries on from that 0.
        const MediumFir again = designBubblyFir (BubblyParams {}, rate, 0.25 * rate);
        armed = false;
        EXPECT_GT (allocations.load(), 0) << rate;
        EXPECT_TRUE (again.valid);
    }
}

} // namespace
} // namespace tbmd
