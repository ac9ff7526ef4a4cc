/*
 * Remembers which preset the live parameters came from and keeps two alternative groups of
 * settings, sides A and B. The parameters themselves are the truth for the active side: its stored
 * copy is refreshed when switchSide leaves it, and while otherFollows is set the other side also
 * reads as the live values. Loading applies a document and then snapshots the result, which
 * isModified compares against. createXml and restore carry all this through a saved state, and
 * restore expects the parameters to be loaded already, since it reads them. Methods call each
 * other with the lock held, which relies on it being re-entrant.
 */
#include "state/PresetSession.h"

#include "processor/Parameters.h"
#include "state/StateDocument.h"

#include <cmath>
#include <cstring>

namespace
{
const char* const kLoadedElement = "LOADED";
const char* const kSideElements[2] = { "A", "B" };
const char* const kNameAttribute = "name";
const char* const kKindAttribute = "kind";
const char* const kActiveAttribute = "active";
// Indexed by the number of a Kind when saving and cast back when restoring, so the order must
// match the enum.
const char* const kKindNames[3] = { "none", "factory", "user" };

// Longer than any preset name the plug-in makes (factory or user).
constexpr int kMaxSavedNameLength = 256;
// Settings equal within this, in normalised units, count as unchanged: far below one step of
// any control.
constexpr float kSameValue = 1.0e-6f;

// Screens a name read from a saved state: besides empty, overlong and malformed text, it refuses
// control characters, so a name with a line break or a tab fails.
bool isShowableName (const juce::String& text)
{
    if (text.isEmpty() || text.length() > kMaxSavedNameLength
        || ! isWellFormedUtf8 (text.toRawUTF8(), (int) std::strlen (text.toRawUTF8())))
        return false;
    for (auto c : text)
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            return false;
    return true;
}

// Menu order: the factory presets, then the user presets as listed.
struct Entry
{
    juce::String name;
    PresetSession::Kind kind;
    juce::File file;
};

// Factory presets come first and in table order, so the index of a factory entry is also its index
// in factoryPresets(); step relies on that.
std::vector<Entry> menuOrder()
{
    std::vector<Entry> entries;
    for (const auto& preset : presets::factoryPresets())
        entries.push_back ({ juce::String::fromUTF8 (preset.name), PresetSession::Kind::factory, {} });
    // The menu's own bound, so a slow folder stalls a click no longer than a right click.
    constexpr double kReadBudgetMs = 250.0;
    for (const auto& preset : presets::listUserPresets (presets::kMaxListedFiles, kReadBudgetMs).presets)
        entries.push_back ({ preset.name, PresetSession::Kind::user, preset.file });
    return entries;
}
} // namespace

PresetSession::PresetSession (juce::AudioProcessorValueTreeState& state) : apvts (state)
{
    // The snapshot and both sides start from the live values, so nothing counts as modified until
    // a parameter moves.
    loaded = liveValues();
    sides = { loaded, loaded };
}

presets::Values PresetSession::liveValues() const { return presets::currentValues (apvts); }

void PresetSession::applyValues (const presets::Values& values)
{
    presets::apply (*presets::documentFor (values), apvts);
}

juce::String PresetSession::presetName() const
{
    const juce::ScopedLock sl (lock);
    return name;
}

PresetSession::Kind PresetSession::presetKind() const
{
    const juce::ScopedLock sl (lock);
    return kind;
}

// Compares in the normalised 0 to 1 range so that one tolerance suits every parameter, whatever
// its units. An id without a parameter is passed over. Callers hold the lock, as the values may be
// the session's own.
bool PresetSession::sameAsLive (const presets::Values& values) const
{
    for (const auto& [id, value] : values)
        if (auto* parameter = apvts.getParameter (id))
            if (std::abs (parameter->convertTo0to1 (static_cast<float> (value)) - parameter->getValue()) > kSameValue)
                return false;
    return true;
}

bool PresetSession::isModified() const
{
    const juce::ScopedLock sl (lock);
    return ! sameAsLive (loaded);
}

