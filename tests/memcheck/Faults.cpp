// A program with one memory fault of the kind named on its command line (or none), for the
// check that tools/memcheck.sh fails on each of them.
//   memcheck_faults clean|leak|invalid-read|uninitialised|use-after-free
#include <cstdio>
#include <cstring>

namespace
{
// Volatile: the optimiser can neither drop an access nor know an index.
int* volatile block = nullptr;
volatile int sink = 0;
volatile int zero = 0;

bool run (const char* kind)
{
    if (std::strcmp (kind, "clean") == 0)
    {
        block = new int[4] {};
        sink = block[zero + 3];
        delete[] block;
    }
    else if (std::strcmp (kind, "leak") == 0)
    {
        block = new int[16];
        block = nullptr;
    }
    else if (std::strcmp (kind, "invalid-read") == 0)
    {
        block = new int[4] {};
        sink = block[zero + 4]; // one past the end
        delete[] block;
    }
    else if (std::strcmp (kind, "uninitialised") == 0)
    {
        block = new int[4]; // never written
        if (block[zero] > 0)
            sink = 1;
        delete[] block;
    }
    else if (std::strcmp (kind, "use-after-free") == 0)
    {
        block = new int[4] {};
        delete[] block;
        sink = block[zero];
    }
    else
        return false;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 || ! run (argv[1]))
    {
        std::fprintf (stderr, "usage: memcheck_faults clean|leak|invalid-read|uninitialised|use-after-free\n");
        return 2;
    }
    return 0;
}
