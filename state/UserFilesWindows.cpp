/*
 * Reads, lists and replaces files through the wide-character Win32 calls, so names outside the
 * ANSI code page work. Reading and replacing report failure as a juce::Result carrying the
 * system's message, while listing just returns what it got. The system keeps a single last-error
 * value per thread, so each error code is fetched before a clean-up call can change it. A
 * replacement goes through a temporary file in the target's folder, which is deleted on the
 * failures that follow its creation.
 */
#include "state/UserFiles.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace userfiles
{
namespace
{
std::wstring wide (const juce::File& file) { return file.getFullPathName().toWideCharPointer(); }

juce::Result systemFailure (DWORD error)
{
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, hence the
    // cast; it must be released with LocalFree. IGNORE_INSERTS is needed because no arguments are
    // passed for placeholders such as %1.
    wchar_t* text = nullptr;
    const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    // System messages end in a full stop and a line break, so the break is trimmed first: "Access
    // is denied.\r\n" becomes "Access is denied".
    const auto reason = length > 0 ? juce::String (text, length).trim().trimCharactersAtEnd (".")
                                   : "system error " + juce::String ((int) error);
    LocalFree (text);
    return juce::Result::fail (reason);
}

juce::Result tooLarge (size_t maxBytes)
{
    return juce::Result::fail ("larger than " + juce::String (static_cast<juce::int64> (maxBytes)) + " bytes");
}

bool writeAll (HANDLE file, const char* data, size_t size)
{
    while (size > 0)
    {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so larger data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three calls if each writes in full.
        const auto chunk = (DWORD) std::min<size_t> (size, 1u << 30);
        if (! WriteFile (file, data, chunk, &written, nullptr))
            return false;
        if (written == 0)
        {
            SetLastError (ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}
} // namespace

juce::File dataHome() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }

std::vector<std::string> entryNames (const juce::File& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry {};
    const auto pattern = wide (folder) + L"\\*";
    const HANDLE find = FindFirstFileW (pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so it is handled before asking for the
    // next.
    do
    {
        const juce::String name (entry.cFileName);
        if (name != "." && name != "..")
            names.push_back (name.toStdString());
    } while (FindNextFileW (find, &entry));
    FindClose (find);
    return names;
}

juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    const auto path = wide (file);
    const DWORD attributes = GetFileAttributesW (path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return systemFailure (GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return juce::Result::fail ("a folder, not a regular file");

    // Sharing writes lets a file be read while another program has it open for writing, so its
    // size may still change after the check below.
    const HANDLE handle = CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return systemFailure (GetLastError());
    // A pipe or a device opens like a file: only a file on a disk is read.
    if (GetFileType (handle) != FILE_TYPE_DISK)
    {
        CloseHandle (handle);
        return juce::Result::fail ("a pipe or a device, not a regular file");
    }

    LARGE_INTEGER size {};
    auto result = juce::Result::ok();
    if (! GetFileSizeEx (handle, &size))
        result = systemFailure (GetLastError());
    else if ((juce::uint64) size.QuadPart > maxBytes)
        result = tooLarge (maxBytes);

    size_t total = 0;
    if (result.wasOk())
    {
        // One byte more than allowed tells a file that grew since the check.
        bytes.setSize (maxBytes + 1);
        // With maxBytes 10, a file of exactly 10 bytes needs one more read, which returns 0 and
        // ends the loop; an eleventh byte makes total 11 and fails.
        while (total <= maxBytes)
        {
            DWORD got = 0;
            if (! ReadFile (handle, static_cast<char*> (bytes.getData()) + total, (DWORD) (maxBytes + 1 - total), &got,
                            nullptr))
            {
                result = systemFailure (GetLastError());
                break;
            }
            if (got == 0)
                break;
            total += got;
        }
        if (result.wasOk() && total > maxBytes)
            result = tooLarge (maxBytes);
    }
    CloseHandle (handle);
    bytes.setSize (result.wasOk() ? total : 0);
    return result;
}

juce::Result replaceFile (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    wchar_t tempPath[MAX_PATH + 1] {};
    // Passing 0 makes the call pick an unused name and create the empty file, which is why it is
    // opened below with TRUNCATE_EXISTING.
    if (GetTempFileNameW (wide (folder).c_str(), L"tbr", 0, tempPath) == 0)
        return systemFailure (GetLastError());
    SetFileAttributesW (tempPath, FILE_ATTRIBUTE_HIDDEN);

    const HANDLE handle = CreateFileW (tempPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_HIDDEN,
                                       nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        DeleteFileW (tempPath);
        return systemFailure (error);
    }
    const bool written = writeAll (handle, static_cast<const char*> (data), size) && FlushFileBuffers (handle);
    const DWORD writeError = GetLastError();
    const bool closed = CloseHandle (handle);
    const DWORD closeError = GetLastError();
    if (written && closed)
    {
        // The rename carries attributes along, so the target would end up hidden without this.
        SetFileAttributesW (tempPath, FILE_ATTRIBUTE_NORMAL);
        if (MoveFileExW (tempPath, wide (target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return juce::Result::ok();
    }
    const DWORD error = ! written ? writeError : ! closed ? closeError : GetLastError();
    DeleteFileW (tempPath);
    return systemFailure (error);
}
} // namespace userfiles
