#include "RenderSystem.h"

#include <X11/Xlib.h>

#include <unistd.h>

#include <cstring>

namespace
{
int lenientXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

void tolerateDisplayErrors() { XSetErrorHandler (lenientXErrors); }

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        // With its length given, JUCE copies the bytes as they are; without it, an overlong
        // UTF-8 sequence overruns the buffer it sized by decoding.
        args.add (juce::String::fromUTF8 (argv[i], (int) std::strlen (argv[i])));
    return args;
}

bool errorsGoToTerminal() { return isatty (STDERR_FILENO) != 0; }

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
