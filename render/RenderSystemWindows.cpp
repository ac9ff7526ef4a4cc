#include "RenderSystem.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <io.h>

#include <cstdio>
#include <stdexcept>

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
