/*
 * Converts presets between a list of id and value pairs, an XML document and a file in the user
 * folder, and finds them by name. Reading runs from raw bytes through documentFromBytes, which
 * refuses what it can before parsing, to checkedValues, which decides whether a document counts as
 * a preset; apply makes its own check against the live parameter tree before it sets anything.
 * Saving turns the name into a file name through cleanedName and takes the text from documentFor.
 * The folder is scanned anew for each listing or lookup, so no preset is remembered between calls.
 * Text must pass isWellFormed before it is walked character by character.
 */
#include "state/Presets.h"

#include "processor/Parameters.h"
#include "state/DeviceNames.h"
#include "state/StateDocument.h"
#include "state/UserFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace presets
{
namespace
{
constexpr const char* kDocumentType = "Tambrel";
constexpr juce::int64 kMaxFileBytes = kMaxStateBytes; // a preset is well under 1 KiB

constexpr unsigned char kByteOrderMark[] = { 0xef, 0xbb, 0xbf };

const juce::Identifier kParamType ("PARAM"), kIdProperty ("id"), kValueProperty ("value");

// A juce::String may hold any bytes (from a command line, say); walking one that is not
// well-formed UTF-8 reads past its end.
bool isWellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto length = std::strlen (raw);
    // The length is compared with the int range before the cast: a longer text would otherwise
    // reach the checker with a wrapped, possibly negative, length.
    return length <= static_cast<size_t> (std::numeric_limits<int>::max())
           && isWellFormedUtf8 (raw, static_cast<int> (length));
}

bool isWellFormed (const std::string& bytes)
{
    // Takes the length from size(), so a zero byte inside the string is examined too instead of
    // ending the text.
    return bytes.size() <= static_cast<size_t> (std::numeric_limits<int>::max())
           && isWellFormedUtf8 (bytes.data(), static_cast<int> (bytes.size()));
}

// C0 and C1 controls and DEL: a terminal acts on them (U+009B starts an escape sequence as ESC [
// does), and a name holding one could be neither shown nor typed back.
bool isControlCharacter (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Bytes as text that is safe to print: well-formed UTF-8 as it is, control characters and
// bytes that are not UTF-8 as \xNN (each byte of a character).
juce::String printable (const std::string& bytes)
{
    juce::String text;
    for (size_t i = 0; i < bytes.size();)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);
        // The lead byte gives the expected length: 0xc3 means 2 bytes, 0xe2 means 3, 0xf0 means 4.
        // A stray continuation byte such as 0x9b is also given 2 here and is then turned down by
        // the check that follows.
        size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
        // Length 0 marks a byte that starts no valid character, including one cut off by the end
        // of the string. Only that one byte is then consumed, so decoding picks up again at the
        // very next byte.
        if (c >= 0x80 && (i + length > bytes.size() || ! isWellFormed (bytes.substr (i, length))))
            length = 0;
        const auto character = length == 0 ? juce::String()
                                           : juce::String::fromUTF8 (bytes.data() + i, static_cast<int> (length));
        if (length == 0 || isControlCharacter (character[0]))
        {
            // A valid control character is written byte by byte, so U+009B (bytes c2 9b) becomes
            // \xc2\x9b, while an invalid 0xff becomes \xff. The max makes an invalid byte count as
            // one, which also keeps the loop advancing.
            for (size_t k = 0; k < std::max<size_t> (length, 1); ++k)
                text << "\\x"
                     << juce::String::toHexString (static_cast<int> (static_cast<unsigned char> (bytes[i + k])))
                            .paddedLeft ('0', 2);
            i += std::max<size_t> (length, 1);
            continue;
        }
        text << character;
        i += length;
    }
    return text;
}

bool hasControlCharacter (const juce::String& text)
{
    // Iterates over decoded characters, so the caller must have established that the text is
    // well-formed; userCandidates tests that first.
    for (auto c : text)
        if (isControlCharacter (c))
            return true;
    return false;
}

// What the folder holds under preset file names, sorted by name, before any file is read.
struct Candidates
{
    std::vector<UserPreset> presets;
    std::vector<juce::String> skipped;
};

