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
