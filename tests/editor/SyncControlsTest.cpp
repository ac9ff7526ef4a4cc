/*
 * The sync switch and the note box are built on real parameters of a live processor and driven by
 * calling their mouse, key and accessibility entry points directly. A test acts on the control and
 * then compares its own state, the parameter's value and the gestures noted in the log, so a
 * change that reaches one but not the others fails. Table rows share one fixture, so the log is
 * cleared before a row is judged. Menu tests also pump the message loop, because a popup appears
 * and delivers its result asynchronously.
 */
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/SyncControls.h"

using harness::HostLog;

namespace
{
// Members are built top to bottom and destroyed in reverse, so the processor owning the parameter
// outlives the switch, the window and the log that use it.
struct SyncSwitchTest : ::testing::Test
{
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::RangedAudioParameter& sync = harness::param (processor, "sync");
    SyncSwitch control { *assets, sync };
    harness::Window window { control, 151, 60 };
    // States passed to onChange, in order, so a test checks both how often the callback ran and
    // with what value.
    std::vector<bool> reported;
    HostLog log { sync };

    SyncSwitchTest()
    {
        control.onChange = [this] (bool on) { reported.push_back (on); };
    }
};

TEST_F (SyncSwitchTest, ReleaseInsideTogglesThroughTheParameter)
{
    // The switch is 151 x 60, so x = 160 lies to its right and y = -2 above it. Rows are not
    // independent: the first click turns the switch on, the second turns it off, and the remaining
    // rows run with it off.
    const struct
    {
        const char* name;
        juce::ModifierKeys mods;
        juce::Point<float> release;
        bool toggles;
    } cases[] {
        { "click", harness::kLeft, { 75, 30 }, true },
        { "click again", harness::kLeft, { 10, 50 }, true },
        { "released outside", harness::kLeft, { 160, 30 }, false },
        { "released above", harness::kLeft, { 75, -2 }, false },
        { "right click", harness::kRight, { 75, 30 }, false },
        { "Ctrl click", harness::kLeftCtrl, { 75, 30 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Read anew for each row, because the state carries over from the row before.
        const bool before = control.isOn();
        log.clear();
        reported.clear();

        control.mouseUp (harness::mouse (control, c.release, c.mods));

        EXPECT_EQ (control.isOn(), c.toggles ? ! before : before);
        EXPECT_EQ (sync.getValue() > 0.5f, control.isOn());
        // A row that must not toggle has to leave the log without a gesture; an unchanged value
        // alone would not prove that.
        EXPECT_TRUE (log.isCompleteGestures (c.toggles ? 1 : 0));
        EXPECT_EQ (reported, c.toggles ? std::vector<bool> { ! before } : std::vector<bool> {});
    }
}

TEST_F (SyncSwitchTest, KeysAndAccessibilityToggle)
{
    using KP = juce::KeyPress;
    EXPECT_TRUE (control.keyPressed (KP (KP::spaceKey)));
    EXPECT_TRUE (control.isOn());
    EXPECT_TRUE (control.keyPressed (KP (KP::returnKey)));
    EXPECT_FALSE (control.isOn());
    // Returning false hands an unused key on to the parent component.
    EXPECT_FALSE (control.keyPressed (KP (KP::upKey)));
    EXPECT_FALSE (control.keyPressed (KP ('s')));
    EXPECT_FALSE (control.isOn());

    auto* handler = control.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Sync");
    // A toggle exposes its state as checkable and checked, so it offers no separate value.
    EXPECT_EQ (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_TRUE (control.isOn());

    // Space, Return and the accessibility press make three toggles; the two refused keys add none.
    EXPECT_TRUE (log.isCompleteGestures (3));
    EXPECT_EQ (reported, (std::vector<bool> { true, false, true }));
    // The switch takes keyboard focus by traversal, but a mouse click leaves focus where it was.
    EXPECT_TRUE (control.getWantsKeyboardFocus());
    EXPECT_FALSE (control.getMouseClickGrabsKeyboardFocus());
}

TEST_F (SyncSwitchTest, HostAutomationReportsTheNewState)
{
    // onChange also has to fire for changes that do not start at the switch, so its listener can
    // follow automation.
    harness::automate (sync, 1.0f);
    EXPECT_TRUE (control.isOn());
    harness::automate (sync, 0.0f);
    EXPECT_FALSE (control.isOn());
    EXPECT_EQ (reported, (std::vector<bool> { true, false }));
}

//==============================================================================
struct NoteBoxTest : ::testing::Test
{
    // The look-and-feel is declared before the box, so it is still alive when the box is
    // destroyed.
    MediumDelayProcessor processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::AudioParameterChoice& note = *dynamic_cast<juce::AudioParameterChoice*> (
        processor.apvts.getParameter ("note"));
    juce::LookAndFeel_V4 lookAndFeel;
    NoteBox box { *assets, note, lookAndFeel };
    harness::Window window { box, 174, 50 };
    HostLog log { note };

    // Takes the plain index, such as 5 for the sixth choice, not a 0..1 value. Clearing comes last
    // so the log holds just what the box sends afterwards.
    void startAt (int index)
    {
        harness::automate (note, (float) index);
        log.clear();
    }

    // The popup menu window the box opened, if any.
    static juce::Component* openMenuWindow()
    {
        // A popup is a desktop window of its own, not a child of the box, so it is looked for by
        // name among the desktop's components, front-most first.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isVisible())
                return c;
        return nullptr;
    }

    // Depth-first search below root for the first component whose accessible title equals text
    // exactly. Root itself is not tested, and null means no match.
    static juce::AccessibilityHandler* findItem (juce::Component& root, const juce::String& text)
    {
        for (auto* child : root.getChildren())
        {
            if (auto* h = child->getAccessibilityHandler(); h != nullptr && h->getTitle() == text)
                return h;
            if (auto* h = findItem (*child, text))
                return h;
        }
        return nullptr;
    }

    // A failed assertion can leave a menu open, and the next test would find it on the desktop.
    // This body runs before the members are destroyed, so the look-and-feel still exists while
    // menus close.
    ~NoteBoxTest() override { juce::PopupMenu::dismissAllActiveMenus(); }
};

TEST_F (NoteBoxTest, WheelAndKeysWalkTheListWithClamping)
{
    using KP = juce::KeyPress;
    // Indices run from 0 to 8 and "up" means a smaller index. One event moves one step whatever
    // the size of the delta: 0.3 takes 5 to 4. Wheel handlers return nothing, so those rows return
    // true to share the check made for keys.
    const struct
    {
        const char* name;
        int start;
        std::function<bool (NoteBox&)> act;
        bool consumed;
        int expected;
    } cases[] {
        { "wheel up: previous", 5,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (0, 0.3f));
              return true;
          },
          true, 4 },
        { "wheel down: next", 5,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (0, -0.3f));
              return true;
          },
          true, 6 },
        { "reversed flag ignored", 5,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (0, 0.3f, true));
              return true;
          },
          true, 4 },
        { "horizontal delta ignored", 5,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (1.0f, 0));
              return true;
          },
          true, 5 },
        { "wheel up at the first", 0,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (0, 1.0f));
              return true;
          },
          true, 0 },
        { "wheel down at the last", 8,
          [] (NoteBox& b) {
              b.mouseWheelMove (harness::mouse (b, {}, {}), harness::wheel (0, -1.0f));
              return true;
          },
          true, 8 },
        { "Up: previous", 3, [] (NoteBox& b) { return b.keyPressed (KP (KP::upKey)); }, true, 2 },
        { "Down: next", 3, [] (NoteBox& b) { return b.keyPressed (KP (KP::downKey)); }, true, 4 },
        { "Up at the first", 0, [] (NoteBox& b) { return b.keyPressed (KP (KP::upKey)); }, true, 0 },
        { "Down at the last", 8, [] (NoteBox& b) { return b.keyPressed (KP (KP::downKey)); }, true, 8 },
        { "Left is not ours", 3, [] (NoteBox& b) { return b.keyPressed (KP (KP::leftKey)); }, false, 3 },
        { "Right is not ours", 3, [] (NoteBox& b) { return b.keyPressed (KP (KP::rightKey)); }, false, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row sets its own start, so rows do not depend on each other.
        startAt (c.start);
        EXPECT_EQ (c.act (box), c.consumed);
        EXPECT_EQ (note.getIndex(), c.expected);
        EXPECT_EQ (box.getIndex(), c.expected);
        // Up at index 0 is consumed yet changes nothing, so consuming an event and sending a
        // gesture are checked apart.
        EXPECT_TRUE (log.isCompleteGestures (c.expected != c.start ? 1 : 0)) << "an unchanged index sends nothing";
    }
}