Candidates userCandidates()
{
    // Only names are examined here, so a file in found.presets may still turn out to be damaged.
    // That lets find report a damaged preset as such, where a list of readable files would make it
    // look unknown.
    Candidates found;
    const auto folder = userFolder();
    const std::string suffix (kFileSuffix);
    for (const auto& entry : userfiles::entryNames (folder))
    {
        // Hidden files are left alone, as in a file manager; they include our temporary files.
        if (entry.size() <= suffix.size() || entry[0] == '.'
            || entry.compare (entry.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // The size test above comes first because it guards both entry[0] and the subtraction; it
        // also drops a file called just ".xml". The suffix comparison is case-sensitive, so
        // "Pad.XML" is not a candidate.
        if (! isWellFormed (entry))
        {
            found.skipped.push_back ("the file name \"" + printable (entry) + "\" is not valid UTF-8");
            continue;
        }
        const auto fileName = juce::String::fromUTF8 (entry.data(), static_cast<int> (entry.size()));
        if (hasControlCharacter (fileName))
        {
            found.skipped.push_back ("the file name \"" + printable (entry) + "\" holds a control character");
            continue;
        }
        found.presets.push_back (
            { fileName.dropLastCharacters (static_cast<int> (suffix.size())), folder.getChildFile (fileName) });
    }

    std::sort (found.skipped.begin(), found.skipped.end());
    std::sort (found.presets.begin(), found.presets.end(), [] (const UserPreset& a, const UserPreset& b) {
        // Natural order puts "Pad 2" before "Pad 10". It ignores case, so "pad" and "Pad" tie; the
        // plain comparison then gives them a fixed order that does not depend on how the folder
        // was enumerated.
        const int natural = a.name.compareNatural (b.name);
        return natural != 0 ? natural < 0 : a.name.compare (b.name) < 0;
    });
    return found;
}

// The document of a preset file, or nothing with the reason in error.
std::unique_ptr<juce::XmlElement> readChecked (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock bytes;
    const auto read = userfiles::readRegularFile (file, static_cast<size_t> (kMaxFileBytes), bytes);
    // A failed read and a failed check both end as a null document and share one message; only the
    // failed read has a system reason to append.
    auto document = read.wasOk() ? documentFromBytes (bytes.getData(), bytes.getSize()) : nullptr;
    if (document == nullptr)
        error = "preset file " + file.getFullPathName() + " is damaged or not a Tambrel preset"
                + (read.failed() ? " (" + read.getErrorMessage() + ")" : juce::String());
    return document;
}

// Bypass, Tap and Freeze are actions, not part of a sound: a preset neither holds nor sets them.
bool isAction (const juce::String& id) { return id == params::kBypass || id == params::kTap || id == params::kFreeze; }
} // namespace

// Requires a known parameter as well as a non-action one, so an unknown id is refused too. The
// reading, writing and applying code all rely on this one test.
bool isPresetParameter (const juce::String& id) { return ! isAction (id) && params::find (id.toRawUTF8()) != nullptr; }

// The preset parameters in host order.
template <typename Function>
void forEachPresetParameter (Function&& function)
{
    for (const auto& p : params::kParameters)
        if (isPresetParameter (p.id))
            function (p);
}

Values valuesOf (const FactoryPreset& p)
{
    // Kept by hand: a parameter without an entry here is missing from the values find returns for
    // a factory preset. Switches and choices are widened to double, so sync on is 1.0 and note
    // index 3 is 3.0.
    return { { params::kTime, p.timeMs },
             { params::kSync, p.sync ? 1.0 : 0.0 },
             { params::kNote, static_cast<double> (p.note) },
             { params::kFeedback, p.feedbackPercent },
             { params::kMix, p.mixPercent },
             { params::kOutput, p.outputDb },
             { params::kDepth, p.depthM },
             { params::kSize, p.sizeMm },
             { params::kFizz, p.fizzPercent },
             { params::kStereo, static_cast<double> (p.stereoMode) },
             { params::kSpread, p.spreadPercent },
             { params::kWidth, p.widthPercent },
             { params::kDuck, p.duckPercent },
             { params::kTemperature, p.temperatureC },
             { params::kPressureDepth, p.belowSurfaceM },
             { params::kDrift, p.driftPercent },
             { params::kDriftRate, p.driftRateHz } };
}

std::unique_ptr<juce::XmlElement> documentFor (const Values& values)
{
    auto document = std::make_unique<juce::XmlElement> (kDocumentType);
    // The version is what later lets checkedValues tell a parameter that did not exist when the
    // preset was saved from one that did.
    document->setAttribute (kVersionAttribute, params::currentStateVersion());
    for (const auto& [id, value] : values)
    {
        // Actions and unknown ids are dropped silently, so a caller may pass a wider list. Values
        // are written as given, with no range check at this point.
        if (! isPresetParameter (id))
            continue;
        auto* child = document->createNewChildElement (kParamType.toString());
        child->setAttribute (kIdProperty, id);
        child->setAttribute (kValueProperty, value);
    }
    return document;
}

std::optional<Values> checkedValues (const juce::XmlElement& document)
{
    // The full parameter set is known here, so "bypass", "tap" and "freeze" pass the same checks as the
    // rest even though a preset never applies them.
    const auto isParameter = [] (const juce::String& id) { return isAction (id) || isPresetParameter (id); };
    const auto tree = checkedDocumentTree (document, kDocumentType, isParameter);
    if (! tree)
        return std::nullopt;

    // A parameter newer than the document takes its neutral value, as in a saved state.
    Values values;
    const int version = documentVersion (*tree);
    forEachPresetParameter ([&] (const params::Parameter& p) {
        // Three cases: a child with a value supplies it; no child at all takes the neutral value
        // for the document's version, if there is one; a child without a value adds nothing. The
        // result can therefore be shorter than the full parameter set, and callers should look
        // values up by id, not by position.
        const auto child = tree->getChildWithProperty (kIdProperty, juce::String (p.id));
        if (child.hasProperty (kValueProperty))
            values.emplace_back (p.id, static_cast<double> (child.getProperty (kValueProperty)));
        else if (! child.isValid())
            if (const auto neutral = valueWhenMissing (p, version))
                values.emplace_back (p.id, static_cast<double> (*neutral));
    });
    return values;
}

std::unique_ptr<juce::XmlElement> documentFromBytes (const void* data, size_t size)
{
    // Editors on some systems start UTF-8 files with a byte-order mark.
    if (data != nullptr && size >= sizeof (kByteOrderMark)
        && std::memcmp (data, kByteOrderMark, sizeof (kByteOrderMark)) == 0)
    {
        // Done before the size tests, so a file holding nothing but the mark counts as empty and
        // is refused.
        data = static_cast<const char*> (data) + sizeof (kByteOrderMark);
        size -= sizeof (kByteOrderMark);
    }

    // A zero byte would end the text early and hide whatever follows it.
    if (data == nullptr || size == 0 || size > static_cast<size_t> (kMaxFileBytes)
        || std::memchr (data, 0, size) != nullptr || ! isWellFormedUtf8 (data, static_cast<int> (size))
        || ! xmlTextIsWithinLimits (data, static_cast<int> (size)))
        return nullptr;

    // Parsing comes after every test on the raw bytes: the size limit precedes the casts to int,
    // and the text limits are applied before the parser has built anything from the input.
    auto document = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size)));
    // Run only for its verdict; the values are discarded. A caller that wants them, such as
    // readValues, calls checkedValues again on the returned document.
    if (document == nullptr || ! checkedValues (*document))
        return nullptr;
    return document;
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    // The reason is dropped here; callers that must report it go through readChecked.
    juce::String error;
    return readChecked (file, error);
}

