/*
 * Reads a RIFF/WAVE file into one float vector per channel. The whole file is loaded and its
 * chunks are walked in order; the format chunk must precede the data chunk, whose samples are
 * decoded by it. The first data chunk with a usable format ends the walk. Nothing is thrown on
 * failure: an empty channel list tells the caller that no such chunk was found.
 */
#include "Wav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lv2host
{
namespace
{
uint32_t le (const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
} // namespace

Wav readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    Wav wav;
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0
        || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
        return wav;

    int format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint32_t size = le (&bytes[at + 4], 4);
        const uint8_t* body = &bytes[at + 8];
        // A chunk that claims more bytes than the file holds ends the walk, before its body is
        // read.
        if (at + 8 + size > bytes.size())
            break;
        if (std::memcmp (&bytes[at], "fmt ", 4) == 0 && size >= 16)
        {
            format = (int) le (body, 2);
            channels = (int) le (body + 2, 2);
            wav.sampleRate = le (body + 4, 4);
            bits = (int) le (body + 14, 2);
            if (format == 0xFFFE && size >= 26)
                format = (int) le (body + 24, 2); // sub-format of WAVE_FORMAT_EXTENSIBLE
        }
        else if (std::memcmp (&bytes[at], "data", 4) == 0 && channels > 0 && bits % 8 == 0 && bits > 0)
        {
            const int width = bits / 8;
            const size_t frames = size / (size_t) (width * channels);
            wav.channels.assign ((size_t) channels, std::vector<float> (frames));
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const uint8_t* p = body + (i * (size_t) channels + (size_t) c) * (size_t) width;
                    float v = 0.0f;
                    if (format == 3 && bits == 32)
                        std::memcpy (&v, p, 4);
                    else if (format == 1)
                    {
                        const uint32_t raw = le (p, width);
                        const int shift = 32 - bits;
                        // Moving the sample to the top of 32 bits and back extends its sign:
                        // 24-bit FFFFFF becomes -1. Dividing by half the range then maps 16-bit
                        // -32768 to -1.0.
                        const int32_t value = (int32_t) (raw << shift) >> shift;
                        v = (float) (value / (double) (1u << (bits - 1)));
                    }
                    wav.channels[(size_t) c][i] = v;
                }
            return wav;
        }
        // Chunks are padded to even length: a size of 5 advances by 14.
        at += 8 + size + (size & 1);
    }
    wav.channels.clear();
    return wav;
}
} // namespace lv2host
