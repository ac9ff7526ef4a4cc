#pragma once

#include <cstdint>

// Counts heap allocations and mutex locks made by the calling thread between begin() and
// end(). Linking this file replaces malloc and friends and pthread_mutex_lock for the whole
// executable (and for plug-in modules it loads, when the executable exports its symbols).
namespace rt
{
struct Counts
{
    std::int64_t allocations = 0;
    std::int64_t locks = 0;
};

// Only count calls whose call stack passes through [begin, end), e.g. one loaded module.
void attributeTo (const void* begin, const void* end);

// Address range of the loaded shared object whose path ends with fileName.
bool moduleRange (const char* fileName, const void*& begin, const void*& end);

void begin();
Counts end();
} // namespace rt
