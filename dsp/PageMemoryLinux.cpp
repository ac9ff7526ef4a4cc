#include "dsp/detail/PageMemory.h"

#include <sys/mman.h>

#include <new>

namespace tbmd::detail
{

void* mapResidentPages (std::size_t bytes)
{
    // Anonymous pages are zero; MAP_POPULATE maps them all now, in one call.
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
}

void unmapResidentPages (void* p, std::size_t bytes) noexcept { munmap (p, bytes); }

} // namespace tbmd::detail
