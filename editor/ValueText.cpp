/*
 * Turns parameter values into the texts shown on knobs, and typed text back into values. The
 * formatters share two rounding helpers: one keeps a fixed number of decimals with halves away
 * from zero, the other gives whole numbers with halves to even. formatterFor() picks a formatter
 * by kind of text, while makeValueParser() wraps parseValue(), which strips the units and undoes
 * the typographic minus.
 */
#include "editor/ValueText.h"

#include "editor/Rounding.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Enough decimals to print any double at these magnitudes exactly (a float widened to
// double has at most 149 binary places), so the rounding below sees the true value.
constexpr int kExactDecimals = 160;

// fixed(v, n): n decimals, halves away from zero, decided on the exact value of v.
juce::String fixed (double v, int decimals)
{
    // Room for the 309 integer digits of the largest double, the point, 160 decimals and the
    // terminator.
    char buffer[kExactDecimals + 350];
    std::snprintf (buffer, sizeof (buffer), "%.*f", kExactDecimals, std::fabs (v));
    std::string digits (buffer);
    const auto point = digits.find ('.');
    // The first dropped digit alone decides: 0.25 to one decimal sees '5' and gives 0.3, while
    // 2.675f is really 2.67499995 and gives 2.67 to two. decimals must stay below kExactDecimals.
    const bool roundUp = digits[point + 1 + static_cast<size_t> (decimals)] >= '5';
    digits.resize (point + 1 + static_cast<size_t> (decimals));

    if (roundUp)
    {
        // Add one unit in the last kept place, carrying leftwards over the point.
        int i = static_cast<int> (digits.size()) - 1;
        for (; i >= 0; --i)
        {
            if (digits[static_cast<size_t> (i)] == '.')
                continue;
            if (digits[static_cast<size_t> (i)] == '9')
            {
                digits[static_cast<size_t> (i)] = '0';
                continue;
            }
            ++digits[static_cast<size_t> (i)];
            break;
        }
        // Every digit was a 9: 9.96 to one decimal goes from "9.9" to "0.0", then "10.0".
        if (i < 0)
            digits.insert (digits.begin(), '1');
    }

    // The digits came from |v|, so negative halves also move away from zero: -0.25 gives "-0.3".
    return juce::String (v < 0.0 ? "-" : "") + juce::String (digits);
}

// whole(v): nearest integer, halves to even, without a point.
juce::String whole (double v) { return juce::String (static_cast<juce::int64> (roundHalfEven (v))); }

// U+2212, the typographic minus sign.
const juce::String& minusSign()
{
    static const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    return minus;
}

constexpr float kWholeMsFrom = 100.0f; // fmtTime drops the decimal from here on
constexpr float kFizzTwoDecimalsFrom = 0.1f;
constexpr float kDbZeroBand = 0.05f; // |r| below this prints as 0.0 dB
constexpr float kMsPerSecond = 1000.0f;
} // namespace

juce::String fmtTime (float timeMs)
{
    // 12.25 prints as "12.3 ms", and 250.5 as "250 ms" because whole() sends halves to even.
    if (timeMs < kWholeMsFrom)
        return fixed (timeMs, 1) + " ms";
    return whole (timeMs) + " ms";
}

juce::String fmtPercent (float percent) { return whole (percent) + "%"; }

juce::String fmtMm (float sizeMm) { return fixed (sizeMm, 2) + " mm"; }

juce::String fmtDepth (float depthM) { return fixed (depthM, 2) + " m"; }

juce::String fmtFizz (float fizzPercent)
{
    if (fizzPercent < kFizzTwoDecimalsFrom)
    {
        auto text = fixed (fizzPercent, 3);
        // Drops one zero at most, so two decimals remain: 0.05 gives "0.05%", 0.025 stays
        // "0.025%".
        if (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        return text + "%";
    }
    return fixed (fizzPercent, 2) + "%";
}

juce::String fmtCelsius (float temperatureC)
{
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // \xb0 escape.
    static const juce::String degreesC (juce::CharPointer_UTF8 (" \xc2\xb0"
                                                                "C"));
    return fixed (temperatureC, 1) + degreesC;
}

juce::String fmtMetres (float metres) { return fixed (metres, 1) + " m"; }

juce::String fmtHertz (float hz) { return fixed (hz, 2) + " Hz"; }

juce::String fmtDb (float levelDb)
{
    // Rounds before choosing the sign, so -0.04 prints as "0.0 dB" with no minus. fixed() then
    // gets the magnitude, as the sign is added here.
    const float r = std::round (levelDb * 10.0f) / 10.0f;
    if (std::fabs (r) < kDbZeroBand)
        return "0.0 dB";
    return (r > 0.0f ? juce::String ("+") : minusSign()) + fixed (std::fabs (r), 1) + " dB";
}

std::optional<float> parseValue (const juce::String& text, bool acceptsSeconds)
{
    // Lets displayed texts be typed back in, and reads "2,5" as 2.5.
    const auto t = text.trim().replace (minusSign(), "-").replaceCharacter (',', '.');

    bool useScale = false;
    if (t.endsWithIgnoreCase ("s"))
        useScale = acceptsSeconds && ! t.endsWithIgnoreCase ("ms");

    // Drops unit letters and spaces, so the seconds test has to come first. "1.5 s" leaves 1.5 and
    // returns 1500 with acceptsSeconds. The result is not limited to the parameter's range.
    const auto d = t.retainCharacters ("0123456789.-+");
    if (d.isEmpty() || ! d.containsAnyOf ("0123456789"))
        return std::nullopt;

    float value = d.getFloatValue();
    if (useScale)
        value *= kMsPerSecond;
    return value;
}

std::function<std::optional<float> (const juce::String&)> makeValueParser (bool acceptsSeconds)
{
    return [acceptsSeconds] (const juce::String& text) { return parseValue (text, acceptsSeconds); };
}

ValueFormatter formatterFor (params::Text text)
{
    switch (text)
    {
        case params::Text::Time: return fmtTime;
        case params::Text::Percent: return fmtPercent;
        case params::Text::Decibels: return fmtDb;
        case params::Text::Depth: return fmtDepth;
        case params::Text::Millimetres: return fmtMm;
        case params::Text::Fizz: return fmtFizz;
        case params::Text::Celsius: return fmtCelsius;
        case params::Text::Metres: return fmtMetres;
        case params::Text::Hertz: return fmtHertz;
        // These kinds have no formatter, so callers must test for null before calling the result.
        case params::Text::Note:
        case params::Text::Choice:
        case params::Text::OnOff: break;
    }
    return nullptr;
}
