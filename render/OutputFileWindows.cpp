#include "OutputFileSystem.h"

#include "state/DeviceNames.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <pathcch.h>

#include <algorithm>
#include <string>
#include <vector>

namespace outputsystem
{
namespace
{
std::wstring wide (const juce::String& path) { return path.toWideCharPointer(); }

// Whatever is at path, links followed, opened for its attributes only; folders too.
HANDLE openForQuery (const juce::File& file)
{
    return CreateFileW (wide (file.getFullPathName()).c_str(), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The real path of an open file or folder, without the \\?\ prefix.
bool finalPath (HANDLE handle, juce::String& path, Error& error)
{
    std::wstring buffer (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetFinalPathNameByHandleW (handle, buffer.data(), (DWORD) buffer.size(),
                                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
        {
            error = GetLastError();
            return false;
        }
        const bool fits = length < buffer.size(); // otherwise length is the size needed
        buffer.resize (length);
        if (fits)
            break;
    }
    path = juce::String (buffer.c_str());
    if (path.startsWith ("\\\\?\\UNC\\"))
        path = "\\\\" + path.substring (8);
    else if (path.startsWith ("\\\\?\\"))
        path = path.substring (4);
    return true;
}

// Length of the path's root as Windows reads it (a drive, a share, their \\?\ forms, a
// device), 0 if it has none.
size_t rootLength (const std::wstring& path)
{
    const wchar_t* end = nullptr;
    if (FAILED (PathCchSkipRoot (path.c_str(), &end)) || end == nullptr)
        return 0;
    return (size_t) (end - path.c_str());
}

// The folders above path, nearest first, down to and including its root.
std::vector<std::wstring> foldersAbove (const std::wstring& path, size_t root)
{
    std::vector<std::wstring> folders;
    auto cut = path.size();
    while (cut > root)
    {
        cut = path.find_last_of (L'\\', cut - 1);
        if (cut == std::wstring::npos || cut < root)
            cut = root;
        folders.push_back (path.substr (0, cut));
    }
    return folders;
}

juce::File fileOf (const std::wstring& path)
{
    return juce::File::createFileWithoutCheckingPath (juce::String (path.c_str()));
}

// Where a file that is not there yet will be: the nearest folder above it that is there,
// resolved, with the rest of the path below it. Never above the path's root: a network path
// stays on its share, and a root that does not open (a share or drive that is not there) is
// refused with the system's reason.
Target resolveAbsent (const juce::File& target)
{
    const auto path = wide (target.getFullPathName());
    const auto root = rootLength (path);
    if (root == 0)
        return { Target::Kind::unreadable, target, reason (ERROR_BAD_PATHNAME) };
    for (const auto& folder : foldersAbove (path, root))
    {
        const HANDLE handle = openForQuery (fileOf (folder));
        if (handle == INVALID_HANDLE_VALUE)
        {
            const DWORD error = GetLastError();
            if (folder.size() <= root)
                return { Target::Kind::unreadable, target, reason (error) };
            continue;
        }
        BY_HANDLE_FILE_INFORMATION info {};
        const bool isFolder = GetFileType (handle) == FILE_TYPE_DISK && GetFileInformationByHandle (handle, &info)
                              && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        juce::String real;
        Error error = 0;
        const bool resolved = isFolder && finalPath (handle, real, error);
        CloseHandle (handle);
        if (! isFolder)
            return { Target::Kind::unreadable, target, fileOf (folder).getFullPathName() + " is not a folder" };
        if (! resolved)
            return { Target::Kind::unresolved, target, reason (error) };
        auto rest = path.substr (std::min (folder.size(), path.size()));
        while (! rest.empty() && rest.front() == L'\\')
            rest.erase (0, 1);
        return { Target::Kind::absent, fileOf (wide (real.trimCharactersAtEnd ("\\")) + L"\\" + rest), {} };
    }
    return { Target::Kind::unreadable, target, reason (ERROR_BAD_PATHNAME) };
}

bool fileId (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
{
    // a device is never opened here: a serial port may wait for its line
    if (windowsDeviceName (file.getFileName()).isNotEmpty())
        return false;
    const HANDLE handle = openForQuery (file);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle (handle, &info) != 0;
    CloseHandle (handle);
    return known;
}

// Hidden temporary files to remove if the console is interrupted or closed. The handler runs
// on a thread of its own, so the slots are shared under a lock.
constexpr int kCleanupSlots = 8;

struct CleanupSlot
{
    bool armed = false;
    std::wstring path;
};
CleanupSlot cleanupSlots[kCleanupSlots];
bool stopping = false;
SRWLOCK cleanupLock {}; // all zero, as SRWLOCK_INIT

struct CleanupLock
{
    CleanupLock() { AcquireSRWLockExclusive (&cleanupLock); }
    ~CleanupLock() { ReleaseSRWLockExclusive (&cleanupLock); }
    CleanupLock (const CleanupLock&) = delete;
    CleanupLock& operator= (const CleanupLock&) = delete;
};

BOOL WINAPI removeTemporaryFiles (DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const CleanupLock lock;
    // no new temporary file from here on, while the process ends
    stopping = true;
    for (auto& slot : cleanupSlots)
        if (slot.armed)
            DeleteFileW (slot.path.c_str());
    // not handled: the next handler, in the end the system's, ends the process
    return FALSE;
}
} // namespace

juce::String reason (Error error)
{
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, MAKELANGID (LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    const auto words = length > 0 ? juce::String (text, length).trim().trimCharactersAtEnd (".")
                                  : "system error " + juce::String ((juce::int64) error);
    LocalFree (text);
    return words;
}

Error cancelled() { return ERROR_OPERATION_ABORTED; }

Target inspect (const juce::File& target)
{
    // refused before any system call: Windows would open the device, whatever the folder
    if (const auto device = windowsDeviceName (target.getFileName()); device.isNotEmpty())
        return { Target::Kind::notRegular, target, "the device " + device };

    const HANDLE handle = openForQuery (target);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return { Target::Kind::unreadable, target, reason (error) };
        // the link itself is there, not what it leads to
        const DWORD attributes = GetFileAttributesW (wide (target.getFullPathName()).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return { Target::Kind::danglingLink, target, {} };
        return resolveAbsent (target);
    }

    Target found { Target::Kind::regular, target, {} };
    BY_HANDLE_FILE_INFORMATION info {};
    juce::String real;
    Error error = 0;
    const DWORD type = GetFileType (handle);
    if (type != FILE_TYPE_DISK)
        found = { Target::Kind::notRegular, target,
                  type == FILE_TYPE_PIPE   ? "a pipe"
                  : type == FILE_TYPE_CHAR ? "a character device"
                                           : "a device" };
    else if (! GetFileInformationByHandle (handle, &info))
        found = { Target::Kind::unreadable, target, reason (GetLastError()) };
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        found = { Target::Kind::notRegular, target, "a folder" };
    else if (finalPath (handle, real, error))
        found.file = juce::File (real);
    else
        found = { Target::Kind::unresolved, target, reason (error) };
    CloseHandle (handle);
    return found;
}

// By file ID: std::filesystem::equivalent compares device and inode numbers, which MinGW's
// library leaves at zero.
bool sameFile (const juce::File& a, const juce::File& b)
{
    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return fileId (a, first) && fileId (b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber
           && first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

juce::String makeFolders (const juce::File& folder)
{
    const auto path = wide (folder.getFullPathName());
    std::vector<std::wstring> missing;
    const auto attributes = GetFileAttributesW (path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? juce::String() : "it is a file";
    missing.push_back (path);
    for (const auto& above : foldersAbove (path, rootLength (path)))
    {
        const auto a = GetFileAttributesW (above.c_str());
        if (a != INVALID_FILE_ATTRIBUTES)
        {
            if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return fileOf (above).getFullPathName() + " is a file";
            break;
        }
        missing.push_back (above);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (! CreateDirectoryW (it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return reason (GetLastError());
    return {};
}

void installCleanupHandlers()
{
    // added again so it runs before any handler added since; handlers run newest first
    SetConsoleCtrlHandler (removeTemporaryFiles, FALSE);
    SetConsoleCtrlHandler (removeTemporaryFiles, TRUE);
}

bool createTemporary (const juce::String& path, Handle& handle, int& slot, Error& error)
{
    const auto name = wide (path);
    const CleanupLock lock;
    slot = -1;
    if (stopping)
    {
        error = ERROR_OPERATION_ABORTED;
        return false;
    }
    const auto free = std::find_if (std::begin (cleanupSlots), std::end (cleanupSlots),
                                    [] (const auto& s) { return ! s.armed; });
    if (free != std::end (cleanupSlots))
        free->path = name;

    // shared for deleting, so the handler can remove it while it is open
    const HANDLE file = CreateFileW (name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = GetLastError();
        return false;
    }
    if (free != std::end (cleanupSlots))
    {
        free->armed = true;
        slot = (int) (free - std::begin (cleanupSlots));
    }
    handle = file;
    return true;
}

bool isNameTaken (Error error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

void disarmCleanup (int& slot)
{
    if (slot >= 0)
    {
        const CleanupLock lock;
        cleanupSlots[slot].armed = false;
    }
    slot = -1;
}

Error writeAll (Handle handle, const void* data, size_t numBytes, size_t& written)
{
    const auto* bytes = static_cast<const char*> (data);
    written = 0;
    while (numBytes > 0)
    {
        DWORD n = 0;
        const auto chunk = (DWORD) std::min<size_t> (numBytes, 1u << 30);
        if (! WriteFile (handle, bytes, chunk, &n, nullptr))
            return GetLastError();
        if (n == 0) // no progress: the disk takes no more
            return ERROR_DISK_FULL;
        bytes += n;
        numBytes -= n;
        written += n;
    }
    return 0;
}

Error seek (Handle handle, juce::int64 position)
{
    LARGE_INTEGER distance {};
    distance.QuadPart = position;
    return SetFilePointerEx (handle, distance, nullptr, FILE_BEGIN) ? 0 : GetLastError();
}

Error sync (Handle handle) { return FlushFileBuffers (handle) ? 0 : GetLastError(); }

Error close (Handle handle) { return CloseHandle (handle) ? 0 : GetLastError(); }

void remove (const juce::String& path) { DeleteFileW (wide (path).c_str()); }

Error moveOver (const juce::String& from, const juce::File& to)
{
    const auto source = wide (from);
    // the finished file is not hidden
    const DWORD attributes = GetFileAttributesW (source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    const DWORD shown = attributes & ~(DWORD) FILE_ATTRIBUTE_HIDDEN;
    if (! SetFileAttributesW (source.c_str(), shown != 0 ? shown : FILE_ATTRIBUTE_NORMAL))
        return GetLastError();
    return MoveFileExW (source.c_str(), wide (to.getFullPathName()).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
}

// MOVEFILE_WRITE_THROUGH has already waited for the move to reach the disk.
void syncFolder (const juce::File&) {}
} // namespace outputsystem
