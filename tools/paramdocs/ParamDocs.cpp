// Writes the parameter table of the documents from the parameter table in the code, or checks
// that the committed tables still match it. The table sits between two marker lines.
#include "processor/Parameters.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// Both marker lines stay in the document; only the text from the line after the first up to the
// second is replaced.
constexpr const char* kBegin = "<!-- parameters:begin -->";
constexpr const char* kEnd = "<!-- parameters:end -->";

// %g keeps six significant digits and drops trailing zeros, so 0.50 gives "0.5". A leading hyphen
// becomes the typographic minus sign U+2212, which also shows up in the output of --list.
std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value);
    std::string s (text);
    if (s[0] == '-')
        s = "\u2212" + s.substr (1);
    return s;
}

// A time of 250 reads "250 ms" and 2500 reads "2.5 s"; a choice's value is its index into
// p.choices. signedDb puts a plus before positive decibels, which rangeText() asks for and the
// default column does not.
std::string valueText (const params::Parameter& p, float value, bool signedDb = false)
{
    switch (p.text)
    {
        case params::Text::Time: return value < 1000.0f ? number (value) + " ms" : number (value / 1000.0) + " s";
        case params::Text::Decibels: return (signedDb && value > 0.0f ? "+" : "") + number (value) + " dB";
        case params::Text::Note:
        case params::Text::Choice: return p.choices[static_cast<int> (value)];
        case params::Text::OnOff: return value > 0.5f ? "on" : "off";
        case params::Text::Percent:
        case params::Text::Depth:
        case params::Text::Millimetres:
        case params::Text::Fizz:
        case params::Text::Celsius:
        case params::Text::Metres:
        case params::Text::Hertz: break;
    }
    return number (value) + " " + p.unit;
}

std::string rangeText (const params::Parameter& p)
{
    if (p.kind == params::Kind::Switch)
        return "off / on";
    if (p.kind == params::Kind::Choice)
    {
        std::string names;
        for (int i = 0; i < p.numChoices; ++i)
            names += (i > 0 ? ", " : "") + std::string (p.choices[i]);
        return names;
    }
    // Units that share the ends ("0 – 95 %") are written once; times may change unit.
    std::string low = valueText (p, p.minValue, true), high = valueText (p, p.maxValue, true);
    const std::string unit = std::string (" ") + p.unit;
    // Times keep both units: 20 to 2000 must read "20 ms – 2 s", since "20 – 2 s" would turn the
    // low end into seconds.
    if (p.text != params::Text::Time && low.size() > unit.size()
        && low.compare (low.size() - unit.size(), unit.size(), unit) == 0)
        low.resize (low.size() - unit.size());
    std::string range = low + " \u2013 " + high;
    if (p.step > 0.0f)
        range += " (" + number (p.step) + " " + p.unit + " steps)";
    return range;
}

// The text ends in a newline, so the end marker that withTable() puts after it starts its own
// line. Names and summaries go in as they are, and a pipe character in one would split its cell.
std::string table()
{
    std::ostringstream out;
    out << "| Id | Name | Range | Default | What it does |\n|---|---|---|---|---|\n";
    for (const auto& p : params::kParameters)
        out << "| `" << p.id << "` | " << p.name << " | " << rangeText (p) << " | " << valueText (p, p.defaultValue)
            << " | " << p.summary << " |\n";
    return out.str();
}

bool readFile (const std::string& path, std::string& text)
{
    // Binary mode keeps line endings as they are, so the comparison in --check is exact and
    // --write leaves the rest of the document alone.
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// The text with the marked table replaced; empty when the markers are missing or out of order.
std::string withTable (const std::string& text)
{
    const auto begin = text.find (kBegin);
    const auto end = text.find (kEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return {};
    // The begin marker's line is kept up to its newline, with anything written after the marker;
    // an end marker on that same line counts as a failure.
    const auto tableStart = text.find ('\n', begin);
    if (tableStart == std::string::npos || tableStart > end)
        return {};
    return text.substr (0, tableStart + 1) + table() + text.substr (end);
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool listing = mode == "--print" || mode == "--list";
    if ((mode != "--check" && mode != "--write" && ! listing) || (! listing && argc < 3))
    {
        std::cerr << "usage: tambrel_param_docs --check FILE... | --write FILE... | --print | --list\n";
        return 2;
    }
    if (mode == "--list")
    {
        // One parameter a line: id, then its default in its own units (a choice by index).
        for (const auto& p : params::kParameters)
            std::cout << p.id << " " << number (p.defaultValue) << "\n";
        return 0;
    }
    if (mode == "--print")
    {
        std::cout << table();
        return 0;
    }

    // A stale table or missing markers set the status and the loop goes on, so one run can report
    // several files; a file that cannot be read or written ends the run at once.
    int status = 0;
    for (int i = 2; i < argc; ++i)
    {
        const std::string path = argv[i];
        std::string text;
        if (! readFile (path, text))
        {
            std::cerr << path << ": cannot be read\n";
            return 1;
        }
        const auto updated = withTable (text);
        if (updated.empty())
        {
            std::cerr << path << ": no " << kBegin << " ... " << kEnd << " lines\n";
            status = 1;
        }
        else if (mode == "--check" && updated != text)
        {
            std::cerr << path << ": the parameter table differs from the code's; run tambrel_param_docs --write "
                      << path << "\n";
            status = 1;
        }
        else if (mode == "--write" && updated != text)
        {
            std::ofstream out (path, std::ios::binary | std::ios::trunc);
            // A stream that failed to open also fails here, and the flush brings out a write error
            // that the destructor would swallow.
            if (! (out << updated) || ! out.flush())
            {
                std::cerr << path << ": cannot be written\n";
                return 1;
            }
        }
    }
    return status;
}