TEST_F (NoteBoxTest, DisabledBoxIgnoresEverything)
{
    startAt (5);
    box.setEnabled (false);
    box.mouseUp (harness::mouse (box, { 80, 25 }, harness::kLeft));
    box.mouseWheelMove (harness::mouse (box, {}, {}), harness::wheel (0, 1.0f));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    if (auto* handler = box.getAccessibilityHandler())
        handler->getActions().invoke (juce::AccessibilityActionType::press);
    // Called directly as well, since the disabled check must also hold when no event handler
    // stands in front of it.
    box.openMenu();
    // Gives a menu opened asynchronously time to show before its absence is asserted.
    harness::pump (20);
    EXPECT_EQ (openMenuWindow(), nullptr);
    EXPECT_TRUE (log.events.empty());
}

TEST_F (NoteBoxTest, MenuListsTheNotesWithTheCurrentTicked)
{
    startAt (3);
    const auto menu = box.createMenu();
    int n = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next(); ++n)
    {
        const auto& item = it.getItem();
        // IDs are the index plus one, because PopupMenu reports 0 for a dismissed menu: index 0
        // has ID 1.
        EXPECT_EQ (item.itemID, n + 1);
        EXPECT_EQ (item.text, note.choices[n]);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, n == 3);
    }
    // Without this count an empty menu would pass the loop.
    EXPECT_EQ (n, 9);
    // The list is not in order of duration: a dotted eighth (3/16) comes before the longer-named
    // but shorter quarter triplet (1/6), so these positions are pinned.
    EXPECT_EQ (note.choices[3], "1/8.");
    EXPECT_EQ (note.choices[4], "1/4T");
}

