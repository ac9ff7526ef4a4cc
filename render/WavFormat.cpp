/*
 * Walks the chunks of a WAVE stream as far as the format chunk, copies its fields, and judges
 * whether they can be read. readWavSampleFormat checks the structure and leaves odd field values
 * in place, so that unsupportedReason can name them in its message. unsupportedReason consults
 * containerBits to accept PCM samples narrower than their containers.
 */
#include "WavFormat.h"

#include <cstring>

namespace
{
constexpr int kMaxChunks = 4096; // before the format chunk; more is not a WAV anyone wrote

bool isReadableBitDepth (int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }
} // namespace

int WavSampleFormat::containerBits() const
{
    // The channel test must come before the remainder, which would otherwise divide by zero.
    // Ordinary depths leave here with 0 too, since they need no widening.
    if (tag != kPcm || isReadableBitDepth (bitsPerSample) || channels <= 0 || blockAlign % channels != 0)
        return 0;
    const int bytes = blockAlign / channels;
    // 12-bit stereo with a block of 4 bytes gives 2 bytes per sample, and 12 < 16, so the answer
    // is 16.
    const bool fits = bytes >= 1 && bytes <= 4 && bitsPerSample > 0 && bitsPerSample < bytes * 8;
    return fits ? bytes * 8 : 0;
}

juce::String WavSampleFormat::unsupportedReason() const
{
    if (tag == kPcm)
    {
        if (isReadableBitDepth (bitsPerSample) || containerBits() != 0)
            return {};
        return "it holds " + juce::String (bitsPerSample) + "-bit PCM samples in blocks of " + juce::String (blockAlign)
               + " bytes for " + juce::String (channels) + " channel(s), which is not supported";
    }
    if (tag == kFloat)
    {
        if (bitsPerSample == 32)
            return {};
        return "it holds " + juce::String (bitsPerSample)
               + "-bit floating-point samples; only 32-bit floating-point WAV is supported";
    }
    return "its sample format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4)
           + " is not PCM or floating point (a compressed WAV?), which is not supported";
}

std::optional<WavSampleFormat> readWavSampleFormat (juce::InputStream& in)
{
    char riff[4], wave[4];
    if (in.read (riff, 4) != 4)
        return std::nullopt;
    in.readInt(); // RIFF size
    if (in.read (wave, 4) != 4 || std::memcmp (wave, "WAVE", 4) != 0
        || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0
            && std::memcmp (riff, "BW64", 4) != 0))
        return std::nullopt;

    for (int i = 0; i < kMaxChunks && ! in.isExhausted(); ++i)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return std::nullopt;
        // Going through uint32 keeps a chunk of 2 GiB or more from becoming a negative length.
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto body = in.getPosition();
        if (std::memcmp (id, "fmt ", 4) != 0)
        {
            // Chunks are padded to an even size: a length of 5 skips 6 bytes.
            if (! in.setPosition (body + length + (length & 1)))
                return std::nullopt;
            continue;
        }
        // The fields read below take 16 bytes; a shorter chunk would let them run into the next
        // one.
        if (length < 16)
            return std::nullopt;

        WavSampleFormat format;
        // Without the unsigned cast, 0xfffe would read as -2 and never equal kExtensible.
        format.tag = (juce::uint16) in.readShort();
        format.channels = (juce::uint16) in.readShort();
        in.readInt(); // sample rate
        in.readInt(); // bytes per second
        format.blockAlign = (juce::uint16) in.readShort();
        format.bitsOffset = in.getPosition();
        format.bitsPerSample = (juce::uint16) in.readShort();
        constexpr int kSubFormatAt = 24; // in WAVE_FORMAT_EXTENSIBLE's chunk
        // The sub-format's first two bytes hold the real tag. If the chunk is too short for them,
        // the tag stays kExtensible and unsupportedReason refuses it.
        if (format.tag == WavSampleFormat::kExtensible && length >= kSubFormatAt + 2
            && in.setPosition (body + kSubFormatAt))
            format.tag = (juce::uint16) in.readShort();
        return format;
    }
    return std::nullopt;
}
