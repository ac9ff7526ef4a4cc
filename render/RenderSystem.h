#pragma once

// What the renderer's main needs from the system, one source per system:
// RenderSystemLinux.cpp and RenderSystemWindows.cpp.

#include <juce_core/juce_core.h>

// Called before JUCE's GUI starts. On Linux, X errors are not fatal: Xlib's default handler
// would end the render.
void tolerateDisplayErrors();

// The arguments after the program's name, as typed.
juce::StringArray commandLineArguments (int argc, char** argv);

// True if standard error is a terminal, for the progress bar.
bool errorsGoToTerminal();

// A path from the command line as the system reads it, made absolute against the current
// folder. On Windows by the system's own rules (GetFullPathNameW): drive-relative and rooted
// forms, UNC and \\?\ paths, the device namespace \\.\ kept as it is, never moved onto
// another drive.
juce::File fileFromArgument (const juce::String& path);
