// The Standalone application with a damaged saved state in its settings file: it reads the state
// before it opens its window, so an open window means the state was read and ignored; asked to
// quit (Ctrl+C), it ends normally.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstring>
#include <string>
#include <cstdlib>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs the Standalone as a child process against a prepared HOME folder and judges it from
// outside, by its X11 window and its exit status. Both parameterised tests take a fresh folder,
// put a settings file under .config, and hand the folder to expectWindowThenQuit, which forks,
// polls for the window, sends SIGINT and reaps the child. The file has to be in place before that
// call, since the child looks for it while starting. The settings test then looks at what became
// of the file, and the folder is deleted last.
constexpr int kPatienceMs = 60000; // a bound for a busy machine, not a measurement
constexpr int kPollMs = 100;

// The application's top-level window, found by its name and process id; 0 while there is none.
Window findWindow (Display* display, Window parent, pid_t pid)
{
    // With True the atom is looked up but not created, so this is None until some client has made
    // it; the match below is then skipped and a later poll tries again.
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    Window root = 0, parentOfParent = 0, *children = nullptr;
    unsigned int count = 0;
    if (! XQueryTree (display, parent, &root, &parentOfParent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty name {};
        if (XGetWMName (display, children[i], &name) && name.value != nullptr)
        {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* value = nullptr;
            const std::string text (reinterpret_cast<const char*> (name.value), name.nitems);
            if (text == "Tambrel" && pidAtom != None
                && XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                       &after, &value)
                       == Success
                && value != nullptr)
            {
                // Xlib hands back 32-bit properties as an array of unsigned long, even where long
                // has 64 bits, so the value is read through that type before it is narrowed to
                // pid_t.
                if (items == 1 && (pid_t) * reinterpret_cast<unsigned long*> (value) == pid)
                    found = children[i];
                XFree (value);
            }
            XFree (name.value);
        }
        // Window managers often reparent an application's window into a frame of their own, so the
        // search goes down the tree, depth first, instead of stopping at the root's children.
        if (found == 0)
            found = findWindow (display, children[i], pid);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

// Expects a status filled in by waitpid; before the child has ended it would describe the initial
// 0 as a normal exit.
std::string describe (int status)
{
    if (WIFEXITED (status))
        return "exit status " + std::to_string (WEXITSTATUS (status));
    if (WIFSIGNALED (status))
        return std::string ("signal ") + strsignal (WTERMSIG (status));
    return "status " + std::to_string (status);
}

// Starts the Standalone with HOME at home: its window must open (the settings were read, or
// ignored); asked to quit (Ctrl+C), it must end normally.
void expectWindowThenQuit (const juce::File& home)
{
    // Opened before the fork, so that a missing display fails the test while there is no child to
    // clean up.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    const auto pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // An inherited XDG_CONFIG_HOME could point the application at the user's real settings
        // instead of .config under the test's HOME.
        unsetenv ("XDG_CONFIG_HOME");
        execl (TAMBREL_STANDALONE, TAMBREL_STANDALONE, (char*) nullptr);
        // Reached only when execl fails. _exit ends the copy without running the test program's
        // exit handlers or flushing its buffers a second time; the parent reports exit status 127.
        _exit (127);
    }

    int status = 0;
    bool exited = false;
    Window window = 0;
    // The bound counts the sleeps, 60000 / 100 = 600 polls; time spent searching the window tree
    // comes on top.
    for (int waited = 0; waited < kPatienceMs && window == 0; waited += kPollMs)
    {
        // WNOHANG gives 0 while the child runs and its pid once, when it has ended. That call also
        // reaps it, so exited must be remembered: the pid must not be signalled or waited for
        // afterwards.
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            break;
        }
        window = findWindow (display, DefaultRootWindow (display), pid);
        if (window == 0)
            juce::Thread::sleep (kPollMs);
    }
    // EXPECT rather than ASSERT from here on, because an early return would skip the kill and the
    // closing of the display below.
    EXPECT_FALSE (exited) << "the application ended before its window opened: " << describe (status);
    EXPECT_NE (window, 0u) << "no window";

    if (window != 0)
    {
        kill (pid, SIGINT);
        for (int waited = 0; waited < kPatienceMs && ! exited; waited += kPollMs)
        {
            exited = waitpid (pid, &status, WNOHANG) == pid;
            if (! exited)
                juce::Thread::sleep (kPollMs);
        }
        EXPECT_TRUE (exited) << "still running after Ctrl+C";
        if (exited)
            EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << describe (status);
    }
    // Covers both a window that never came and a SIGINT that had no effect. SIGKILL cannot be
    // caught, so the blocking waitpid collects the child and none outlives the test.
    if (! exited)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    XCloseDisplay (display);
}

