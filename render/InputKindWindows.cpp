/*
 * Classifies a path without reading from it: device names are caught by name alone, then a handle
 * opened without access rights gives the type and, for disk files, the folder attribute. A failed
 * open becomes missing, with the system's reason unless the path is simply not there.
 */
#include "InputKind.h"

#include "state/DeviceNames.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

InputKind inputKind (const juce::File& file)
{
    // never opened: reading CON would wait for the keyboard
    if (const auto device = windowsDeviceName (file.getFileName()); device.isNotEmpty())
        return { InputKind::Kind::other, "the device " + device };

    // no access rights asked: folders and devices open as well, for their kind only
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        // Fetched at once, before another system call can replace it.
        const DWORD error = GetLastError();
        // The empty description makes InputAudio report the file as not found; for other errors it
        // shows the reason.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return { InputKind::Kind::missing, {} };
        wchar_t* text = nullptr;
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                                | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, error, MAKELANGID (LANG_NEUTRAL, SUBLANG_DEFAULT),
                                            reinterpret_cast<wchar_t*> (&text), 0, nullptr);
        // System messages tend to end in a full stop and a line break, both cut here because the
        // caller builds the reason into its own message. The String is made before LocalFree
        // releases the text.
        const auto reason = length > 0 ? juce::String (text, length).trim().trimCharactersAtEnd (".")
                                       : "system error " + juce::String ((juce::int64) error);
        LocalFree (text);
        return { InputKind::Kind::missing, reason };
    }

    // This default also stands for a disk file whose attributes cannot be queried.
    InputKind found { InputKind::Kind::regular, "a regular file" };
    BY_HANDLE_FILE_INFORMATION info {};
    const DWORD type = GetFileType (handle);
    if (type == FILE_TYPE_PIPE)
        found = { InputKind::Kind::other, "a pipe" };
    else if (type == FILE_TYPE_CHAR)
        found = { InputKind::Kind::other, "a character device" };
    else if (type != FILE_TYPE_DISK)
        found = { InputKind::Kind::other, "a device" };
    else if (GetFileInformationByHandle (handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        found = { InputKind::Kind::folder, "a folder" };
    CloseHandle (handle);
    return found;
}
