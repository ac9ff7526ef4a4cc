// The header's preset bar in a real window: previous and next walk the menu's presets, the
// name is marked once a setting moves and unmarked when a preset loads, A/B switches every
// setting, and what it shows comes back with the session.
#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/Content.h"
#include "editor/Knob.h"
#include "editor/PresetBar.h"
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "tests/support/TempDataHome.h"

#include <map>

namespace
{
const char* const kMix30 = "<Tambrel><PARAM id=\"mix\" value=\"30\"/></Tambrel>";

std::map<juce::String, float> settingsOf (MediumDelayProcessor& p)
{
    std::map<juce::String, float> values;
    for (const auto& entry : params::kParameters)
        if (presets::isPresetParameter (entry.id))
            values[entry.id] = p.apvts.getParameter (entry.id)->getValue();
    return values;
}

struct PresetBarTest : ::testing::Test
{
    TempDataHome home;
    MediumDelayProcessor processor;
    std::unique_ptr<Content> content = std::make_unique<Content> (processor);
    std::unique_ptr<harness::Window> window = std::make_unique<harness::Window> (*content, 1744, 1120);
    PresetBar& bar = content->getPresetBar();

    // A real click on the centre of one of the bar's keys.
    void click (juce::Component& key)
    {
        harness::click (*window, window->getLocalArea (&key, key.getLocalBounds()).getCentre().toFloat());
    }

    juce::String shown() { return bar.getShownName(); }

    bool showsSoon (const juce::String& text)
    {
        return harness::pumpUntil ([&] { return shown() == text; }, 2000);
    }

    // The names of the "Presets" menu, in order.
    std::vector<juce::String> menuNames()
    {
        std::vector<juce::String> names;
        const auto built = content->makePresetsMenu();
        for (juce::PopupMenu::MenuItemIterator it (built.menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID >= Content::kFactoryPresetItemBase)
                names.push_back (item.text);
        }
        return names;
    }

    std::map<juce::String, float> settings() { return settingsOf (processor); }
};

TEST_F (PresetBarTest, NextAndPreviousWalkTheMenusPresetsAndWrap)
{
    home.writePresetFile ("Zebra Pool.xml", kMix30);
    home.writePresetFile ("Alpha.xml", "<Tambrel><PARAM id=\"mix\" value=\"70\"/></Tambrel>");
    home.writePresetFile ("Broken.xml", "<Tambrel><PARAM id=\"mix\" value=\"1,5\"/></Tambrel>");
    const auto names = menuNames();
    ASSERT_EQ (names.size(), presets::factoryPresets().size() + 2);
    EXPECT_EQ (names.back(), "Zebra Pool");

    EXPECT_EQ (shown(), "Default");
    for (size_t step = 0; step <= names.size(); ++step)
    {
        click (bar.getNextButton());
        EXPECT_TRUE (showsSoon (names[step % names.size()])) << step << ": " << shown();
    }
    // Round once and on to the first again; back wraps to the last.
    click (bar.getPreviousButton());
    EXPECT_TRUE (showsSoon ("Zebra Pool")) << shown();
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 30.0f);
    click (bar.getPreviousButton());
    EXPECT_TRUE (showsSoon ("Alpha")) << shown();
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("mix")->load(), 70.0f);
    click (bar.getPreviousButton());
    EXPECT_TRUE (showsSoon (names[names.size() - 3])) << shown();
    const auto& lastFactory = presets::factoryPresets().back();
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("mix")->load(), lastFactory.mixPercent, 1e-4);

    // From a new instance, previous goes to the last.
    MediumDelayProcessor fresh;
    EXPECT_TRUE (fresh.presetSession.step (-1));
    EXPECT_EQ (fresh.presetSession.presetName(), "Zebra Pool");
}

// Each setting moved marks the name, by a knob or by the host; loading a preset unmarks it;
// bypass is the host's and never marks it.
TEST_F (PresetBarTest, ModifiedMarkFollowsTheSettings)
{
    click (bar.getNextButton());
    const auto first = juce::String::fromUTF8 (presets::factoryPresets().front().name);
    ASSERT_TRUE (showsSoon (first));

    // A real drag on the Feedback knob.
    auto& knob = content->getKnob (1);
    const auto centre = window->getLocalArea (&knob, knob.getLocalBounds()).getCentre().toFloat();
    harness::Pointer pointer (*window);
    pointer.to (centre, {}, 1000);
    pointer.to (centre, harness::kLeft);
    for (int i = 1; i <= 4; ++i)
        pointer.to (centre + juce::Point<float> (0.0f, -10.0f * (float) i), harness::kLeft);
    pointer.to (centre + juce::Point<float> (0.0f, -40.0f), {});
    EXPECT_TRUE (showsSoon (first + " *")) << shown();

    click (bar.getNextButton());
    const auto second = juce::String::fromUTF8 (presets::factoryPresets()[1].name);
    EXPECT_TRUE (showsSoon (second)) << shown();

    for (const auto& entry : params::kParameters)
    {
        SCOPED_TRACE (entry.id);
        auto& parameter = *processor.apvts.getParameter (entry.id);
        const float was = parameter.getValue();
        parameter.setValueNotifyingHost (was > 0.5f ? 0.0f : 1.0f);
        bar.refresh();
        EXPECT_EQ (shown(), presets::isPresetParameter (entry.id) ? second + " *" : second);
        parameter.setValueNotifyingHost (was);
        bar.refresh();
        EXPECT_EQ (shown(), second);
    }

    // Loading through the name's menu unmarks it too.
    harness::automate (harness::param (processor, "mix"), 3.0f);
    ASSERT_TRUE (showsSoon (second + " *"));
    content->makePresetsMenu().callback (Content::kFactoryPresetItemBase);
    EXPECT_TRUE (showsSoon (first)) << shown();
}

