#include "HeldLength.h"

#include <cstring>

namespace
{
constexpr int kMaxChunks = 4096; // more is not a file anyone wrote

struct Layout
{
    bool bigEndian = false;
    juce::int64 frameBytes = 0;
    juce::int64 statedFrames = -1; // AIFF's COMM count; a WAV states its length with the data chunk
    juce::int64 dataStart = -1; // first sample byte
    juce::int64 dataBytes = 0; // as the data chunk states it
    juce::int64 chunkEnd = -1; // where the data chunk ends as stated, padded
};

juce::uint32 readLength (juce::InputStream& in, bool bigEndian)
{
    return (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());
}

bool isChunkId (const char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    return true;
}

// True if the bytes from `at` to the end are whole chunks: a file whose data is followed by a
// list of tags, say. Audio read as chunk headers never lines up with the end like that.
bool onlyChunksFrom (juce::InputStream& in, juce::int64 at, juce::int64 fileLength, bool bigEndian)
{
    for (int i = 0; i < kMaxChunks && at < fileLength; ++i)
    {
        char id[4];
        if (at + 8 > fileLength || ! in.setPosition (at) || in.read (id, 4) != 4 || ! isChunkId (id))
            return false;
        const auto length = (juce::int64) readLength (in, bigEndian);
        const auto end = at + 8 + length;
        if (end > fileLength)
            return false;
        at = end + (length & 1);
    }
    return true;
}

std::optional<Layout> readLayout (juce::InputStream& in)
{
    char form[4], kind[4];
    if (in.read (form, 4) != 4)
        return std::nullopt;
    Layout layout;
    layout.bigEndian = std::memcmp (form, "FORM", 4) == 0;
    if (! layout.bigEndian && std::memcmp (form, "RIFF", 4) != 0) // RF64 states its lengths in ds64
        return std::nullopt;
    readLength (in, layout.bigEndian);
    if (in.read (kind, 4) != 4
        || (layout.bigEndian ? std::memcmp (kind, "AIFF", 4) != 0 && std::memcmp (kind, "AIFC", 4) != 0
                             : std::memcmp (kind, "WAVE", 4) != 0))
        return std::nullopt;

    for (int i = 0; i < kMaxChunks && ! in.isExhausted(); ++i)
    {
        char id[4];
        if (in.read (id, 4) != 4)
            return std::nullopt;
        const auto length = (juce::int64) readLength (in, layout.bigEndian);
        const auto body = in.getPosition();
        if (std::memcmp (id, "fmt ", 4) == 0 && ! layout.bigEndian && length >= 16)
        {
            in.skipNextBytes (12);
            layout.frameBytes = (juce::uint16) in.readShort(); // block align
        }
        else if (std::memcmp (id, "COMM", 4) == 0 && layout.bigEndian && length >= 18)
        {
            const auto channels = (juce::int64) (juce::uint16) in.readShortBigEndian();
            layout.statedFrames = (juce::uint32) in.readIntBigEndian();
            const auto bits = (juce::int64) (juce::uint16) in.readShortBigEndian();
            layout.frameBytes = channels * ((bits + 7) / 8);
        }
        else if (std::memcmp (id, layout.bigEndian ? "SSND" : "data", 4) == 0)
        {
            juce::int64 offset = 0;
            if (layout.bigEndian)
            {
                offset = 8 + (juce::uint32) in.readIntBigEndian(); // offset, then the block size
                in.readIntBigEndian();
            }
            layout.dataStart = body + offset;
            layout.dataBytes = std::max<juce::int64> (0, length - offset);
            layout.chunkEnd = body + length + (length & 1);
            return layout.frameBytes > 0 ? std::optional<Layout> (layout) : std::nullopt;
        }
        if (! in.setPosition (body + length + (length & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

std::optional<juce::int64> heldFrames (juce::InputStream& in)
{
    const auto fileLength = in.getTotalLength();
    if (! in.setPosition (0) || fileLength <= 0)
        return std::nullopt;
    const auto layout = readLayout (in);
    if (! layout)
        return std::nullopt;

    auto bytes = std::min (layout->dataBytes, fileLength - layout->dataStart);
    if (layout->chunkEnd < fileLength && ! onlyChunksFrom (in, layout->chunkEnd, fileLength, layout->bigEndian))
        bytes = fileLength - layout->dataStart;
    // AIFF states the count twice; the sound data chunk is what holds the samples.
    return std::max<juce::int64> (bytes / layout->frameBytes, 0);
}
