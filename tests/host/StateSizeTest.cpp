// A state larger than the plug-in takes is refused by the VST3 wrapper before it is copied: of
// a 100 MB stream it reads no more than the limit and one piece past it, whether the stream
// tells its size or not, and the plug-in keeps its settings.
#include "HostFixture.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <cstring>

namespace
{
// Offers the plug-in's VST3 component a generated 100 MB stream and measures how much of it is
// consumed before the refusal. The test runs once with a stream that answers for ISizeableStream
// and once with one that hides it, so that both ways of noticing the size are taken. HugeStream
// counts the bytes it delivers, and the test compares that count with the limit after setState
// returns, then reads mix back through the host.
constexpr Steinberg::int64 kStreamBytes = 100 * 1000 * 1000;
constexpr Steinberg::int64 kPieceBytes = 4096; // what the wrapper reads at a time from an unsized stream

// JUCE calls the visitor back for the plug-in's format during getExtensions, so the pointer is set
// by the time that returns, or still null if no VST3 client was visited. No reference is added
// here: use it only while the plug-in instance lives.
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& plugin)
{
    struct Finder final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    plugin.getExtensions (finder);
    return finder.component;
}

// 100 MB of 'A' that are never held in memory; counts what is read.
class HugeStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    explicit HugeStream (bool tellsSize) : sized (tellsSize) {}

    // The class implements ISizeableStream in either mode; an unsized stream merely denies it
    // here. The casts matter because the two bases sit at different addresses, and FUnknown is
    // answered through IBStream so that the object keeps one identity.
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IBStream::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *object = static_cast<Steinberg::IBStream*> (this);
            return Steinberg::kResultOk;
        }
        if (sized && Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::ISizeableStream::iid))
        {
            *object = static_cast<Steinberg::ISizeableStream*> (this);
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // The stream lives on the test's stack, so references are not counted and release never
    // deletes it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override
    {
        // Shortens the read at the end: at position 99999000 a request for 4096 gives 1000. The
        // outer max turns a negative request, or a position past the end, into 0 bytes, which
        // keeps memset's size valid.
        const auto n = (Steinberg::int32)
            std::max<Steinberg::int64> (0, std::min<Steinberg::int64> (numBytes, kStreamBytes - position));
        std::memset (buffer, 'A', (size_t) n);
        position += n;
        // Kept apart from position, which seek can move back; bytes read twice count twice.
        totalRead += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // The position is not clamped, as read copes with one past the end. Seeking by 0 from the
        // end lands on 100000000, so tell gives the size even when ISizeableStream is denied.
        position = mode == kIBSeekSet ? pos : mode == kIBSeekCur ? position + pos : kStreamBytes + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        *pos = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = kStreamBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

    Steinberg::int64 totalRead = 0;

private:
    bool sized;
    Steinberg::int64 position = 0;
};

TEST (StateSize, HundredMegabyteStateIsRefusedUnread)
{
    for (const bool tellsSize : { true, false })
    {
        SCOPED_TRACE (tellsSize ? "the stream tells its size" : "the stream does not tell its size");
        // A new instance for each kind of stream, so the first refusal cannot influence the
        // second.
        auto plugin = host::loadVst3();
        ASSERT_NE (plugin, nullptr);
        host::setValue (*plugin, "mix", 70.0f);
        auto* component = componentOf (*plugin);
        ASSERT_NE (component, nullptr);

        HugeStream stream (tellsSize);
        EXPECT_EQ (component->setState (&stream), Steinberg::kResultFalse);
        // Without a size, excess shows only once something past the limit has been read, hence the
        // one extra piece.
        EXPECT_LE (stream.totalRead, (Steinberg::int64) JUCE_PLUGIN_MAX_STATE_BYTES + kPieceBytes)
            << "read past the limit";
        EXPECT_NEAR (host::plainValue (*plugin, "mix"), 70.0f, 0.5f) << "the plug-in's settings changed";
    }
}
} // namespace
