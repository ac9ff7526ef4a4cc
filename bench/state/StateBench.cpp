// Hostile documents through the checks of every route, at sizes up to the limit and past it:
// the processor's setStateInformation (what the VST3 and LV2 wrappers call, and the
// Standalone's saved state), a preset file's bytes (the editor's menu, the renderer's
// --preset), and the LV2 state text before it is copied. Each should take well under 10 ms.
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "state/StateDocument.h"

#include <juce_audio_plugin_client/utility/juce_StateStringCheck.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
const std::string kApplied = "<PARAM id=\"mix\" value=\"10\"/>";

std::string attributes (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text;
}

// The hostile documents, each as large as the case allows.
std::string document (int kind)
{
    switch (kind)
    {
        case 0: return "<Tambrel" + attributes (7000) + ">" + kApplied + "</Tambrel>"; // ~55 KiB, one element
        case 1: // the most attributes accepted: 1024, 64 per element
        {
            std::string text = "<Tambrel>" + kApplied;
            for (int i = 0; i < 15; ++i)
                text += "<b" + attributes (64) + "/>";
            return text + "<b" + attributes (62) + "/></Tambrel>";
        }
        case 2: // the most elements accepted
        {
            std::string text = "<Tambrel>" + kApplied;
            for (int i = 0; i < 510; ++i)
                text += "<b/>";
            return text + "</Tambrel>";
        }
        case 3: // 30 000 levels, 210 KB: what crashed the Standalone's settings reader
        {
            std::string text = "<Tambrel>";
            for (int i = 0; i < 30000; ++i)
                text += "<a>";
            for (int i = 0; i < 30000; ++i)
                text += "</a>";
            return text + "</Tambrel>";
        }
        case 4: // just under 64 KiB of a value
            return "<Tambrel><PARAM id=\"mix\" value=\"" + std::string (65000, '1') + "\"/></Tambrel>";
        case 5: // just under 64 KiB of character references
        {
            std::string text = "<Tambrel>" + kApplied + "<x note=\"";
            while (text.size() < 65000)
                text += "&#x20AC;";
            return text + "\"/></Tambrel>";
        }
        default: return {};
    }
}

const char* const kNames[] = { "7000 attributes on the root",
                               "1024 attributes, the most accepted",
                               "512 elements, the most accepted",
                               "30 000 levels (210 KB)",
                               "a 65 000-digit value",
                               "8 000 character references" };

juce::MemoryBlock wrapped (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356); // what copyXmlToBinary writes
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

void savedState (benchmark::State& state)
{
    const auto block = wrapped (document ((int) state.range (0)));
    state.SetLabel (kNames[state.range (0)]);
    MediumDelayProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
}
BENCHMARK (savedState)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

void presetFile (benchmark::State& state)
{
    const auto text = document ((int) state.range (0));
    state.SetLabel (kNames[state.range (0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize (presets::documentFromBytes (text.data(), text.size()));
}
BENCHMARK (presetFile)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

// 100 MB given as a saved state, its binary header stating the whole length.
void hundredMegabyteState (benchmark::State& state)
{
    juce::MemoryBlock block (100 * 1000 * 1000, true);
    const auto header = wrapped ("<Tambrel>");
    block.copyFrom (header.getData(), 0, 8);
    *reinterpret_cast<juce::uint32*> (static_cast<char*> (block.getData())
                                      + 4) = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 8);
    MediumDelayProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
}
BENCHMARK (hundredMegabyteState)->Unit (benchmark::kMillisecond);

// A 100 MB LV2 state text: refused from its length before the wrapper copies it; a text whose
// count is too large is refused from the count.
void hundredMegabyteStateText (benchmark::State& state)
{
    const std::string text (100 * 1000 * 1000, 'A');
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::stateTextLengthIsWithinLimit (text.size()));
}
BENCHMARK (hundredMegabyteStateText)->Unit (benchmark::kMillisecond);

void stateTextWithTooLargeCount (benchmark::State& state)
{
    const auto text = juce::String ("99999.") + juce::String::repeatedString ("A", (99999 * 8 + 5) / 6);
    juce::MemoryBlock block;
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::fromCheckedBase64Encoding (block, text));
}
BENCHMARK (stateTextWithTooLargeCount)->Unit (benchmark::kMillisecond);
} // namespace
