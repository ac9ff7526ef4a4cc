#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "state/Presets.h"

#include <array>
#include <memory>

// What an instance knows about presets beyond its parameters: the preset in use with the
// settings it loaded (so the editor can say when they have been changed), and the two settings
// A and B to compare. It travels with the saved state as one element; a state without it (or
// with a damaged one) starts with A and B both the loaded settings and the name "Default".
// Settings are every preset parameter: never "bypass", the momentary "tap" or "freeze".
// Message thread, except that the state calls may come from the host's state thread: every
// member function takes the lock (never the audio thread).
class PresetSession
{
public:
    enum class Kind
    {
        none, // a new instance or a session saved without a preset
        factory,
        user
    };

    // The settings of a new instance, loaded from no preset.
    static constexpr const char* kInitialName = "Default";
    // The state element and its parts.
    static constexpr const char* kElement = "PRESETBAR";

    explicit PresetSession (juce::AudioProcessorValueTreeState& apvts);

    juce::String presetName() const;
    Kind presetKind() const;
    // True while any setting differs from what the preset in use loaded.
    bool isModified() const;

    // Applies a preset document (as presets::apply) and makes it the preset in use; false,
    // having changed nothing, if the document fails the checks.
    bool load (const juce::XmlElement& document, const juce::String& name, Kind kind);
    // Makes the current settings the preset in use (after saving them as a user preset).
    void markLoaded (const juce::String& name, Kind kind);

    // Loads the preset after (direction 1) or before (-1) the one in use, in menu order: the
    // factory presets, then the user presets, wrapping; from no preset, the first or the last.
    // Damaged user files are passed over. False if nothing loaded.
    bool step (int direction);

    // 0 while A is active, 1 while B is.
    int activeSide() const;
    // Keeps the current settings as the active side and recalls the other (one host gesture
    // per parameter). Until the other side is first used it is a copy of the active one.
    void switchSide();
    // The other side becomes a copy of the current settings.
    void copyToOther();
    // A side's settings: the live ones for the active side.
    presets::Values sideValues (int side) const;

    // The element saved with the state.
    std::unique_ptr<juce::XmlElement> createXml() const;
    // Restores from a state's element once the state's parameters are in place; null (an
    // older session) or a damaged element leaves A = B = the loaded settings, named "Default".
    // documentVersion is the state's, for settings newer than the element.
    void restore (const juce::XmlElement* element, int documentVersion);

private:
    presets::Values liveValues() const;
    bool sameAsLive (const presets::Values& values) const;
    void applyValues (const presets::Values& values);
    std::optional<presets::Values> readValues (const juce::XmlElement* element, int documentVersion) const;
    void resetToLoaded();

    juce::AudioProcessorValueTreeState& apvts;
    juce::CriticalSection lock;
    juce::String name { kInitialName };
    Kind kind = Kind::none;
    presets::Values loaded; // what the preset in use set
    std::array<presets::Values, 2> sides;
    int active = 0;
    bool otherFollows = true; // the other side has not been used: it copies the active one

    JUCE_DECLARE_NON_COPYABLE (PresetSession)
};
