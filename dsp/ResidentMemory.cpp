#include "dsp/detail/ResidentMemory.h"
#include "dsp/detail/PageMemory.h"

#include <cstring>

namespace tbmd::detail
{
namespace
{
constexpr std::size_t kAlignment = 64;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TBMD_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TBMD_ADDRESS_SANITIZER 1
#endif

// Under AddressSanitizer every block comes from the checked heap, so overruns still show.
#if defined(TBMD_PAGE_MEMORY) && ! defined(TBMD_ADDRESS_SANITIZER)
#define TBMD_RESIDENT_PAGES 1
constexpr std::size_t kPageBlockBytes = 64 * 1024; // from here on, whole pages from the system
#endif
} // namespace

void* allocateResident (std::size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
#if defined(TBMD_RESIDENT_PAGES)
    if (bytes >= kPageBlockBytes)
        return mapResidentPages (bytes);
#endif
    void* p = ::operator new (bytes, std::align_val_t (kAlignment));
    std::memset (p, 0, bytes);
    return p;
}

void freeResident (void* p, std::size_t bytes) noexcept
{
    if (p == nullptr)
        return;
    if (bytes == 0)
        bytes = 1;
#if defined(TBMD_RESIDENT_PAGES)
    if (bytes >= kPageBlockBytes)
    {
        unmapResidentPages (p, bytes);
        return;
    }
#endif
    ::operator delete (p, std::align_val_t (kAlignment));
}

} // namespace tbmd::detail
