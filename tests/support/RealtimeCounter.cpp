/*
 * Defines the allocation functions and pthread_mutex_lock over those of the C library, so a call
 * goes through note() before it is passed on to the real function. note() adds to the calling
 * thread's counts only between begin() and end() and, once attributeTo() has set a range, only
 * when the call stack passes through it. The counts belong to one thread, but the range is shared
 * by the process, so set it before counting threads start.
 */
#include "RealtimeCounter.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
thread_local bool counting = false;
// Set while note() inspects the stack, so an allocation or lock made by backtrace() itself is not
// counted and cannot recurse.
thread_local bool inHook = false;
thread_local rt::Counts counts;

const char* rangeBegin = nullptr;
const char* rangeEnd = nullptr;

bool attributed()
{
    if (rangeBegin == nullptr)
        return true;
    // Callers more than 128 frames up are not seen, so a call from that deep below the range goes
    // uncounted.
    void* frames[128];
    const int n = backtrace (frames, 128);
    for (int i = 0; i < n; ++i)
    {
        const auto* f = static_cast<const char*> (frames[i]);
        if (f >= rangeBegin && f < rangeEnd)
            return true;
    }
    return false;
}

void note (std::int64_t rt::Counts::*field)
{
    if (! counting || inHook)
        return;
    inHook = true;
    if (attributed())
        ++(counts.*field);
    inHook = false;
}

using LockFn = int (*) (pthread_mutex_t*);
// RTLD_NEXT finds the definition after this one in search order; calling pthread_mutex_lock by
// name here would only come back to the replacement.
LockFn realLock()
{
    static LockFn fn = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

struct SearchModule
{
    const char* name;
    const void* begin = nullptr;
    const void* end = nullptr;
};

// Called by dl_iterate_phdr for one module at a time; returning 1 ends the walk, 0 goes on. The
// name is compared with the end of the path, so "b.so" also matches "/lib/ab.so".
int findModule (dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<SearchModule*> (data);
    const char* path = info->dlpi_name;
    const size_t pathLength = std::strlen (path), nameLength = std::strlen (search->name);
    if (pathLength < nameLength || std::strcmp (path + pathLength - nameLength, search->name) != 0)
        return 0;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& h = info->dlpi_phdr[i];
        if (h.p_type == PT_LOAD && (h.p_flags & PF_X) != 0)
        {
            search->begin = reinterpret_cast<const void*> (info->dlpi_addr + h.p_vaddr);
            search->end = reinterpret_cast<const void*> (info->dlpi_addr + h.p_vaddr + h.p_memsz);
            return 1;
        }
    }
    return 0;
}
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        note (&rt::Counts::allocations);
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        note (&rt::Counts::allocations);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        note (&rt::Counts::allocations);
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note (&rt::Counts::allocations);
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        note (&rt::Counts::allocations);
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        note (&rt::Counts::allocations);
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        note (&rt::Counts::locks);
        return realLock() (mutex);
    }
}

namespace rt
{
void attributeTo (const void* b, const void* e)
{
    // backtrace() loads its unwinder on first use, which allocates: do that here.
    void* frames[4];
    backtrace (frames, 4);
    rangeBegin = static_cast<const char*> (b);
    rangeEnd = static_cast<const char*> (e);
}

// When no module matches, both ends are null; handing them to attributeTo() would count calls from
// everywhere.
bool moduleRange (const char* fileName, const void*& b, const void*& e)
{
    SearchModule search { fileName };
    dl_iterate_phdr (findModule, &search);
    b = search.begin;
    e = search.end;
    return b != nullptr;
}

void begin()
{
    // Cleared before counting starts, so a second begin() drops what the first had gathered.
    counts = {};
    counting = true;
}

Counts end()
{
    counting = false;
    return counts;
}
} // namespace rt
