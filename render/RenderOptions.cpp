/*
 * Turns the command line into a RenderOptions value, reads automation points from CSV text and
 * builds the help text. parseRenderOptions walks the arguments once and stops at the first one it
 * refuses. Problems are reported by an empty optional or false, with the message left in the
 * caller's error string; nothing is printed here. For an automation file the parser keeps just the
 * path, and readAutomationFile hands its points to a callback when called separately. Times, tempo
 * and block size all go through parseNumber, while parameter ids and values stay as text.
 */
#include "RenderOptions.h"

#include "RenderSystem.h"

#include "processor/Parameters.h"

#include <cmath>
#include <cstdlib>
#include <regex>

namespace
{
// Ends in a newline because renderUsage appends the parameter list directly. The block range in
// this text is typed by hand, so it has to be edited together with RenderOptions::kMinBlock and
// kMaxBlock.
const char* const kUsageHead =
    "usage: tambrel_render [options] INPUT OUTPUT.wav\n"
    "       tambrel_render [options] --make-demo OUTPUT.wav\n"
    "       tambrel_render [options] --response-csv FILE.csv --response-png FILE.png\n"
    "       tambrel_render --list-presets\n"
    "Renders an audio file (WAV, AIFF, FLAC) through the Tambrel VST3 plus its tail and writes WAV.\n"
    "options:\n"
    "  --plugin PATH          the .vst3 bundle (default: the installed one beside this program,\n"
#ifdef _WIN32
    "                         then Common Files\\VST3, then the one the build made)\n"
#else
    "                         then ~/.vst3, then the one the build made)\n"
#endif
    "  --preset NAME          start from a factory or user preset (before any --set)\n"
    "  --set ID=VALUE         parameter in its own units, e.g. time=375 feedback=70 sync=1 note=1/8.\n"
    "                         (the parameters are listed below)\n"
    "  --automate ID=VALUE@SECONDS\n"
    "                         a point of an automation lane, in the same units as --set; repeat it.\n"
    "                         The value moves in a straight line between the points of one id, holds\n"
    "                         the --set value (or the default) before the first and the last value\n"
    "                         after the last. Equal times make a step. E.g. a 2 s sweep of the time\n"
    "                         from 250 to 500 ms starting at 4 s, then a jump back at 10 s:\n"
    "                           --automate time=250@4 --automate time=500@6\n"
    "                           --automate time=500@10 --automate time=250@10\n"
    "  --automation FILE      automation points from a CSV file, one ID,SECONDS,VALUE per line,\n"
    "                         checked as --automate; read line by line, any length\n"
    "  --format FORMAT        the output's samples: s24 (24-bit, the default), s16 (16-bit with\n"
    "                         TPDF dither) or f32 (32-bit float: nothing above full scale clips)\n"
    "  --tempo BPM            host tempo reported to the plug-in (default: none, i.e. 120)\n"
    "  --block N              host block size, 16 to 8192 (default 512)\n"
    "  --response-csv FILE    write the one-repeat response of the settings as CSV\n"
    "  --response-png FILE    ... and as a PNG plot\n"
    "  --list-presets         list the factory and user presets\n"
    "  --no-progress          no progress bar on stderr\n";

// One line per parameter: id, range or values, default.
juce::String parameterList()
{
    juce::String list ("parameters:\n");
    for (const auto& p : params::kParameters)
    {
        // The unit is appended only when it is not an empty string; it is dereferenced to find
        // out, so a numeric parameter needs a non-null unit.
        juce::String values;
        if (p.kind == params::Kind::Switch)
            values = "0 or 1 (off/on)";
        else if (p.kind == params::Kind::Choice)
            values = juce::StringArray (p.choices, p.numChoices).joinIntoString (" ");
        else
            values = juce::String (p.minValue) + " to " + juce::String (p.maxValue) + (*p.unit != 0 ? " " : "")
                     + juce::String::fromUTF8 (p.unit);
        // For a choice the default is an index into choices, not a value to print, so it must lie
        // between 0 and numChoices - 1.
        const auto defaultText = p.kind == params::Kind::Choice ? juce::String (p.choices[(int) p.defaultValue])
                                                                : juce::String (p.defaultValue);
        list << "  " << juce::String (p.id).paddedRight (' ', 10) << " " << values << ", default " << defaultText
             << "\n";
    }
    return list;
}
} // namespace

const juce::String& renderUsage()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const juce::String usage = juce::String (kUsageHead) + parameterList();
    return usage;
}

