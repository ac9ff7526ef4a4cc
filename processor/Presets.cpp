/*
 * Turns preset values into XML documents and back, moves them to and from the live parameters, and
 * keeps user presets as files in one folder. A file passes through readDocument and
 * documentFromBytes, which check the raw text before parsing it, and then checkedValues, which
 * checks the parsed content. Saving runs the other way, from a cleaned file name through
 * documentFor to a temporary file that replaces the target. Values travel in plain units such as
 * milliseconds or percent; only currentValues and apply convert from or to the host's 0 to 1
 * range.
 */
#include "processor/Presets.h"

#include "processor/Parameters.h"
#include "processor/StateDocument.h"

#include <algorithm>
#include <cstring>

namespace presets
{
namespace
{
constexpr const char* kDocumentType = "Tambrel";
constexpr juce::int64 kMaxFileBytes = 64 * 1024; // a preset is well under 1 KiB

const juce::Identifier kParamType ("PARAM"), kIdProperty ("id"), kValueProperty ("value");

// Writing, reading, capturing and applying all filter through this test, so bypass stays out of
// presets and loading one leaves it alone.
bool isPresetParameter (const juce::String& id)
{
    if (id == params::kBypass)
        return false;
    for (const auto* known : params::kIdsInHostOrder)
        if (id == known)
            return true;
    return false;
}
} // namespace

Values valuesOf (const FactoryPreset& p)
{
    // A list has numbers only, so the sync switch becomes 1.0 or 0.0 and the note choice its
    // numeric value.
    return { { params::kTime, p.timeMs },
             { params::kSync, p.sync ? 1.0 : 0.0 },
             { params::kNote, static_cast<double> (p.note) },
             { params::kFeedback, p.feedbackPercent },
             { params::kMix, p.mixPercent },
             { params::kOutput, p.outputDb },
             { params::kDepth, p.depthM },
             { params::kSize, p.sizeMm },
             { params::kFizz, p.fizzPercent } };
}

std::unique_ptr<juce::XmlElement> documentFor (const Values& values)
{
    auto document = std::make_unique<juce::XmlElement> (kDocumentType);
    for (const auto& [id, value] : values)
    {
        // Ids that are not preset parameters are dropped silently, not treated as an error.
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
    // The full parameter set is known here, so "bypass" passes the same checks as the rest
    // even though a preset never applies it.
    const auto isParameter = [] (const juce::String& id) { return id == params::kBypass || isPresetParameter (id); };
    // One bad entry, such as a repeated id or a value that is not a number, refuses the whole
    // document. On success the values are already numbers, which the cast below relies on.
    const auto tree = checkedDocumentTree (document, kDocumentType, isParameter);
    if (! tree)
        return std::nullopt;

    Values values;
    // Walking the known ids gives host order whatever the order in the document. A parameter that
    // is missing or has no value is left out of the list.
    for (const auto* id : params::kIdsInHostOrder)
    {
        const auto child = tree->getChildWithProperty (kIdProperty, juce::String (id));
        if (isPresetParameter (id) && child.hasProperty (kValueProperty))
            values.emplace_back (id, static_cast<double> (child.getProperty (kValueProperty)));
    }
    return values;
}

std::unique_ptr<juce::XmlElement> documentFromBytes (const void* data, size_t size)
{
    // A zero byte would end the text early and hide whatever follows it.
    if (data == nullptr || size == 0 || size > static_cast<size_t> (kMaxFileBytes)
        || std::memchr (data, 0, size) != nullptr || ! isWellFormedUtf8 (data, static_cast<int> (size))
        || ! xmlTextIsWithinLimits (data, static_cast<int> (size)))
        return nullptr;

    // Parsing must come after the checks above, because the XML reader can loop or recurse without
    // bound on malformed text. The size limit also keeps the casts to int in range.
    auto document = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size)));
    if (document == nullptr || ! checkedValues (*document))
        return nullptr;
    return document;
}

