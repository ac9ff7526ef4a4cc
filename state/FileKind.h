#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// What a file system entry is (POSIX), for messages: "a folder", "a FIFO", ...
inline juce::String describeFileKind (mode_t mode)
{
    if (S_ISREG (mode))
        return "a regular file";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}
