#include "RenderSystem.h"

#include "state/DeviceNames.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <stdexcept>
#include <string>

void tolerateDisplayErrors() {}

// From the wide command line: argv holds the arguments in the ANSI code page, which loses
// what it cannot spell.
juce::StringArray commandLineArguments (int, char**)
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW (GetCommandLineW(), &count);
    if (words == nullptr)
        throw std::runtime_error ("cannot read the command line");
    struct Release
    {
        wchar_t** words;
        ~Release() { LocalFree (words); }
    } release { words };

    juce::StringArray args;
    for (int i = 1; i < count; ++i)
        args.add (juce::String (words[i]));
    return args;
}

bool errorsGoToTerminal() { return _isatty (_fileno (stderr)) != 0; }

namespace
{
// GetFullPathNameW: the path made absolute as Windows does; empty if it cannot be.
std::wstring fullPathName (const std::wstring& path)
{
    std::wstring buffer (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD length = GetFullPathNameW (path.c_str(), (DWORD) buffer.size(), buffer.data(), nullptr);
        if (length == 0)
            return {};
        const bool fits = length < buffer.size(); // otherwise length is the size needed
        buffer.resize (length);
        if (fits)
            return buffer;
    }
}
} // namespace

juce::File fileFromArgument (const juce::String& path)
{
    const std::wstring typed = path.toWideCharPointer();
    auto full = fullPathName (typed);
    if (full.empty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);

    // A device name at the end ("out\\prn.wav") comes back as \\.\PRN: keep the folder it
    // was typed in, so messages name it as typed and the device is refused by its name.
    const auto split = typed.find_last_of (L"\\/");
    const auto nameStart = split != std::wstring::npos ? split + 1 : (typed.size() >= 2 && typed[1] == L':' ? 2 : 0);
    const auto name = typed.substr (nameStart);
    if (windowsDeviceName (juce::String (name.c_str())).isNotEmpty() && typed.rfind (L"\\\\", 0) != 0)
    {
        const auto folder = fullPathName (nameStart > 0 ? typed.substr (0, nameStart) : L".");
        if (! folder.empty())
            full = folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
    }
    return juce::File::createFileWithoutCheckingPath (juce::String (full.c_str()));
}
