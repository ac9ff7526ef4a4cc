/*
 * Runs a file through libFLAC once, dropping the audio and keeping only how far the samples run
 * without a break. The callbacks share one Scan through the client data pointer: STREAMINFO gives
 * the block size, frames advance the count, and an error or a gap fixes the point of damage.
 * checkFlac then fills in the undamaged case and writes the caller's result only when it returns
 * true.
 */
#include "FlacCheck.h"

#include <FLAC/stream_decoder.h>

#include <memory>
#include <utility>

namespace
{
struct Scan
{
    FlacCheck result;
    // Stops growing at the first damage; until then it is also the start the next frame must have.
    juce::int64 decoded = 0;
    std::uint32_t fixedBlockSize = 0;
    bool damaged = false;
};

juce::String describe (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "the decoder lost sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "a bad frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "a frame that fails its checksum";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "data the decoder cannot parse";
        default: return "a decoding error";
    }
}

void markDamage (Scan& scan, const juce::String& what)
{
    // Only the first damage counts: later errors must not move goodSamples or replace the reason.
    if (std::exchange (scan.damaged, true))
        return;
    scan.result.goodSamples = scan.decoded;
    scan.result.damage = what;
}

FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const[], void* data)
{
    auto& scan = *static_cast<Scan*> (data);
    // A frame number counts blocks: frame 3 with blocks of 4096 starts at sample 12288.
    const auto start = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                           ? (juce::int64) frame->header.number.sample_number
                           : (juce::int64) frame->header.number.frame_number * scan.fixedBlockSize;
    // With 8192 samples decoded, a frame starting at 12288 means a gap: goodSamples becomes 8192
    // and, as 12288 lies past it, goesOnAfterDamage is set below.
    if (! scan.damaged && start != scan.decoded)
        markDamage (scan, "frames missing");
    // older libFLAC hands on the frame that fails its checksum as silence, at the damage itself
    if (scan.damaged)
        scan.result.goesOnAfterDamage = scan.result.goesOnAfterDamage || start > scan.result.goodSamples;
    else
        scan.decoded += frame->header.blocksize;
    // Going on after damage lets later frames show that audio follows it.
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    auto& scan = *static_cast<Scan*> (data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const auto& info = metadata->data.stream_info;
    scan.result.headerSamples = (juce::int64) info.total_samples;
    scan.fixedBlockSize = info.min_blocksize == info.max_blocksize ? info.max_blocksize : 0;
}

void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& scan = *static_cast<Scan*> (data);
    markDamage (scan, describe (status));
}
} // namespace

bool checkFlac (const juce::File& file, FlacCheck& result)
{
    const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)>
        decoder (FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return false;
    Scan scan;
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onFrame, onMetadata, onError,
                                        &scan)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    const bool ran = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    // A run that fails without an error callback must still count as damage, or the partial count
    // would pass for the whole length.
    if (! ran && ! scan.damaged)
        markDamage (scan, "a decoding error");
    if (! scan.damaged)
        scan.result.goodSamples = scan.decoded;
    result = scan.result;
    return true;
}
