/*
 * Collects output in a hidden temporary file and renames it over the target at the end.
 * Constructing an OutputFile resolves links in the target path, arms a cleanup slot and opens the
 * temporary file; writers then fill it through the stream, and commit syncs, closes and renames it
 * in that order. Without a successful commit, discard closes and deletes it, at the latest from
 * the destructor. The cleanup slots are global state shared with the signal handler, which deletes
 * what is still armed when the process is stopped. The free functions apply the same path rules
 * before any file is created.
 */
#include "OutputFile.h"

#include "processor/FileKind.h"
#include "RenderFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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
        // A target that does not exist yet is normal. Only the part of its path that exists can be
        // resolved: with /a/link pointing to /b, /a/link/new.wav becomes /b/new.wav. If even that
        // fails, the path is used as given.
        if (errno != ENOENT && errno != ENOTDIR)
            throw RenderFailure { "cannot write " + path + ": " + juce::String (std::strerror (errno)), kExitUsage };
        std::error_code ec;
        const auto resolved = std::filesystem::weakly_canonical (path.toStdString(), ec);
        return ec ? target : juce::File (juce::String (resolved.string()));
    }

    struct stat info {};
    // lstat has found the name itself, so a failure of stat, which follows links, means the link
    // leads nowhere.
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

// Hidden temporary files to remove if the process is stopped by a signal. The paths are
// prepared before the files are created, so the handler only reads them and calls unlink.
constexpr int kCleanupSlots = 8;
constexpr int kCleanupSignals[] = { SIGINT, SIGTERM, SIGHUP };

// One path the signal handler may delete. The path is valid only while armed is non-zero; armed is
// a volatile sig_atomic_t because the handler can interrupt the code that changes it.
struct CleanupSlot
{
    volatile std::sig_atomic_t armed = 0;
    char path[PATH_MAX] {};
};
CleanupSlot cleanupSlots[kCleanupSlots];

void removeTemporaryFilesAndStop (int signal)
{
    for (auto& slot : cleanupSlots)
        if (slot.armed != 0)
            ::unlink (slot.path);
    // SA_RESETHAND has restored the default action; it ends the process once the handler returns
    ::raise (signal);
}

// Called for every output, in case something loaded since (a plug-in) replaced the handlers.
void installCleanupHandlers()
{
    // The mask blocks all three signals while the handler runs, so a second one cannot interrupt
    // the cleanup, and the raised signal stays pending until the handler returns.
    struct sigaction action {};
    action.sa_handler = removeTemporaryFilesAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    for (const int s : kCleanupSignals)
        sigaddset (&action.sa_mask, s);
    for (const int s : kCleanupSignals)
    {
        struct sigaction old {};
        // a signal the caller ignores (nohup, a background job) stays ignored
        if (sigaction (s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN && old.sa_handler != removeTemporaryFilesAndStop)
            sigaction (s, &action, nullptr);
    }
}

// Claims the first free slot and returns its index, or -1 if the path does not fit or all eight
// slots are taken. With -1 the output is still written, but a signal will not remove its temporary
// file.
int armCleanup (const juce::String& path)
{
    const auto* raw = path.toRawUTF8();
    if (std::strlen (raw) >= PATH_MAX)
        return -1;
    for (int i = 0; i < kCleanupSlots; ++i)
    {
        auto& slot = cleanupSlots[i];
        if (slot.armed != 0)
            continue;
        std::strcpy (slot.path, raw);
        // Keeps the compiler from moving the flag ahead of the copy; otherwise a signal in between
        // could make the handler unlink a half-written path.
        std::atomic_signal_fence (std::memory_order_seq_cst);
        slot.armed = 1;
        return i;
    }
    return -1;
}

// Frees the slot and resets the caller's index to -1, so a repeated call does nothing and cannot
// release a slot that another output has claimed since.
void disarmCleanup (int& slot)
{
    if (slot >= 0)
        cleanupSlots[slot].armed = 0;
    slot = -1;
}

juce::String systemReason (int error) { return juce::String (std::strerror (error)); }

// Passes every call on to a stream it does not own. Deleting it leaves the target open, but the
// target must outlive it.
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
    // An output that does not exist yet cannot be compared by inode and has nothing to overwrite,
    // so it passes.
    if (! std::filesystem::equivalent (in.toStdString(), out.toStdString(), ec) || ec)
        return;
    throw RenderFailure { "output would overwrite the input: " + out + (in == out ? juce::String() : " is the same file as " + in),
                          kExitUsage };
}

void refuseSameOutput (const juce::File& first, const juce::File& second)
{
    std::error_code ec;
    const auto a = first.getFullPathName(), b = second.getFullPathName();
    const bool sameInode = std::filesystem::equivalent (a.toStdString(), b.toStdString(), ec) && ! ec;
    // Two outputs that are still to be created have no inode to compare, so their resolved paths
    // decide. This catches the same new name reached once directly and once through a linked
    // folder.
    if (! sameInode && resolveTarget (first) != resolveTarget (second))
        return;
    throw RenderFailure { "two outputs are the same file: " + a + (a == b ? juce::String() : " and " + b), kExitUsage };
}

