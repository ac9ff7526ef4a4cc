#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

// One --set: a parameter id and its value as typed.
struct ParameterSetting
{
    juce::String id, value;
};

// One --automate point: the parameter takes this value at this time.
struct AutomationPoint
{
    juce::String id, value;
    double seconds = 0.0;
    juce::String origin; // for messages: the option as typed, or FILE line N
};

// The output WAV's samples: 24-bit integer (the default), 16-bit integer with TPDF dither, or
// 32-bit float, which keeps samples above full scale.
enum class OutputFormat
{
    s24,
    s16,
    f32
};

// Command line of the renderer.
struct RenderOptions
{
    static constexpr int kMinBlock = 16;
    static constexpr int kMaxBlock = 8192;

    juce::File plugin; // none: the default places (PluginLocation.h)
    juce::File input, output;
    juce::File makeDemo; // write the demo signal here
    juce::File responseCsv, responsePng; // one-repeat response of the settings
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins
    std::vector<AutomationPoint> automation; // in command-line order
    juce::File automationFile; // --automation: CSV lines ID,SECONDS,VALUE
    OutputFormat format = OutputFormat::s24;
    juce::String preset; // applied before the settings
    bool listPresets = false;
    std::optional<double> tempoBpm;
    int blockSize = 512;
    bool showProgress = true;
};

// Parses the arguments; on failure returns nothing and fills error with the message to show.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error);

// Parses a whole decimal number (digits, an optional point and exponent; no trailing text,
// no hexadecimal, infinity or NaN); nothing if it is not one.
std::optional<double> parseNumber (const juce::String& text);

const juce::String& renderUsage();

// Reads an --automation file line by line: "ID,SECONDS,VALUE" per line (blank lines, lines
// starting with # and a first line "id,seconds,value" are skipped), each point handed to add
// as it is read. Fills error (naming the file and line) and returns false on the first line
// that is not such a point, or if the file cannot be read.
bool readAutomationFile (const juce::File& file, const std::function<void (AutomationPoint)>& add, juce::String& error);
