#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// What a file system entry is (POSIX), for messages: "a folder", "a FIFO", ...
inline juce::String describeFileKind (mode_t mode)
{
    const struct
    {
        bool matches;
        const char* description;
    } kinds[] { { S_ISREG (mode), "a regular file" }, { S_ISDIR (mode), "a folder" },
                { S_ISFIFO (mode), "a FIFO" },        { S_ISCHR (mode), "a character device" },
                { S_ISBLK (mode), "a block device" }, { S_ISSOCK (mode), "a socket" } };
    for (const auto& kind : kinds)
        if (kind.matches)
            return kind.description;
    return "not a regular file";
}
