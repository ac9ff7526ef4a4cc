/*
 * Builds the plug-in's panel at a fixed design size; the editor scales it as a whole, so the
 * coordinates here do not depend on the window. A table drives the knobs, their readouts and
 * captions, and the constructor then adds the remaining controls and links Sync to the Time
 * controls and the note box. The popup menus pair a list of item ids with a callback that decodes
 * those ids later, after the menu closes. Saving a preset uses a modal dialog that also finishes
 * asynchronously, so the callbacks check that the panel still exists.
 */
#include "editor/Content.h"

#include "editor/BypassButton.h"
#include "editor/EffectiveReadout.h"
#include "editor/Knob.h"
#include "editor/PresetBar.h"
#include "editor/LiveButton.h"
#include "editor/Readout.h"
#include "editor/ResponseGraph.h"
#include "editor/SyncControls.h"
#include "editor/ValueText.h"
#include "editor/WindowSize.h"
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"

#include <array>

namespace
{
// One row of the knob table, in design pixels; the value text and typed entry follow the
// parameter's entry in the parameter table.
struct KnobRow
{
    // Must name a parameter present both in the processor's state and in the parameter table; the
    // constructor looks it up in each and uses both results directly.
    const char* parameterId;
    int centreX, centreY, diameter;
    juce::Rectangle<int> readoutBounds;
    // A pointer to member, so this static table can name a drawing before an Assets object exists;
    // the constructor applies it to the shared instance.
    const Art Assets::*caption;
    juce::Rectangle<float> captionBounds;
    // UTF-8 text. The words before the first colon also start the readout's tooltip, so a new row
    // needs its name and a colon at the front.
    const char* tooltip;
};

// clang-format off
const std::array<KnobRow, Content::kNumKnobs> kKnobRows { {
    { params::kTime, 184, 280, 280, { 87, 411, 194, 46 }, &Assets::labelTime, { 117, 111, 134, 49 },
      "Time: delay of the first echo, 15 ms to 2 s. Double-click resets; Shift = fine; click the value to type." },
    { params::kFeedback, 185, 756, 196, { 278, 731, 102, 46 }, &Assets::labelFeedback, { 56, 640, 205, 52 },
      "Feedback: how much of each echo goes round again (0 to 95%). Double-click resets; Shift = fine." },
    { params::kSize, 585, 641, 254, { 494, 765, 182, 47 }, &Assets::labelBubbleSize, { 467, 479, 236, 49 },
      "Bubble size: radius of the bubbles in the medium (0.3 to 2.5 mm). Sets where the gap in the response sits." },
    { params::kDepth, 883, 633, 288, { 785, 774, 196, 47 }, &Assets::labelDepth, { 813, 455, 140, 52 },
      "Depth: how far each echo travels through the medium (0.02 to 1 m). More depth = darker, smeared repeats." },
    { params::kFizz, 1190, 641, 254, { 1096, 765, 188, 47 }, &Assets::labelFizz, { 1134, 479, 112, 49 },
      "Fizz: share of the liquid that is gas (0.005 to 0.2%). More fizz = stronger bubble effect." },
    { params::kMix, 1572, 311, 306, { 1473, 455, 198, 50 }, &Assets::labelMix, { 1516, 122, 112, 52 },
      "Mix: dry to wet (equal power)." },
    { params::kOutput, 1572, 650, 216, { 1484, 756, 176, 47 }, &Assets::labelOutput, { 1490, 519, 164, 52 },
      "Output: level after the mix, -12 to +12 dB." },
    { params::kSpread, 360, 980, 112, { 290, 1028, 140, 42 }, &Assets::labelSpread, { 302, 891, 116, 44 },
      "Spread: how different the bubble clouds of the left and right echoes are (0 to 100%). More = wider, decorrelated tail." },
    { params::kWidth, 540, 980, 112, { 470, 1028, 140, 42 }, &Assets::labelWidth, { 492, 891, 96, 44 },
      "Width: stereo width of the echoes, 0% mono to 200% extra wide. The dry sound is untouched." },
    { params::kDuck, 720, 980, 112, { 650, 1028, 140, 42 }, &Assets::labelDuck, { 681, 891, 78, 44 },
      "Duck: lowers the echoes while you play and lets them back when you stop (0 to 100%)." },
    { params::kTemperature, 1040, 980, 112, { 970, 1028, 140, 42 }, &Assets::labelTemperature, { 951, 891, 180, 44 },
      "Temperature: how warm the water is (0 to 80 \xc2\xb0" "C). Warmer water carries sound faster: the gap and the darkness move." },
    { params::kPressureDepth, 1228, 980, 112, { 1158, 1028, 140, 42 }, &Assets::labelBelowSurface, { 1130, 891, 196, 44 },
      "Below surface: how deep under the water the bubbles are (0 to 100 m). Deeper bubbles are stiffer: the gap moves up." },
    { params::kDrift, 1560, 974, 92, { 1508, 1026, 104, 40 }, &Assets::labelDrift, { 1530, 896, 60, 34 },
      "Drift: the bubble cloud wanders: a slow movement of the echoes' timing (up to 2 ms at 100%), different on each side with Spread." },
    { params::kDriftRate, 1670, 974, 92, { 1618, 1026, 104, 40 }, &Assets::labelDriftRate, { 1614, 896, 112, 34 },
      "Drift rate: how fast the drift moves (0.05 to 5 Hz)." },
} };
// clang-format on

// A knob is a square of even side centred on its row's centre.
juce::Rectangle<int> knobBounds (const KnobRow& row)
{
    // Halving as an integer makes the side even: the Time row, 280 wide around (184, 280), gives
    // half = 140 and the square { 44, 140, 280, 280 }. A diameter of 255 would give a side of 254.
    const int half = row.diameter / 2;
    return { row.centreX - half, row.centreY - half, 2 * half, 2 * half };
}

// The readout's tooltip: the knob's up to its first ":", then the typing hint.
juce::String readoutTooltipFor (const juce::String& knobTooltip)
{
    // "Mix: dry to wet (equal power)." becomes "Mix: click to type a value."
    return knobTooltip.upToFirstOccurrenceOf (":", false, false) + ": click to type a value.";
}

// Ends at 1700 + 44 = 1744 and 1076 + 44 = 1120, the bottom right corner of the design space.
const juce::Rectangle<int> kSizeGripBounds { 1700, 1076, 44, 44 };
const juce::Rectangle<float> kTitleBounds { 43.0f, 8.0f, 630.0f, 81.9f };
const juce::Rectangle<float> kBrandBounds { 1490.0f, 834.0f, 210.0f, 49.0f };
const juce::Rectangle<float> kSyncCaptionBounds { 44.0f, 456.0f, 79.0f, 42.0f };
const juce::Rectangle<float> kNoteCaptionBounds { 44.0f, 523.0f, 79.0f, 42.0f };
const juce::Rectangle<float> kStereoCaptionBounds { 102.0f, 891.0f, 96.0f, 44.0f };
const juce::Rectangle<float> kWaterCaptionBounds { 856.0f, 958.0f, 96.0f, 44.0f };
const juce::Rectangle<float> kLiveCaptionBounds { 1400.0f, 895.0f, 64.0f, 36.0f };
const juce::Rectangle<float> kResponseHeadingBounds { 682.0f, 126.0f, 390.0f, 48.0f };
const juce::Rectangle<float> kLeftSeparatorBounds { 43.0f, 628.0f, 297.0f, 4.0f };
const juce::Rectangle<float> kRightSeparatorBounds { 1451.0f, 517.0f, 238.0f, 3.0f };
// The alpha byte, 0xf0, leaves the menu background very slightly see-through.
const juce::Colour kMenuBackground { 0xf00a2a30 };
const juce::Colour kSyncOnlyNote { 0xffc0cecf };

const juce::Rectangle<int> kSyncSwitchBounds { 128, 452, 151, 60 };
const juce::Rectangle<int> kNoteBoxBounds { 129, 519, 174, 50 };
const juce::Rectangle<int> kEffectiveReadoutBounds { 60, 578, 300, 52 };
const juce::Rectangle<int> kResponseGraphBounds { 415, 165, 920, 268 };
const juce::Rectangle<int> kBypassButtonBounds { 690, 17, 220, 50 };
const juce::Rectangle<int> kPresetBarBounds { 934, 17, 600, 50 };
const juce::Rectangle<int> kStereoSwitchBounds { 50, 940, 200, 80 };
const juce::Rectangle<int> kTapButtonBounds { 1378, 940, 122, 48 };
const juce::Rectangle<int> kFreezeButtonBounds { 1378, 1004, 122, 48 };
constexpr float kStereoWordHeightPx = 20.0f; // "Ping-pong" fits beside the thumb

const char* const kSyncTooltip = "Sync: follow the host tempo. With Sync on, Time is ignored and Note sets the delay.";
const char* const kNoteTooltip = "Note: delay length as a note value at the host tempo (Sync on).";
const char* const kStereoTooltip = "Stereo: Dual keeps each side's echoes on its side; Ping-pong bounces the echoes "
                                   "from side to side.";
const char* const kTapTooltip = "Tap: tap twice or more, less than 2 s apart: Time becomes the tapped interval and "
                                "Sync turns off.";
const char* const kFreezeTooltip = "Freeze: holds the echoes: no new input enters and the repeats sustain until it is "
                                   "released.";
const char* const kBypassTooltip = "Bypass: hear the dry input only (smooth 20 ms switch). The echoes keep running, "
                                   "so they carry on when you switch back.";

// Null while the component is not inside an editor, so callers test the result before using it.
juce::AudioProcessorEditor* editorAbove (juce::Component& c)
{
    return c.findParentComponentOfClass<juce::AudioProcessorEditor>();
}

const char* const kSavePresetPrompt = "Name of the new preset:";

// Finds the button by its visible text, so the string must stay the same as the one
// askForPresetName gives to addButton. Null when there is no such button, in which case the name
// check is not installed.
juce::Button* findSaveButton (juce::Component& dialog)
{
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "Save")
            return button;
    return nullptr;
}
} // namespace