juce::File freshHome()
{
    // Picks an unused path but creates nothing; the callers make the folder along with its
    // .config.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getNonexistentChildFile ("tambrel-standalone", "");
}

class StandaloneState : public testing::TestWithParam<const char*>
{};

TEST_P (StandaloneState, DamagedFilterStateIsIgnored)
{
    const auto home = freshHome();
    const auto settings = home.getChildFile (".config/Tambrel.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    juce::XmlElement properties ("PROPERTIES");
    auto* value = properties.createNewChildElement ("VALUE");
    value->setAttribute ("name", "filterState");
    value->setAttribute ("val", GetParam());
    ASSERT_TRUE (properties.writeTo (settings));
    expectWindowThenQuit (home);
    home.deleteRecursively();
}

// Settings files the framework's reader must never see: it recursed into 30 000 levels until
// the stack ran out, and blocked on a FIFO. Each is ignored as a whole; a regular file is moved
// aside as Tambrel.settings.damaged, and the application starts with its defaults.
struct SettingsCase
{
    // Also becomes the test's name, so it is limited to letters and digits; "Good" is compared by
    // text in the test body.
    const char* name;
    const char* shell; // makes Tambrel.settings in the current folder
    bool movedAside;
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo (const SettingsCase& c, std::ostream* out) { *out << c.name; }

class StandaloneSettings : public testing::TestWithParam<SettingsCase>
{};

TEST_P (StandaloneSettings, DamagedSettingsFileIsIgnored)
{
    const auto home = freshHome();
    const auto config = home.getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    // The && keeps the shell text from running in the test's own working folder if cd fails.
    const auto command = "cd " + config.getFullPathName().quoted() + " && " + GetParam().shell;
    ASSERT_EQ (std::system (command.toRawUTF8()), 0) << command;
    const auto settings = config.getChildFile ("Tambrel.settings");
    // Taken before the run, as the file may have been renamed afterwards; the equal size shows
    // that it was moved whole.
    const auto before = settings.getSize();

    expectWindowThenQuit (home);

    const auto aside = config.getChildFile ("Tambrel.settings.damaged");
    if (GetParam().movedAside)
    {
        EXPECT_TRUE (aside.existsAsFile()) << "not moved aside";
        EXPECT_EQ (aside.getSize(), before);
    }
    // The FIFO and the link also have movedAside false but enter neither branch: for them the
    // window and the normal exit are the whole check.
    if (juce::String (GetParam().name) == "Good")
    {
        EXPECT_FALSE (aside.exists()) << "a good settings file was moved aside";
        EXPECT_TRUE (settings.existsAsFile());
    }
    home.deleteRecursively();
}

// ThirtyThousandLevels comes to 12 + 90000 + 120000 + 13 = 210025 bytes and OverTheSizeLimit to 33
// + 200000 + 16 = 200049, so raising the size limit past these changes what the two cases
// exercise.
INSTANTIATE_TEST_SUITE_P (
    Files, StandaloneSettings,
    testing::Values (
        SettingsCase { "ThirtyThousandLevels",
                       "{ printf '<PROPERTIES>'; for i in $(seq 30000); do printf '<a>'; done; for i in $(seq 30000); "
                       "do printf '</a>'; done;"
                       " printf '</PROPERTIES>'; } > Tambrel.settings",
                       true },
        SettingsCase { "Fifo", "mkfifo Tambrel.settings", false },
        SettingsCase { "LinkToDevZero", "ln -s /dev/zero Tambrel.settings", false },
        SettingsCase { "OverTheSizeLimit",
                       "{ printf '<PROPERTIES><VALUE name=\"x\" val=\"'; head -c 200000 /dev/zero | tr '\\0' x;"
                       " printf '\"/></PROPERTIES>'; } > Tambrel.settings",
                       true },
        SettingsCase { "EntityDeclarations",
                       "printf '<!DOCTYPE p [<!ENTITY a \"aaaa\">]><PROPERTIES/>' > Tambrel.settings", true },
        SettingsCase { "NotXml", "printf 'garbage' > Tambrel.settings", true },
        // what the Standalone writes: kept and read
        SettingsCase { "Good",
                       "printf '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<PROPERTIES>\\n  <VALUE "
                       "name=\"shouldMuteInput\" val=\"0\"/>\\n</PROPERTIES>\\n' > Tambrel.settings",
                       false }),
    [] (const auto& info) { return std::string (info.param.name); });

// Named by index, since the texts hold '-' and '.', which GoogleTest does not accept in test
// names; a new text needs its own name here.
INSTANTIATE_TEST_SUITE_P (Texts, StandaloneState, testing::Values ("-1.AAAA", "3000000000.AAAA"),
                          [] (const auto& info) {
                              return std::string (info.index == 0 ? "MinusOne" : "ThreeBillion");
                          });
} // namespace
