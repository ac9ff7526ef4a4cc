// The editor's size at opening, "uiWidth", the "Window size" menu and the grip.

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/BubbleEditor.h"
#include "editor/WindowSize.h"
#include "processor/MediumDelayProcessor.h"

#include <memory>
#include <vector>

namespace
{
// A property on the state tree itself, not a parameter, so tests read and write it directly.
const juce::Identifier kUiWidth { "uiWidth" };

// The editor is held by pointer so a test can close it early with reset() while the processor
// lives on.
std::unique_ptr<BubbleEditor> openEditor (MediumDelayProcessor& p) { return std::make_unique<BubbleEditor> (p); }

// The content keeps its design size of 1744 x 1120 and is scaled by a transform; mat00 is the
// horizontal factor.
float contentScale (BubbleEditor& e) { return e.getContent().getTransform().mat00; }

struct MenuItem
{
    int id;
    juce::String text;
    bool ticked, enabled, header;
};

// Copies the fields out, since the menu may be a temporary that is gone before the caller walks
// the list, as in tickedIds.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isEnabled, item.isSectionHeader });
    }
    return items;
}

// Returns a list rather than one ID, so that no tick and more than one tick can both be told from
// the right answer.
std::vector<int> tickedIds (int editorWidth)
{
    std::vector<int> ids;
    for (const auto& item : itemsOf (Content::makeWindowSizeMenu (editorWidth)))
        if (item.ticked)
            ids.push_back (item.id);
    return ids;
}

TEST (WindowSizeArithmetic, HeightsAreNearestWithHalvesToEven)
{
    using namespace windowSize;
    // Height is width * 1120 / 1744, rounded by nearest: 560 gives 359.63, so 360.
    EXPECT_EQ (heightForWidth (560), 360); // 359.63
    EXPECT_EQ (heightForWidth (2400), 1541); // 1541.28
    EXPECT_EQ (heightForWidth (1120), 719); // 719.27
    EXPECT_EQ (heightForWidth (1308), 840); // exactly
    EXPECT_EQ (heightForWidth (2240), 1439); // 1438.53
    EXPECT_EQ (nearest (0.5), 0);
    EXPECT_EQ (nearest (1.5), 2);
    EXPECT_EQ (nearest (-0.5), 0);
    EXPECT_EQ (nearest (-1.5), -2);
    EXPECT_EQ (nearest (96.674), 97);
}

TEST (EditorSize, WithoutUiWidthOpensAtTheDefaultSize)
{
    MediumDelayProcessor p;
    // The default size is tested only if a fresh processor really starts without the property.
    ASSERT_FALSE (p.apvts.state.hasProperty (kUiWidth));
    auto e = openEditor (p);
    EXPECT_EQ (e->getWidth(), 1120);
    EXPECT_EQ (e->getHeight(), 719);
    EXPECT_FLOAT_EQ (contentScale (*e), 1120.0f / 1744.0f);
    // Bounds are given before the transform, so they stay at the design size whatever the editor's
    // width.
    EXPECT_EQ (e->getContent().getBounds(), juce::Rectangle<int> (0, 0, 1744, 1120));
    EXPECT_FALSE (p.apvts.state.hasProperty (kUiWidth)); // opening writes nothing
}

TEST (EditorSize, StoredWidthsAreClamped)
{
    struct Case
    {
        int stored, width, height;
    };
    // 100 is raised to 560 and 5000 lowered to 2400; the height then follows from the clamped
    // width, so 1400 gives 899.08 and 899.
    for (const auto c :
         { Case { 100, 560, 360 }, Case { 5000, 2400, 1541 }, Case { 1400, 1400, 899 }, Case { 1308, 1308, 840 } })
    {
        SCOPED_TRACE (c.stored);
        MediumDelayProcessor p;
        p.apvts.state.setProperty (kUiWidth, c.stored, nullptr);
        auto e = openEditor (p);
        EXPECT_EQ (e->getWidth(), c.width);
        EXPECT_EQ (e->getHeight(), c.height);
        EXPECT_FLOAT_EQ (contentScale (*e), static_cast<float> (c.width) / 1744.0f);
        EXPECT_EQ (static_cast<int> (p.apvts.state[kUiWidth]), c.stored); // untouched by opening
    }
}