std::optional<Values> readValues (const juce::File& file)
{
    if (const auto document = readDocument (file))
        return checkedValues (*document);
    return std::nullopt;
}

Values currentValues (juce::AudioProcessorValueTreeState& apvts)
{
    Values values;
    forEachPresetParameter ([&] (const params::Parameter& entry) {
        // The parameter stores a normalised 0 to 1 value, converted here to the plain units that
        // presets are written in. Ids the tree does not hold are skipped.
        if (auto* p = apvts.getParameter (entry.id))
            values.emplace_back (entry.id, static_cast<double> (p->convertFrom0to1 (p->getValue())));
    });
    return values;
}

bool apply (const juce::XmlElement& document, juce::AudioProcessorValueTreeState& apvts)
{
    // The whole document is checked before the loop touches a parameter, which is what makes a
    // false return mean that nothing changed.
    const auto tree = checkedStateTree (document, apvts);
    if (! tree)
        return false;

    forEachPresetParameter ([&] (const params::Parameter& p) {
        auto* parameter = apvts.getParameter (p.id);
        if (parameter == nullptr)
            return;

        const auto child = tree->getChildWithProperty (kIdProperty, juce::String (p.id));
        // A value in the document is in plain units and must be normalised for the host;
        // getDefaultValue is already normalised and must not be converted again.
        const float normalised = child.hasProperty (kValueProperty) ? parameter->convertTo0to1 (
                                     static_cast<float> (child.getProperty (kValueProperty)))
                                                                    : parameter->getDefaultValue();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    });
    return true;
}

