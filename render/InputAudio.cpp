/*
 * Opens an audio file, refuses the kinds, formats, channel counts and rates it does not take, and
 * settles how many samples can really be read. The constructor wraps the file in a CountingStream,
 * hands that to a JUCE reader and keeps a raw pointer to it. Extra WAV or AIFF data is found at
 * once through heldFrames, and a FLAC's length by a full libFLAC pass. A WAV or AIFF that stops
 * short shows only in read(), by the bytes the stream could not deliver.
 */
#include "InputAudio.h"

#include "FlacCheck.h"
#include "HeldLength.h"
#include "InputKind.h"
#include "RenderFailure.h"
#include "WavFormat.h"
#include "dsp/MediumDsp.h"

// Passes reads through to the file and counts the bytes asked for beyond its end, which the
// WAV and AIFF readers replace by silence. It can also show one 16-bit header field with
// another value, for a WAV format JUCE's reader takes only under its container's name.
class InputAudio::CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (const juce::File& f) : in (f) {}

    bool openedOk() const { return in.openedOk(); }
    // Returns the count and sets it back to 0, so a call covers only the reads since the last one.
    juce::int64 takeMissingBytes() { return std::exchange (missing, 0); }

    void showField (juce::int64 offset, juce::uint16 value)
    {
        fieldOffset = offset;
        // Low byte first, as RIFF stores its numbers.
        fieldBytes[0] = (juce::uint8) (value & 0xff);
        fieldBytes[1] = (juce::uint8) (value >> 8);
    }

    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition (juce::int64 pos) override { return in.setPosition (pos); }

    int read (void* dest, int maxBytes) override
    {
        // Taken before the read moves the position: the patch below needs the file offset that
        // dest[0] stands for.
        const auto start = in.getPosition();
        const int got = in.read (dest, maxBytes);
        missing += maxBytes - std::max (got, 0);
        // Replaces those bytes of the field that fall within this read, even if it is just one of
        // the two. With the field at 34, a read of 4 bytes from 32 gets new values in dest[2] and
        // dest[3]. An offset of -1 changes nothing.
        for (int i = 0; i < (int) sizeof (fieldBytes) && fieldOffset >= 0; ++i)
            if (const auto at = fieldOffset + i - start; at >= 0 && at < got)
                static_cast<char*> (dest)[at] = (char) fieldBytes[i];
        return got;
    }

private:
    juce::FileInputStream in;
    juce::int64 missing = 0;
    juce::int64 fieldOffset = -1;
    juce::uint8 fieldBytes[2] {};
};

namespace
{
juce::String hertz (double value)
{
    // 44100 becomes "44100 Hz", 22050.5 becomes "22050.50 Hz".
    const auto whole = std::round (value);
    return (whole == value ? juce::String ((juce::int64) whole) : juce::String (value, 2)) + " Hz";
}
} // namespace