bool PresetSession::load (const juce::XmlElement& document, const juce::String& presetName, Kind presetKind)
{
    const juce::ScopedLock sl (lock);
    // A refused document leaves the name, kind and snapshot as they were. The lock spans both
    // steps, so presetName and isModified cannot see the new settings paired with the old preset.
    if (! presets::apply (document, apvts))
        return false;
    markLoaded (presetName, presetKind);
    return true;
}

void PresetSession::markLoaded (const juce::String& presetName, Kind presetKind)
{
    const juce::ScopedLock sl (lock);
    name = presetName;
    kind = presetKind;
    // Taken from the parameters and not from the document, so a value the parameter rounded to its
    // own steps does not show as a modification.
    loaded = liveValues();
}

// Moves to the next or previous preset in menu order, wrapping at the ends. The list is rebuilt on
// each call, so it follows changes in the user folder.
bool PresetSession::step (int direction)
{
    const juce::ScopedLock sl (lock);
    const auto entries = menuOrder();
    const int count = static_cast<int> (entries.size());
    if (count == 0)
        return false;

    // Matched by kind as well as name, since a user preset may share a factory preset's name. It
    // stays -1 if the current preset is not in the list.
    int current = -1;
    for (int i = 0; i < count && current < 0; ++i)
        if (entries[(size_t) i].kind == kind && entries[(size_t) i].name == name)
            current = i;

    const int stride = direction < 0 ? -1 : 1;
    // With no current preset, starting just outside the list makes the first move land on an end:
    // forward from -1 to 0, backward from count to count - 1.
    int index = current >= 0 ? current : (stride > 0 ? -1 : count);
    for (int tries = 0; tries < count; ++tries)
    {
        // The second remainder repairs a negative one: from 0 backward with 5 entries, -1 % 5 is
        // -1, plus 5 is 4.
        index = ((index + stride) % count + count) % count;
        const auto& entry = entries[(size_t) index];
        if (entry.kind == Kind::factory)
        {
            const auto& preset = presets::factoryPresets()[(size_t) index];
            return load (*presets::documentFor (presets::valuesOf (preset)), entry.name, Kind::factory);
        }
        // A user file that cannot be read is passed over and the next one tried, for at most one
        // full round. Once a document is read, the result of loading it is final.
        if (const auto document = presets::readDocument (entry.file))
            return load (*document, entry.name, Kind::user);
    }
    return false;
}

int PresetSession::activeSide() const
{
    const juce::ScopedLock sl (lock);
    return active;
}

void PresetSession::switchSide()
{
    const juce::ScopedLock sl (lock);
    // Must come before the flip: this is where edits made on the side being left are stored.
    sides[(size_t) active] = liveValues();
    active = 1 - active;
    if (otherFollows)
        sides[(size_t) active] = sides[(size_t) (1 - active)]; // the same settings: nothing to send
    else
        applyValues (sides[(size_t) active]);
    // From here the side just left keeps its own settings, and later edits no longer reach it.
    otherFollows = false;
}

void PresetSession::copyToOther()
{
    const juce::ScopedLock sl (lock);
    // Stores a copy of the present settings; clearing the flag below then stops the other side
    // from following further edits.
    sides[(size_t) (1 - active)] = liveValues();
    otherFollows = false;
}

presets::Values PresetSession::sideValues (int side) const
{
    const juce::ScopedLock sl (lock);
    // The stored copy of the active side may be out of date, so it is never returned. Any side
    // number other than 0 picks B.
    return side == active || otherFollows ? liveValues() : sides[(size_t) (side == 0 ? 0 : 1)];
}

std::unique_ptr<juce::XmlElement> PresetSession::createXml() const
{
    const juce::ScopedLock sl (lock);
    auto element = std::make_unique<juce::XmlElement> (kElement);
    element->setAttribute (kNameAttribute, name);
    element->setAttribute (kKindAttribute, kKindNames[(int) kind]);
    element->setAttribute (kActiveAttribute, kSideElements[active]);

    const auto addValues = [&element] (const char* tag, const presets::Values& values) {
        auto* part = element->createNewChildElement (tag);
        for (const auto& [id, value] : values)
        {
            auto* child = part->createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            child->setAttribute ("value", value);
        }
    };
    addValues (kLoadedElement, loaded);
    // Follows the rule of sideValues: live values stand in wherever a stored copy may be stale.
    for (int side = 0; side < 2; ++side)
        addValues (kSideElements[side], side == active || otherFollows ? liveValues() : sides[(size_t) side]);
    return element;
}

