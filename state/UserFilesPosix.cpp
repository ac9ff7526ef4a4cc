#include "state/UserFiles.h"
#include "state/FileKind.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userfiles
{
namespace
{
juce::Result systemFailure (int error) { return juce::Result::fail (std::strerror (error)); }

juce::Result notRegular (mode_t mode) { return juce::Result::fail (describeFileKind (mode) + ", not a regular file"); }

juce::Result tooLarge (size_t maxBytes)
{
    return juce::Result::fail ("larger than " + juce::String (static_cast<juce::int64> (maxBytes)) + " bytes");
}

// Writes all of it; a short write is retried, so an error ends it with the system's reason.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}
} // namespace

juce::File dataHome()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    return juce::File::isAbsolutePath (xdg)
               ? juce::File (xdg)
               : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}

std::vector<std::string> entryNames (const juce::File& folder)
{
    std::vector<std::string> names;
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return names;
    while (const auto* entry = ::readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);
    ::closedir (dir);
    return names;
}

juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    // The type first, so a FIFO or a device is never opened; then again on what was opened,
    // in case the entry was swapped in between. O_NONBLOCK keeps even that open from waiting.
    struct stat info
    {};
    if (::stat (path, &info) != 0)
        return systemFailure (errno);
    if (! S_ISREG (info.st_mode))
        return notRegular (info.st_mode);
    if (static_cast<juce::uint64> (info.st_size) > maxBytes)
        return tooLarge (maxBytes);

    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure (errno);
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        const auto result = S_ISREG (info.st_mode) ? systemFailure (errno) : notRegular (info.st_mode);
        ::close (fd);
        return result;
    }

    // One byte more than allowed tells a file that grew since the check.
    bytes.setSize (maxBytes + 1);
    size_t total = 0;
    auto result = juce::Result::ok();
    while (total <= maxBytes)
    {
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + total, maxBytes + 1 - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            result = systemFailure (errno);
        if (got <= 0)
            break;
        total += static_cast<size_t> (got);
    }
    ::close (fd);
    if (result.wasOk() && total > maxBytes)
        result = tooLarge (maxBytes);
    bytes.setSize (result.wasOk() ? total : 0);
    return result;
}

juce::Result replaceFile (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    // Hidden, and short whatever the target's name, so it fits wherever the target does.
    auto tempPath = (folder.getFullPathName() + "/.tambrel-XXXXXX").toStdString();
    const int fd = ::mkostemp (tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return systemFailure (errno);

    // The replacement keeps the old file's permissions; a new one gets the usual rw-r--r--.
    struct stat old
    {};
    const mode_t mode = ::stat (target.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode)
                            ? (old.st_mode & 07777)
                            : 0644;

    const bool written = ::fchmod (fd, mode) == 0 && writeAll (fd, static_cast<const char*> (data), size)
                         && ::fsync (fd) == 0;
    const int writeError = errno;
    const bool closed = ::close (fd) == 0;
    const int closeError = errno;
    if (! written || ! closed || ::rename (tempPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = ! written ? writeError : ! closed ? closeError : errno;
        ::unlink (tempPath.c_str());
        return systemFailure (error);
    }

    // The rename itself reaches the disk with the folder; a file system that cannot sync a
    // folder has still done the rename.
    if (const int dirFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
    return juce::Result::ok();
}
} // namespace userfiles
