// Loading arbitrary bytes as a saved state: the instance survives, every parameter stays
// finite and in range, bytes that are no document change nothing, and whatever was applied
// saves and loads back to the same values. The same bytes read as a preset file are refused
// or applied without touching Bypass.
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "state/StateDocument.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
std::vector<float> snapshot (MediumDelayProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}

// The framework's binary wrapper around XML text, so most inputs reach the document checks.
juce::MemoryBlock wrapped (const uint8_t* data, size_t size)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size + 1);
    out.write (data, size);
    out.writeByte (0);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and kept until the process ends: static destructors would run in an order
    // that the framework's shutdown does not expect.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto& processor = *new MediumDelayProcessor();
    juce::ignoreUnused (juce);

    if (size == 0)
        return 0;

    const bool raw = (data[0] & 1) != 0;
    const auto block = raw ? juce::MemoryBlock (data + 1, size - 1) : wrapped (data + 1, size - 1);

    const auto before = snapshot (processor);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    const auto after = snapshot (processor);

    for (auto v : after)
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f);

    // Bytes that are no readable document change nothing.
    if (! stateTextIsWithinLimits (block.getData(), (int) block.getSize())
        || juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) == nullptr)
        check (before == after);

    // The same bytes as a preset file: refused, or applied through the same checks without
    // ever touching Bypass.
    auto* bypass = processor.getBypassParameter();
    const float bypassBefore = bypass->getValue();
    if (const auto document = presets::documentFromBytes (data + 1, size - 1))
        check (presets::apply (*document, processor.apvts));
    check (bypass->getValue() == bypassBefore);
    for (auto v : snapshot (processor))
        check (std::isfinite (v) && v >= 0.0f && v <= 1.0f);

    // Saved and loaded back, twice: the same values to float rounding. A skewed range maps its
    // normalised float to the saved number and back only that closely, so a value may move by
    // an ulp or two on each trip, but never further.
    const auto saveAndReload = [] (MediumDelayProcessor& from) {
        juce::MemoryBlock saved;
        from.getStateInformation (saved);
        auto reloaded = std::make_unique<MediumDelayProcessor>();
        reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
        return reloaded;
    };
    const auto once = saveAndReload (processor);
    const auto current = snapshot (processor), first = snapshot (*once), second = snapshot (*saveAndReload (*once));
    for (size_t i = 0; i < current.size(); ++i)
        check (std::abs (first[i] - current[i]) <= 1e-6f && std::abs (second[i] - first[i]) <= 1e-6f);
    return 0;
}