void checkOutputTarget (const juce::File& target) { resolveTarget (target); }

// Unbuffered writes to the temporary file; the first error is kept, and every later call fails.
class OutputFile::Stream final : public juce::OutputStream
{
public:
    explicit Stream (int f) : fd (f) {}
    ~Stream() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    int getError() const noexcept { return error; }

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 pos) override
    {
        if (error != 0)
            return false;
        if (::lseek (fd, (off_t) pos, SEEK_SET) < 0)
            return fail (errno);
        position = pos;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (error != 0)
            return false;
        const auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            // write may take only part of the data: if 600 of 1000 bytes are accepted, the next
            // round sends the remaining 400. An interrupted call is simply repeated.
            const auto written = ::write (fd, bytes, numBytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return fail (errno);
            if (written == 0) // no progress: the file system takes no more
                return fail (ENOSPC);
            bytes += written;
            numBytes -= (size_t) written;
            position += written;
        }
        return true;
    }

    // Closes the file unwritten; later calls fail. A writer that still holds this stream may
    // write its header on the way out.
    void abandon()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        if (error == 0)
            error = ECANCELED;
    }

    // Syncs and closes the file; false (with the error kept) if either fails.
    bool finish()
    {
        // The sync comes before close and before the rename in commit, so the target's name is not
        // given to content that may not have reached the disk. The descriptor is closed even after
        // an error, and the first error is the one kept.
        if (error == 0 && ::fsync (fd) != 0)
            fail (errno);
        const int closed = ::close (fd);
        fd = -1;
        if (error == 0 && closed != 0)
            fail (errno);
        return error == 0;
    }

private:
    bool fail (int e)
    {
        error = e;
        return false;
    }

    int fd = -1;
    int error = 0;
    juce::int64 position = 0;
};

OutputFile::OutputFile (const juce::File& t) : target (resolveTarget (t))
{
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
        throw RenderFailure { "cannot make the folder " + folder.getFullPathName() };
    installCleanupHandlers();

    // hidden, beside the target, so the final rename stays within one file system
    constexpr int kAttempts = 100;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kAttempts; ++attempt)
    {
        tempPath = folder.getChildFile ("." + target.getFileNameWithoutExtension() + "_temp"
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                        + target.getFileExtension())
                       .getFullPathName();
        // Armed before the file is created, so there is no moment when the file exists but a
        // signal would leave it behind.
        cleanupSlot = armCleanup (tempPath);
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        // Saved at once, because the cleanup below may change errno. Only a name already taken,
        // which O_EXCL reports as EEXIST, leads to another attempt; other errors would recur under
        // a new name.
        const int error = errno;
        disarmCleanup (cleanupSlot);
        tempPath = {};
        if (error != EEXIST)
            throw RenderFailure { "cannot write " + target.getFullPathName() + ": " + systemReason (error) };
    }
    if (fd < 0)
        throw RenderFailure { "cannot write " + target.getFullPathName() + ": no free temporary name beside it" };
    out = std::make_unique<Stream> (fd);
}

OutputFile::~OutputFile() { discard(); }

juce::OutputStream& OutputFile::stream() { return *out; }

std::unique_ptr<juce::OutputStream> OutputFile::makeWriterStream() { return std::make_unique<ForwardingStream> (*out); }

// Can be called more than once, and after commit, when the empty tempPath leaves nothing to
// delete. The stream object stays alive but refuses writes, since a writer may still refer to it.
void OutputFile::discard()
{
    if (out != nullptr)
        out->abandon();
    if (tempPath.isNotEmpty())
        ::unlink (tempPath.toRawUTF8());
    disarmCleanup (cleanupSlot);
    tempPath = {};
}

void OutputFile::throwWriteFailure()
{
    // Read before discard, which would turn "no error" into ECANCELED.
    const int error = out->getError();
    discard();
    throw RenderFailure { "cannot write " + target.getFullPathName() + ": "
                          + (error != 0 ? systemReason (error) : juce::String ("writing failed")) };
}

void OutputFile::commit()
{
    if (out->getError() != 0 || ! out->finish())
        throwWriteFailure();
    if (::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;
        discard();
        throw RenderFailure { "cannot replace " + target.getFullPathName() + ": " + systemReason (error) };
    }
    // Disarmed only after the rename: a signal just before this line finds no file under the
    // temporary name, whereas disarming earlier could leave one behind. Clearing tempPath keeps
    // the destructor from unlinking that name later.
    disarmCleanup (cleanupSlot);
    tempPath = {};

    // the new name on disk as well; the file itself is complete and in place whatever this says
    const int folder = ::open (target.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
}
