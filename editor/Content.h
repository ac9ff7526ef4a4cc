#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/Assets.h"
#include "editor/SizeGrip.h"

#include <functional>
#include <memory>
#include <vector>

class MediumDelayProcessor;
class TBKnob;
class ReadoutField;
class SyncSwitch;
class NoteBox;
class EffectiveReadout;
class ResponseGraph;
class BypassButton;
class SlideSwitch;
class PresetBar;
class LiveButton;

// The whole control panel in the fixed design space of 1744 x 1120 pixels;
// BubbleEditor only scales it. Owns every control, paints the background art and captions,
// and opens the "Window size" menu on a right click.
class Content : public juce::Component
{
public:
    explicit Content (MediumDelayProcessor& processor);
    ~Content() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // One knob caption: art stretched to exactly fill bounds (design coordinates).
    struct Label
    {
        const Art* art = nullptr;
        juce::Rectangle<float> bounds;
    };

    // The "Window size" menu for an editor of the given width: a section header and six
    // preset items (ids 1 to 6), the one within 1 % of the current size ticked.
    static juce::PopupMenu makeWindowSizeMenu (int editorWidth);

    // What the menu does with its result r: resizes the editor above this Content to preset
    // r (1 to 6); nothing for r <= 0 or once this Content is gone.
    std::function<void (int)> makeWindowSizeCallback();

    // The background's right-click menu: the "Window size" menu's items, then the "Presets"
    // submenu (factory presets, the user's presets, "Save preset…", "Open presets folder").
    // Built afresh on every right click, so the user presets are those on disk now (at most
    // presets::kMaxListedFiles files are read, so a crowded folder cannot stall it); the
    // callback acts on the menu's result and does nothing once this Content is gone.
    struct BackgroundMenu
    {
        juce::PopupMenu menu;
        std::function<void (int)> callback;
    };
    BackgroundMenu makeBackgroundMenu (int editorWidth);
    // The "Presets" submenu alone, as the preset bar's name opens it; the preset in use ticked.
    BackgroundMenu makePresetsMenu();
    // Shows the "Presets" menu below a component (the preset bar's name).
    void showPresetsMenu (juce::Component& below);

    // Item ids of the "Presets" submenu; preset i of each list has its base plus i.
    static constexpr int kSavePresetItem = 901;
    static constexpr int kOpenPresetsFolderItem = 902;
    static constexpr int kNoUserPresetsItem = 903;
    static constexpr int kMoreUserPresetsItem = 904; // the folder holds more than the menu reads
    static constexpr int kFactoryPresetItemBase = 1000;
    static constexpr int kUserPresetItemBase = 100000;

    // Asks for a name in a dialog and saves the current settings as a user preset. When saving
    // fails, the dialog stays open and says why.
    void askForPresetName();
    juce::AlertWindow* getSavePresetDialog() const noexcept { return savePresetDialog.get(); }

    // Shows the user presets folder; opens the desktop's file manager unless replaced.
    std::function<void (const juce::File&)> showFolder = [] (const juce::File& folder) { folder.startAsProcess(); };

    Assets& getAssets() const noexcept { return *assets; }
    SizeGrip& getSizeGrip() noexcept { return sizeGrip; }
    juce::LookAndFeel& getMenuLookAndFeel() noexcept { return lookAndFeel; }

    // The controls, knobs and readouts in row order: Time, Feedback, Bubble size, Depth,
    // Fizz, Mix, Output, Spread, Width, Duck, Temperature, Below surface, Drift, Drift rate.
    static constexpr int kNumKnobs = 14;
    TBKnob& getKnob (int row) const { return *knobs[static_cast<size_t> (row)]; }
    ReadoutField& getReadout (int row) const { return *readouts[static_cast<size_t> (row)]; }
    SyncSwitch& getSyncSwitch() const noexcept { return *syncSwitch; }
    NoteBox& getNoteBox() const noexcept { return *noteBox; }
    EffectiveReadout& getEffectiveReadout() const noexcept { return *effectiveReadout; }
    ResponseGraph& getResponseGraph() const noexcept { return *responseGraph; }
    BypassButton& getBypassButton() const noexcept { return *bypassButton; }
    SlideSwitch& getStereoSwitch() const noexcept { return *stereoSwitch; }
    PresetBar& getPresetBar() const noexcept { return *presetBar; }
    LiveButton& getTapButton() const noexcept { return *tapButton; }
    LiveButton& getFreezeButton() const noexcept { return *freezeButton; }

private:
    void syncChanged (bool sync);
    static void savePresetDialogClosed (int result, Content* content);

    MediumDelayProcessor& processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::LookAndFeel_V4 lookAndFeel;
    std::vector<Label> labels;
    // Destroyed in reverse: every readout before its knob, the note box before the
    // look-and-feel its menu uses, and all controls before the shared assets.
    std::vector<std::unique_ptr<TBKnob>> knobs;
    std::vector<std::unique_ptr<ReadoutField>> readouts;
    std::unique_ptr<SyncSwitch> syncSwitch;
    std::unique_ptr<NoteBox> noteBox;
    std::unique_ptr<EffectiveReadout> effectiveReadout;
    std::unique_ptr<ResponseGraph> responseGraph;
    SizeGrip sizeGrip;
    std::unique_ptr<BypassButton> bypassButton;
    std::unique_ptr<SlideSwitch> stereoSwitch;
    std::unique_ptr<PresetBar> presetBar;
    std::unique_ptr<LiveButton> tapButton, freezeButton;
    std::unique_ptr<juce::AlertWindow> savePresetDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};