TEST (EditorSize, NonNumericWidthFollowsVarRulesThenClamps)
{
    MediumDelayProcessor p;
    p.apvts.state.setProperty (kUiWidth, "wide", nullptr); // var gives 0, clamped to 560
    auto e = openEditor (p);
    EXPECT_EQ (e->getWidth(), 560);
    EXPECT_EQ (e->getHeight(), 360);
}

TEST (EditorSize, EveryResizeAfterOpeningWritesUiWidth)
{
    MediumDelayProcessor p;
    p.apvts.state.setProperty (kUiWidth, 800, nullptr);
    auto e = openEditor (p);
    EXPECT_EQ (static_cast<int> (p.apvts.state[kUiWidth]), 800);

    e->setSize (1400, 899); // as a host would
    EXPECT_EQ (static_cast<int> (p.apvts.state[kUiWidth]), 1400);
    EXPECT_FLOAT_EQ (contentScale (*e), 1400.0f / 1744.0f);

    e->setSize (1000, 600); // a host imposing another proportion: scale follows the width
    EXPECT_EQ (static_cast<int> (p.apvts.state[kUiWidth]), 1000);
    EXPECT_FLOAT_EQ (contentScale (*e), 1000.0f / 1744.0f);

    // The width survives closing and reopening.
    e.reset();
    e = openEditor (p);
    EXPECT_EQ (e->getWidth(), 1000);
    // Just the width is stored: the height comes back as 642 from the ratio (642.2), not as the
    // 600 the host had set.
    EXPECT_EQ (e->getHeight(), 642);
}

TEST (EditorSize, ConstrainerHasTheLimitsAndTheAspectRatio)
{
    MediumDelayProcessor p;
    auto e = openEditor (p);
    auto* c = e->getConstrainer();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getMinimumWidth(), 560);
    // Both height limits are the rounded heights of the width limits, 560 and 2400, so the two
    // sides reach their limits together.
    EXPECT_EQ (c->getMinimumHeight(), 360);
    EXPECT_EQ (c->getMaximumWidth(), 2400);
    EXPECT_EQ (c->getMaximumHeight(), 1541);
    EXPECT_DOUBLE_EQ (c->getFixedAspectRatio(), 1744.0 / 1120.0);
    EXPECT_TRUE (e->isResizable());
    EXPECT_EQ (e->resizableCorner, nullptr); // the SizeGrip replaces the framework's corner
}

