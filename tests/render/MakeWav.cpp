// Writes WAV (or AIFF) files for the renderer's tests and benchmark, including ones whose
// header lies about the length of the data:
//   render_make_wav OUT [rate=48000] [channels=1] [format=pcm16|pcm24|float]
//                   [seconds=1] [clicks=T1,T2,...] [claim=BYTES] [container=wav|aiff]
// Without clicks the content is a quiet 440 Hz tone; with clicks it is silence with a
// one-sample click at each time. claim sets the data length the header states. AIFF is
// integer PCM only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 440.0;
constexpr double kToneLevel = 0.25;
constexpr double kClickLevel = 0.9;
constexpr std::int64_t kChunkFrames = 65536;

void put (std::FILE* f, const std::string& text) { std::fwrite (text.data(), 1, text.size(), f); }

void putLe (std::FILE* f, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc ((int) ((value >> (8 * i)) & 0xff), f);
}

void putBe (std::FILE* f, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        std::fputc ((int) ((value >> (8 * i)) & 0xff), f);
}

// AIFF's sample rate: an 80-bit extended float (exponent, then the mantissa with its leading one).
void putExtended (std::FILE* f, std::uint32_t rate)
{
    int e = 0;
    while ((rate >> (e + 1)) != 0)
        ++e;
    putBe (f, (std::uint64_t) (16383 + e), 2);
    putBe (f, (std::uint64_t) rate << (63 - e), 8);
}

void putSample (std::FILE* f, const std::string& format, bool bigEndian, double x)
{
    const auto put = [&] (std::uint64_t v, int bytes) { bigEndian ? putBe (f, v, bytes) : putLe (f, v, bytes); };
    x = std::fmax (-1.0, std::fmin (1.0, x));
    if (format == "float")
    {
        const float v = (float) x;
        std::uint32_t bits;
        static_assert (sizeof bits == sizeof v);
        std::memcpy (&bits, &v, sizeof bits);
        put (bits, 4);
    }
    else if (format == "pcm24")
        put ((std::uint32_t) (std::int32_t) std::lround (x * 8388607.0), 3);
    else
        put ((std::uint16_t) (std::int16_t) std::lround (x * 32767.0), 2);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: render_make_wav OUT.wav [key=value...]\n");
        return 2;
    }
    std::map<std::string, std::string> opt { { "rate", "48000" }, { "channels", "1" }, { "format", "pcm16" }, { "seconds", "1" } };
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto eq = arg.find ('=');
        if (eq == std::string::npos)
        {
            std::fprintf (stderr, "render_make_wav: expected key=value, got %s\n", argv[i]);
            return 2;
        }
        opt[arg.substr (0, eq)] = arg.substr (eq + 1);
    }

    const auto rate = (std::uint32_t) std::stoul (opt["rate"]);
    const int channels = std::stoi (opt["channels"]);
    const std::string format = opt["format"];
    const int bytesPerSample = format == "float" ? 4 : format == "pcm24" ? 3 : 2;
    const auto frames = (std::int64_t) std::llround (std::stod (opt["seconds"]) * rate);
    const std::uint64_t dataBytes = (std::uint64_t) frames * (std::uint64_t) (channels * bytesPerSample);
    const std::uint64_t claim = opt.count ("claim") ? std::stoull (opt["claim"]) : dataBytes;

    std::vector<std::int64_t> clicks;
    if (opt.count ("clicks"))
    {
        std::stringstream list (opt["clicks"]);
        for (std::string t; std::getline (list, t, ',');)
            clicks.push_back (std::llround (std::stod (t) * rate));
    }

    std::FILE* f = std::fopen (argv[1], "wb");
    if (f == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }
    const bool aiff = opt["container"] == "aiff";
    const auto frameBytes = (std::uint64_t) (channels * bytesPerSample);
    if (aiff)
    {
        put (f, "FORM");
        putBe (f, std::min<std::uint64_t> (4 + 26 + 16 + claim, 0xffffffffu), 4);
        put (f, "AIFFCOMM");
        putBe (f, 18, 4);
        putBe (f, (std::uint64_t) channels, 2);
        putBe (f, std::min<std::uint64_t> (claim / frameBytes, 0xffffffffu), 4);
        putBe (f, (std::uint64_t) bytesPerSample * 8, 2);
        putExtended (f, rate);
        put (f, "SSND");
        putBe (f, std::min<std::uint64_t> (8 + claim, 0xffffffffu), 4);
        putBe (f, 0, 8); // offset, block size
    }
    else
    {
        put (f, "RIFF");
        putLe (f, std::min<std::uint64_t> (36 + claim, 0xffffffffu), 4);
        put (f, "WAVEfmt ");
        putLe (f, 16, 4);
        putLe (f, format == "float" ? 3 : 1, 2);
        putLe (f, (std::uint64_t) channels, 2);
        putLe (f, rate, 4);
        putLe (f, (std::uint64_t) rate * frameBytes, 4);
        putLe (f, frameBytes, 2);
        putLe (f, (std::uint64_t) bytesPerSample * 8, 2);
        put (f, "data");
        putLe (f, std::min<std::uint64_t> (claim, 0xffffffffu), 4);
    }

    size_t nextClick = 0;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        double x = 0.0;
        if (clicks.empty())
            x = kToneLevel * std::sin (2.0 * kPi * kToneHz * (double) (i % rate) / rate);
        else if (nextClick < clicks.size() && clicks[nextClick] == i)
        {
            x = kClickLevel;
            ++nextClick;
        }
        for (int c = 0; c < channels; ++c)
            putSample (f, format, aiff, x);
        if (i % kChunkFrames == 0 && std::ferror (f))
            break;
    }
    const bool ok = ! std::ferror (f);
    return std::fclose (f) == 0 && ok ? 0 : 1;
}