juce::File userFolder()
{
    // Only names the folder; saveUserPreset is what creates it.
    return userfiles::dataHome().getChildFile ("Orlavine").getChildFile ("Tambrel").getChildFile ("Presets");
}

namespace
{
// The preset's name as a file name, without the suffix; empty if nothing usable is left.
juce::String cleanedName (const juce::String& presetName)
{
    // Must stay first, since the loop below decodes the name character by character.
    if (! isWellFormed (presetName))
        return {};

    static const juce::String unsafe ("/\\:*?\"<>|");
    juce::String name;
    for (auto c : presetName)
        name << ((isControlCharacter (c) || unsafe.containsChar (c)) ? juce::juce_wchar ('-') : c);

    // One pass is not enough: "..." becomes ".." and only the second pass leaves ".". Each pass
    // shortens the name, so the loop ends.
    while (name.contains (".."))
        name = name.replace ("..", ".");
    name = name.trim();
    // Strips dots, dashes and spaces in any mixture, including dashes that were separators a
    // moment ago: "../-Pad" has become ".--Pad" by now and ends as "Pad".
    while (name.isNotEmpty() && (name[0] == '.' || name[0] == '-' || juce::CharacterFunctions::isWhitespace (name[0])))
        name = name.substring (1);
    // The limit counts characters, not bytes, so 64 characters can take up to 256 bytes in UTF-8.
    // Cutting may expose a space or dot at the new end, hence the trimming after it: "Pad . ."
    // ends as "Pad".
    name = name.substring (0, kMaxNameLength).trimEnd();
    while (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1).trimEnd();
    return name;
}
} // namespace

juce::String fileNameFor (const juce::String& presetName)
{
    const auto name = cleanedName (presetName);
    // The condition covers both tests, since || binds tighter than ?:. An empty result does not
    // say which one failed; saveUserPreset asks deviceNameProblem first to tell them apart.
    return name.isEmpty() || windowsDeviceName (name).isNotEmpty() ? juce::String() : name + kFileSuffix;
}

juce::String deviceNameFor (const juce::String& presetName)
{
    const auto name = cleanedName (presetName);
    // Without the empty test, a name that cleans to nothing would be looked up as the bare suffix.
    return name.isEmpty() ? juce::String() : windowsDeviceName (name + kFileSuffix);
}

juce::String deviceNameProblem (const juce::String& presetName)
{
    const auto device = deviceNameFor (presetName);
    return device.isEmpty() ? juce::String()
                            : "Windows keeps the name " + device + " for a device; choose another name";
}

UserListing listUserPresets (int maxFiles, double budgetMs)
{
    // Taken before the folder is scanned, so a slow directory listing uses up the budget as well.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto candidates = userCandidates();
    UserListing listing;
    listing.skipped = std::move (candidates.skipped);
    for (size_t i = 0; i < candidates.presets.size(); ++i)
    {
        // Tested between files, so a single slow read can overrun the budget. A negative budget
        // switches the test off; a budget of 0 stops before the first file.
        listing.outOfTime = budgetMs >= 0.0 && juce::Time::getMillisecondCounterHiRes() - start >= budgetMs;
        // The limit counts files tried, not presets listed, so damaged files use it up too. With
        // 1200 candidates and a limit of 1000, the loop stops at i = 1000 and notRead is 200.
        if (static_cast<int> (i) >= maxFiles || listing.outOfTime)
        {
            listing.notRead = static_cast<int> (candidates.presets.size() - i);
            break;
        }
        // The candidate is moved from only after its file has been read, and its slot is not used
        // again. A damaged file is left out without a message, unlike the unusable names in
        // skipped.
        if (readDocument (candidates.presets[i].file) != nullptr)
            listing.presets.push_back (std::move (candidates.presets[i]));
    }
    return listing;
}

