/*
 * Does the file work on POSIX systems, with errno values as errors and 0 for success. inspect
 * sorts a target path by kind and resolves its real place; a temporary file is then created,
 * written, synced, closed and renamed over the target. The slot table is the state shared with the
 * signal handler: createTemporary arms a slot, disarmCleanup frees it, and a signal in between
 * makes the handler unlink the path. The handlers have to be installed before a temporary file is
 * created for that to work.
 */
#include "OutputFileSystem.h"

#include "state/FileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace outputsystem
{
namespace
{
// Hidden temporary files to remove if the process is stopped by a signal. The paths are
// prepared before the files are created, so the handler only reads them and calls unlink.
constexpr int kCleanupSlots = 8;
constexpr int kCleanupSignals[] = { SIGINT, SIGTERM, SIGHUP };

struct CleanupSlot
{
    // Written last when arming and tested first in the handler, so a set flag means path is
    // complete. sig_atomic_t keeps the store whole if a signal cuts in.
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

int armCleanup (const juce::String& path)
{
    const auto* raw = path.toRawUTF8();
    // A path needs room for its terminating zero too, so one of exactly PATH_MAX bytes gets no
    // slot. The result -1 does not stop createTemporary; the file is then made without removal on
    // a signal.
    if (std::strlen (raw) >= PATH_MAX)
        return -1;
    for (int i = 0; i < kCleanupSlots; ++i)
    {
        auto& slot = cleanupSlots[i];
        if (slot.armed != 0)
            continue;
        std::strcpy (slot.path, raw);
        // Keeps the compiler from setting the flag before the copy is done; the handler could
        // otherwise unlink a half-written path.
        std::atomic_signal_fence (std::memory_order_seq_cst);
        slot.armed = 1;
        return i;
    }
    return -1;
}
} // namespace

juce::String reason (Error error) { return juce::String (std::strerror (error)); }

Error cancelled() { return ECANCELED; }

Target inspect (const juce::File& target)
{
    const auto path = target.getFullPathName();
    struct stat linkInfo
    {};
    if (lstat (path.toRawUTF8(), &linkInfo) != 0)
    {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            return { Target::Kind::unreadable, target, reason (error) };
        std::error_code ec;
        // Resolves the part of the path that exists and keeps the rest as given. If even that
        // fails, the target is passed on unresolved.
        const auto resolved = std::filesystem::weakly_canonical (path.toStdString(), ec);
        return { Target::Kind::absent, ec ? target : juce::File (juce::String (resolved.string())), {} };
    }

    struct stat info
    {};
    // lstat found an entry, so a failure here comes from following it.
    if (stat (path.toRawUTF8(), &info) != 0)
        return { Target::Kind::danglingLink, target, {} };
    if (! S_ISREG (info.st_mode))
        return { Target::Kind::notRegular, target, describeFileKind (info.st_mode) };

    std::error_code ec;
    const auto resolved = std::filesystem::canonical (path.toStdString(), ec);
    if (ec)
        return { Target::Kind::unresolved, target, juce::String (ec.message()) };
    return { Target::Kind::regular, juce::File (juce::String (resolved.string())), {} };
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    // The overload with an error code does not throw; a path that cannot be examined counts as not
    // the same file.
    const bool same = std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                                   ec);
    return same && ! ec;
}

juce::String makeFolders (const juce::File& folder)
{
    const auto made = folder.createDirectory();
    return made.wasOk()                          ? juce::String()
           : made.getErrorMessage().isNotEmpty() ? made.getErrorMessage()
                                                 : "it could not be made";
}

void installCleanupHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = removeTemporaryFilesAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset (&action.sa_mask);
    // Blocks the other cleanup signals while the handler runs, so a second one cannot interrupt
    // the removal.
    for (const int s : kCleanupSignals)
        sigaddset (&action.sa_mask, s);
    for (const int s : kCleanupSignals)
    {
        struct sigaction old
        {};
        // a signal the caller ignores (nohup, a background job) stays ignored
        if (sigaction (s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN
            && old.sa_handler != removeTemporaryFilesAndStop)
            sigaction (s, &action, nullptr);
    }
}

bool createTemporary (const juce::String& path, Handle& handle, int& slot, Error& error)
{
    // Armed before the file exists, so no signal can fall between creating it and arming it.
    // O_EXCL makes the open fail on a name already taken, even by a symbolic link.
    slot = armCleanup (path);
    handle = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0)
        return true;
    error = errno;
    disarmCleanup (slot);
    return false;
}

bool isNameTaken (Error error) { return error == EEXIST; }

void disarmCleanup (int& slot)
{
    if (slot >= 0)
        cleanupSlots[slot].armed = 0;
    slot = -1;
}

Error writeAll (Handle fd, const void* data, size_t numBytes, size_t& written)
{
    const auto* bytes = static_cast<const char*> (data);
    written = 0;
    while (numBytes > 0)
    {
        const auto n = ::write (fd, bytes, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0) // no progress: the file system takes no more
            return ENOSPC;
        // A write may take only part of the data: if 4096 of 10000 bytes went out, the next round
        // starts at byte 4096 with 5904 left.
        bytes += n;
        numBytes -= (size_t) n;
        written += (size_t) n;
    }
    return 0;
}

Error seek (Handle fd, juce::int64 position) { return ::lseek (fd, (off_t) position, SEEK_SET) < 0 ? errno : 0; }

Error sync (Handle fd) { return ::fsync (fd) != 0 ? errno : 0; }

Error close (Handle fd) { return ::close (fd) != 0 ? errno : 0; }

void remove (const juce::String& path) { ::unlink (path.toRawUTF8()); }

Error moveOver (const juce::String& from, const juce::File& to)
{
    return ::rename (from.toRawUTF8(), to.getFullPathName().toRawUTF8()) != 0 ? errno : 0;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace outputsystem
