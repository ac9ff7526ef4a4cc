// Writes WAV (or AIFF) files for the renderer's tests and benchmark, including ones whose
// header lies about the length of the data:
//   render_make_wav OUT [rate=48000] [channels=1] [format=pcm16|pcm24|pcm12|pcm20|float|float64]
//                   [seconds=1] [clicks=T1,T2,...] [claim=BYTES] [container=wav|aiff|flac]
//                   [damage=cut|header|frames|middle] [tag=TEXT]
// Without clicks the content is a quiet 440 Hz tone; with clicks it is silence with a
// one-sample click at each time. claim sets the data length the header states (for FLAC, the
// sample count STREAMINFO states, as BYTES of 16-bit frames). pcm12 and
// pcm20 are stored left-justified in 2- and 3-byte containers, as WAV stores them. AIFF is
// integer PCM only; FLAC is 16-bit, and damage spoils it after writing: cut in half, only the
// header left, every frame overwritten, or a stretch in the middle overwritten. tag adds a
// text chunk after the samples (WAV and AIFF).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <FLAC/stream_encoder.h>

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
    else if (format == "float64")
    {
        std::uint64_t bits;
        static_assert (sizeof bits == sizeof x);
        std::memcpy (&bits, &x, sizeof bits);
        put (bits, 8);
    }
    else if (format == "pcm24")
        put ((std::uint32_t) (std::int32_t) std::lround (x * 8388607.0), 3);
    else if (format == "pcm20")
        put ((std::uint32_t) ((std::int32_t) std::lround (x * 524287.0) * 16), 3);
    else if (format == "pcm12")
        put ((std::uint16_t) (std::int16_t) (std::lround (x * 2047.0) * 16), 2);
    else
        put ((std::uint16_t) (std::int16_t) std::lround (x * 32767.0), 2);
}

int containerBytes (const std::string& format)
{
    if (format == "float64")
        return 8;
    if (format == "float")
        return 4;
    if (format == "pcm24" || format == "pcm20")
        return 3;
    return 2;
}

int bitsPerSample (const std::string& format)
{
    if (format == "pcm12")
        return 12;
    if (format == "pcm20")
        return 20;
    return containerBytes (format) * 8;
}

// 16-bit FLAC through Debian's libFLAC.
bool writeFlac (const char* path, std::uint32_t rate, int channels, const std::vector<double>& samples)
{
    auto* encoder = FLAC__stream_encoder_new();
    if (encoder == nullptr)
        return false;
    const auto frames = samples.size() / (size_t) channels;
    FLAC__stream_encoder_set_channels (encoder, (std::uint32_t) channels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, rate);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, frames);
    bool ok = FLAC__stream_encoder_init_file (encoder, path, nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    std::vector<FLAC__int32> pcm;
    for (const double x : samples)
        pcm.push_back ((FLAC__int32) std::lround (std::fmax (-1.0, std::fmin (1.0, x)) * 32767.0));
    ok = ok && FLAC__stream_encoder_process_interleaved (encoder, pcm.data(), (std::uint32_t) frames);
    ok = FLAC__stream_encoder_finish (encoder) && ok;
    FLAC__stream_encoder_delete (encoder);
    return ok;
}

// Where a FLAC file's frames start: after "fLaC" and the metadata blocks.
size_t flacAudioStart (const std::string& bytes)
{
    size_t at = 4;
    for (bool last = false; ! last && at + 4 <= bytes.size();)
    {
        last = ((unsigned char) bytes[at] & 0x80) != 0;
        const size_t length = ((size_t) (unsigned char) bytes[at + 1] << 16)
                              | ((size_t) (unsigned char) bytes[at + 2] << 8) | (size_t) (unsigned char) bytes[at + 3];
        at += 4 + length;
    }
    return std::min (at, bytes.size());
}

// Rewrites the sample count STREAMINFO states (36 bits at byte 21 on, after the rate, the
// channels and the sample size), as a streaming encoder that could not seek back leaves it.
bool claimFlac (const char* path, std::uint64_t frames)
{
    std::fstream file (path, std::ios::binary | std::ios::in | std::ios::out);
    constexpr std::streamoff kFieldsAt = 4 + 4 + 10; // "fLaC", the block header, block and frame sizes
    unsigned char fields[8];
    if (! file.seekg (kFieldsAt) || ! file.read (reinterpret_cast<char*> (fields), 8))
        return false;
    std::uint64_t packed = 0;
    for (const auto b : fields)
        packed = (packed << 8) | b;
    packed = (packed & ~((std::uint64_t (1) << 36) - 1)) | (frames & ((std::uint64_t (1) << 36) - 1));
    for (int i = 7; i >= 0; --i, packed >>= 8)
        fields[i] = (unsigned char) (packed & 0xff);
    return file.seekp (kFieldsAt) && file.write (reinterpret_cast<const char*> (fields), 8);
}