std::vector<UserPreset> userPresets() { return listUserPresets().presets; }

std::optional<juce::File> saveUserPreset (const juce::String& name, const Values& values, juce::String* whyNot)
{
    const auto fail = [whyNot] (const juce::String& reason) -> std::optional<juce::File> {
        if (whyNot != nullptr)
            *whyNot = reason;
        return std::nullopt;
    };

    // Asked before fileNameFor, which returns empty for device names as well and would lead to the
    // vaguer message below.
    if (const auto problem = deviceNameProblem (name); problem.isNotEmpty())
        return fail (problem);
    const auto fileName = fileNameFor (name);
    if (fileName.isEmpty())
        return fail ("the name leaves nothing to call a file");

    const auto folder = userFolder();
    const auto file = folder.getChildFile (fileName);
    // Confirms on the resolved path that the file lies directly in the folder. Like the name
    // tests, it comes before createDirectory, so a refused name leaves no new folder behind.
    if (file.getParentDirectory() != folder)
        return fail ("the name leaves nothing to call a file");
    if (const auto created = folder.createDirectory(); created.failed())
        return fail ("cannot create the folder " + folder.getFullPathName() + ": " + created.getErrorMessage());

    const auto text = documentFor (values)->toString();
    // The byte count excludes the terminating zero, which must not reach the file:
    // documentFromBytes refuses any text containing a zero byte.
    if (const auto written = userfiles::replaceFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
        written.failed())
        return fail (written.getErrorMessage());
    return file;
}

std::optional<Found> find (const juce::String& name, juce::String& error, bool* damaged)
{
    const auto unknown = [&error, &name] {
        // The name is printed through printable because this path also receives names that are not
        // well-formed or hold control characters.
        error = "unknown preset \"" + printable (name.toRawUTF8()) + "\"";
        return std::nullopt;
    };
    if (! isWellFormed (name))
        return unknown();

    const auto load = [&error, damaged] (const UserPreset& preset) -> std::optional<Found> {
        // readChecked fills in error itself. Once a name has matched, a damaged file ends the
        // search: later, looser matches are not tried in its place.
        if (const auto document = readChecked (preset.file, error))
            if (auto values = checkedValues (*document))
                return Found { preset.name, std::move (*values), false };
        if (damaged != nullptr)
            *damaged = true;
        return std::nullopt;
    };

    const auto& factory = factoryPresets();
    // Unread candidates with no file limit, so presets beyond what a listing reads can still be
    // found by name.
    const auto user = userCandidates().presets;
    for (const auto& preset : factory)
        if (name == preset.name)
            return Found { preset.name, valuesOf (preset), true };
    // Exact user names are tried before any case-insensitive match, so a user preset "pad" is
    // found by "pad" even if a factory preset is called "Pad".
    for (const auto& preset : user)
        if (name == preset.name)
            return load (preset);

    for (const auto& preset : factory)
        if (name.equalsIgnoreCase (preset.name))
            return Found { preset.name, valuesOf (preset), true };
    std::vector<const UserPreset*> matches;
    for (const auto& preset : user)
        if (name.equalsIgnoreCase (preset.name))
            matches.push_back (&preset);
    // With user files "pad.xml" and "PAD.xml", asking for "PAD" was settled by the exact match
    // above, while "Pad" matches both and is reported as ambiguous.
    if (matches.size() == 1)
        return load (*matches.front());
    if (matches.size() > 1)
    {
        juce::StringArray names;
        for (const auto* preset : matches)
            names.add ("\"" + preset->name + "\"");
        // The name can go in unescaped here: it equals a listed name apart from case, and listed
        // names hold no control characters.
        error = "preset name \"" + name + "\" is ambiguous: user presets " + names.joinIntoString (", ")
                + " differ only in case; give the name exactly";
        return std::nullopt;
    }

    // Last, the file that saving under this name writes: "Night/Pool" is saved as "Night-Pool".
    const auto fileName = fileNameFor (name);
    // This comparison is case-sensitive, so "Night/pool" does not find "Night-Pool". The result
    // carries the file's own name, not the one asked for.
    for (const auto& preset : user)
        if (fileName.isNotEmpty() && preset.file.getFileName() == fileName)
            return load (preset);
    return unknown();
}
} // namespace presets