TEST_F (PresetBarTest, AbSwitchesEverySettingAndCopies)
{
    auto set = [this] (float where) {
        int i = 0;
        for (const auto& entry : params::kParameters)
            if (presets::isPresetParameter (entry.id))
            {
                auto* parameter = processor.apvts.getParameter (entry.id);
                parameter->setValueNotifyingHost (
                    parameter->convertTo0to1 (parameter->convertFrom0to1 (where + 0.01f * (float) i++)));
            }
    };
    set (0.1f);
    const auto a = settings();
    click (bar.getAbButton());
    EXPECT_EQ (processor.presetSession.activeSide(), 1);
    EXPECT_EQ (settings(), a); // B starts as a copy of A
    EXPECT_EQ (bar.getCopyButton().getTitle(), "Copy B to A");

    set (0.7f);
    const auto b = settings();
    for (const auto& [id, value] : a)
        ASSERT_NE (value, b.at (id)) << id;

    harness::HostLog mixLog (harness::param (processor, "mix"));
    click (bar.getAbButton());
    EXPECT_EQ (settings(), a);
    EXPECT_TRUE (mixLog.isCompleteGestures (1)); // a host records the switch
    EXPECT_EQ (bar.getCopyButton().getTitle(), "Copy A to B");
    click (bar.getAbButton());
    EXPECT_EQ (settings(), b);

    // Copy B to A, then A is what B was.
    click (bar.getCopyButton());
    click (bar.getAbButton());
    EXPECT_EQ (settings(), b);
    EXPECT_EQ (processor.presetSession.activeSide(), 0);
}

TEST_F (PresetBarTest, ClickOnTheNameOpensThePresetsMenu)
{
    home.writePresetFile ("Alpha.xml", kMix30);
    // The same items as the background's "Presets" submenu.
    auto background = content->makeBackgroundMenu (1744);
    const juce::PopupMenu* submenu = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (background.menu); it.next();)
        if (it.getItem().subMenu != nullptr)
            submenu = it.getItem().subMenu.get();
    ASSERT_NE (submenu, nullptr);
    std::vector<std::pair<int, juce::String>> fromBackground, fromBar;
    for (juce::PopupMenu::MenuItemIterator it (*submenu); it.next();)
        fromBackground.emplace_back (it.getItem().itemID, it.getItem().text);
    const auto built = content->makePresetsMenu();
    for (juce::PopupMenu::MenuItemIterator it (built.menu); it.next();)
        fromBar.emplace_back (it.getItem().itemID, it.getItem().text);
    EXPECT_EQ (fromBar, fromBackground);

    // Asked at once: an unfocused test process would see the menu close itself soon after.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    click (bar.getNameButton());
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    harness::pump (50);
}

// The session's A/B and preset come back with the state, in a new editor as in this one.
TEST_F (PresetBarTest, ShownAgainAfterTheSessionIsSavedAndLoaded)
{
    click (bar.getNextButton());
    click (bar.getNextButton());
    const auto second = juce::String::fromUTF8 (presets::factoryPresets()[1].name);
    ASSERT_TRUE (showsSoon (second));
    const auto a = settings();
    click (bar.getAbButton());
    harness::automate (harness::param (processor, "mix"), 3.0f);
    ASSERT_TRUE (showsSoon (second + " *"));
    const auto b = settings();

    juce::MemoryBlock block;
    processor.getStateInformation (block);

    window.reset();
    content.reset();
    MediumDelayProcessor other;
    other.setStateInformation (block.getData(), (int) block.getSize());
    Content reopened (other);
    harness::Window otherWindow (reopened, 1744, 1120);
    EXPECT_EQ (reopened.getPresetBar().getShownName(), second + " *");
    EXPECT_EQ (reopened.getPresetBar().getAbButton().getToggleState(), true);
    EXPECT_EQ (other.presetSession.activeSide(), 1);
    EXPECT_EQ (settingsOf (other), b);
    auto& otherAb = reopened.getPresetBar().getAbButton();
    harness::click (otherWindow, otherWindow.getLocalArea (&otherAb, otherAb.getLocalBounds()).getCentre().toFloat());
    EXPECT_EQ (settingsOf (other), a);
    EXPECT_EQ (reopened.getPresetBar().getShownName(), second); // A is the preset as loaded
    harness::click (otherWindow, otherWindow.getLocalArea (&otherAb, otherAb.getLocalBounds()).getCentre().toFloat());
    EXPECT_EQ (settingsOf (other), b);

    // And an old session in an open editor: "Default", A active.
    other.setStateInformation (nullptr, 0);
    const auto old = juce::parseXML ("<Tambrel><PARAM id=\"mix\" value=\"12\"/></Tambrel>");
    juce::MemoryBlock oldBlock;
    juce::AudioProcessor::copyXmlToBinary (*old, oldBlock);
    other.setStateInformation (oldBlock.getData(), (int) oldBlock.getSize());
    EXPECT_TRUE (harness::pumpUntil ([&] { return reopened.getPresetBar().getShownName() == "Default *"; }, 2000))
        << reopened.getPresetBar().getShownName();
    EXPECT_FALSE (reopened.getPresetBar().getAbButton().getToggleState());
    EXPECT_FLOAT_EQ (other.apvts.getRawParameterValue ("mix")->load(), 12.0f);
}
} // namespace
