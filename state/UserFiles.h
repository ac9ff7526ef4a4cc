#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// File access in the user's own folders, where anything may lie: a FIFO, a link to a device,
// a name that is not UTF-8, a full disk. Platform code (UserFilesPosix.cpp, UserFilesWindows.cpp).
namespace userfiles
{
// Where the user's data lives: $XDG_DATA_HOME or ~/.local/share on Linux, %APPDATA% on Windows.
juce::File dataHome();

// The names of a folder's entries as the raw bytes the file system holds, without "." and
// "..". Nothing but the folder is opened; empty if it cannot be read.
std::vector<std::string> entryNames (const juce::File& folder);

// Reads a whole regular file (links followed) of at most maxBytes into bytes. Anything else
// (a FIFO, a device, a folder, a larger file) fails with the reason, without blocking and
// without reading more than maxBytes + 1 bytes.
juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes);

// Replaces target with size bytes of data: written to a hidden temporary file beside it,
// flushed to the disk, then renamed over it, so target is always either the old file or the
// whole new one. Fails with the system's reason, leaving target as it was and no temporary file.
juce::Result replaceFile (const juce::File& target, const void* data, size_t size);
} // namespace userfiles