// Accepts plain decimal text with optional sign, fraction and exponent, ignoring surrounding
// spaces: "375", ".5" and "1e3" pass, while "", "1,5" and "12ms" give nullopt. The whole text has
// to match, so a number with trailing characters is refused instead of cut short.
std::optional<double> parseNumber (const juce::String& text)
{
    // strtod alone would also take hexadecimal (0x7d0), "inf" and "nan"
    static const std::regex decimal (R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    const auto trimmed = text.trim();
    if (! std::regex_match (trimmed.toStdString(), decimal))
        return std::nullopt;
    // Points into trimmed, which therefore has to outlive the strtod call and the check of end.
    const char* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);
    // The pattern does not limit size: "1e999" matches it but overflows to infinity and is refused
    // here. The end check also catches a C locale with another decimal separator, where strtod
    // would stop at the point in "1.5" and return 1.
    if (end == start || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

namespace
{
// ID=VALUE@SECONDS; the id and value are checked against the plug-in later.
std::optional<AutomationPoint> parseAutomationPoint (const juce::String& text, juce::String& error)
{
    if (! text.containsChar ('=') || ! text.containsChar ('@'))
    {
        error = "--automate expects ID=VALUE@SECONDS, got \"" + text + "\"";
        return std::nullopt;
    }
    AutomationPoint point;
    // Splits at the first = and, below, at the last @. "time=250@4" gives id "time", value "250"
    // and 4 seconds; an extra @ would stay in the value.
    point.id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto rest = text.fromFirstOccurrenceOf ("=", false, false);
    point.value = rest.upToLastOccurrenceOf ("@", false, false).trim();
    const auto timeText = rest.fromLastOccurrenceOf ("@", false, false).trim();
    const auto seconds = parseNumber (timeText);
    if (! seconds)
    {
        error = "time \"" + timeText + "\" in --automate " + text + " is not a number of seconds";
        return std::nullopt;
    }
    if (*seconds < 0.0)
    {
        error = "time " + timeText + " s in --automate " + text + " is negative";
        return std::nullopt;
    }
    point.seconds = *seconds;
    // Records where the point came from: the argument text here, the file name and line number for
    // a point from a CSV file.
    point.origin = "--automate " + text;
    return point;
}
} // namespace

// Streams the file and passes each point to add as soon as its line is parsed, in file order and
// without sorting. When a later line is bad it returns false, but the points before it have
// already been delivered, so a caller has to be ready to drop them.
bool readAutomationFile (const juce::File& file, const std::function<void (AutomationPoint)>& add, juce::String& error)
{
    const auto where = [&file] (int line) { return file.getFileName() + " line " + juce::String (line); };
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot read the automation file " + file.getFullPathName() + ": " + in.getStatus().getErrorMessage();
        return false;
    }
    // Skipped lines count too, because continue still runs the increment; the number in a message
    // is therefore the real line in the file.
    for (int line = 1; ! in.isExhausted(); ++line)
    {
        const auto text = in.readNextLine().trim();
        // The header is recognised on the first line only, in any letter case but without spaces
        // around the commas. Elsewhere it would fail as a time that is not a number.
        if (text.isEmpty() || text.startsWithChar ('#') || (line == 1 && text.equalsIgnoreCase ("id,seconds,value")))
            continue;
        juce::StringArray fields;
        // The empty last argument means quotes have no special role, so a field cannot contain a
        // comma. Empty fields are kept: "time,4," has three fields, while "time,4,0,5" has four
        // and is refused.
        fields.addTokens (text, ",", "");
        if (fields.size() != 3)
        {
            error = where (line) + ": expected ID,SECONDS,VALUE, got \"" + text + "\"";
            return false;
        }
        // The columns are ID,SECONDS,VALUE but the struct takes the value before the time, hence
        // fields[2] in second place. The 0.0 is replaced once the time has been checked.
        AutomationPoint point { fields[0].trim(), fields[2].trim(), 0.0, where (line) };
        const auto seconds = parseNumber (fields[1]);
        if (! seconds)
        {
            error = where (line) + ": time \"" + fields[1].trim() + "\" is not a number of seconds";
            return false;
        }
        if (*seconds < 0.0)
        {
            error = where (line) + ": time " + fields[1].trim() + " s is negative";
            return false;
        }
        point.seconds = *seconds;
        add (std::move (point));
    }
    return true;
}

// Options and file arguments may come in any order. A repeated single-valued option overwrites the
// earlier one, while --set and --automate append and keep their order. On nullopt, error holds the
// text to show.
std::optional<RenderOptions> parseRenderOptions (const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        // A reference to the element itself, not to position i, so arg still names the option in
        // messages after next() has moved i on.
        const auto& arg = args[i];
        // Consumes the following argument by advancing the loop's own i, so the loop does not see
        // it again as an option or file. It is taken whatever it looks like: "--preset --block"
        // asks for a preset named "--block".
        const auto next = [&]() -> std::optional<juce::String> {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        if (arg == "--plugin" || arg == "--automation")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            (arg == "--plugin" ? options.plugin : options.automationFile) = fileFromArgument (*v);
        }
        else if (arg == "--set")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            if (! v->contains ("="))
            {
                error = "--set expects ID=VALUE, got \"" + *v + "\"";
                return std::nullopt;
            }
            // Only the first = separates, so the value may contain more of them. It stays text
            // because it need not be a number, as in note=1/8.
            options.settings.push_back ({ v->upToFirstOccurrenceOf ("=", false, false).trim(),
                                          v->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--automate")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            auto point = parseAutomationPoint (*v, error);
            if (! point)
                return std::nullopt;
            options.automation.push_back (*point);
        }

        else if (arg == "--format")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            if (*v == "s24")
                options.format = OutputFormat::s24;
            else if (*v == "s16")
                options.format = OutputFormat::s16;
            else if (*v == "f32")
                options.format = OutputFormat::f32;
            else
            {
                error = "--format expects s24, s16 or f32, got \"" + *v + "\"";
                return std::nullopt;
            }
        }
        else if (arg == "--tempo")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            const auto number = parseNumber (*v);
            if (! number || *number <= 0.0)
            {
                error = arg + " expects a positive number, got \"" + *v + "\"";
                return std::nullopt;
            }
            options.tempoBpm = *number;
        }
        else if (arg == "--block")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            const auto number = parseNumber (*v);
            // All tests run on the double before the cast, since converting a value outside the
            // range of int is undefined. "5.12e2" is accepted as 512; "512.5" is refused.
            if (! number || *number != std::floor (*number) || *number < RenderOptions::kMinBlock
                || *number > RenderOptions::kMaxBlock)
            {
                error = "--block expects a whole number of samples from " + juce::String (RenderOptions::kMinBlock)
                        + " to " + juce::String (RenderOptions::kMaxBlock) + ", got \"" + *v + "\"";
                return std::nullopt;
            }
            options.blockSize = (int) *number;
        }
        else if (arg == "--make-demo" || arg == "--response-csv" || arg == "--response-png")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            const auto file = fileFromArgument (*v);
            (arg == "--make-demo"      ? options.makeDemo
             : arg == "--response-csv" ? options.responseCsv
                                       : options.responsePng) = file;
        }
        else if (arg == "--preset")
        {
            auto v = next();
            if (! v)
                return std::nullopt;
            options.preset = *v;
        }
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (arg == "--no-progress")
            options.showProgress = false;
        else if (arg == "--help" || arg == "-h")
        {
            // Help leaves by the same route as a mistake, with the usage as the error text, so the
            // return value alone does not tell the two apart.
            error = renderUsage();
            return std::nullopt;
        }
        else if (arg.startsWith ("--"))
        {
            // Has to come after all the known options. Only a double dash is caught, so an
            // argument such as "-x" counts as a file name.
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else
            positional.add (arg);
    }

    const bool wantsRender = ! positional.isEmpty();
    // A default-constructed File marks an option that was not given. Settings such as --set or
    // --tempo do not count as work by themselves, so a command line with nothing else ends here.
    if (options.makeDemo == juce::File() && options.responseCsv == juce::File() && options.responsePng == juce::File()
        && ! wantsRender && ! options.listPresets)
    {
        error = "nothing to do\n" + renderUsage();
        return std::nullopt;
    }
    // Zero file arguments are fine when another task was given; otherwise exactly two are needed,
    // so one or three stop here.
    if (wantsRender && positional.size() != 2)
    {
        error = "expected INPUT and OUTPUT, got " + juce::String (positional.size()) + " file argument(s)";
        return std::nullopt;
    }
    if (wantsRender)
    {
        options.input = fileFromArgument (positional[0]);
        options.output = fileFromArgument (positional[1]);
    }
    return options;
}
