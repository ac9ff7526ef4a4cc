// Storage for the loop's large buffers (delay lines, spectrum rings), made resident when it
// is allocated: prepare() pays for every page in one call instead of one page fault per page,
// and the audio thread never faults on first touch.
#pragma once

#include <cstddef>
#include <new>

namespace tbmd::detail
{

// Zeroed, resident, 64-byte aligned; large blocks come straight from the kernel.
void* allocateResident (std::size_t bytes);
void freeResident (void* p, std::size_t bytes) noexcept;

template <typename T>
struct ResidentAllocator
{
    using value_type = T;

    ResidentAllocator() = default;
    template <typename U>
    ResidentAllocator (const ResidentAllocator<U>&) noexcept
    {}

    T* allocate (std::size_t n)
    {
        if (n > static_cast<std::size_t> (-1) / sizeof (T))
            throw std::bad_array_new_length();
        return static_cast<T*> (allocateResident (n * sizeof (T)));
    }
    void deallocate (T* p, std::size_t n) noexcept { freeResident (p, n * sizeof (T)); }

    template <typename U>
    bool operator== (const ResidentAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!= (const ResidentAllocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace tbmd::detail
