#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Throws RenderFailure (exit 2) if writing to output would replace the input: the same file by
// device and inode, whatever links or folder links lead to either.
void refuseOverwritingInput (const juce::File& input, const juce::File& output);

// A file written next to its target and moved over it only when complete, so a failed run
// leaves the old file as it was. A target that exists and is not a regular file (a device, a
// FIFO, a folder, a socket) is refused and never replaced; a symbolic link is followed, and
// the file it points to is replaced.
class OutputFile
{
public:
    // Throws RenderFailure if the target is not a place for a file.
    explicit OutputFile (const juce::File& target);
    ~OutputFile();

    // The stream to write the file's content to.
    juce::OutputStream& stream();

    // A stream into the same file for a writer that deletes its stream when done (JUCE's
    // audio format writers do); the file itself stays open until commit.
    std::unique_ptr<juce::OutputStream> makeWriterStream();

    // Moves the finished file over the target; throws RenderFailure if that fails.
    void commit();

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::FileOutputStream> out;
};

// Checks the target as OutputFile does, without creating anything.
void checkOutputTarget (const juce::File& target);
