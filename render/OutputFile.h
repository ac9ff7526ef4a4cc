#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Throws RenderFailure (exit 2) if writing to output would replace the input: the same file by
// device and inode (volume and file index on Windows), whatever links or folder links lead to
// either.
void refuseOverwritingInput (const juce::File& input, const juce::File& output);

// Throws RenderFailure (exit 2) if two outputs of one run are the same file, by any path.
void refuseSameOutput (const juce::File& first, const juce::File& second);

// A file written next to its target and moved over it only when complete, so a failed run
// leaves the old file as it was. A target that exists and is not a regular file (a device, a
// FIFO, a folder, a socket) is refused and never replaced; a symbolic link is followed, and
// the file it points to is replaced. Every write is checked; the hidden temporary file is
// removed on failure, when the object goes away uncommitted, and on SIGINT, SIGTERM or SIGHUP
// (on Windows: Ctrl+C, Ctrl+Break or the console closing).
class OutputFile
{
public:
    // Throws RenderFailure if the target is not a place for a file or cannot be created.
    explicit OutputFile (const juce::File& target);
    ~OutputFile();

    // The stream to write the file's content to.
    juce::OutputStream& stream();

    // A stream into the same file for a writer that deletes its stream when done (JUCE's
    // audio format writers do); the file itself stays open until commit.
    std::unique_ptr<juce::OutputStream> makeWriterStream();

    // Throws RenderFailure naming the target and the system's reason for the first failed
    // write (or, without one, that writing failed); the temporary file is removed.
    [[noreturn]] void throwWriteFailure();

    // Syncs the finished file and moves it over the target; throws RenderFailure with the
    // system's reason if any write, the sync, the close or the move failed.
    void commit();

private:
    class Stream; // over the system's file handle

    void discard();

    juce::File target;
    juce::String tempPath;
    int cleanupSlot = -1;
    std::unique_ptr<Stream> out;
};

// Checks the target as OutputFile does, without creating anything.
void checkOutputTarget (const juce::File& target);