TEST (WindowSizeMenu, HasAHeaderAndSixPresets)
{
    const auto items = itemsOf (Content::makeWindowSizeMenu (1120));
    // Must stop the test on a mismatch, as the items are indexed below.
    ASSERT_EQ (items.size(), 7u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Window size");

    const char* texts[] { "50%", "75%", "100%  (default)", "125%", "150%", "200%" };
    for (int i = 0; i < 6; ++i)
    {
        // The header takes position 0, so preset i sits at i + 1, which is also its ID.
        const auto& item = items[static_cast<size_t> (i + 1)];
        EXPECT_EQ (item.id, i + 1);
        EXPECT_EQ (item.text, texts[i]);
        EXPECT_TRUE (item.enabled);
        EXPECT_FALSE (item.header);
    }
}

TEST (WindowSizeMenu, TicksThePresetWithinOnePercent)
{
    // The width is turned into a whole percentage of 1120 before it is compared: 1119 is 99.9,
    // which rounds to 100 and ticks the third item.
    EXPECT_EQ (tickedIds (1120), std::vector<int> { 3 });
    EXPECT_EQ (tickedIds (1119), std::vector<int> { 3 });
    EXPECT_EQ (tickedIds (1121), std::vector<int> { 3 });
    EXPECT_EQ (tickedIds (1300), std::vector<int> {}); // 116 %
    EXPECT_EQ (tickedIds (560), std::vector<int> { 1 });
    EXPECT_EQ (tickedIds (2240), std::vector<int> { 6 });
    EXPECT_EQ (tickedIds (2400), std::vector<int> {}); // 214 %
    EXPECT_EQ (tickedIds (1405), std::vector<int> { 4 }); // 125.4 -> 125
    // 127 is two away from the 125 preset, so nothing is ticked.
    EXPECT_EQ (tickedIds (1420), std::vector<int> {}); // 126.8 -> 127
}

TEST (WindowSizeMenu, ChoosingAPresetResizesTheEditor)
{
    struct Case
    {
        int item, width, height;
    };
    MediumDelayProcessor p;
    auto e = openEditor (p);
    // One callback serves the whole table, so choosing an item must not use it up.
    auto choose = e->getContent().makeWindowSizeCallback();

    // The order starts away from the 1120 the editor opens at, so each row is a real change of
    // size. 150% is 1680 wide and 1078.9 high, rounded to 1079.
    for (const auto c : { Case { 6, 2240, 1439 }, Case { 1, 560, 360 }, Case { 2, 840, 539 }, Case { 3, 1120, 719 },
                          Case { 4, 1400, 899 }, Case { 5, 1680, 1079 } })
    {
        SCOPED_TRACE (c.item);
        choose (c.item);
        EXPECT_EQ (e->getWidth(), c.width);
        EXPECT_EQ (e->getHeight(), c.height);
        EXPECT_EQ (static_cast<int> (p.apvts.state[kUiWidth]), c.width);
    }

    choose (0); // dismissed
    choose (-1);
    // 1680 is the size left by the last row, so neither ID did anything.
    EXPECT_EQ (e->getWidth(), 1680);
}

TEST (WindowSizeMenu, CallbackAfterTheEditorIsGoneDoesNothing)
{
    MediumDelayProcessor p;
    auto e = openEditor (p);
    auto choose = e->getContent().makeWindowSizeCallback();
    // The content goes with its editor, while a menu result can still arrive later. ID 6 is a
    // valid preset, so the missing property shows that the callback stopped by itself.
    e.reset();
    choose (6);
    EXPECT_FALSE (p.apvts.state.hasProperty (kUiWidth));
}

TEST (WindowSizeMenu, ContentOutsideAnEditorDoesNothing)
{
    MediumDelayProcessor p;
    // With no editor above it the content has nothing to resize, and it must not resize itself
    // instead.
    Content content (p);
    content.makeWindowSizeCallback() (6);
    EXPECT_EQ (content.getWidth(), 1744);
    EXPECT_FALSE (p.apvts.state.hasProperty (kUiWidth));
}

// An event on target at a screen position (the editors here are not on the desktop, so
// screen and top-level coordinates coincide).
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> screen, juce::ModifierKeys mods)
{
    // A null source means screen coordinates. The conversion also undoes the content's scaling, so
    // a screen point lands on the matching design point.
    const auto local = target.getLocalPoint (nullptr, screen);
    return harness::mouse (target, local, mods, 1, false, local);
}

TEST (WindowSizeMenu, RightClickOnTheBackgroundOpensItLeftClickDoesNot)
{
    // A popup needs a display to be placed on, so the test is skipped on a machine without one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    MediumDelayProcessor p;
    auto e = openEditor (p);
    auto& content = e->getContent();
    // At the opening scale of 1120 / 1744 this is about (1090, 841) in the content's own
    // coordinates.
    const juce::Point<float> onChassis { 700.0f, 540.0f };

    // The menu window is created at once; asked straight away, before the message loop runs
    // (an unfocused test process would see the menu close itself soon after).
    content.mouseDown (mouseEventAt (content, onChassis, juce::ModifierKeys::leftButtonModifier));
    // The return value tells whether a menu was open, so this call both asks and cleans up.
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);

    content.mouseDown (mouseEventAt (content, onChassis, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), true);
    harness::pump (50);
    EXPECT_EQ (e->getWidth(), 1120); // dismissed: nothing changes
}

