// The LV2 in jalv's console on a JACK server of its own (the dummy driver): a control set on
// the command line is in force and shown by `controls`, and `set time 375` is heard. A JACK
// metronome plays into the plug-in and jack_rec records both.
#include "Wav.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
const std::string kUri = "https://orlavine.example/plugins/tambrel";

// A file that is missing or can't be opened reads as an empty string, so callers can poll a log
// before its process has created it.
std::string readText (const fs::path& path)
{
    std::ifstream in (path);
    return std::string ((std::istreambuf_iterator<char> (in)), {});
}

// SetUp brings up the JACK server first, then jalv and the metronome as its clients, and wires the
// two together. Commands reach jalv through a FIFO on its standard input, and its replies are read
// back from its log file.
class Jalv : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories (dir);
        // The process id in the name keeps test processes that run at the same time on separate
        // servers.
        server = "tambrel_test_" + std::to_string (getpid());
        env = "export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=" + server + " LV2_PATH='"
              + fs::path (TAMBREL_LV2_BUNDLE).parent_path().string() + "'; ";
        pids.push_back (start ("jackd -n " + server + " -d dummy -r 48000 -p 256", "jackd"));
        ASSERT_TRUE (waitFor ([&] { return sh ("jack_lsp") == 0; })) << readText (dir / "jackd.log");

        // mkfifo fails if the path exists, so a FIFO left by an earlier run has to go first.
        fs::remove (dir / "in.fifo");
        ASSERT_EQ (mkfifo ((dir / "in.fifo").c_str(), 0600), 0);
        // Opening a FIFO blocks until the other end is opened too, so this waits in the background
        // for jalv's redirection. Holding the write end open then keeps jalv from seeing end of
        // file on its input.
        pids.push_back (start ("sleep 300 > '" + (dir / "in.fifo").string() + "'", "holder"));
        // Line buffering makes each reply reach the log at once; output to a file would otherwise
        // sit in a block buffer while the test polls for it.
        pids.push_back (start ("stdbuf -oL -eL jalv -n " + server + "_jalv -c time=700 -c mix=100 -c feedback=30 "
                                   + kUri + " < '" + (dir / "in.fifo").string() + "'",
                               "jalv"));
        pids.push_back (start ("jack_metro -n " + server + "_metro -b 60 -f 1000 -D 5 -A 0.5", "metro"));
        ASSERT_TRUE (waitFor ([&] {
            return sh ("jack_lsp | grep -q '^" + server + "_jalv:audio_in_2$' && jack_lsp | grep -q '^" + server
                       + "_metro:'")
                   == 0;
        })) << readText (dir / "jalv.log");
        for (const char* input : { "audio_in_1", "audio_in_2" })
            ASSERT_EQ (sh ("jack_connect " + server + "_metro:60_bpm " + server + "_jalv:" + input), 0);
        commands.open (dir / "in.fifo");
        ASSERT_TRUE (commands.is_open());
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the stream may never have
        // been opened.
        if (commands.is_open())
            commands.close();
        // Reverse order stops the clients before the server. An id of 0 means no process id was
        // read, and "kill 0" would signal the test's own process group.
        for (auto it = pids.rbegin(); it != pids.rend(); ++it)
            if (*it > 0)
                sh ("kill " + std::to_string (*it) + " 2>/dev/null; true");
    }

    int sh (const std::string& command) { return std::system (("(" + env + command + ") >/dev/null 2>&1").c_str()); }

    // Starts a command in the background and returns its process id.
    int start (const std::string& command, const std::string& name)
    {
        // Because of exec the command replaces the subshell, so $! is the id of the command itself
        // and not of a shell around it.
        const auto pidFile = dir / (name + ".pid");
        std::system (("(" + env + "exec " + command + ") > '" + (dir / (name + ".log")).string()
                      + "' 2>&1 & echo $! > '" + pidFile.string() + "'")
                         .c_str());
        return std::atoi (readText (pidFile).c_str());
    }

    template <typename Condition>
    static bool waitFor (Condition condition)
    {
        // 200 tries 50 ms apart give about ten seconds, plus the time the condition itself takes.
        for (int i = 0; i < 200; ++i)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return false;
    }

    // std::endl flushes, so the line goes into the FIFO right away.
    void send (const std::string& line) { commands << line << std::endl; }

    // Records the metronome and the plug-in's left output for three seconds; for each click,
    // where the output first passes half its loudest within 0.9 s after it, in ms.
    std::vector<double> echoDelays (const std::string& name)
    {
        const auto file = dir / (name + ".wav");
        // Without this, a failed recording could leave an earlier run's file to be measured.
        fs::remove (file);
        EXPECT_EQ (sh ("jack_rec -f '" + file.string() + "' -d 3 -b 16 " + server + "_metro:60_bpm " + server
                       + "_jalv:audio_out_1"),
                   0);
        const auto wav = lv2host::readWav (file.string());
        std::vector<double> delays;
        if (wav.channels.size() != 2)
            return delays;
        const auto& click = wav.channels[0];
        const auto& out = wav.channels[1];
        // 0.9 s at 48 kHz, shorter than the one second between clicks at 60 bpm, so the next click
        // stays outside the window.
        const size_t window = 43200;
        for (size_t i = 2000; i + window < click.size(); ++i)
        {
            // A click starts at a sample of at least 0.03 with the 2000 samples before it (about
            // 42 ms) all below that, which counts each burst once.
            if (std::abs (click[i]) < 0.03f
                || *std::max_element (click.begin() + (long) i - 2000, click.begin() + (long) i, [] (float a, float b) {
                       return std::abs (a) < std::abs (b);
                   }) >= 0.03f)
                continue;
            float loudest = 0.0f;
            for (size_t j = i; j < i + window; ++j)
                loudest = std::max (loudest, std::abs (out[j]));
            // A near-silent output adds no delay, so a mute plug-in yields an empty list, which
            // the test rejects.
            if (loudest < 0.01f)
                continue;
            for (size_t j = i; j < i + window; ++j)
                if (std::abs (out[j]) > 0.5f * loudest)
                {
                    // An echo 33600 samples after the click gives 700 ms, one 18000 samples after
                    // it 375 ms.
                    delays.push_back ((double) (j - i) * 1000.0 / 48000.0);
                    break;
                }
        }
        return delays;
    }

    fs::path dir = fs::path (TAMBREL_LV2_TEST_DIR) / "jalv";
    std::string server, env;
    std::vector<int> pids;
    std::ofstream commands;
};

TEST_F (Jalv, ConsoleControlsAreThePortsAndSetIsHeard)
{
    send ("controls");
    ASSERT_TRUE (waitFor ([&] { return readText (dir / "jalv.log").find ("fizz = ") != std::string::npos; }))
        << readText (dir / "jalv.log");
    const auto log = readText (dir / "jalv.log");
    for (const char* line :
         { "time = 700.000000", "mix = 100.000000", "feedback = 30.000000", "note = 5.000000", "depth = 0.400000" })
        EXPECT_NE (log.find (line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ (log.find ("unknown control"), std::string::npos) << log;

    const auto before = echoDelays ("time700");
    ASSERT_FALSE (before.empty());
    for (const auto d : before)
        EXPECT_NEAR (d, 700.0, 3.0);

    send ("set time 375");
    // Nothing confirms the command, so the test allows a second for it to take effect before
    // recording again.
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    const auto after = echoDelays ("time375");
    ASSERT_FALSE (after.empty());
    for (const auto d : after)
        EXPECT_NEAR (d, 375.0, 3.0);
}
} // namespace
