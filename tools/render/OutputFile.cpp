#include "OutputFile.h"

#include "FileKind.h"
#include "RenderFailure.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace
{
// The regular file to replace, with every symbolic link on the way resolved.
juce::File resolveTarget (const juce::File& target)
{
    const auto path = target.getFullPathName();
    struct stat linkInfo {};
    if (lstat (path.toRawUTF8(), &linkInfo) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            throw RenderFailure { "cannot write " + path + ": " + juce::String (std::strerror (errno)), kExitUsage };
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical (path.toStdString(), ec);
        return ec ? target : juce::File (juce::String (resolved.string()));
    }

    struct stat info {};
    if (stat (path.toRawUTF8(), &info) != 0)
        throw RenderFailure { "the output " + path + " is a symbolic link to nothing; it is left as it is", kExitUsage };
    if (! S_ISREG (info.st_mode))
        throw RenderFailure { "the output " + path + " is " + describeFileKind (info.st_mode)
                                  + ", not a regular file; it is left as it is",
                              kExitUsage };

    std::error_code ec;
    const auto resolved = std::filesystem::canonical (path.toStdString(), ec);
    if (ec)
        throw RenderFailure { "cannot resolve " + path + ": " + juce::String (ec.message()), kExitUsage };
    return juce::File (juce::String (resolved.string()));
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
    std::error_code ec;
    const auto in = input.getFullPathName(), out = output.getFullPathName();
    if (! std::filesystem::equivalent (in.toStdString(), out.toStdString(), ec) || ec)
        return;
    throw RenderFailure { "output would overwrite the input: " + out + (in == out ? juce::String() : " is the same file as " + in),
                          kExitUsage };
}

void checkOutputTarget (const juce::File& target) { resolveTarget (target); }

OutputFile::OutputFile (const juce::File& t) : target (resolveTarget (t))
{
    if (! target.getParentDirectory().createDirectory())
        throw RenderFailure { "cannot make the folder " + target.getParentDirectory().getFullPathName() };
    temp = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temp->getFile());
    if (! stream->openedOk())
        throw RenderFailure { "cannot write " + target.getFullPathName() + ": "
                              + stream->getStatus().getErrorMessage() };
    out = std::move (stream);
}

OutputFile::~OutputFile() = default;

juce::OutputStream& OutputFile::stream() { return *out; }

std::unique_ptr<juce::OutputStream> OutputFile::makeWriterStream() { return std::make_unique<ForwardingStream> (*out); }

void OutputFile::commit()
{
    out->flush();
    if (out->getStatus().failed())
        throw RenderFailure { "writing " + target.getFullPathName() + " failed: " + out->getStatus().getErrorMessage() };
    out.reset();
    if (! temp->overwriteTargetFileWithTemporary())
        throw RenderFailure { "cannot replace " + target.getFullPathName() };
}
