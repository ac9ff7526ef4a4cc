// Entry point of editor_tests: a JUCE message manager on the test thread (the tests pump it
// by hand) and a lenient X error handler, since without a JUCEApplication JUCE keeps Xlib's
// fatal default and a harmless X error would end the run.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <dlfcn.h>

namespace
{
extern "C" int ignoreXError (void*, void*) { return 0; }

void installLenientXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set (ignoreXError);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    installLenientXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
