#pragma once

// A disk that fills up after a few bytes, for this process only: while the object lives, a
// write that would make any file larger than the limit fails with EFBIG ("File too large"),
// as a full disk fails with ENOSPC, instead of raising SIGXFSZ. Works for every user, root too.

#include <csignal>

#include <sys/resource.h>

struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = maxBytes;
        active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    bool active = false;
    rlimit previous {};
    void (*previousHandler) (int) = SIG_DFL;
};