Content::Content (MediumDelayProcessor& p) : processor (p)
{
    sizeGrip.setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    sizeGrip.setTitle ("Window size handle");
    sizeGrip.setTooltip ("Drag to scale the window. Right-click the background for preset sizes.");

    // These colours reach only what is given this look: the note box, the popup menus and the save
    // dialog.
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, kMenuBackground);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, kText);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, kAquaDim);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, kText);
    lookAndFeel.setDefaultSansSerifTypeface (assets->sans);

    // Set once, because the editor resizes the panel with a transform and not by changing these
    // bounds.
    setSize (windowSize::kDesignWidth, windowSize::kDesignHeight);
    setOpaque (true); // the chassis covers every pixel

    // Clicks never move the keyboard focus: without this a click on the background or the
    // grip would hand it to the first focusable control.
    setMouseClickGrabsKeyboardFocus (false);
    sizeGrip.setMouseClickGrabsKeyboardFocus (false);

    auto& apvts = processor.apvts;
    auto& art = *assets;

    // Row order matters beyond layout: syncChanged takes the first knob and the first readout to
    // be the Time controls, so the Time row must stay at the top of the table.
    for (const auto& row : kKnobRows)
    {
        // Decoded explicitly as UTF-8 because the Temperature text holds a degree sign as two raw
        // bytes, which a plain conversion from const char* would not read correctly.
        const auto tooltip = juce::String::fromUTF8 (row.tooltip);

        const auto& entry = *params::find (row.parameterId);
        auto knob = std::make_unique<TBKnob> (art, *apvts.getParameter (row.parameterId), formatterFor (entry.text),
                                              makeValueParser (acceptsSeconds (entry.text)));
        knob->setBounds (knobBounds (row));
        knob->setTooltip (tooltip);

        // The readout is built on its knob, so the knob is created first, and the destructor
        // removes the readouts before the knobs.
        auto readout = std::make_unique<ReadoutField> (art, *knob);
        readout->setBounds (row.readoutBounds);
        readout->setTooltip (readoutTooltipFor (tooltip));

        // Registered as children before the pointers move into the vectors. Moving a unique_ptr
        // leaves the component itself where it is, so the parent's child list stays valid even
        // when a vector grows.
        addAndMakeVisible (*knob);
        addAndMakeVisible (*readout);
        // Keeps the address of the drawing inside the shared Assets object, not a copy; paint()
        // draws these captions straight from there.
        labels.push_back ({ &(art.*row.caption), row.captionBounds });
        knobs.push_back (std::move (knob));
        readouts.push_back (std::move (readout));
    }

    syncSwitch = std::make_unique<SyncSwitch> (art, *apvts.getParameter (params::kSync));
    syncSwitch->setBounds (kSyncSwitchBounds);
    syncSwitch->setTooltip (kSyncTooltip);
    addAndMakeVisible (*syncSwitch);

    // The cast result is dereferenced at once, so the Note parameter has to be a choice parameter.
    noteBox =
        std::make_unique<NoteBox> (art, *dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (params::kNote)),
                                   lookAndFeel);
    noteBox->setBounds (kNoteBoxBounds);
    noteBox->setTooltip (kNoteTooltip);
    addAndMakeVisible (*noteBox);

    effectiveReadout = std::make_unique<EffectiveReadout> (art, processor);
    effectiveReadout->setBounds (kEffectiveReadoutBounds);
    addAndMakeVisible (*effectiveReadout);

    responseGraph = std::make_unique<ResponseGraph> (art, processor);
    responseGraph->setBounds (kResponseGraphBounds);
    addAndMakeVisible (*responseGraph);

    sizeGrip.setBounds (kSizeGripBounds);
    addAndMakeVisible (sizeGrip);

    bypassButton = std::make_unique<BypassButton> (art, *apvts.getParameter (params::kBypass));
    bypassButton->setBounds (kBypassButtonBounds);
    bypassButton->setTooltip (kBypassTooltip);
    addAndMakeVisible (*bypassButton);

    // Must also be a choice parameter, with at least two choices: the first two become the words
    // on the switch.
    auto& stereoChoice = *dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (params::kStereo));
    stereoSwitch = std::make_unique<SlideSwitch> (art, stereoChoice,
                                                  SlideSwitch::Words { params::find (params::kStereo)->name,
                                                                       stereoChoice.choices[0], stereoChoice.choices[1],
                                                                       kStereoWordHeightPx, true });
    stereoSwitch->setBounds (kStereoSwitchBounds);
    stereoSwitch->setTooltip (kStereoTooltip);
    addAndMakeVisible (*stereoSwitch);

    // The bar does not build the menu itself; it hands back the component the menu should open
    // under. Capturing this is sound because the panel owns the bar and destroys it first.
    presetBar = std::make_unique<PresetBar> (art, processor.presetSession,
                                             [this] (juce::Component& below) { showPresetsMenu (below); });
    presetBar->setBounds (kPresetBarBounds);
    addAndMakeVisible (*presetBar);

    tapButton = std::make_unique<LiveButton> (art, *apvts.getParameter (params::kTap), "TAP",
                                              LiveButton::Action::momentary);
    tapButton->setBounds (kTapButtonBounds);
    tapButton->setTooltip (kTapTooltip);
    addAndMakeVisible (*tapButton);

    freezeButton = std::make_unique<LiveButton> (art, *apvts.getParameter (params::kFreeze), "FREEZE",
                                                 LiveButton::Action::latching);
    freezeButton->setBounds (kFreezeButtonBounds);
    freezeButton->setTooltip (kFreezeTooltip);
    addAndMakeVisible (*freezeButton);

    // From the switch's first report on, host automation and clicks alike keep the Time
    // controls and the note box in step with Sync.
    syncSwitch->onChange = [this] (bool sync) { syncChanged (sync); };
    // Applies the present state by hand, since a switch that was already on or off before the
    // handler was attached has nothing new to report. It has to come after the knobs, readouts and
    // note box exist, because syncChanged uses all three.
    syncChanged (syncSwitch->isOn());
}

