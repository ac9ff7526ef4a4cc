#pragma once

// The system calls behind OutputFile, one source per system: OutputFilePosix.cpp and
// OutputFileWindows.cpp. Only OutputFile.cpp uses them.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace outputsystem
{
#ifdef _WIN32
using Handle = void*; // HANDLE
using Error = unsigned long; // GetLastError()
#else
using Handle = int; // file descriptor
using Error = int; // errno
#endif

// The system's words for an error.
juce::String reason (Error error);

// The error kept by a file closed unfinished.
Error cancelled();

// What an output path leads to, every link on the way followed.
struct Target
{
    enum class Kind
    {
        absent, // nothing there yet; file is where it will be made
        regular, // file is the regular file to replace
        notRegular, // detail says what it is: "a folder", "a FIFO", ...
        danglingLink, // a symbolic link to nothing
        unreadable, // detail is the system's reason
        unresolved // it is there, but its real path is not known; detail is the reason
    };
    Kind kind = Kind::absent;
    juce::File file;
    juce::String detail;
};
Target inspect (const juce::File& path);

// True if both paths lead to one existing file or folder, by whatever links.
bool sameFile (const juce::File& a, const juce::File& b);

// Makes the folder and any missing folder above it; empty, or the system's reason it failed.
juce::String makeFolders (const juce::File& folder);

// Removes armed temporary files when the process is interrupted. Called for every output, in
// case something loaded since (a plug-in) replaced the handling.
void installCleanupHandlers();

// Creates a new file at path, never opening one that is there, and arms its removal on an
// interrupt (slot, -1 if it could not be armed). False with error set if it failed; then
// nothing is armed.
bool createTemporary (const juce::String& path, Handle& handle, int& slot, Error& error);

// True if creating failed only because the name is taken.
bool isNameTaken (Error error);

void disarmCleanup (int& slot);

// Writes all bytes or fails; written counts what reached the file either way.
Error writeAll (Handle handle, const void* data, size_t numBytes, size_t& written);

Error seek (Handle handle, juce::int64 position);

// Flushes the file's content to the disk.
Error sync (Handle handle);

Error close (Handle handle);

// Removes a file, if it can.
void remove (const juce::String& path);

// Moves a finished file over the target in one step.
Error moveOver (const juce::String& from, const juce::File& to);

// Makes a name just moved into folder durable, if the system needs a step for that.
void syncFolder (const juce::File& folder);
} // namespace outputsystem