bool damageFlac (const char* path, const std::string& damage)
{
    std::string bytes;
    {
        std::ifstream in (path, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), {});
    }
    const size_t audio = flacAudioStart (bytes);
    std::uint32_t noise = 12345;
    const auto overwrite = [&] (size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            bytes[i] = (char) ((noise = noise * 1664525u + 1013904223u) >> 24);
    };
    if (damage == "cut")
        bytes.resize (audio + (bytes.size() - audio) / 2);
    else if (damage == "header")
        bytes.resize (audio);
    else if (damage == "frames")
        overwrite (audio, bytes.size());
    else if (damage == "middle")
        overwrite (audio + (bytes.size() - audio) * 2 / 5, audio + (bytes.size() - audio) * 3 / 5);
    else
        return false;
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (bytes.data(), (std::streamsize) bytes.size());
    return (bool) out;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: render_make_wav OUT.wav [key=value...]\n");
        return 2;
    }
    std::map<std::string, std::string> opt {
        { "rate", "48000" }, { "channels", "1" }, { "format", "pcm16" }, { "seconds", "1" }
    };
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
    const int bytesPerSample = containerBytes (format);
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

    auto sampleAt = [&, nextClick = (size_t) 0] (std::int64_t i) mutable {
        if (clicks.empty())
            return kToneLevel * std::sin (2.0 * kPi * kToneHz * (double) (i % rate) / rate);
        if (nextClick < clicks.size() && clicks[nextClick] == i)
        {
            ++nextClick;
            return kClickLevel;
        }
        return 0.0;
    };

    if (opt["container"] == "flac")
    {
        std::vector<double> samples;
        for (std::int64_t i = 0; i < frames; ++i)
            samples.insert (samples.end(), (size_t) channels, sampleAt (i));
        if (! writeFlac (argv[1], rate, channels, samples))
        {
            std::fprintf (stderr, "render_make_wav: cannot write %s as FLAC\n", argv[1]);
            return 1;
        }
        if (opt.count ("claim") && ! claimFlac (argv[1], claim / (std::uint64_t) (channels * 2)))
        {
            std::fprintf (stderr, "render_make_wav: cannot rewrite the header of %s\n", argv[1]);
            return 1;
        }
        if (opt.count ("damage") && ! damageFlac (argv[1], opt["damage"]))
        {
            std::fprintf (stderr, "render_make_wav: cannot damage %s (%s)\n", argv[1], opt["damage"].c_str());
            return 1;
        }
        return 0;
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
        putLe (f, format == "float" || format == "float64" ? 3 : 1, 2);
        putLe (f, (std::uint64_t) channels, 2);
        putLe (f, rate, 4);
        putLe (f, (std::uint64_t) rate * frameBytes, 4);
        putLe (f, frameBytes, 2);
        putLe (f, (std::uint64_t) bitsPerSample (format), 2);
        put (f, "data");
        putLe (f, std::min<std::uint64_t> (claim, 0xffffffffu), 4);
    }

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const double x = sampleAt (i);
        for (int c = 0; c < channels; ++c)
            putSample (f, format, aiff, x);
        if (i % kChunkFrames == 0 && std::ferror (f))
            break;
    }
    if (opt.count ("tag"))
    {
        // A chunk after the samples, as tagging tools add: a text annotation.
        std::string text = opt["tag"];
        if (frames * (std::int64_t) frameBytes % 2 != 0)
            putLe (f, 0, 1); // the data chunk's pad byte
        put (f, aiff ? "ANNO" : "note");
        (aiff ? putBe : putLe) (f, text.size(), 4);
        put (f, text);
        if (text.size() % 2 != 0)
            putLe (f, 0, 1);
    }
    const bool ok = ! std::ferror (f);
    return std::fclose (f) == 0 && ok ? 0 : 1;
}