Content::~Content()
{
    // Reverse order of construction, each vector last to first.
    savePresetDialog.reset();
    freezeButton.reset();
    tapButton.reset();
    presetBar.reset();
    stereoSwitch.reset();
    bypassButton.reset();
    responseGraph.reset();
    effectiveReadout.reset();
    noteBox.reset();
    syncSwitch.reset();
    // Emptied by hand because std::vector does not promise an order in which it destroys its
    // elements. The readouts go first, as they were built on the knobs.
    while (! readouts.empty())
        readouts.pop_back();
    while (! knobs.empty())
        knobs.pop_back();
}

// Time and Note are alternatives: exactly one of them is enabled at a time. With Sync on, the Time
// knob and its readout are greyed and the note box works; with Sync off it is the reverse.
void Content::syncChanged (bool sync)
{
    knobs.front()->setEnabled (! sync);
    readouts.front()->setEnabled (! sync);
    noteBox->setEnabled (sync);
    // The whole panel is repainted because paint() draws the "SYNC ONLY" words itself, depending
    // on whether the note box is enabled.
    repaint();
}

void Content::paint (juce::Graphics& g)
{
    // The chassis is a bitmap that gets resampled whenever its pixel size differs from its size on
    // screen.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto& a = *assets;
    if (a.chassis.isValid())
        g.drawImage (a.chassis, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (windowSize::kDesignWidth),
                                                        static_cast<float> (windowSize::kDesignHeight)));

    a.title.drawInto (g, kTitleBounds);
    a.brand.drawInto (g, kBrandBounds);
    // The knob captions, in table order; the captions below belong to controls outside the table
    // and have their own constants.
    for (const auto& label : labels)
        label.art->drawInto (g, label.bounds);
    a.labelSync.drawInto (g, kSyncCaptionBounds);
    a.labelNote.drawInto (g, kNoteCaptionBounds);
    a.labelStereo.drawInto (g, kStereoCaptionBounds);
    a.labelWater.drawInto (g, kWaterCaptionBounds);
    a.labelLive.drawInto (g, kLiveCaptionBounds);
    a.labelResponseHeading.drawInto (g, kResponseHeadingBounds);
    if (a.separator.drawable != nullptr)
    {
        // One 420 x 6 drawing serves both lines, with unequal scales: 297 x 4 on the left is about
        // 0.71 across and 0.67 down, 238 x 3 on the right about 0.57 and 0.5.
        a.separator.drawInto (g, kLeftSeparatorBounds);
        a.separator.drawInto (g, kRightSeparatorBounds);
    }

    // Beside the greyed note box: it only acts with Sync on.
    if (noteBox != nullptr && ! noteBox->isEnabled())
    {
        g.setFont (Assets::font (a.sans, 17.0f));
        g.setColour (kSyncOnlyNote);
        // The note box ends at x = 129 + 174 = 303, so words centred on 326 stand just to its
        // right. The y values are text baselines, 22 pixels apart.
        g.drawSingleLineText ("SYNC", 326, 536, juce::Justification::horizontallyCentred);
        g.drawSingleLineText ("ONLY", 326, 558, juce::Justification::horizontallyCentred);
    }
}

