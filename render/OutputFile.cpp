#include "OutputFile.h"

#include "OutputFileSystem.h"
#include "RenderFailure.h"

#include <algorithm>

namespace
{
using outputsystem::Target;

// The regular file to replace, with every symbolic link on the way resolved.
juce::File resolveTarget (const juce::File& target)
{
    const auto path = target.getFullPathName();
    const auto found = outputsystem::inspect (target);
    switch (found.kind)
    {
        case Target::Kind::absent:
        case Target::Kind::regular: return found.file;
        case Target::Kind::unreadable: throw RenderFailure { "cannot write " + path + ": " + found.detail, kExitUsage };
        case Target::Kind::danglingLink:
            throw RenderFailure { "the output " + path + " is a symbolic link to nothing; it is left as it is",
                                  kExitUsage };
        case Target::Kind::notRegular:
            throw RenderFailure {
                "the output " + path + " is " + found.detail + ", not a regular file; it is left as it is", kExitUsage
            };
        case Target::Kind::unresolved: break;
    }
    throw RenderFailure { "cannot resolve " + path + ": " + found.detail, kExitUsage };
}

// Every file system takes a name this long; longer temporary names are never longer than the
// target's own.
constexpr int kAlwaysFits = 64;

int utf16Length (const juce::String& s)
{
    return (int) (juce::CharPointer_UTF16::getBytesRequiredFor (s.getCharPointer())
                  / sizeof (juce::CharPointer_UTF16::CharType));
}

// ".NAME_tempXXXXXXXX.EXT" beside the target NAME.EXT, with NAME (then EXT) cut short where
// needed, so that a name the file system takes never becomes one it refuses: no longer than
// the target's name, in bytes (POSIX) and in UTF-16 units (Windows), unless within kAlwaysFits.
juce::String temporaryName (const juce::File& target, juce::uint32 random)
{
    const auto name = target.getFileName();
    const int maxBytes = std::max ((int) name.getNumBytesAsUTF8(), kAlwaysFits);
    const int maxUnits = std::max (utf16Length (name), kAlwaysFits);
    const auto tag = "_temp" + juce::String::toHexString ((juce::int64) random).paddedLeft ('0', 8);
    auto stem = target.getFileNameWithoutExtension();
    auto extension = target.getFileExtension();
    for (;;)
    {
        const auto candidate = "." + stem + tag + extension;
        if ((int) candidate.getNumBytesAsUTF8() <= maxBytes && utf16Length (candidate) <= maxUnits)
            return candidate;
        if (stem.isNotEmpty())
            stem = stem.dropLastCharacters (1);
        else
            extension = extension.length() > 2 ? extension.dropLastCharacters (1) : juce::String(); // never a bare dot
    }
}

class ForwardingStream final : public juce::OutputStream
{
public:
    explicit ForwardingStream (juce::OutputStream& s) : target (s) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 pos) override { return target.setPosition (pos); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};
} // namespace

void refuseOverwritingInput (const juce::File& input, const juce::File& output)
{
    const auto in = input.getFullPathName(), out = output.getFullPathName();
    if (! outputsystem::sameFile (input, output))
        return;
    throw RenderFailure { "output would overwrite the input: " + out
                              + (in == out ? juce::String() : " is the same file as " + in),
                          kExitUsage };
}

void refuseSameOutput (const juce::File& first, const juce::File& second)
{
    const auto a = first.getFullPathName(), b = second.getFullPathName();
    if (! outputsystem::sameFile (first, second) && resolveTarget (first) != resolveTarget (second))
        return;
    throw RenderFailure { "two outputs are the same file: " + a + (a == b ? juce::String() : " and " + b), kExitUsage };
}

void checkOutputTarget (const juce::File& target) { resolveTarget (target); }

