#include "dsp/detail/PageMemory.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <new>

namespace tbmd::detail
{

void* mapResidentPages (std::size_t bytes)
{
    // Committed pages read as zero; writing one byte of each maps it now rather than on the
    // audio thread's first touch.
    auto* p = static_cast<volatile unsigned char*> (
        VirtualAlloc (nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (p == nullptr)
        throw std::bad_alloc();
    SYSTEM_INFO info;
    GetSystemInfo (&info);
    for (std::size_t at = 0; at < bytes; at += info.dwPageSize)
        p[at] = 0;
    return const_cast<unsigned char*> (p);
}

void unmapResidentPages (void* p, std::size_t) noexcept { VirtualFree (p, 0, MEM_RELEASE); }

} // namespace tbmd::detail
