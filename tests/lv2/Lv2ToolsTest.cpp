// The LV2 in Debian's command-line tools: lv2file (control ports only, no options, no bounded
// block length) renders with ports set, lists the factory presets and loads one; and the
// run() of the plug-in allocates nothing for any block length.
#include "Lv2Host.h"
#include "Wav.h"

#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
// Names the plug-in for lv2file's command line and for the in-process host, so both exercise the
// same one.
const std::string kUri = "https://orlavine.example/plugins/tambrel";
constexpr int kRate = 48000;

// A stereo 32-bit float WAV.
void writeFloatWav (const fs::path& path, const std::vector<float>& mono)
{
    std::ofstream out (path, std::ios::binary);
    // Writes the low byte first, as RIFF fields are stored: the value 3 in two bytes goes out as
    // 03 00.
    const auto put = [&] (uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put ((char) ((v >> (8 * i)) & 0xff));
    };
    // Each mono sample is written twice, at 4 bytes a time: the 96000 samples of the impulse make
    // 768000 bytes.
    const auto dataBytes = (uint32_t) (mono.size() * 2 * sizeof (float));
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the format chunk
    // and 8 for the data header make the 36.
    put (36 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    put (16, 4);
    // Format 3 is IEEE float, the tag readWav pairs with 32 bits.
    put (3, 2);
    put (2, 2);
    put (kRate, 4);
    put (kRate * 8, 4);
    put (8, 2);
    put (32, 2);
    out.write ("data", 4);
    put (dataBytes, 4);
    for (const float s : mono)
        for (int c = 0; c < 2; ++c)
            out.write (reinterpret_cast<const char*> (&s), sizeof (float));
}

struct Run
{
    // Stays -1 when the pipe cannot be opened, so a check for 0 fails then too.
    int status = -1;
    std::string output;
};

Run run (const std::string& arguments)
{
    // LV2_PATH replaces the default search path, so the bundle under test is found and not an
    // installed copy. Joining stderr to stdout puts lv2file's error messages into the failure
    // text.
    const std::string command = "LV2_PATH='" + fs::path (TAMBREL_LV2_BUNDLE).parent_path().string() + "' lv2file "
                                + arguments + " 2>&1";
    Run result;
    if (FILE* pipe = popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        // A line longer than the buffer arrives in pieces, which the appending joins again.
        while (fgets (buffer.data(), (int) buffer.size(), pipe) != nullptr)
            result.output += buffer.data();
        result.status = pclose (pipe);
    }
    return result;
}

struct Lv2File : testing::Test
{
    void SetUp() override
    {
        fs::create_directories (dir);
        // Two seconds at 48 kHz leave room for two echoes of 700 ms, at samples 33600 and 67200.
        std::vector<float> impulse ((size_t) kRate * 2, 0.0f);
        impulse[0] = 0.5f;
        writeFloatWav (input, impulse);
    }

    // The left channel lv2file renders from the impulse with `arguments`.
    std::vector<float> render (const std::string& arguments, const std::string& name)
    {
        const auto output = dir / (name + ".wav");
        // A file left by an earlier run would otherwise be read as the result when lv2file fails.
        fs::remove (output);
        const auto r = run ("-i '" + input.string() + "' -o '" + output.string() + "' " + arguments + " " + kUri);
        EXPECT_EQ (r.status, 0) << r.output;
        const auto wav = lv2host::readWav (output.string());
        EXPECT_EQ (wav.channels.size(), 2u) << r.output;
        // The expectations above do not stop the test, so a failed render comes back as an empty
        // vector, which the callers have to check for.
        return wav.channels.empty() ? std::vector<float>() : wav.channels[0];
    }

    // Must stay declared before input, whose initializer uses it.
    fs::path dir = fs::path (TAMBREL_LV2_TEST_DIR) / "lv2file";
    fs::path input = dir / "impulse.wav";
};

// The echo peaks: local maxima above a tenth of the loudest echo, at least 100 ms apart.
std::vector<size_t> echoes (const std::vector<float>& out, size_t from)
{
    // Measured from `from` on, so a loud start does not raise the threshold. Silence leaves it at
    // 0, and the strict comparison below then finds no echo.
    float loudest = 0.0f;
    for (size_t i = from; i < out.size(); ++i)
        loudest = std::max (loudest, std::abs (out[i]));
    std::vector<size_t> at;
    const size_t gap = kRate / 10;
    for (size_t i = from; i < out.size(); ++i)
    {
        // The indices are unsigned, so the window is clamped at 0 instead of subtracting below it.
        // It may reach back before `from`: a louder sample there hides a peak less than 4800
        // samples later.
        const auto lo = i >= gap ? i - gap : 0;
        const auto hi = std::min (out.size(), i + gap);
        const auto peak = std::max_element (out.begin() + (long) lo, out.begin() + (long) hi,
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        if (std::abs (out[i]) > 0.1f * loudest && std::abs (out[i]) == std::abs (*peak))
            at.push_back (i);
    }
    return at;
}

TEST_F (Lv2File, RendersWithTimeSetOnItsPort)
{
    const auto out = render ("-p time:700 -p mix:100", "time700");
    ASSERT_FALSE (out.empty());
    EXPECT_LT (std::abs (out[0]), 1e-3f) << "dry sound at Mix 100 %";
    // The search starts past the impulse's own position at sample 0.
    const auto at = echoes (out, 100);
    ASSERT_GE (at.size(), 2u);
    // 0.7 s is sample 33600, with 96 samples (2 ms) allowed either way; the second check measures
    // the repeat from the first echo found, not from the start.
    EXPECT_NEAR ((double) at[0], 0.7 * kRate, 0.002 * kRate);
    EXPECT_NEAR ((double) (at[1] - at[0]), 0.7 * kRate, 0.002 * kRate);
}

// The factory table as state/FactoryPresets.cpp writes it: name and the values in plain units.
struct FactoryRow
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};

std::vector<FactoryRow> factoryRows()
{
    std::ifstream in (fs::path (TAMBREL_SOURCE_DIR) / "state" / "FactoryPresets.cpp");
    const std::string text ((std::istreambuf_iterator<char> (in)), {});
    // Ten groups: the name, then nine values in the order of ids; the second string is matched but
    // not captured. A row written differently, such as with an f after a number, is skipped
    // silently, so the callers check the row count.
    const std::regex row (
        R"re(\{ "([^"]+)", "[^"]*",\s*([-0-9.]+), (true|false), ([0-9]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+) \})re");
    const char* ids[] = { "time", "sync", "note", "feedback", "mix", "output", "depth", "size", "fizz" };
    std::vector<FactoryRow> rows;
    for (std::sregex_iterator it (text.begin(), text.end(), row), end; it != end; ++it)
    {
        FactoryRow r { (*it)[1], {} };
        for (int i = 0; i < 9; ++i)
        {
            // Group 1 is the name, so value i sits in group i + 2: time in 2, fizz in 10.
            std::string v = (*it)[i + 2];
            r.values.emplace_back (ids[i], v == "true" ? "1" : v == "false" ? "0" : v);
        }
        rows.push_back (r);
    }
    return rows;
}

TEST_F (Lv2File, ListsEveryFactoryPreset)
{
    const auto rows = factoryRows();
    ASSERT_GE (rows.size(), 12u);
    const auto r = run ("-L " + kUri);
    EXPECT_EQ (r.status, 0) << r.output;
    // The newline in the searched text keeps a name from matching as the mere beginning of a
    // longer one.
    for (const auto& row : rows)
        EXPECT_NE (r.output.find ("Preset: " + row.name + "\n"), std::string::npos) << row.name << "\n" << r.output;
}

// A preset loaded by name sounds as its values set on the ports, and not as the defaults.
TEST_F (Lv2File, LoadsAFactoryPreset)
{
    const auto rows = factoryRows();
    ASSERT_GE (rows.size(), 2u);
    for (const auto& row : { rows[0], rows[1] })
    {
        SCOPED_TRACE (row.name);
        std::string ports;
        for (const auto& [id, v] : row.values)
            ports += " -p " + id + ":" + v;
        const auto preset = render ("-P '" + row.name + "'", "preset");
        const auto byPorts = render (ports, "ports");
        // Without this third render, a preset and ports that were both ignored would still agree
        // with each other. It also catches three empty renders, since fromDefaults then stays 0.
        const auto defaults = render ("", "defaults");
        ASSERT_EQ (preset.size(), byPorts.size());
        ASSERT_EQ (preset.size(), defaults.size());
        float difference = 0.0f, fromDefaults = 0.0f;
        for (size_t i = 0; i < preset.size(); ++i)
        {
            difference = std::max (difference, std::abs (preset[i] - byPorts[i]));
            fromDefaults = std::max (fromDefaults, std::abs (preset[i] - defaults[i]));
        }
        EXPECT_LE (difference, 1e-6f);
        EXPECT_GT (fromDefaults, 0.01f);
    }
}

// run() allocates nothing in the plug-in's module for any block length up to the maximum, in
// any order (run(0) included), nor for longer blocks, nor when ports move.
struct BlockPattern
{
    const char* name;
    std::vector<uint32_t> lengths;
    bool movePorts;
};

// By name: gtest would print the bytes, padding included.
void PrintTo (const BlockPattern& p, std::ostream* out) { *out << p.name; }

std::vector<BlockPattern> blockPatterns()
{
    std::vector<BlockPattern> out;
    BlockPattern zeroAndFull { "ZeroAndFull", {}, false };
    for (int i = 0; i < 200; ++i)
        zeroAndFull.lengths.push_back (i % 2 == 0 ? 0u : 512u);
    out.push_back (zeroAndFull);
    BlockPattern growing { "Growing", {}, false };
    // 1, 4, 7 and so on up to 511, so each block is longer than the one before.
    for (uint32_t n = 1; n <= 512; n += 3)
        growing.lengths.push_back (n);
    out.push_back (growing);
    out.push_back ({ "LongerThanTheMaximum", { 1, 2000, 0, 5000, 512, 1537 }, false });
    BlockPattern moving { "PortsMoving", {}, true };
    // Steps of 37 modulo 513 jump about within 0 to 512 without repeating: 0, 37, 74, up to 481,
    // then 5.
    for (int i = 0; i < 100; ++i)
        moving.lengths.push_back ((uint32_t) (i * 37 % 513));
    out.push_back (moving);
    return out;
}

class Lv2Realtime : public testing::TestWithParam<BlockPattern>
{};

TEST_P (Lv2Realtime, RunAllocatesNothing)
{
    lv2host::Host host (TAMBREL_LV2_BUNDLE, kUri, kRate, 512);
    ASSERT_TRUE (host.ready()) << host.error;
    // Two blocks run before counting starts, so one-time work in the first blocks stays out of the
    // result.
    host.runSilence (512);
    host.runSilence (512);

    const void* begin = nullptr;
    const void* end = nullptr;
    ASSERT_TRUE (rt::moduleRange ("libTambrel.so", begin, end));
    rt::attributeTo (begin, end);
    // The counter sees the module's allocations: saving the state allocates in it.
    rt::begin();
    // A count of 0 proves nothing if the counter is blind to the module, so this must see
    // allocations first.
    ASSERT_FALSE (host.saveStateText().empty());
    ASSERT_GT (rt::end().allocations, 0);

    // 5000 is the longest block in the patterns; a longer one needs larger buffers here.
    std::vector<float> left (5000, 0.1f), right (5000, -0.1f);
    int64_t allocations = 0;
    int index = 0;
    for (const auto frames : GetParam().lengths)
    {
        if (GetParam().movePorts)
        {
            // Cycles time through 100 to 400, feedback through 0 to 80, sync through 0 and 1, and
            // note through 0 to 8. The periods differ, so the combinations vary from block to
            // block.
            host.controls["time"] = 100.0f + (float) (index % 7) * 50.0f;
            host.controls["feedback"] = (float) (index % 9) * 10.0f;
            host.controls["sync"] = (float) (index % 2);
            host.controls["note"] = (float) (index % 9);
        }
        ++index;
        // Counting encloses run() alone, leaving out the port changes above.
        rt::begin();
        host.run (left.data(), right.data(), frames);
        allocations += rt::end().allocations;
    }
    rt::attributeTo (nullptr, nullptr);
    EXPECT_EQ (allocations, 0);
}

// The pattern names become part of the test names, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P (Patterns, Lv2Realtime, testing::ValuesIn (blockPatterns()),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