// Reads one element's settings in the order of params::kParameters, ignoring ids it does not know.
// Returns nothing if the element is null, an id occurs twice or a value is absent or not a number,
// so the caller can reject the whole element.
std::optional<presets::Values> PresetSession::readValues (const juce::XmlElement* element, int documentVersion) const
{
    if (element == nullptr)
        return std::nullopt;

    // Each setting at most once and a strict number; one the element lacks takes its neutral
    // value if the element predates it, else the value just loaded.
    presets::Values values;
    for (const auto& p : params::kParameters)
    {
        if (! presets::isPresetParameter (p.id))
            continue;
        auto* parameter = apvts.getParameter (p.id);
        if (parameter == nullptr)
            continue;

        const juce::XmlElement* found = nullptr;
        for (const auto* child : element->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == p.id)
            {
                if (found != nullptr)
                    return std::nullopt;
                found = child;
            }

        double value = parameter->convertFrom0to1 (parameter->getValue());
        if (found != nullptr)
        {
            const auto number = parseStateNumber (found->getStringAttribute ("value"));
            if (! found->hasAttribute ("value") || ! number)
                return std::nullopt;
            value = *number;
        }
        else if (const auto neutral = valueWhenMissing (p, documentVersion))
            value = *neutral;
        values.emplace_back (p.id, value);
    }
    return values;
}

void PresetSession::resetToLoaded()
{
    name = kInitialName;
    kind = Kind::none;
    // The snapshot takes the parameter defaults, not the live values: a state without session data
    // then shows as modified where its settings differ from the defaults.
    loaded.clear();
    for (const auto& p : params::kParameters)
        if (presets::isPresetParameter (p.id))
            if (auto* parameter = apvts.getParameter (p.id))
                loaded.emplace_back (p.id,
                                     static_cast<double> (parameter->convertFrom0to1 (parameter->getDefaultValue())));
    const auto live = liveValues();
    sides = { live, live };
    active = 0;
    otherFollows = true;
}

void PresetSession::restore (const juce::XmlElement* element, int documentVersion)
{
    const juce::ScopedLock sl (lock);
    // Done first so that each early return below leaves a complete, consistent session.
    resetToLoaded();
    if (element == nullptr)
        return;

    // Gives null for a missing tag and for a repeated one alike; readValues turns that into no
    // result, so either counts as damage.
    const auto only = [element] (const char* tag) -> const juce::XmlElement* {
        int count = 0;
        const juce::XmlElement* found = nullptr;
        for (const auto* child : element->getChildWithTagNameIterator (tag))
        {
            found = child;
            ++count;
        }
        return count == 1 ? found : nullptr;
    };

    const auto savedName = element->getStringAttribute (kNameAttribute);
    const auto kindText = element->getStringAttribute (kKindAttribute);
    const auto activeText = element->getStringAttribute (kActiveAttribute);
    int kindIndex = -1;
    for (int i = 0; i < 3; ++i)
        if (kindText == kKindNames[i])
            kindIndex = i;
    const int savedActive = activeText == kSideElements[0] ? 0 : activeText == kSideElements[1] ? 1 : -1;

    // Everything is read into locals and checked together before a member changes, so a damaged
    // element is never half applied.
    const auto savedLoaded = readValues (only (kLoadedElement), documentVersion);
    const auto savedA = readValues (only (kSideElements[0]), documentVersion);
    const auto savedB = readValues (only (kSideElements[1]), documentVersion);
    if (! isShowableName (savedName) || kindIndex < 0 || savedActive < 0 || ! savedLoaded || ! savedA || ! savedB)
        return; // damaged: as a session saved without it

    name = savedName;
    kind = static_cast<Kind> (kindIndex);
    loaded = *savedLoaded;
    active = savedActive;
    sides = { *savedA, *savedB };
    // The state's own parameters are the active side's settings; an other side equal to them
    // is one not used yet.
    sides[(size_t) active] = liveValues();
    // The flag is not saved but worked out here, so two sides saved with equal settings come back
    // with the other one following.
    otherFollows = sameAsLive (sides[(size_t) (1 - active)]);
}
