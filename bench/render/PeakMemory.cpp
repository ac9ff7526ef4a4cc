// Peak resident memory of tambrel_render over stereo 48 kHz files of growing length: writes
// each file (a quiet tone) into a temporary folder, renders it, reads the render's maximum
// resident set size from wait4 and deletes the files.
//   render_peak_memory [MINUTES...]   (default: 1 10 60)
#include "ChildRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<double> minutes;
    for (int i = 1; i < argc; ++i)
        minutes.push_back (std::atof (argv[i]));
    if (minutes.empty())
        minutes = { 1.0, 10.0, 60.0 };

    char pattern[] = "/tmp/tambrel-peak-XXXXXX";
    if (mkdtemp (pattern) == nullptr)
    {
        std::perror ("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir (pattern);
    const auto in = (dir / "in.wav").string(), out = (dir / "out.wav").string();

    std::printf (
        "| Input | Input file | Output file | Render wall time | Peak resident memory |\n|---|---|---|---|---|\n");
    int failures = 0;
    for (const double m : minutes)
    {
        const auto made = runQuietly ({ TAMBREL_MAKE_WAV, in, "channels=2", "rate=48000", "format=pcm16",
                                        "seconds=" + std::to_string (m * 60.0) });
        const auto rendered = runQuietly ({ TAMBREL_RENDER, "--no-progress", in, out });
        std::error_code ec;
        const auto inMb = (double) std::filesystem::file_size (in, ec) / 1e6;
        const auto outMb = (double) std::filesystem::file_size (out, ec) / 1e6;
        if (made.status != 0 || rendered.status != 0)
        {
            std::fprintf (stderr, "%.1f min: making the file exited %d, rendering %d\n", m, made.status,
                          rendered.status);
            ++failures;
        }
        std::printf ("| %.1f min stereo 48 kHz | %.0f MB | %.0f MB | %.1f s | %.1f MB |\n", m, inMb, outMb,
                     rendered.wallSeconds, rendered.maxRssKb / 1024.0);
        std::fflush (stdout);
        std::filesystem::remove (in, ec);
        std::filesystem::remove (out, ec);
    }
    std::filesystem::remove_all (dir);
    return failures == 0 ? 0 : 1;
}
