#include "InputKind.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

InputKind inputKind (const juce::File& file)
{
    // no access rights asked: folders and devices open as well, for their kind only
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return { InputKind::Kind::missing, {} };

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
