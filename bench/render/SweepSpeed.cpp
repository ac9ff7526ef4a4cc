// Render speed of automation sweeps through tambrel_render: 10 s of stereo noise at 48 kHz
// with Time, Depth or Fizz moving over the whole file, as a multiple of real time (wall
// clock, and the render's CPU time from wait4). Each sweep renders twice, and the two outputs
// must be equal to the bit. Given another build (--before RENDER PLUGIN.vst3), both render
// each sweep in alternation and the largest difference between their outputs is printed.
//   render_sweep_speed [--rounds N] [--before RENDER PLUGIN.vst3]
#include "ChildRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{
// One noise file is written once, and for each sweep the builds take turns rendering it through
// runQuietly. A build's renders share one output path, so each result that is to be compared is
// read into memory before the next round overwrites it. After the rounds, a build's first two
// outputs are compared with each other and its first with the reference build's. A failed render
// or an unequal pair makes the exit status 1; a difference from the reference is only printed.
constexpr double kSeconds = 10.0;
constexpr int kRateHz = 48000;
constexpr float kNoiseLevel = 0.25f;
constexpr std::uint32_t kNoiseSeed = 30;

struct Sweep
{
    const char* name;
    std::vector<std::string> points;
};

// The closing points sit at 10 s, so they must move with kSeconds for a sweep to span the whole
// file. An empty list adds no --automate arguments.
const std::vector<Sweep> sweeps {
    { "Time 100 → 1000 ms", { "time=100@0", "time=1000@10" } },
    { "Depth 0.05 → 1 m", { "depth=0.05@0", "depth=1@10" } },
    { "Fizz 0.005 → 0.2 %", { "fizz=0.005@0", "fizz=0.2@10" } },
    { "Held (no automation)", {} },
};

struct Build
{
    std::string label, render, plugin;
};

// Writes the lowest byte first whatever the host's order: 48000 (0xBB80) in 4 bytes goes out as 80
// BB 00 00.
void putLe (std::ofstream& f, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        f.put ((char) ((value >> (8 * i)) & 0xff));
}

// 32-bit float stereo WAV of seeded noise.
bool writeNoise (const std::string& path)
{
    const auto frames = (std::uint32_t) (kSeconds * kRateHz);
    std::vector<float> samples (2 * (std::size_t) frames);
    std::mt19937 random (kNoiseSeed);
    std::uniform_real_distribution<float> noise (-kNoiseLevel, kNoiseLevel);
    for (auto& s : samples)
        s = noise (random);
    std::ofstream f (path, std::ios::binary);
    const auto dataBytes = (std::uint32_t) (samples.size() * sizeof (float));
    f.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data header make 36. With 480000 stereo frames dataBytes is 3840000, so the field holds
    // 3840036.
    putLe (f, 36 + dataBytes, 4);
    f.write ("WAVEfmt ", 8);
    putLe (f, 16, 4);
    putLe (f, 3, 2); // IEEE float
    putLe (f, 2, 2);
    putLe (f, kRateHz, 4);
    putLe (f, kRateHz * 2 * 4, 4);
    putLe (f, 8, 2);
    putLe (f, 32, 2);
    f.write ("data", 4);
    putLe (f, dataBytes, 4);
    f.write (reinterpret_cast<const char*> (samples.data()), (std::streamsize) dataBytes);
    return (bool) f;
}

// The samples of a 32-bit float WAV the renderer wrote (its data chunk found by name).
std::vector<float> readFloatWav (const std::string& path)
{
    std::ifstream f (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (f)), std::istreambuf_iterator<char>());
    // Chunks begin after the 12-byte RIFF header; the loop condition ensures that a whole 8-byte
    // chunk header can be read.
    std::size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy (&size, bytes.data() + at + 4, 4);
        if (std::memcmp (bytes.data() + at, "data", 4) == 0)
        {
            // The stated size is capped at the bytes present, so a size field larger than the file
            // cannot make the copy read past the end.
            const std::size_t n = std::min<std::size_t> (size, bytes.size() - at - 8) / sizeof (float);
            std::vector<float> samples (n);
            std::memcpy (samples.data(), bytes.data() + at + 8, n * sizeof (float));
            return samples;
        }
        // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Different lengths or empty input count as infinitely different, so two files that could not be