// Unbuffered writes to the temporary file; the first error is kept, and every later call fails.
class OutputFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (outputsystem::Handle h) : handle (h) {}
    ~Stream() override
    {
        if (open)
            outputsystem::close (handle);
    }

    outputsystem::Error getError() const noexcept { return error; }

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 pos) override
    {
        if (error != 0)
            return false;
        if (const auto e = outputsystem::seek (handle, pos))
            return fail (e);
        position = pos;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (error != 0)
            return false;
        size_t written = 0;
        const auto e = outputsystem::writeAll (handle, data, numBytes, written);
        position += (juce::int64) written;
        return e == 0 || fail (e);
    }

    // Closes the file unwritten; later calls fail. A writer that still holds this stream may
    // write its header on the way out.
    void abandon()
    {
        if (open)
            outputsystem::close (handle);
        open = false;
        if (error == 0)
            error = outputsystem::cancelled();
    }

    // Syncs and closes the file; false (with the error kept) if either fails.
    bool finish()
    {
        if (error == 0)
            if (const auto e = outputsystem::sync (handle))
                fail (e);
        const auto closed = outputsystem::close (handle);
        open = false;
        if (error == 0 && closed != 0)
            fail (closed);
        return error == 0;
    }

private:
    bool fail (outputsystem::Error e)
    {
        error = e;
        return false;
    }

    outputsystem::Handle handle;
    bool open = true;
    outputsystem::Error error = 0;
    juce::int64 position = 0;
};

OutputFile::OutputFile (const juce::File& t) : target (resolveTarget (t))
{
    const auto folder = target.getParentDirectory();
    if (const auto why = outputsystem::makeFolders (folder); why.isNotEmpty())
        throw RenderFailure { "cannot make the folder " + folder.getFullPathName() + ": " + why };
    outputsystem::installCleanupHandlers();

    // hidden, beside the target, so the final move stays within one file system
    constexpr int kAttempts = 100;
    for (int attempt = 0; out == nullptr && attempt < kAttempts; ++attempt)
    {
        tempPath = folder.getFullPathName().trimCharactersAtEnd (juce::File::getSeparatorString())
                   + juce::File::getSeparatorString()
                   + temporaryName (target, (juce::uint32) juce::Random::getSystemRandom().nextInt());
        outputsystem::Handle handle {};
        outputsystem::Error error = 0;
        if (outputsystem::createTemporary (tempPath, handle, cleanupSlot, error))
        {
            out = std::make_unique<Stream> (handle);
            break;
        }
        tempPath = {};
        if (! outputsystem::isNameTaken (error))
            throw RenderFailure { "cannot write " + target.getFullPathName() + ": " + outputsystem::reason (error) };
    }
    if (out == nullptr)
        throw RenderFailure { "cannot write " + target.getFullPathName() + ": no free temporary name beside it" };
}

OutputFile::~OutputFile() { discard(); }

juce::OutputStream& OutputFile::stream() { return *out; }

std::unique_ptr<juce::OutputStream> OutputFile::makeWriterStream() { return std::make_unique<ForwardingStream> (*out); }

void OutputFile::discard()
{
    if (out != nullptr)
        out->abandon();
    if (tempPath.isNotEmpty())
        outputsystem::remove (tempPath);
    outputsystem::disarmCleanup (cleanupSlot);
    tempPath = {};
}

void OutputFile::throwWriteFailure()
{
    const auto error = out->getError();
    discard();
    throw RenderFailure { "cannot write " + target.getFullPathName() + ": "
                          + (error != 0 ? outputsystem::reason (error) : juce::String ("writing failed")) };
}

void OutputFile::commit()
{
    if (out->getError() != 0 || ! out->finish())
        throwWriteFailure();
    if (const auto error = outputsystem::moveOver (tempPath, target))
    {
        discard();
        throw RenderFailure { "cannot replace " + target.getFullPathName() + ": " + outputsystem::reason (error) };
    }
    outputsystem::disarmCleanup (cleanupSlot);
    tempPath = {};

    // the new name on disk as well; the file itself is complete and in place whatever this says
    outputsystem::syncFolder (target.getParentDirectory());
}
