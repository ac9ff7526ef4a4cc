// Value texts and typed-entry parsing, as tables of cases.

#include <gtest/gtest.h>

#include "editor/ValueText.h"

#include <cmath>

namespace
{
// U+2212 as UTF-8, the minus sign of fmtDb and accepted by parseValue.
const juce::String kMinus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

// A function pointer lets one table cover all the formatters; the name travels with it because a
// pointer prints as nothing readable.
struct FormatCase
{
    juce::String (*format) (float);
    const char* name;
    float value;
    juce::String expected;
};

// GoogleTest prints the parameter through this when a case fails; without it the report would show
// raw bytes.
std::ostream& operator<< (std::ostream& os, const FormatCase& c)
{
    return os << c.name << "(" << c.value << ") -> " << c.expected.toStdString();
}

class FormatTable : public testing::TestWithParam<FormatCase>
{};

TEST_P (FormatTable, GivesTheTextOfTheTable)
{
    const auto& c = GetParam();
    // Compared as UTF-8 std::string, so a mismatch in the minus or degree sign shows up in the
    // failure text.
    EXPECT_EQ (c.format (c.value).toStdString(), c.expected.toStdString());
}

// fmtTime picks its decimals from the unrounded value: 99.96 is below 100 and gives "100.0 ms",
// while 100 gives "100 ms". Whole numbers send halves to even: 100.5 gives 100 and 101.5 gives
// 102, as 2.5% gives 2%. fmtFizz shows a third decimal just where it is needed, so 0.055 keeps it
// and 0.03 does not. fmtDb takes its sign from the rounded value: -0.04 becomes a plain "0.0 dB",
// while -0.05 becomes 0.1 with a minus.
INSTANTIATE_TEST_SUITE_P (
    ValueTexts, FormatTable,
    testing::Values (
        FormatCase { fmtTime, "fmtTime", 15.0f, "15.0 ms" }, FormatCase { fmtTime, "fmtTime", 99.94f, "99.9 ms" },
        FormatCase { fmtTime, "fmtTime", 99.96f, "100.0 ms" }, FormatCase { fmtTime, "fmtTime", 100.0f, "100 ms" },
        FormatCase { fmtTime, "fmtTime", 100.5f, "100 ms" }, FormatCase { fmtTime, "fmtTime", 101.5f, "102 ms" },
        FormatCase { fmtTime, "fmtTime", 2000.0f, "2000 ms" }, FormatCase { fmtTime, "fmtTime", 250.0f, "250 ms" },
        FormatCase { fmtPercent, "fmtPercent", 50.0f, "50%" }, FormatCase { fmtPercent, "fmtPercent", 0.5f, "0%" },
        FormatCase { fmtPercent, "fmtPercent", 1.5f, "2%" }, FormatCase { fmtPercent, "fmtPercent", 2.5f, "2%" },
        FormatCase { fmtPercent, "fmtPercent", 95.0f, "95%" }, FormatCase { fmtPercent, "fmtPercent", 0.0f, "0%" },
        FormatCase { fmtMm, "fmtMm", 0.3f, "0.30 mm" }, FormatCase { fmtMm, "fmtMm", 1.0f, "1.00 mm" },
        FormatCase { fmtMm, "fmtMm", 2.5f, "2.50 mm" }, FormatCase { fmtDepth, "fmtDepth", 0.02f, "0.02 m" },
        FormatCase { fmtDepth, "fmtDepth", 0.4f, "0.40 m" }, FormatCase { fmtDepth, "fmtDepth", 1.0f, "1.00 m" },
        FormatCase { fmtFizz, "fmtFizz", 0.005f, "0.005%" }, FormatCase { fmtFizz, "fmtFizz", 0.03f, "0.03%" },
        FormatCase { fmtFizz, "fmtFizz", 0.055f, "0.055%" }, FormatCase { fmtFizz, "fmtFizz", 0.0995f, "0.10%" },
        FormatCase { fmtFizz, "fmtFizz", 0.1f, "0.10%" }, FormatCase { fmtFizz, "fmtFizz", 0.2f, "0.20%" },
        FormatCase { fmtDb, "fmtDb", 0.0f, "0.0 dB" }, FormatCase { fmtDb, "fmtDb", -0.0f, "0.0 dB" },
        FormatCase { fmtDb, "fmtDb", 0.04f, "0.0 dB" }, FormatCase { fmtDb, "fmtDb", -0.04f, "0.0 dB" },
        FormatCase { fmtDb, "fmtDb", 0.05f, "+0.1 dB" }, FormatCase { fmtDb, "fmtDb", -0.05f, kMinus + "0.1 dB" },
        FormatCase { fmtDb, "fmtDb", 3.25f, "+3.3 dB" }, FormatCase { fmtDb, "fmtDb", -3.25f, kMinus + "3.3 dB" },
        FormatCase { fmtDb, "fmtDb", 12.0f, "+12.0 dB" }, FormatCase { fmtDb, "fmtDb", -12.0f, kMinus + "12.0 dB" },
        FormatCase { fmtCelsius, "fmtCelsius", 0.0f,
                     juce::String::fromUTF8 ("0.0 \xc2\xb0"
                                             "C") },
        FormatCase { fmtCelsius, "fmtCelsius", 20.0f,
                     juce::String::fromUTF8 ("20.0 \xc2\xb0"
                                             "C") },
        FormatCase { fmtCelsius, "fmtCelsius", 36.25f,
                     juce::String::fromUTF8 ("36.3 \xc2\xb0"
                                             "C") },
        FormatCase { fmtCelsius, "fmtCelsius", 80.0f,
                     juce::String::fromUTF8 ("80.0 \xc2\xb0"
                                             "C") },
        FormatCase { fmtMetres, "fmtMetres", 0.0f, "0.0 m" }, FormatCase { fmtMetres, "fmtMetres", 12.5f, "12.5 m" },
        FormatCase { fmtMetres, "fmtMetres", 99.96f, "100.0 m" },
        FormatCase { fmtMetres, "fmtMetres", 100.0f, "100.0 m" }));

// fixed(v, n) decides halves on the exact value and sends them away from zero, unlike
// printf's ties-to-even: 0.125 and 0.375 are exact binary halves at two decimals.
TEST (FixedRounding, ExactHalvesGoAwayFromZero)
{
    // Ties-to-even would give 0.12 here; 0.375 gives 0.38 under both rules.
    EXPECT_EQ (fmtMm (0.125f), "0.13 mm");
    EXPECT_EQ (fmtMm (0.375f), "0.38 mm");
    // The negative half moves away from zero too. fmtDepth writes an ASCII hyphen, unlike fmtDb.
    EXPECT_EQ (fmtDepth (-0.125f), "-0.13 m");
    EXPECT_EQ (fmtTime (0.25f), "0.3 ms");
    EXPECT_EQ (fmtTime (99.95f), "99.9 ms"); // 99.95f is 99.94999694...
    EXPECT_EQ (fmtDb (0.25f), "+0.3 dB"); // single-precision 2.5 rounds away from zero
}

TEST (FmtDb, UsesTheUnicodeMinusSign)
{
    const auto text = fmtDb (-6.0f);
    // Indexing a juce::String gives a whole code point, not a UTF-8 byte, so one comparison covers
    // the three-byte sign.
    EXPECT_EQ (static_cast<int> (text[0]), 0x2212);
    EXPECT_FALSE (text.containsChar ('-'));
}

// An empty expected value means the text must be rejected, which differs from being read as 0.
struct ParseCase
{
    const char* text;
    bool acceptsSeconds;
    std::optional<float> expected;
};

std::ostream& operator<< (std::ostream& os, const ParseCase& c)
{
    return os << "\"" << c.text << "\" (seconds " << c.acceptsSeconds << ")";
}

class ParseTable : public testing::TestWithParam<ParseCase>
{};

TEST_P (ParseTable, ReadsTheValueOfTheTable)
{
    const auto& c = GetParam();
    // The literals hold UTF-8 bytes, so they go through CharPointer_UTF8; the plain char
    // constructor expects ASCII.
    const auto result = parseValue (juce::String (juce::CharPointer_UTF8 (c.text)), c.acceptsSeconds);
    // Has to be an ASSERT: past it, both optionals are known to be filled or empty together, so
    // the dereference below is valid.
    ASSERT_EQ (result.has_value(), c.expected.has_value());
    if (c.expected)
        EXPECT_FLOAT_EQ (*result, *c.expected);
}

constexpr bool kTime = true; // the Time knob's parser
constexpr bool kOther = false; // every other knob's

// With the flag set, a final s multiplies by 1000, so "1.5 s" gives 1500, but "ms" does not, and
// "1.5 sec" ends in c and stays 1.5. Without the flag "50 s" is 50. A comma counts as a decimal
// point. Other characters are dropped and the digits around them join, so "1e3" reads as 13, while
// a later minus ends the number and "1 - 2" gives 1. Results are not limited to a knob's range:
// "5000" stays 5000. Text without a digit gives no value.
INSTANTIATE_TEST_SUITE_P (ValueTexts, ParseTable,
                          testing::Values (
                              // Time readout
                              ParseCase { "250", kTime, 250.0f }, ParseCase { "250 ms", kTime, 250.0f },
                              ParseCase { "250MS", kTime, 250.0f }, ParseCase { "1.5 s", kTime, 1500.0f },
                              ParseCase { "1,5s", kTime, 1500.0f }, ParseCase { "1.5 S", kTime, 1500.0f },
                              ParseCase { "2s", kTime, 2000.0f }, ParseCase { "  0.5 s \t", kTime, 500.0f },
                              ParseCase { "1.5 sec", kTime, 1.5f }, ParseCase { "5000", kTime, 5000.0f },
                              ParseCase { "0", kTime, 0.0f },
                              // Feedback ignores a trailing s
                              ParseCase { "50 s", kOther, 50.0f }, ParseCase { "50%", kOther, 50.0f },
                              // Output, with the U+2212 minus
                              ParseCase { "\xe2\x88\x92"
                                          "3 dB",
                                          kOther, -3.0f },
                              ParseCase { "+6", kOther, 6.0f }, ParseCase { "3.14", kOther, 3.14f },
                              ParseCase { "-20", kOther, -20.0f },
                              // Fizz
                              ParseCase { "0.05%", kOther, 0.05f }, ParseCase { "0,1", kOther, 0.1f },
                              // Joined numbers
                              ParseCase { "1 - 2", kOther, 1.0f }, ParseCase { "1e3", kOther, 13.0f },
                              // Not values
                              ParseCase { "", kOther, std::nullopt }, ParseCase { "   ", kTime, std::nullopt },
                              ParseCase { ".", kOther, std::nullopt }, ParseCase { "-", kOther, std::nullopt },
                              ParseCase { "+", kOther, std::nullopt }, ParseCase { "abc", kOther, std::nullopt },
                              ParseCase { "ms", kTime, std::nullopt }, ParseCase { "%", kOther, std::nullopt },
                              ParseCase { "\xe2\x88\x92", kOther, std::nullopt }));

// makeValueParser fixes the flag when the parser is made, so the returned callable needs just the
// text. The same "2 s" gives 2000 or 2 depending on that flag.
TEST (ValueParser, CarriesItsFlag)
{
    EXPECT_FLOAT_EQ (*makeValueParser (true) ("2 s"), 2000.0f);
    EXPECT_FLOAT_EQ (*makeValueParser (false) ("2 s"), 2.0f);
    EXPECT_FALSE (makeValueParser (true) ("x").has_value());
}
} // namespace