// read never pass as equal.
double largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size() || a.empty())
        return INFINITY;
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, (double) std::fabs (a[i] - b[i]));
    return largest;
}

int usage()
{
    std::fprintf (stderr, "usage: render_sweep_speed [--rounds N] [--before RENDER PLUGIN.vst3]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    int rounds = 2;
    std::vector<Build> builds { { "now", TAMBREL_RENDER, TAMBREL_VST3 } };
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi (argv[++i]);
        else if (a == "--before" && i + 2 < argc)
        {
            // Placed in front so that the reference is index 0, which the difference column relies
            // on.
            builds.insert (builds.begin(), { "before", argv[i + 1], argv[i + 2] });
            i += 2;
        }
        else
            return usage();
    }
    // Fewer than two rounds would leave no pair to compare. Text that atoi cannot read becomes 0
    // and is refused here too.
    if (rounds < 2 || rounds > 100)
    {
        std::fprintf (stderr, "render_sweep_speed: --rounds takes 2 to 100 (two renders are compared)\n");
        return 2;
    }

    char pattern[] = "/tmp/tambrel-sweep-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir (pattern);
    const auto in = (dir / "noise.wav").string();
    if (! writeNoise (in))
    {
        std::fprintf (stderr, "render_sweep_speed: cannot write %s\n", in.c_str());
        return 1;
    }

    int failures = 0;
    std::printf ("| Sweep (10 s of 48 kHz stereo noise) | Build | Wall: × real time | CPU: × real time "
                 "| Runs equal | Largest difference from before |\n|---|---|---|---|---|---|\n");
    for (const auto& sweep : sweeps)
    {
        std::vector<std::vector<double>> wall (builds.size()), cpu (builds.size());
        std::vector<std::vector<std::vector<float>>> outputs (builds.size());
        // Rounds are the outer loop, so a slow change in the machine's load falls on both builds
        // rather than on one.
        for (int r = 0; r < rounds; ++r)
            for (std::size_t b = 0; b < builds.size(); ++b)
            {
                const auto out = (dir / ("out" + std::to_string (b) + ".wav")).string();
                std::vector<std::string> args { builds[b].render, "--no-progress", "--plugin",
                                                builds[b].plugin, "--format",      "f32" };
                for (const auto& p : sweep.points)
                {
                    args.emplace_back ("--automate");
                    args.push_back (p);
                }
                args.push_back (in);
                args.push_back (out);
                const auto run = runQuietly (args);
                if (run.status != 0)
                {
                    std::fprintf (stderr, "%s, %s: the renderer exited %d\n", sweep.name, builds[b].label.c_str(),
                                  run.status);
                    ++failures;
                    continue;
                }
                // A multiple of real time: 10 s of sound rendered in 0.5 s gives 20.
                wall[b].push_back (kSeconds / run.wallSeconds);
                cpu[b].push_back (kSeconds / run.cpuSeconds);
                // Two outputs are enough for the comparisons; keeping more would cost about 3.8 MB
                // for each further round.
                if (outputs[b].size() < 2)
                    outputs[b].push_back (readFloatWav (out));
            }
        for (std::size_t b = 0; b < builds.size(); ++b)
        {
            // With at least two rounds, this means that a render failed and was already counted.
            // Skipping the row also keeps best from dereferencing the end of an empty vector.
            if (outputs[b].size() < 2)
                continue;
            const bool same = largestDifference (outputs[b][0], outputs[b][1]) == 0.0;
            failures += same ? 0 : 1;
            std::string difference = "";
            if (b > 0)
            {
                char text[64];
                std::snprintf (text, sizeof text, "%.2g", largestDifference (outputs[0][0], outputs[b][0]));
                difference = text;
            }
            // Other work on the machine mostly slows a render, so the highest multiple is the
            // least disturbed one. Wall and CPU bests may come from different rounds.
            const auto best = [] (const std::vector<double>& v) { return *std::max_element (v.begin(), v.end()); };
            std::printf ("| %s | %s | %.1f × | %.1f × | %s | %s |\n", sweep.name, builds[b].label.c_str(),
                         best (wall[b]), best (cpu[b]), same ? "yes" : "NO", difference.c_str());
        }
    }
    std::filesystem::remove_all (dir);
    return failures == 0 ? 0 : 1;
}
