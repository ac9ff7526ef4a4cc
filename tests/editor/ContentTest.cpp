/*
 * Checks the assembled editor panel against a real processor: where each control sits, what it
 * says, which parameter it drives and how the controls affect each other. Input arrives in three
 * ways, as pointer events through the window, as direct calls on a control and as host automation,
 * and the results are read from the parameter, the control and sometimes the rendered pixels.
 * Knobs and readouts are addressed by a shared index, so the tables here depend on the panel's
 * order. The processor keeps its state when the panel is rebuilt, which lets a test reopen the
 * editor with a setting already on.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"

#include <map>
#include "editor/BypassButton.h"
#include "editor/Content.h"
#include "editor/EffectiveReadout.h"
#include "editor/Knob.h"
#include "editor/PresetBar.h"
#include "editor/LiveButton.h"
#include "editor/Readout.h"
#include "editor/ResponseGraph.h"
#include "editor/SyncControls.h"
#include "editor/ValueText.h"

using harness::HostLog;

namespace
{
// The whole panel at its design size in a real window.
struct ContentTest : ::testing::Test
{
    // Declared first, so it is destroyed last: the panel refers to the processor, and the window
    // in turn refers to the panel.
    MediumDelayProcessor processor;
    std::unique_ptr<Content> content = std::make_unique<Content> (processor);
    std::unique_ptr<harness::Window> window = std::make_unique<harness::Window> (*content, 1744, 1120);

    // Replaces the panel while the processor and its parameter values stay. The window goes first
    // because it refers to the old panel. References to controls taken before this call are
    // dangling afterwards and must be fetched again from `content`.
    void reopen()
    {
        window.reset();
        content = std::make_unique<Content> (processor);
        window = std::make_unique<harness::Window> (*content, 1744, 1120);
    }

    // A knob of a bottom-row group: a real drag upwards from its centre raises it in one gesture,
    // and typed text in its unit sets it in one complete gesture.
    struct GroupKnob
    {
        // Index for getKnob, counted over the whole panel and not within the group: Spread, the
        // first knob of the Stereo group, is 7.
        int row;
        const char* id;
        // In panel coordinates, because the pointer acts on the window. Spread's square starts at
        // (304, 924) and is 112 wide, so its centre is (360, 980).
        juce::Point<float> centre;
        // This and typedValue are in the parameter's own unit, not the normalised 0 to 1.
        float defaultValue;
        const char* typed; // UTF-8
        float typedValue;
        const char* shown; // UTF-8
        float rise = 1.0f; // what the 40-pixel drag adds at least, in the parameter's unit
    };
    // Expects the parameter at its default on entry and leaves it at the typed value, so it can
    // run once per parameter in a test. The drag goes through the window, while the typed text is
    // handed straight to the knob.
    void expectDragAndTypedEntry (const GroupKnob& k)
    {
        SCOPED_TRACE (k.id);
        auto& parameter = harness::param (processor, k.id);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), k.defaultValue);
        HostLog log (parameter);

        harness::Pointer pointer (*window);
        // Moves to the centre with no button down first, so the next event is a press at that spot
        // and not a drag into it.
        pointer.to (k.centre, {}, 1000);
        pointer.to (k.centre, harness::kLeft);
        // Screen y grows downwards, so raising the knob takes negative offsets: -10, -20, -30 and
        // -40. The release afterwards repeats the last position and adds no movement.
        for (int i = 1; i <= 4; ++i)
            pointer.to (k.centre + juce::Point<float> (0.0f, -10.0f * (float) i), harness::kLeft);
        pointer.to (k.centre + juce::Point<float> (0.0f, -40.0f), {});
        EXPECT_GT (parameter.convertFrom0to1 (parameter.getValue()), k.defaultValue + k.rise);
        // Begin and end are counted on their own because a drag may send several values between
        // them.
        EXPECT_EQ (log.count (HostLog::Event::begin), 1);
        EXPECT_EQ (log.count (HostLog::Event::end), 1);

        // Drops the events of the drag, so the count below covers the typed entry alone.
        log.clear();
        content->getKnob (k.row).setFromText (juce::String::fromUTF8 (k.typed));
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), k.typedValue);
        EXPECT_TRUE (log.isCompleteGestures (1));
        EXPECT_EQ (content->getKnob (k.row).getValueText(), juce::String::fromUTF8 (k.shown));
    }

    // These two are not opposites: if the knob and its readout disagree, both return false. A test
    // that expects either state therefore also proves that the two controls changed together.
    bool timeEnabled() const { return content->getKnob (0).isEnabled() && content->getReadout (0).isEnabled(); }
    bool timeDisabled() const { return ! content->getKnob (0).isEnabled() && ! content->getReadout (0).isEnabled(); }

    // Pixels of the "SYNC" / "ONLY" colour right of the note box.
    int syncOnlyPixels() const
    {
        // Renders the whole panel, so the scan below can use panel coordinates.
        const auto image = harness::render (*content);
        int n = 0;
        // The note box ends at x = 129 + 174 = 303, so columns 306 to 346 lie just to its right.
        // The area is 41 x 40 = 1640 pixels.
        for (int y = 522; y < 562; ++y)
            for (int x = 306; x < 347; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Each channel may be off by up to 23, which admits slightly blended edge pixels.
                // The channels widen to int before the subtraction, so a darker pixel gives a
                // negative difference and does not wrap.
                n += std::abs (c.getRed() - 0xc0) < 24 && std::abs (c.getGreen() - 0xce) < 24
                             && std::abs (c.getBlue() - 0xcf) < 24
                         ? 1
                         : 0;
            }
        return n;
    }
};

TEST_F (ContentTest, KnobTableSetsBoundsTooltipsAndTitles)
{
    // Row i describes knob i and readout i, so the order must follow the panel's indices.
    const struct
    {
        juce::Rectangle<int> knob, readout;
        const char* title;
        const char* tooltip;
        const char* readoutTooltip;
    } rows[] {
        { { 44, 140, 280, 280 },
          { 87, 411, 194, 46 },
          "Time",
          "Time: delay of the first echo, 15 ms to 2 s. Double-click resets; Shift = fine; click the value to type.",
          "Time: click to type a value." },
        { { 87, 658, 196, 196 },
          { 278, 731, 102, 46 },
          "Feedback",
          "Feedback: how much of each echo goes round again (0 to 95%). Double-click resets; Shift = fine.",
          "Feedback: click to type a value." },
        { { 458, 514, 254, 254 },
          { 494, 765, 182, 47 },
          "Bubble size",
          "Bubble size: radius of the bubbles in the medium (0.3 to 2.5 mm). Sets where the gap in the response sits.",
          "Bubble size: click to type a value." },
        { { 739, 489, 288, 288 },
          { 785, 774, 196, 47 },
          "Depth",
          "Depth: how far each echo travels through the medium (0.02 to 1 m). More depth = darker, smeared repeats.",
          "Depth: click to type a value." },
        { { 1063, 514, 254, 254 },
          { 1096, 765, 188, 47 },
          "Fizz",
          "Fizz: share of the liquid that is gas (0.005 to 0.2%). More fizz = stronger bubble effect.",
          "Fizz: click to type a value." },
        { { 1419, 158, 306, 306 },
          { 1473, 455, 198, 50 },
          "Mix",
          "Mix: dry to wet (equal power).",
          "Mix: click to type a value." },
        { { 1464, 542, 216, 216 },
          { 1484, 756, 176, 47 },
          "Output",
          "Output: level after the mix, -12 to +12 dB.",
          "Output: click to type a value." },
        { { 304, 924, 112, 112 },
          { 290, 1028, 140, 42 },
          "Spread",
          "Spread: how different the bubble clouds of the left and right echoes are (0 to 100%). More = wider, "
          "decorrelated tail.",
          "Spread: click to type a value." },
        { { 484, 924, 112, 112 },
          { 470, 1028, 140, 42 },
          "Width",
          "Width: stereo width of the echoes, 0% mono to 200% extra wide. The dry sound is untouched.",
          "Width: click to type a value." },
        { { 664, 924, 112, 112 },
          { 650, 1028, 140, 42 },
          "Duck",
          "Duck: lowers the echoes while you play and lets them back when you stop (0 to 100%).",
          "Duck: click to type a value." },
        { { 984, 924, 112, 112 },
          { 970, 1028, 140, 42 },
          "Temperature",
          "Temperature: how warm the water is (0 to 80 \xc2\xb0"
          "C). Warmer water carries sound faster: the gap and the "
          "darkness move.",
          "Temperature: click to type a value." },
        { { 1172, 924, 112, 112 },
          { 1158, 1028, 140, 42 },
          "Below surface",
          "Below surface: how deep under the water the bubbles are (0 to 100 m). Deeper bubbles are stiffer: the gap "
          "moves up.",
          "Below surface: click to type a value." },
        { { 1514, 928, 92, 92 },
          { 1508, 1026, 104, 40 },
          "Drift",
          "Drift: the bubble cloud wanders: a slow movement of the echoes' timing (up to 2 ms at 100%), different on "
          "each side with Spread.",
          "Drift: click to type a value." },
        { { 1624, 928, 92, 92 },
          { 1618, 1026, 104, 40 },
          "Drift rate",
          "Drift rate: how fast the drift moves (0.05 to 5 Hz).",
          "Drift rate: click to type a value." },
    };

    // The rows, and the ids and defaults further down, are indexed without a bounds check. A new
    // knob therefore needs an entry in all three lists, at its own index.
    for (int i = 0; i < Content::kNumKnobs; ++i)
    {
        SCOPED_TRACE (rows[i].title);
        auto& knob = content->getKnob (i);
        auto& readout = content->getReadout (i);
        EXPECT_EQ (knob.getBounds(), rows[i].knob);
        EXPECT_EQ (readout.getBounds(), rows[i].readout);
        // The tooltip goes through fromUTF8 because the one for Temperature holds a degree sign,
        // which takes two bytes. The readout tooltips are plain ASCII.
        EXPECT_EQ (knob.getTooltip(), juce::String::fromUTF8 (rows[i].tooltip));
        EXPECT_EQ (readout.getTooltip(), rows[i].readoutTooltip);
        EXPECT_EQ (knob.getTitle(), rows[i].title);
        EXPECT_EQ (readout.getTitle(), juce::String (rows[i].title) + " value");
    }

    // Each knob drives its own parameter and shows it with its own formatter.
    const char* ids[] { "time",   "feedback", "size", "depth",       "fizz",          "mix",   "output",
                        "spread", "width",    "duck", "temperature", "pressureDepth", "drift", "driftRate" };
    // The degree sign and the C are separate literals because C is also a hex digit: written
    // together, the escape \xb0 would take it in as a third digit.
    const char* defaults[] { "250 ms",
                             "50%",
                             "1.00 mm",
                             "0.40 m",
                             "0.03%",
                             "40%",
                             "0.0 dB",
                             "0%",
                             "100%",
                             "0%",
                             "20.0 \xc2\xb0"
                             "C",
                             "0.0 m",
                             "0%",
                             "0.50 Hz" };
    for (int i = 0; i < Content::kNumKnobs; ++i)
    {
        EXPECT_EQ (content->getKnob (i).getParameter().paramID, ids[i]);
        EXPECT_EQ (content->getKnob (i).getValueText(), juce::String::fromUTF8 (defaults[i]));
    }

    // Only Time reads a trailing "s" as seconds.
    content->getKnob (0).setFromText ("1.5 s");
    content->getKnob (1).setFromText ("50 s");
    // 1.5 s is 1500 in the parameter's unit, milliseconds. Feedback takes the number as it stands;
    // read as seconds, 50 would have become 50000 before any limit applied.
    EXPECT_FLOAT_EQ (content->getKnob (0).getValue(), 1500.0f);
    EXPECT_FLOAT_EQ (content->getKnob (1).getValue(), 50.0f);
}

// Every parameter in the table has its control on the panel, titled by its name; a knob shows
// its value with the formatter the table names.
TEST_F (ContentTest, EveryParameterInTheTableHasItsControl)
{
    // Keyed by title, so the lookup needs no getter for each control. Children without a title
    // share the empty key, which no lookup below depends on.
    std::map<juce::String, juce::Component*> byTitle;
    for (auto* child : content->getChildren())
        byTitle[child->getTitle()] = child;

    for (const auto& entry : params::kParameters)
    {
        SCOPED_TRACE (entry.id);
        // Stops before byTitle is indexed: operator[] on a missing title would insert a null
        // pointer and carry on with it.
        ASSERT_EQ (byTitle.count (entry.name), 1u);
        // Knobs are told from switches and buttons by their type. For the others the title is
        // enough, unless the table calls the parameter continuous.
        if (auto* knob = dynamic_cast<TBKnob*> (byTitle[entry.name]))
        {
            EXPECT_EQ (knob->getParameter().paramID, entry.id);
            ASSERT_NE (formatterFor (entry.text), nullptr);
            // Comparing with the formatted default works because the processor is new and nothing
            // has moved its parameters yet.
            EXPECT_EQ (knob->getValueText(), formatterFor (entry.text) (entry.defaultValue));
        }
        else
            EXPECT_EQ (entry.kind == params::Kind::Continuous, false) << "a continuous parameter without a knob";
    }
}

TEST_F (ContentTest, OtherControlsAndTheirPlaces)
{
    const struct
    {
        const char* name;
        juce::Component* control;
        // In panel coordinates for each row, including the buttons that sit inside the preset bar.
        juce::Rectangle<int> bounds;
        juce::String tooltip;
        juce::String title;
    } controls[] {
        { "sync",
          &content->getSyncSwitch(),
          { 128, 452, 151, 60 },
          "Sync: follow the host tempo. With Sync on, Time is ignored and Note sets the delay.",
          "Sync" },
        { "note",
          &content->getNoteBox(),
          { 129, 519, 174, 50 },
          "Note: delay length as a note value at the host tempo (Sync on).",
          "Note" },
        { "effective", &content->getEffectiveReadout(), { 60, 578, 300, 52 }, {}, "Effective delay time" },
        { "graph", &content->getResponseGraph(), { 415, 165, 920, 268 }, {}, "One-repeat response graph" },
        { "bypass",
          &content->getBypassButton(),
          { 690, 17, 220, 50 },
          "Bypass: hear the dry input only (smooth 20 ms switch). The echoes keep running, so they carry on when "
          "you switch back.",
          "Bypass" },
        { "preset bar", &content->getPresetBar(), { 934, 17, 600, 50 }, {}, {} },
        { "previous",
          &content->getPresetBar().getPreviousButton(),
          { 934, 17, 46, 50 },
          "Previous preset: factory presets, then yours.",
          "Previous preset" },
        { "name",
          &content->getPresetBar().getNameButton(),
          { 986, 17, 296, 50 },
          "Preset in use: click for the preset menu. A * means a setting has changed since it loaded.",
          "Preset" },
        { "next",
          &content->getPresetBar().getNextButton(),
          { 1288, 17, 46, 50 },
          "Next preset: factory presets, then yours.",
          "Next preset" },
        { "A/B",
          &content->getPresetBar().getAbButton(),
          { 1348, 17, 112, 50 },
          "A/B: two complete settings to compare. Click to switch; the side you leave keeps its settings.",
          "A/B" },
        { "copy",
          &content->getPresetBar().getCopyButton(),
          { 1466, 17, 68, 50 },
          "Copy A to B: the other side becomes the settings you hear now.",
          "Copy A to B" },
    };

    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.name);
        // getBounds is relative to a control's direct parent, which for the preset buttons is not
        // the panel. Converting the local rectangle gives the same frame for all rows.
        EXPECT_EQ (content->getLocalArea (c.control, c.control->getLocalBounds()), c.bounds);
        // A control that is no tooltip client counts as having an empty tooltip, which is what the
        // rows with {} expect.
        auto* tooltipClient = dynamic_cast<juce::TooltipClient*> (c.control);
        EXPECT_EQ (tooltipClient != nullptr ? tooltipClient->getTooltip() : juce::String(), c.tooltip);
        EXPECT_EQ (c.control->getTitle(), c.title);
        if (c.control != &content->getPresetBar().getNameButton()
            && c.control != &content->getPresetBar().getAbButton()) // these describe what they show
            EXPECT_TRUE (c.control->getDescription().isEmpty());
        EXPECT_TRUE (c.control->getHelpText().isEmpty());
    }
}

// The Stereo group: the switch shows and sets the mode, the knobs drag and take typed values,
// each as complete gestures a host can record.
TEST_F (ContentTest, StereoGroupDrivesItsParameters)
{
    auto& stereo = harness::param (processor, "stereo");
    auto& modeSwitch = content->getStereoSwitch();
    EXPECT_EQ (modeSwitch.getBounds(), juce::Rectangle<int> (50, 940, 200, 80));
    EXPECT_EQ (modeSwitch.getTitle(), "Stereo mode");
    EXPECT_EQ (modeSwitch.getTooltip(), "Stereo: Dual keeps each side's echoes on its side; Ping-pong bounces the "
                                        "echoes from side to side.");
    EXPECT_FALSE (modeSwitch.isOn());
    EXPECT_EQ (modeSwitch.getDescription(), "Dual");

    {
        // The log lives in this block only, so the automation that follows is not recorded in it.
        HostLog log (stereo);
        // The centre of the switch: 50 + 200 / 2 = 150 and 940 + 80 / 2 = 980.
        harness::click (*window, { 150, 980 });
        EXPECT_TRUE (modeSwitch.isOn());
        EXPECT_EQ (stereo.getCurrentValueAsText(), "Ping-pong");
        EXPECT_EQ (modeSwitch.getDescription(), "Ping-pong");
        EXPECT_TRUE (log.isCompleteGestures (1));

        auto* handler = modeSwitch.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
        EXPECT_TRUE (handler->getCurrentState().isChecked());
        EXPECT_TRUE (modeSwitch.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_EQ (stereo.getCurrentValueAsText(), "Dual");
        // The log was not cleared after the click, so the count is 2: the click and the space key.
        EXPECT_TRUE (log.isCompleteGestures (2));
    }

    // Host automation moves the switch.
    harness::automate (stereo, 1.0f);
    EXPECT_TRUE (modeSwitch.isOn());
    EXPECT_EQ (modeSwitch.getDescription(), "Ping-pong");
    harness::automate (stereo, 0.0f);
    EXPECT_FALSE (modeSwitch.isOn());

    // Width starts at 100 and is typed down to 37, while the other two go up from 0, so typed
    // entry is tried in both directions. The space before the percent sign is accepted on input
    // and absent from the shown text.
    const GroupKnob knobs[] {
        { 7, "spread", { 360, 980 }, 0.0f, "37 %", 37.0f, "37%" },
        { 8, "width", { 540, 980 }, 100.0f, "37 %", 37.0f, "37%" },
        { 9, "duck", { 720, 980 }, 0.0f, "37 %", 37.0f, "37%" },
    };
    for (const auto& k : knobs)
        expectDragAndTypedEntry (k);
}

// The Water group: its knobs drag from their centres and take typed values in their own units,
// each as complete gestures.
TEST_F (ContentTest, WaterGroupDrivesItsParameters)
{
    // Typed and shown text differ on purpose for Temperature: "35" comes back as "35.0", because
    // the formatter fixes one decimal.
    const GroupKnob knobs[] {
        { 10,
          "temperature",
          { 1040, 980 },
          20.0f,
          "35 \xc2\xb0"
          "C",
          35.0f,
          "35.0 \xc2\xb0"
          "C" },
        { 11, "pressureDepth", { 1228, 980 }, 0.0f, "12.5 m", 12.5f, "12.5 m" },
    };
    for (const auto& k : knobs)
        expectDragAndTypedEntry (k);
}

// The Live group: TAP sends 1 on press and 0 on release inside one gesture and lights while
// held; FREEZE latches, lit while on, and follows automation; the knobs drag and take typed values.
TEST_F (ContentTest, LiveGroupDrivesItsParameters)
{
    auto& tap = harness::param (processor, "tap");
    auto& freeze = harness::param (processor, "freeze");
    auto& tapButton = content->getTapButton();
    auto& freezeButton = content->getFreezeButton();
    const struct
    {
        LiveButton* button;
        juce::Rectangle<int> bounds;
        const char* title;
        const char* tooltip;
    } buttons[] {
        { &tapButton,
          { 1378, 940, 122, 48 },
          "Tap",
          "Tap: tap twice or more, less than 2 s apart: Time becomes the tapped interval and Sync turns off." },
        { &freezeButton,
          { 1378, 1004, 122, 48 },
          "Freeze",
          "Freeze: holds the echoes: no new input enters and the repeats sustain until it is released." },
    };
    for (const auto& b : buttons)
    {
        EXPECT_EQ (b.button->getBounds(), b.bounds);
        EXPECT_EQ (b.button->getTitle(), b.title);
        EXPECT_EQ (b.button->getTooltip(), b.tooltip);
        EXPECT_FALSE (b.button->isLit());
    }

    // A real press and release on TAP.
    {
        // Opened after the buttons' resting state was checked, so it holds nothing but what the
        // pointer and the key do.
        HostLog log (tap);
        harness::Pointer pointer (*window);
        const juce::Point<float> centre (1439.0f, 964.0f);
        pointer.to (centre, {}, 1000);
        pointer.to (centre, harness::kLeft);
        // The value is already 1 while the button is still down: the tap counts from the press,
        // not from the release.
        EXPECT_TRUE (tapButton.isLit());
        EXPECT_EQ (tap.getValue(), 1.0f);
        pointer.to (centre, {});
        EXPECT_FALSE (tapButton.isLit());
        EXPECT_EQ (tap.getValue(), 0.0f);
        // Exactly begin, 1, 0, end. ASSERT guards the indexing below, which would run past the end
        // of a shorter list.
        ASSERT_EQ (log.events.size(), 4u);
        EXPECT_EQ (log.events[0].kind, HostLog::Event::begin);
        EXPECT_EQ (log.events[1].kind, HostLog::Event::value);
        EXPECT_EQ (log.events[1].normalised, 1.0f);
        EXPECT_EQ (log.events[2].kind, HostLog::Event::value);
        EXPECT_EQ (log.events[2].normalised, 0.0f);
        EXPECT_EQ (log.events[3].kind, HostLog::Event::end);

        // The keyboard taps the same way.
        log.clear();
        EXPECT_TRUE (tapButton.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        // One key call sends both 1 and 0, so the parameter is back at 0 when it returns while the
        // lamp is still lit. With the mouse, lamp and value go off together.
        EXPECT_TRUE (tapButton.isLit());
        ASSERT_EQ (log.events.size(), 4u);
        EXPECT_EQ (log.events[1].normalised, 1.0f);
        EXPECT_EQ (log.events[2].normalised, 0.0f);
        EXPECT_EQ (tap.getValue(), 0.0f);
    }

    // FREEZE: a click latches it, a second click releases it, automation moves it.
    {
        HostLog log (freeze);
        harness::click (*window, { 1439, 1028 });
        EXPECT_TRUE (freezeButton.isLit());
        EXPECT_EQ (freeze.getValue(), 1.0f);
        EXPECT_TRUE (log.isCompleteGestures (1));
        auto* handler = freezeButton.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
        EXPECT_TRUE (handler->getCurrentState().isChecked());
        // Same point as the first click, the centre of the button: 1378 + 61 = 1439 and 1004 + 24
        // = 1028.
        harness::click (*window, { 1439, 1028 });
        EXPECT_FALSE (freezeButton.isLit());
        EXPECT_TRUE (log.isCompleteGestures (2));
    }
    harness::automate (freeze, 1.0f);
    EXPECT_TRUE (freezeButton.isLit());
    harness::automate (freeze, 0.0f);
    EXPECT_FALSE (freezeButton.isLit());

    // Drift rate has a smaller rise than the default of 1: from 0.5 Hz the drag must get above 0.5
    // + 0.5 = 1 Hz.
    const GroupKnob knobs[] {
        { 12, "drift", { 1560, 974 }, 0.0f, "37 %", 37.0f, "37%" },
        { 13, "driftRate", { 1670, 974 }, 0.5f, "2 Hz", 2.0f, "2.00 Hz", 0.5f },
    };
    for (const auto& k : knobs)
        expectDragAndTypedEntry (k);
}

TEST_F (ContentTest, ChildrenLieInConstructionOrder)
{
    // The order of children is also their stacking order in JUCE, with later ones in front, so
    // moving a construction line can change what covers what.
    std::vector<juce::Component*> expected;
    for (int i = 0; i < Content::kNumKnobs; ++i)
    {
        expected.push_back (&content->getKnob (i));
        expected.push_back (&content->getReadout (i));
    }
    // The controls that are not knobs or readouts follow all of those pairs. A new child of the
    // panel has to be entered here at the place where it is added.
    expected.insert (expected.end(),
                     { &content->getSyncSwitch(), &content->getNoteBox(), &content->getEffectiveReadout(),
                       &content->getResponseGraph(), &content->getSizeGrip(), &content->getBypassButton(),
                       &content->getStereoSwitch(), &content->getPresetBar(), &content->getTapButton(),
                       &content->getFreezeButton() });

    const auto& children = content->getChildren();
    // Whole lists are compared, so an extra, missing or swapped child fails alike.
    EXPECT_EQ (std::vector<juce::Component*> (children.begin(), children.end()), expected);
    // An opaque component promises to fill its whole area, so JUCE need not paint what lies behind
    // it.
    EXPECT_TRUE (content->isOpaque());
}

TEST_F (ContentTest, FocusRules)
{
    auto& bar = content->getPresetBar();
    std::vector<juce::Component*> focusable {
        &content->getSyncSwitch(), &content->getNoteBox(),   &content->getBypassButton(), &content->getStereoSwitch(),
        &bar.getPreviousButton(),  &bar.getNameButton(),     &bar.getNextButton(),        &bar.getAbButton(),
        &bar.getCopyButton(),      &content->getTapButton(), &content->getFreezeButton()
    };
    // Displays and the size grip stay out of keyboard travel; the readouts join them in the loop
    // below, while their knobs take the focus.
    std::vector<juce::Component*> unfocusable { &content->getEffectiveReadout(), &content->getResponseGraph(),
                                                &content->getSizeGrip() };
    for (int i = 0; i < Content::kNumKnobs; ++i)
    {
        focusable.push_back (&content->getKnob (i));
        unfocusable.push_back (&content->getReadout (i));
    }

    // A disabled control takes no focus, so look with Sync off and with Sync on.
    std::map<juce::Component*, int> wanted;
    for (const float sync : { 0.0f, 1.0f })
    {
        harness::automate (harness::param (processor, "sync"), sync);
        for (auto* c : focusable)
        {
            // Counts in how many of the two passes a control wanted focus. Time's knob scores with
            // Sync off and the note box with Sync on.
            wanted[c] += c->getWantsKeyboardFocus() ? 1 : 0;
            EXPECT_EQ (c->getWantsKeyboardFocus(), c->isEnabled()) << c->getTitle();
            EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << c->getTitle();
            EXPECT_EQ (c->getExplicitFocusOrder(), 0) << c->getTitle();
        }
        for (auto* c : unfocusable)
            EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getTitle();
    }
    // Without this, a control disabled in both passes would satisfy the equality above and never
    // be reachable by keyboard.
    for (auto* c : focusable)
        EXPECT_GE (wanted[c], 1) << c->getTitle();
}

TEST_F (ContentTest, SyncDecidesWhichTimeControlsWork)
{
    auto& sync = harness::param (processor, "sync");
    auto& syncSwitch = content->getSyncSwitch();
    auto& noteBox = content->getNoteBox();

    // Opened with Sync off.
    EXPECT_TRUE (timeEnabled());
    EXPECT_FALSE (noteBox.isEnabled());
    // The caption is drawn only while Sync is off. The floor of 40 pixels leaves room for
    // differences in text rendering, whereas its absence is checked as exactly 0.
    EXPECT_GT (syncOnlyPixels(), 40);

    // A click on the switch.
    syncSwitch.mouseUp (harness::mouse (syncSwitch, { 75, 30 }, harness::kLeft));
    EXPECT_TRUE (timeDisabled());
    EXPECT_TRUE (noteBox.isEnabled());
    EXPECT_EQ (syncOnlyPixels(), 0);

    // Host automation, both ways.
    harness::automate (sync, 0.0f);
    EXPECT_TRUE (timeEnabled());
    EXPECT_FALSE (noteBox.isEnabled());
    EXPECT_GT (syncOnlyPixels(), 40);
    harness::automate (sync, 1.0f);
    EXPECT_TRUE (timeDisabled());
    EXPECT_TRUE (noteBox.isEnabled());

    // Reopened while Sync is on: disabled from the first paint.
    reopen();
    EXPECT_TRUE (timeDisabled());
    // Fetched again from the new panel: `noteBox` and `syncSwitch` above refer to controls that
    // reopen destroyed.
    EXPECT_TRUE (content->getNoteBox().isEnabled());
    EXPECT_EQ (syncOnlyPixels(), 0);

    // The disabled Time controls ignore input.
    HostLog log (harness::param (processor, "time"));
    content->getKnob (0).keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    content->getReadout (0).mouseUp (harness::mouse (content->getReadout (0), { 50, 20 }, harness::kLeft));
    EXPECT_FALSE (content->getReadout (0).isEditing());
    // The log was opened after Sync was switched on, so an event here could come only from the key
    // or the click.
    EXPECT_TRUE (log.events.empty());
}

TEST_F (ContentTest, ClicksOnThePassiveDisplaysReachThePanel)
{
    const juce::Point<int> points[] {
        { 100, 600 }, // effective readout
        { 700, 300 }, // response graph
        { 1200, 200 }, // response graph, right part
        { 150, 130 }, // Time caption
        { 800, 480 }, // Depth caption
        { 46, 142 }, // corner of the Time knob's square, outside its circle
    };
    // getComponentAt returns the panel itself when no child claims the point. For the last point,
    // the knob's centre is (184, 280) and its radius at most 140, while (46, 142) is about 195
    // away.
    for (const auto& p : points)
        EXPECT_EQ (content->getComponentAt (p), content.get()) << p.toString();

    // The counterpart at the centre of the same knob: there it does claim the point.
    EXPECT_EQ (content->getComponentAt (juce::Point<int> (184, 280)), &content->getKnob (0));
}

TEST_F (ContentTest, ClicksNeverMoveTheKeyboardFocus)
{
    // Clears focus left over from earlier, so that anything found later was caused by the clicks.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focused->giveAwayKeyboardFocus();

    // Looks for focus on a descendant of the panel; focus elsewhere on the desktop does not count.
    auto focusInPanel = [this] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && content->isParentOf (focused);
    };

    const juce::Point<float> places[] {
        { 1100, 86 }, // chassis
        { 1560, 42 }, // chassis, the tube
        { 100, 600 }, // effective readout
        { 700, 300 }, // response graph
        { 184, 280 }, // Time knob
        { 1720, 1098 }, // size grip
        { 200, 480 }, // sync switch
    };
    for (const auto& p : places)
    {
        harness::click (*window, p);
        EXPECT_FALSE (focusInPanel()) << p.toString();
    }
    // Sync starts off and one of the points lies on its switch. Had the clicks not been delivered,
    // the focus checks would have passed for nothing.
    EXPECT_TRUE (content->getSyncSwitch().isOn()) << "the real click reached the switch";
}

TEST_F (ContentTest, ClickingAnotherControlDiscardsTypedText)
{
    auto& time = harness::param (processor, "time");
    auto& timeReadout = content->getReadout (0);

    harness::click (*window, { 184, 434 }); // the Time readout
    // ASSERT because the text editor is used on the next line.
    ASSERT_TRUE (timeReadout.isEditing());
    timeReadout.getTextEditor()->setText ("900", true);

    harness::click (*window, { 585, 641 }); // the Bubble size knob, which takes no focus
    // The edit may end through the message loop and not inside the click, so the test runs the
    // loop until it does.
    EXPECT_TRUE (harness::pumpUntil ([&timeReadout] { return ! timeReadout.isEditing(); }));
    // Still the default of 250 ms, so the typed 900 was dropped and not committed.
    EXPECT_FLOAT_EQ (time.convertFrom0to1 (time.getValue()), 250.0f);

    // A click on the readout's own plate keeps the editor open.
    harness::click (*window, { 184, 434 });
    ASSERT_TRUE (timeReadout.isEditing());
    // Five pixels inside the readout's left edge, which is at x = 87.
    harness::click (*window, { 92, 434 });
    // Gives a pending close the time to happen; checked at once, an editor about to shut would
    // still look open.
    harness::pump (50);
    EXPECT_TRUE (timeReadout.isEditing());

    // Another readout takes over: the first discards, the second edits.
    harness::click (*window, { 329, 754 }); // the Feedback readout
    EXPECT_TRUE (harness::pumpUntil ([&timeReadout] { return ! timeReadout.isEditing(); }));
    EXPECT_TRUE (content->getReadout (1).isEditing());
}

TEST_F (ContentTest, MenuLookAndFeel)
{
    auto& lf = content->getMenuLookAndFeel();
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xf00a2a30));
    EXPECT_EQ (lf.findColour (juce::PopupMenu::textColourId), kText);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), kAquaDim);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedTextColourId), kText);
    // The font asks for the system's default sans name, yet the look and feel must answer with the
    // embedded face, so menus look alike on each machine.
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 15.0f, 0)),
               content->getAssets().sans);

    // It belongs to the menus only, and the note box's menu uses it.
    EXPECT_NE (&content->getLookAndFeel(), &lf);
    content->getNoteBox().setEnabled (true); // with Sync off the box and its menu are shut
    content->getNoteBox().openMenu();
    juce::Component* menu = nullptr;
    // The menu opens as a window of its own on the desktop, outside the panel, so it is searched
    // for by name while the message loop runs. ASSERT protects the dereference that follows.
    ASSERT_TRUE (harness::pumpUntil ([&menu] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i)->getName() == "menu")
                menu = desktop.getComponent (i);
        return menu != nullptr;
    }));
    EXPECT_EQ (&menu->getLookAndFeel(), &lf);
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the dismissal finish while the panel and its look and feel still exist.
    harness::pump (30);
}

TEST_F (ContentTest, ClosingWithATypedValueOrAMenuOpenIsSafe)
{
    // Sync has to be on for the note box to open its menu. The Bubble size readout is not affected
    // by it.
    harness::automate (harness::param (processor, "sync"), 1.0f);
    content->getReadout (2).beginEdit();
    content->getNoteBox().openMenu();
    // Runs the loop so that the menu is really up when the panel is torn down.
    harness::pump (50);
    // Window before panel, as in reopen, because the window refers to the panel.
    window.reset();
    content.reset();
    // Delivers messages still queued for the destroyed controls; a callback that used one of them
    // would run here.
    harness::pump (100);
    juce::PopupMenu::dismissAllActiveMenus();
    harness::pump (50);
    // Bubble size is still at its default of 1 mm, so closing with the editor open committed
    // nothing.
    EXPECT_FLOAT_EQ (harness::param (processor, "size").convertFrom0to1 (harness::param (processor, "size").getValue()),
                     1.0f);
}
} // namespace