// Each test starts in the middle of a drag, because SetUp has already pressed the button on the
// grip.
class GripDrag : public testing::Test
{
protected:
    MediumDelayProcessor processor;
    std::unique_ptr<BubbleEditor> editor = openEditor (processor);
    SizeGrip& grip = editor->getContent().getSizeGrip();
    juce::Point<float> start;

    void SetUp() override
    {
        // The middle of the 44 x 44 grip, kept in screen coordinates since the grip itself moves
        // as the window resizes.
        start = grip.localPointToGlobal (juce::Point<float> (22.0f, 22.0f));
        grip.mouseDown (mouseEventAt (grip, start, juce::ModifierKeys::leftButtonModifier));
    }

    // Drags to start + (dx, dy) screen pixels; the grip has moved with every resize, so
    // the event's local position is worked out afresh, as the framework does.
    void dragBy (float dx, float dy)
    {
        // Offsets count from the press, not from the last call, so successive drags replace each
        // other instead of adding up.
        grip.mouseDrag (
            mouseEventAt (grip, start + juce::Point<float> (dx, dy), juce::ModifierKeys::leftButtonModifier));
    }
};

TEST_F (GripDrag, SitsInTheBottomRightCornerWithItsTitleAndTooltip)
{
    // In design coordinates: 1744 - 44 = 1700 and 1120 - 44 = 1076.
    EXPECT_EQ (grip.getBounds(), juce::Rectangle<int> (1700, 1076, 44, 44));
    EXPECT_EQ (grip.getTitle(), "Window size handle");
    EXPECT_EQ (grip.getTooltip(), "Drag to scale the window. Right-click the background for preset sizes.");
    EXPECT_FALSE (grip.getWantsKeyboardFocus());
    EXPECT_TRUE (grip.isDragging());
}

TEST_F (GripDrag, AveragesHorizontalAndConvertedVerticalMovement)
{
    struct Case
    {
        float dx, dy;
        int width, height;
    };
    // Width 1120 + nearest ((dx + dy * 1744 / 1120) / 2); height nearest (width * 1120 / 1744).
    for (const auto c :
         { Case { 100, 0, 1170, 751 }, Case { 0, 100, 1198, 769 }, Case { 1, 0, 1120, 719 }, Case { 3, 0, 1122, 721 },
           Case { -1, 0, 1120, 719 }, Case { -3, 0, 1118, 718 }, Case { 100, 100, 1248, 801 } })
    {
        SCOPED_TRACE (testing::Message() << c.dx << ", " << c.dy);
        dragBy (c.dx, c.dy);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}

TEST_F (GripDrag, StopsAtTheLimits)
{
    dragBy (5000, 0);
    EXPECT_EQ (editor->getWidth(), 2400);
    EXPECT_EQ (editor->getHeight(), 1541);
    // The drag passes from one limit to the other without a new press: the clamped 2400 does not
    // become the new starting width.
    dragBy (-5000, -100);
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 360);
    EXPECT_EQ (static_cast<int> (processor.apvts.state[kUiWidth]), 560);
}

TEST_F (GripDrag, MouseUpEndsTheDrag)
{
    grip.mouseUp (mouseEventAt (grip, start, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (grip.isDragging());
    // The same movement gives 1170 during a drag, so an unchanged 1120 shows that the release
    // ended it.
    dragBy (100, 0);
    EXPECT_EQ (editor->getWidth(), 1120);
}

TEST (SizeGripAlone, WithoutAnEditorAboveNothingHappens)
{
    SizeGrip grip;
    grip.setBounds (0, 0, 44, 44);
    // The drag is refused at the press, so the later move has no starting width to work from.
    grip.mouseDown (mouseEventAt (grip, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (grip.isDragging());
    grip.mouseDrag (mouseEventAt (grip, { 110.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (grip.getWidth(), 44);
}
} // namespace