std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file)
{
    // The size is tested before loading, so an oversized file is not read into memory;
    // documentFromBytes tests the bytes actually read again.
    if (! file.existsAsFile() || file.getSize() > kMaxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;
    return documentFromBytes (bytes.getData(), bytes.getSize());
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
    // Parameters the processor does not have are skipped. The stored 0 to 1 value is converted to
    // the same plain units that valuesOf gives.
    for (const auto* id : params::kIdsInHostOrder)
        if (isPresetParameter (id))
            if (auto* p = apvts.getParameter (id))
                values.emplace_back (id, static_cast<double> (p->convertFrom0to1 (p->getValue())));
    return values;
}

bool apply (const juce::XmlElement& document, juce::AudioProcessorValueTreeState& apvts)
{
    // The whole document is checked before the first parameter moves, so a refused one changes
    // nothing. The returned tree also has entries, holding current values, for parameters the
    // document does not mention.
    const auto tree = checkedStateTree (document, apvts);
    if (! tree)
        return false;

    for (const auto* id : params::kIdsInHostOrder)
    {
        auto* parameter = apvts.getParameter (id);
        if (parameter == nullptr || ! isPresetParameter (id))
            continue;

        const auto child = tree->getChildWithProperty (kIdProperty, juce::String (id));
        // The default is used only when an entry exists without a value; a parameter with no entry
        // keeps its current setting. The default is already in the 0 to 1 range and needs no
        // conversion.
        const float normalised = child.hasProperty (kValueProperty)
                                     ? parameter->convertTo0to1 (static_cast<float> (child.getProperty (kValueProperty)))
                                     : parameter->getDefaultValue();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
    return true;
}

juce::File userFolder()
{
    // An unset or relative XDG_DATA_HOME falls back to .local/share in the home directory. The
    // folder is only named here; saveUserPreset creates it.
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath (xdg)
                          ? juce::File (xdg)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return base.getChildFile ("Orlavine").getChildFile ("Tambrel").getChildFile ("Presets");
}

// Builds a file name that stays inside the preset folder: "../My:Lead." becomes "..-My-Lead.",
// then ".-My-Lead.", and ends as "My-Lead" plus the suffix. Different names can give the same
// file, as "A/B" and "A:B" do.
juce::String fileNameFor (const juce::String& presetName)
{
    static const juce::String unsafe ("/\\:*?\"<>|");
    juce::String name;
    for (auto c : presetName)
        name << ((c < 0x20 || c == 0x7f || unsafe.containsChar (c)) ? juce::juce_wchar ('-') : c);

    // Repeated because one pass over "...." still leaves "..".
    while (name.contains (".."))
        name = name.replace ("..", ".");
    name = name.trim();
    // A leading dot would make the file hidden, and the folder searches skip hidden files.
    while (name.isNotEmpty() && (name[0] == '.' || name[0] == '-' || juce::CharacterFunctions::isWhitespace (name[0])))
        name = name.substring (1);
    // The cut can expose a trailing space or dot, so the end is cleaned after it. The suffix is
    // not counted in the limit.
    name = name.substring (0, kMaxNameLength).trimEnd();
    while (name.endsWithChar ('.'))
        name = name.dropLastCharacters (1).trimEnd();

    return name.isEmpty() ? juce::String() : name + kFileSuffix;
}

std::vector<UserPreset> userPresets()
{
    std::vector<UserPreset> found;
    const auto folder = userFolder();
    if (! folder.isDirectory())
        return found;

    // Each file is read and checked in full, so the list holds only presets that passed; the
    // others are left out without an error.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, juce::String ("*") + kFileSuffix))
        if (readDocument (file) != nullptr)
            found.push_back ({ file.getFileNameWithoutExtension(), file });

    // Natural order puts "Pad 2" before "Pad 10".
    std::sort (found.begin(), found.end(),
               [] (const UserPreset& a, const UserPreset& b) { return a.name.compareNatural (b.name) < 0; });
    return found;
}

std::optional<juce::File> saveUserPreset (const juce::String& name, const Values& values)
{
    const auto fileName = fileNameFor (name);
    if (fileName.isEmpty())
        return std::nullopt;

    const auto folder = userFolder();
    const auto file = folder.getChildFile (fileName);
    if (file.getParentDirectory() != folder || ! folder.createDirectory())
        return std::nullopt;

    // Written whole to a temporary file first, so a failed write never leaves half a preset.
    juce::TemporaryFile temp (file);
    if (! documentFor (values)->writeTo (temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
        return std::nullopt;
    return file;
}

std::optional<Found> find (const juce::String& name, juce::String& error, bool* damaged)
{
    // Factory presets are searched first and win over a user file of the same name, ignoring case.
    for (const auto& preset : factoryPresets())
        if (name.equalsIgnoreCase (preset.name))
            return Found { preset.name, valuesOf (preset), true };

    const auto fileName = fileNameFor (name);
    const auto folder = userFolder();
    if (fileName.isNotEmpty() && folder.isDirectory())
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, juce::String ("*") + kFileSuffix))
        {
            // Matches the cleaned name or the bare file name in any case, so "My:Lead" finds the
            // file saved as "My-Lead". The first match decides: if it fails its checks, the search
            // ends there.
            if (file.getFileName() != fileName && ! file.getFileNameWithoutExtension().equalsIgnoreCase (name))
                continue;
            if (auto values = readValues (file))
                return Found { file.getFileNameWithoutExtension(), std::move (*values), false };
            error = "preset file " + file.getFullPathName() + " is damaged or not a Tambrel preset";
            // Only ever set to true, so the caller must clear it beforehand to tell a damaged file
            // from an unknown name.
            if (damaged != nullptr)
                *damaged = true;
            return std::nullopt;
        }
    }
    error = "unknown preset \"" + name + "\"";
    return std::nullopt;
}
} // namespace presets
