// The check in front of the wrappers' base64 state texts (the LV2 StateString, the Standalone's
// filterState): what MemoryBlock::toBase64Encoding writes passes and decodes to the same bytes;
// anything else is refused before JUCE's decoder, which trusts the byte count, sees it.
#include <juce_core/juce_core.h>
#include <juce_audio_plugin_client/utility/juce_StateStringCheck.h>

#include <gtest/gtest.h>

#include <random>

namespace
{
TEST (StateStringCheck, WhatTheEncoderWritesComesBackWhole)
{
    std::mt19937 random (11);
    for (const size_t size : { 0, 1, 2, 3, 4, 5, 6, 7, 100, 4097 })
    {
        juce::MemoryBlock original (size);
        for (size_t i = 0; i < size; ++i)
            original[(int) i] = (char) random();
        juce::MemoryBlock decoded;
        ASSERT_TRUE (juce::fromCheckedBase64Encoding (decoded, original.toBase64Encoding())) << size << " bytes";
        EXPECT_EQ (decoded, original) << size << " bytes";
    }
}

struct TextCase
{
    const char* name;
    const char* text;
};

class StateStringCheckRefuses : public testing::TestWithParam<TextCase>
{};

TEST_P (StateStringCheckRefuses, DamagedText)
{
    juce::MemoryBlock block ("kept", 4);
    EXPECT_FALSE (juce::fromCheckedBase64Encoding (block, juce::String::fromUTF8 (GetParam().text)));
    EXPECT_EQ (block, juce::MemoryBlock ("kept", 4)) << "the block was touched";
}

// Negative, oversized or signed counts; no count or no dot; data shorter or longer than the
// count needs; characters outside the encoder's table.
INSTANTIATE_TEST_SUITE_P (
    Texts, StateStringCheckRefuses,
    testing::Values (TextCase { "MinusOne", "-1.AAAA" }, TextCase { "MinusFive", "-5" },
                     TextCase { "ThreeBillion", "3000000000" }, TextCase { "ThreeBillionWithData", "3000000000.AAAA" },
                     TextCase { "AboveIntMax", "2147483648.AAAA" },
                     TextCase { "TwentyThreeDigits", "99999999999999999999999.A" },
                     TextCase { "MinusFiveWithData", "-5.AAAA" }, TextCase { "PlusSign", "+4.AAAAAA" },
                     TextCase { "LeadingSpace", " 4.AAAAAA" }, TextCase { "TrailingSpace", "4.AAAAAA " },
                     TextCase { "DataTooShort", "8.AAAA" }, TextCase { "DataTooLong", "2.AAAAAAAA" },
                     TextCase { "Space", "2.A A" }, TextCase { "Padding", "2.AA=" },
                     TextCase { "NotAscii", "2.AA\xc3\xa9" }, TextCase { "NoCount", ".AAA" }, TextCase { "NoDot", "4" },
                     TextCase { "Empty", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// The plug-in takes states of at most JUCE_PLUGIN_MAX_STATE_BYTES: a longer text is refused
// from its length or its count, before anything is copied or decoded.
TEST (StateStringCheck, TextsLongerThanTheLargestStateAreRefused)
{
    constexpr size_t maxBytes = JUCE_PLUGIN_MAX_STATE_BYTES;
    juce::MemoryBlock largest (maxBytes, true), tooLarge (maxBytes + 1, true);
    const auto largestText = largest.toBase64Encoding(), tooLargeText = tooLarge.toBase64Encoding();

    EXPECT_TRUE (juce::stateTextLengthIsWithinLimit ((size_t) largestText.length()));
    juce::MemoryBlock decoded;
    EXPECT_TRUE (juce::fromCheckedBase64Encoding (decoded, largestText));
    EXPECT_EQ (decoded.getSize(), maxBytes);

    EXPECT_FALSE (juce::fromCheckedBase64Encoding (decoded, tooLargeText));
    EXPECT_FALSE (juce::stateTextLengthIsWithinLimit ((size_t) 100 * 1000 * 1000));
    EXPECT_FALSE (juce::stateTextLengthIsWithinLimit ((size_t) largestText.length() + 12));
}
} // namespace
