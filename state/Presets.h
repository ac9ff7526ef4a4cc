#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Factory and user presets. A preset is a document of the saved state's form ("Tambrel" root,
// one "PARAM" child per parameter) without "uiWidth", "bypass", "tap" and "freeze", and it is checked
// as strictly as a saved state. Used by the editor's menu and by the renderer.
namespace presets
{
// Parameter values in plain units by id, in host order; never "bypass", "tap" or "freeze".
using Values = std::vector<std::pair<juce::String, double>>;

// A parameter a preset holds: every one but "bypass", the momentary "tap" and "freeze".
bool isPresetParameter (const juce::String& id);

struct FactoryPreset
{
    const char* name;
    const char* description; // one line
    double timeMs;
    bool sync;
    int note; // index into kNoteNames
    double feedbackPercent, mixPercent, outputDb, depthM, sizeMm, fizzPercent;
    // The stereo controls; a preset from before them holds their neutral values.
    int stereoMode = 0; // index into kStereoModeNames
    double spreadPercent = 0.0, widthPercent = 100.0, duckPercent = 0.0;
    double temperatureC = 20.0, belowSurfaceM = 0.0;
    double driftPercent = 0.0, driftRateHz = 0.5;
};

// The factory table (FactoryPresets.cpp), in menu order.
const std::vector<FactoryPreset>& factoryPresets();

Values valuesOf (const FactoryPreset& preset);

// The document of a preset: parameters other than "bypass", "tap" and "freeze" that values names.
std::unique_ptr<juce::XmlElement> documentFor (const Values& values);

// The values of a document that passes the saved state's checks; nothing if it fails.
std::optional<Values> checkedValues (const juce::XmlElement& document);

// Reads a preset file: a small regular file of well-formed UTF-8 XML (a byte-order mark is
// allowed) that passes the checks; nothing otherwise. Never blocks on a FIFO or a device.
std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file);
// The same for the bytes of a file.
std::unique_ptr<juce::XmlElement> documentFromBytes (const void* data, size_t size);
std::optional<Values> readValues (const juce::File& file);

// The values the parameters hold now.
Values currentValues (juce::AudioProcessorValueTreeState& apvts);

// Applies a document through the saved state's checks: every parameter but "bypass", "tap" and "freeze" is set
// as one complete host gesture (begin, value, end), so hosts record and undo the load. A
// parameter the document leaves out keeps its value, one without a value gets its default.
// Returns false, having changed nothing, if the document fails the checks.
bool apply (const juce::XmlElement& document, juce::AudioProcessorValueTreeState& apvts);

// $XDG_DATA_HOME/Orlavine/Tambrel/Presets, or ~/.local/share/... when XDG_DATA_HOME is unset
// or not an absolute path.
juce::File userFolder();

inline constexpr const char* kFileSuffix = ".xml";

// File name (with suffix) for a preset name, or empty if nothing usable is left, the name
// is not well-formed UTF-8 or it would name a Windows device (on every system, so presets move
// between systems): no path separators or control characters, no "..", no leading dot or dash,
// at most kMaxNameLength characters. The file always lies directly inside the folder.
juce::String fileNameFor (const juce::String& presetName);
inline constexpr int kMaxNameLength = 64;

// The Windows device ("CON", "COM1", ...) the preset's file name would stand for, or empty.
juce::String deviceNameFor (const juce::String& presetName);
// Says why a name is refused as a device name, or empty if it is not one.
juce::String deviceNameProblem (const juce::String& presetName);

struct UserPreset
{
    juce::String name;
    juce::File file;
};

// The folder's preset files, "NAME.xml" for the preset NAME. Files are read in name order, at
// most maxFiles of them, so a crowded folder cannot stall a menu; the ones that pass the checks
// are listed, damaged or foreign ones are left out. A name that is not well-formed UTF-8 or
// holds a control character (a newline, or a C1 control such as U+009B) could be neither shown nor typed back: such files are
// left out unread and named in skipped.
// A time budget (budgetMs, wall-clock time from the call) ends the reading early too, so that a
// slow folder cannot stall a menu; files left unread for it are counted in notRead as well.
struct UserListing
{
    std::vector<UserPreset> presets; // sorted by name
    std::vector<juce::String> skipped; // each a message naming the file as printable text
    int notRead = 0; // preset files past maxFiles or the time budget
    bool outOfTime = false; // the budget ran out before every file was read
};
inline constexpr int kMaxListedFiles = 1000;
inline constexpr double kNoTimeBudget = -1.0;
UserListing listUserPresets (int maxFiles = kMaxListedFiles, double budgetMs = kNoTimeBudget);

// The presets of listUserPresets().
std::vector<UserPreset> userPresets();

// Writes the values as a user preset; the file written, or nothing if the name is unusable
// or writing failed (then whyNot, if given, says why, with the system's reason). An existing
// preset of that name is replaced only once the new one is whole on the disk.
std::optional<juce::File> saveUserPreset (const juce::String& name, const Values& values,
                                          juce::String* whyNot = nullptr);

struct Found
{
    juce::String name;
    Values values;
    bool factory = false;
};

// A preset by name, as listed: an exact match first (factory, then user), then one that
// differs only in case (factory, then user, which must then be the only one), then the user
// preset that saving under this name would write (fileNameFor). Any byte string is either
// found or reported: fills error and returns nothing when there is no such preset, the name
// is ambiguous, or its file is damaged or cannot be read (then damaged, if given, is set).
std::optional<Found> find (const juce::String& name, juce::String& error, bool* damaged = nullptr);
} // namespace presets