juce::PopupMenu Content::makeWindowSizeMenu (int editorWidth)
{
    const int current = windowSize::percentForWidth (editorWidth);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    // Ids start at 1 because JUCE reports 0 when a menu is dismissed without a choice. They follow
    // the order of kPresetPercents, which lets the callback turn id n back into entry n - 1.
    int itemId = 1;
    for (const int percent : windowSize::kPresetPercents)
    {
        auto text = juce::String (percent) + "%";
        if (percent == 100)
            text << "  (default)";
        menu.addItem (itemId++, text, true, windowSize::presetTicked (current, percent));
    }
    return menu;
}

// Returns the action separately from the menu so that it can run on its own with an item id. It
// holds a safe pointer because the menu is asynchronous and the window may have closed before the
// user chooses.
std::function<void (int)> Content::makeWindowSizeCallback()
{
    return
        [safeThis = juce::Component::SafePointer<Content> (this), percents = windowSize::kPresetPercents] (int result) {
            // Ignores a dismissed menu and ids outside the size list, which also keeps the index
            // below in range.
            if (safeThis == nullptr || result <= 0 || result > static_cast<int> (percents.size()))
                return;
            auto* editor = editorAbove (*safeThis);
            if (editor == nullptr)
                return;
            const int width = windowSize::widthForPercent (percents[static_cast<size_t> (result - 1)]);
            // Resizing the editor is enough: its resized() rescales this panel and stores the new
            // width in the state tree.
            editor->setSize (width, windowSize::heightForWidth (width));
        };
}