TEST_F (NoteBoxTest, ChoosingFromTheOpenMenuSendsTheIndex)
{
    startAt (5);
    box.mouseUp (harness::mouse (box, { 80, 25 }, harness::kLeft));
    ASSERT_TRUE (harness::pumpUntil ([] { return openMenuWindow() != nullptr; }));
    auto* menu = openMenuWindow();
    // Compared by address: the menu must use the very object given to the box.
    EXPECT_EQ (&menu->getLookAndFeel(), &lookAndFeel);
    EXPECT_GE (menu->getWidth(), box.getWidth());

    auto* ticked = findItem (*menu, "1/4");
    ASSERT_NE (ticked, nullptr);
    EXPECT_TRUE (ticked->getCurrentState().isChecked());

    auto* half = findItem (*menu, "1/2");
    ASSERT_NE (half, nullptr);
    EXPECT_FALSE (half->getCurrentState().isChecked());
    half->getActions().invoke (juce::AccessibilityActionType::press);
    // The press returns before the menu's result arrives, so the test waits for index 7, which is
    // "1/2".
    ASSERT_TRUE (harness::pumpUntil ([this] { return note.getIndex() == 7; }));
    EXPECT_TRUE (log.isCompleteGestures (1));

    // The ticked item again: the attachment drops the unchanged value.
    log.clear();
    ASSERT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (harness::pumpUntil ([] { return openMenuWindow() != nullptr; }));
    findItem (*openMenuWindow(), "1/2")->getActions().invoke (juce::AccessibilityActionType::press);
    // No index change can be awaited here, so the test waits for the window to go and then pumps a
    // little longer for a late result.
    ASSERT_TRUE (harness::pumpUntil ([] { return openMenuWindow() == nullptr; }));
    harness::pump (20);
    EXPECT_TRUE (log.events.empty());
}

TEST_F (NoteBoxTest, DismissedOrOrphanedMenuSendsNothing)
{
    startAt (5);
    auto* handler = box.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (handler->getTitle(), "Note");
    EXPECT_EQ (handler->getValueInterface(), nullptr);

    handler->getActions().invoke (juce::AccessibilityActionType::press);
    ASSERT_TRUE (harness::pumpUntil ([] { return openMenuWindow() != nullptr; }));
    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissal result also comes through the message loop, so the log is judged after
    // pumping.
    harness::pump (30);
    EXPECT_TRUE (log.events.empty());

    // A box destroyed while its menu is open: choosing an item afterwards does nothing.
    {
        // Bound to the same parameter as the fixture's box, so the shared log would show anything
        // it sent.
        NoteBox doomed (*assets, note, lookAndFeel);
        window.addAndMakeVisible (doomed);
        doomed.setBounds (0, 0, 174, 50);
        doomed.openMenu();
        ASSERT_TRUE (harness::pumpUntil ([] { return openMenuWindow() != nullptr; }));
    }
    // The menu may have closed along with its box or still be open; either is accepted. If it is
    // open, choosing "1/1" would move the index off 5 unless the callback notices that the box is
    // gone.
    if (auto* menu = openMenuWindow())
        if (auto* item = findItem (*menu, "1/1"))
            item->getActions().invoke (juce::AccessibilityActionType::press);
    harness::pump (30);
    EXPECT_EQ (note.getIndex(), 5);
    EXPECT_TRUE (log.events.empty());
}
} // namespace