InputAudio::InputAudio (const juce::File& f) : file (f)
{
    // Settled before the file is opened, since opening a FIFO for reading can wait for a writer.
    const auto found = inputKind (file);
    if (found.kind == InputKind::Kind::missing)
        throw RenderFailure { found.description.isEmpty()
                                  ? "input file not found: " + file.getFullPathName()
                                  : "cannot read " + file.getFullPathName() + ": " + found.description };
    if (found.kind == InputKind::Kind::folder)
        throw RenderFailure { "the input is a folder, not an audio file: " + file.getFullPathName() };
    if (found.kind != InputKind::Kind::regular)
        throw RenderFailure { "the input " + file.getFullPathName() + " is " + found.description
                              + ", not a regular file" };

    auto counting = std::make_unique<CountingStream> (file);
    if (! counting->openedOk())
        throw RenderFailure { "cannot open " + file.getFullPathName() };
    // Taken before the move below gives the stream away; it is valid only as long as the reader
    // lives.
    stream = counting.get();

    // Has to come before the reader is made: the reader parses the header on creation and must see
    // the changed field by then.
    if (const auto wav = readWavSampleFormat (*counting))
    {
        if (const auto reason = wav->unsupportedReason(); reason.isNotEmpty())
            throw RenderFailure { "cannot read " + file.getFullPathName() + ": " + reason };
        // JUCE's reader takes only whole bytes per sample; left-justified samples read as their container
        if (const int bits = wav->containerBits(); bits != 0)
            counting->showField (wav->bitsOffset, (juce::uint16) bits);
    }
    counting->setPosition (0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (std::move (counting)));
    if (reader == nullptr)
        throw RenderFailure { "cannot read " + file.getFullPathName() + " as audio (WAV, AIFF or FLAC expected)" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderFailure { "only mono or stereo input is supported; " + file.getFileName() + " has "
                              + juce::String (reader->numChannels) + " channels" };
    if (! tbmd::isSupportedSampleRate (reader->sampleRate))
        throw RenderFailure { file.getFileName() + " has a sample rate of " + hertz (reader->sampleRate)
                              + "; the plug-in supports " + hertz (tbmd::kMinSampleRateHz) + " to "
                              + hertz (tbmd::kMaxSampleRateHz) };

    // Plainly stored samples map to bytes one to one; a compressed stream ends where its decoder says.
    const auto format = reader->getFormatName();
    // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes. For other formats it stays 0, which turns off
    // the checks that count bytes.
    if (format == juce::WavAudioFormat().getFormatName() || format == juce::AiffAudioFormat().getFormatName())
        bytesPerFrame = (int) (reader->numChannels * reader->bitsPerSample / 8);
    headerLength = reader->lengthInSamples;
    // Only a longer file is corrected here; one that holds less than stated keeps its length until
    // read() meets the end of the bytes.
    if (bytesPerFrame > 0)
        if (const auto held = heldFrames (*stream); held && *held > headerLength)
        {
            reader->lengthInSamples = *held;
            endsLate = true;
        }
    stream->takeMissingBytes();

    if (format == juce::FlacAudioFormat().getFormatName())
        checkFlacStream();
}

// JUCE's FLAC reader gives silence where frames are missing or damaged; libFLAC says where.
void InputAudio::checkFlacStream()
{
    FlacCheck check;
    if (! checkFlac (file, check))
        throw RenderFailure { "cannot decode " + file.getFullPathName() + " as FLAC" };
    // STREAMINFO gives 0 for an unknown length; the message then uses the reader's figure.
    const auto stated = check.headerSamples > 0 ? check.headerSamples : headerLength;
    if (check.goesOnAfterDamage)
        throw RenderFailure { file.getFullPathName() + " is damaged: " + check.damage + " after "
                              + juce::String (check.goodSamples) + " of " + juce::String (stated)
                              + " samples, and audio follows the damage" };
    if (check.goodSamples != headerLength)
    {
        // Frames past the count STREAMINFO states decode as cleanly as the ones before it.
        reader->lengthInSamples = check.goodSamples;
        // With 48000 in the header, 40000 good samples end early and 50000 end late.
        endsEarly = check.goodSamples < headerLength;
        endsLate = ! endsEarly;
        damage = check.damage;
    }
}

InputAudio::~InputAudio() = default;

// Cuts the request to the known length, reads, then takes off the frames that are only silence in
// place of missing bytes. Whatever the buffer holds from the returned count on is not audio from
// the file.
int InputAudio::read (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const auto left = reader->lengthInSamples - position;
    int n = (int) std::min<juce::int64> (numSamples, std::max<juce::int64> (left, 0));
    if (n <= 0)
        return 0;

    // Cleared so that the count after the read belongs to this block alone.
    stream->takeMissingBytes();
    if (! reader->read (&buffer, 0, n, position, true, true))
        throw RenderFailure { "reading " + file.getFullPathName() + " failed" };

    if (const auto missing = stream->takeMissingBytes(); missing > 0 && bytesPerFrame > 0)
    {
        // Rounded up, so a frame with only part of its bytes is dropped: at 4 bytes per frame, 10
        // missing bytes make 3 absent frames, and a read of 512 returns 509.
        const auto absent = (missing + bytesPerFrame - 1) / bytesPerFrame;
        n = (int) std::max<juce::int64> (0, n - absent);
        endsEarly = true;
        // Leaves nothing after this block, so the next call returns 0.
        reader->lengthInSamples = position + n;
    }
    position += n;
    return n;
}