// Gives each kind of item its own id range, a fixed base plus the position in its list, and
// returns a callback that works backwards from the id. The callback keeps its own copies of the
// user files and names, because the menu closes long after this function has returned.
Content::BackgroundMenu Content::makePresetsMenu()
{
    const auto& factory = presets::factoryPresets();
    // Kind and name are compared together, so a user preset that shares a factory preset's name
    // does not tick both entries.
    const auto kind = processor.presetSession.presetKind();
    const auto current = processor.presetSession.presetName();
    std::vector<juce::File> userFiles;

    juce::PopupMenu presetsMenu;
    presetsMenu.addSectionHeader ("Factory presets");
    for (size_t i = 0; i < factory.size(); ++i)
        presetsMenu.addItem (kFactoryPresetItemBase + static_cast<int> (i), factory[i].name, true,
                             kind == PresetSession::Kind::factory
                                 && current == juce::String::fromUTF8 (factory[i].name));
    presetsMenu.addSeparator();
    presetsMenu.addSectionHeader ("User presets");
    // Built on the message thread: a slow or crowded folder is read only so far.
    constexpr double kMenuReadBudgetMs = 250.0;
    const auto user = presets::listUserPresets (presets::kMaxListedFiles, kMenuReadBudgetMs);
    for (const auto& preset : user.presets)
    {
        // The id uses the list's size before the file is added, so the first preset gets
        // kUserPresetItemBase + 0 and id minus base is always the file's index.
        presetsMenu.addItem (kUserPresetItemBase + static_cast<int> (userFiles.size()), preset.name, true,
                             kind == PresetSession::Kind::user && current == preset.name);
        userFiles.push_back (preset.file);
    }
    // Shown only when no files were left unread either; otherwise an empty list could merely mean
    // that reading stopped early.
    if (userFiles.empty() && user.notRead == 0)
        presetsMenu.addItem (kNoUserPresetsItem, "No user presets yet", false);
    // A disabled line that reports the files beyond the limits, and adds the reason when it was
    // time that ran out.
    if (user.notRead > 0)
        presetsMenu.addItem (kMoreUserPresetsItem,
                             juce::String (user.notRead) + " more files in the presets folder"
                                 + (user.outOfTime ? juce::String (", not read: the folder is slow") : juce::String()),
                             false);
    presetsMenu.addSeparator();
    // The label ends in an ellipsis written as three UTF-8 bytes, hence the explicit UTF-8
    // pointer.
    presetsMenu.addItem (kSavePresetItem, juce::String (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6")));
    presetsMenu.addItem (kOpenPresetsFolderItem, "Open presets folder");

    BackgroundMenu result { presetsMenu, {} };
    // The files are moved in and the names copied by a small function that runs right here, so its
    // reference to the local list is not kept. Both lists follow the order of user.presets, and
    // one index therefore serves for both.
    result.callback = [safeThis = juce::Component::SafePointer<Content> (this), files = std::move (userFiles),
                       names = [&user] {
                           std::vector<juce::String> n;
                           for (const auto& preset : user.presets)
                               n.push_back (preset.name);
                           return n;
                       }()] (int item) {
        if (safeThis == nullptr || item <= 0)
            return;

        auto& session = safeThis->processor.presetSession;
        const auto& factoryList = presets::factoryPresets();
        // Worked out before the id's range is known. An id below the base gives a negative
        // difference, which turns into a huge unsigned number, so each test below checks the base
        // as well as the list's size before indexing.
        const auto factoryIndex = static_cast<size_t> (item - kFactoryPresetItemBase);
        const auto userIndex = static_cast<size_t> (item - kUserPresetItemBase);

        if (item >= kUserPresetItemBase && userIndex < files.size())
        {
            // Read again: the file may have changed since the menu was built.
            if (const auto document = presets::readDocument (files[userIndex]))
                session.load (*document, names[userIndex], PresetSession::Kind::user);
        }
        else if (item >= kFactoryPresetItemBase && factoryIndex < factoryList.size())
            session.load (*presets::documentFor (presets::valuesOf (factoryList[factoryIndex])),
                          juce::String::fromUTF8 (factoryList[factoryIndex].name), PresetSession::Kind::factory);
        else if (item == kSavePresetItem)
            safeThis->askForPresetName();
        else if (item == kOpenPresetsFolderItem)
        {
            // createDirectory also succeeds when the folder already exists. On failure, or with no
            // showFolder handler set, the item does nothing.
            const auto folder = presets::userFolder();
            if (folder.createDirectory() && safeThis->showFolder)
                safeThis->showFolder (folder);
        }
        // Runs after whichever item was chosen, even one that loaded nothing, so the bar shows the
        // session's present state.
        if (safeThis->presetBar != nullptr)
            safeThis->presetBar->refresh();
    };
    return result;
}

// Joins the window sizes and a Presets submenu into one menu. A popup menu reports a single id for
// the whole tree, so both parts share one id space and the preset ids must start above the number
// of window sizes.
Content::BackgroundMenu Content::makeBackgroundMenu (int editorWidth)
{
    auto presetsPart = makePresetsMenu();
    BackgroundMenu result { makeWindowSizeMenu (editorWidth), {} };
    result.menu.addSeparator();
    result.menu.addSubMenu ("Presets", presetsPart.menu);

    result.callback = [resize = makeWindowSizeCallback(), choosePreset = std::move (presetsPart.callback)] (int item) {
        // Low ids are window sizes. Everything else goes to the preset callback, including 0 for a
        // dismissed menu, which that callback ignores.
        if (item > 0 && item <= static_cast<int> (windowSize::kPresetPercents.size()))
            resize (item);
        else
            choosePreset (item);
    };
    return result;
}

void Content::showPresetsMenu (juce::Component& below)
{
    auto [menu, callback] = makePresetsMenu();
    menu.setLookAndFeel (&lookAndFeel);
    // Returns at once; the callback runs when the menu closes. The look set above belongs to the
    // panel, and the menu does not take ownership of it.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&below), std::move (callback));
}

// Opens the dialog and returns without waiting for an answer. The panel owns the dialog, and the
// result arrives in savePresetDialogClosed.
void Content::askForPresetName()
{
    savePresetDialog = std::make_unique<juce::AlertWindow> ("Save preset", kSavePresetPrompt,
                                                            juce::MessageBoxIconType::NoIcon, this);
    auto& dialog = *savePresetDialog;
    dialog.setLookAndFeel (&lookAndFeel);
    dialog.addTextEditor ("name", {});
    // The numbers are the modal results: 1 saves and 0 cancels, with Return and Escape as
    // shortcuts.
    dialog.addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Save stays greyed while the name leaves nothing to call a file; a device name says so.
    auto* saveButton = findSaveButton (dialog);
    if (auto* editor = dialog.getTextEditor ("name"); editor != nullptr && saveButton != nullptr)
    {
        // Set by hand because onTextChange does not fire for the empty text the dialog starts
        // with.
        saveButton->setEnabled (false);
        // The captured pointers and reference are to the dialog and its own children, so they last
        // as long as the editor that holds this function. The function remembers the last problem
        // shown and changes the message only when it differs, not at each keystroke.
        editor->onTextChange = [editor, saveButton, &dialog, shown = juce::String()]() mutable {
            const auto name = editor->getText();
            saveButton->setEnabled (presets::fileNameFor (name).isNotEmpty());
            const auto problem = presets::deviceNameProblem (name);
            if (problem != shown)
                dialog.setMessage (problem.isEmpty() ? juce::String (kSavePresetPrompt)
                                                     : problem + ".\n" + kSavePresetPrompt);
            shown = problem;
        };
    }

    // The last argument tells JUCE not to delete the dialog when it closes, since savePresetDialog
    // already owns it. forComponent passes null to the callback if the panel is gone by then.
    dialog.enterModalState (true, juce::ModalCallbackFunction::forComponent (savePresetDialogClosed, this), false);
}

// Handles both buttons. A failed save puts the dialog back up with the reason; success and Cancel
// both hide it now and delete it later.
void Content::savePresetDialogClosed (int result, Content* content)
{
    if (content == nullptr || content->savePresetDialog == nullptr)
        return;
    auto& dialog = *content->savePresetDialog;
    if (result == 1)
    {
        // Filled by saveUserPreset with the reason when it returns no file.
        juce::String whyNot;
        const auto saved = presets::saveUserPreset (dialog.getTextEditorContents ("name"),
                                                    presets::currentValues (content->processor.apvts), &whyNot);
        if (! saved)
        {
            // The dialog stays, with the name as typed, so the user can fix the cause and try again.
            dialog.setMessage ("Saving failed: " + whyNot + ".\n" + kSavePresetPrompt);
            // Pressing Save has already ended the modal state, so the dialog must enter it again,
            // with a fresh callback, before it can give another answer.
            dialog.enterModalState (true, juce::ModalCallbackFunction::forComponent (savePresetDialogClosed, content),
                                    false);
            return;
        }
        // The saved preset is the one in use now, named as the menu lists it.
        content->processor.presetSession.markLoaded (saved->getFileNameWithoutExtension(), PresetSession::Kind::user);
        if (content->presetBar != nullptr)
            content->presetBar->refresh();
    }
    // Hidden straight away so the user sees it close even though the object lives a little longer.
    dialog.setVisible (false);
    // Deleted on the next turn of the loop, once the modal manager is done with it.
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<Content> (content)] {
        // The panel may be destroyed before this message is handled, in which case its destructor
        // has already deleted the dialog.
        if (safeThis != nullptr)
            safeThis->savePresetDialog.reset();
    });
}

// Opens the background menu for a popup click on the panel itself; other clicks on the background
// do nothing.
void Content::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    auto* editor = editorAbove (*this);
    if (editor == nullptr)
        return;

    auto [menu, callback] = makeBackgroundMenu (editor->getWidth());
    menu.setLookAndFeel (&lookAndFeel);
    // Taken in screen coordinates, so the panel's scaling does not shift the menu; the 1 x 1
    // target makes it open at the pointer.
    const auto at = e.getScreenPosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }), std::move (callback));
}
