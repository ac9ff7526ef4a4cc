// The "Presets" submenu of the background's right-click menu: its contents, loading through
// it as a host sees it, "Save preset…" and "Open presets folder".

#include <gtest/gtest.h>

#include "ControlHarness.h"
#include "editor/BubbleEditor.h"
#include "editor/SyncControls.h"
#include "processor/MediumDelayProcessor.h"
#include "state/Presets.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDataHome.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// The label ends in a single ellipsis character, U+2026, given as UTF-8 bytes, so it has to be
// built through CharPointer_UTF8 to compare equal to the menu's text.
const juce::String kSaveText (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6"));
// The parameters a preset load is expected to write. Bypass is left out on purpose and gets a log
// of its own in the loading test.
const char* const kPresetIds[] = { "time", "sync", "note", "feedback", "mix", "output", "depth", "size", "fizz" };

// A copy of what the tests compare, except for subMenu, which only points into the menu it was
// read from and is valid no longer than that menu.
struct Item
{
    int id;
    juce::String text;
    bool enabled, header, separator;
    const juce::PopupMenu* subMenu;
};

// The iterator stays on one level, so a submenu shows up as a single item and has to be read with
// a second call.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back (
            { item.itemID, item.text, item.isEnabled, item.isSectionHeader, item.isSeparator, item.subMenu.get() });
    }
    return items;
}

// The temporary data folder comes first so that it is in place before the processor and editor are
// built and is removed after them. The content reference belongs to the editor and must not be
// used once a test has reset it.
struct PresetMenu : testing::Test
{
    TempDataHome home;
    MediumDelayProcessor processor;
    std::unique_ptr<BubbleEditor> editor = std::make_unique<BubbleEditor> (processor);
    Content& content = editor->getContent();

    // The "Presets" submenu's items, read from a freshly built background menu.
    std::vector<Item> presetItems (Content::BackgroundMenu& built)
    {
        const auto top = itemsOf (built.menu);
        EXPECT_FALSE (top.empty());
        // Returning an empty list keeps a missing submenu from being dereferenced; the caller's
        // own checks on the items then fail.
        if (top.empty() || top.back().subMenu == nullptr)
            return {};
        return itemsOf (*top.back().subMenu);
    }

    // Reads the value in the parameter's own unit, so a mix of 66 % is 66 and not 0.66.
    float valueOf (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

TEST_F (PresetMenu, SitsBesideTheWindowSizesAndListsFactoryThenUserPresets)
{
    home.writePresetFile ("Zebra Pool.xml", "<Tambrel><PARAM id=\"mix\" value=\"20\"/></Tambrel>");
    home.writePresetFile ("Alpha.xml", "<Tambrel><PARAM id=\"mix\" value=\"30\"/></Tambrel>");
    // A decimal comma is not accepted as a number, so this file must be missing from the list. The
    // other two are written in reverse order to show that the menu sorts them by name.
    home.writePresetFile ("Broken.xml", "<Tambrel><PARAM id=\"mix\" value=\"1,5\"/></Tambrel>");

    auto built = content.makeBackgroundMenu (1120);
    const auto top = itemsOf (built.menu);
    // This menu is a temporary that is gone after the statement. Its texts were copied and may be
    // compared, but its subMenu pointers must not be followed.
    const auto sizes = itemsOf (Content::makeWindowSizeMenu (1120));
    ASSERT_EQ (top.size(), sizes.size() + 2);
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ (top[i].text, sizes[i].text); // the window sizes come first, unchanged
    EXPECT_TRUE (top[sizes.size()].separator);
    EXPECT_EQ (top.back().text, "Presets");
    ASSERT_NE (top.back().subMenu, nullptr);

    // The submenu from top to bottom. An empty string stands for a separator, which the loop below
    // relies on when it compares isEmpty with the separator flag.
    std::vector<juce::String> expected { "Factory presets" };
    for (const auto& preset : presets::factoryPresets())
        expected.push_back (preset.name);
    for (const auto* text : { "", "User presets", "Alpha", "Zebra Pool", "" })
        expected.push_back (text);
    expected.push_back (kSaveText);
    expected.push_back ("Open presets folder");

    const auto items = presetItems (built);
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i]) << i;
        EXPECT_EQ (items[i].separator, expected[i].isEmpty()) << i;
        if (! items[i].separator && ! items[i].header)
            EXPECT_TRUE (items[i].enabled) << i;
    }
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[1].id, Content::kFactoryPresetItemBase);
    // One header, the factory presets and one separator come before it. With three factory
    // presets, for example, the header is item 0, the presets 1 to 3, the separator 4 and this
    // header 5.
    const auto userHeader = presets::factoryPresets().size() + 2;
    EXPECT_TRUE (items[userHeader].header);
    // User ids follow the sorted order, so Alpha has the base id and Zebra Pool the next one,
    // although Zebra Pool was written first.
    EXPECT_EQ (items[userHeader + 1].id, Content::kUserPresetItemBase);
    EXPECT_EQ (items[userHeader + 2].id, Content::kUserPresetItemBase + 1);
}

TEST_F (PresetMenu, SaysSoWhenThereAreNoUserPresets)
{
    auto built = content.makeBackgroundMenu (1120);
    const auto items = presetItems (built);
    const auto userHeader = presets::factoryPresets().size() + 2;
    // Makes sure both indexes read below exist before they are used.
    ASSERT_GT (items.size(), userHeader + 1);
    EXPECT_EQ (items[userHeader].text, "User presets");
    EXPECT_EQ (items[userHeader + 1].text, "No user presets yet");
    EXPECT_FALSE (items[userHeader + 1].enabled);
}

// Loading a factory preset through the menu: every parameter but Bypass arrives as one
// complete gesture, the controls follow, and the window keeps its size.
TEST_F (PresetMenu, LoadingAFactoryPresetIsOneGesturePerParameter)
{
    const auto& table = presets::factoryPresets();
    size_t index = 0;
    // Looks for a preset that turns sync on and picks note 3, so that the switch and the note box
    // have a change to show after loading.
    while (index < table.size() && ! (table[index].sync && table[index].note == 3))
        ++index;
    ASSERT_LT (index, table.size()) << "no dotted-eighth preset";

    // Bypass is switched on first so that there is something to preserve, and before its log
    // exists, so that this change is not recorded there.
    harness::automate (harness::param (processor, "bypass"), 1.0f);
    std::vector<std::unique_ptr<harness::HostLog>> logs;
    for (const auto* id : kPresetIds)
        logs.push_back (std::make_unique<harness::HostLog> (harness::param (processor, id)));
    harness::HostLog bypassLog (harness::param (processor, "bypass"));

    auto built = content.makeBackgroundMenu (editor->getWidth());
    // The callback gets the id directly, as if the item had been chosen, so no menu has to be
    // opened on screen.
    built.callback (Content::kFactoryPresetItemBase + static_cast<int> (index));
    // Gives the controls time to follow the parameters through the message loop before they are
    // checked.
    harness::pump (50);

    for (size_t i = 0; i < logs.size(); ++i)
        EXPECT_TRUE (logs[i]->isCompleteGestures (1)) << kPresetIds[i];
    EXPECT_TRUE (bypassLog.events.empty());
    EXPECT_FLOAT_EQ (valueOf ("bypass"), 1.0f);

    const auto& preset = table[index];
    EXPECT_FLOAT_EQ (valueOf ("sync"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf ("note"), 3.0f);
    EXPECT_NEAR (valueOf ("feedback"), preset.feedbackPercent, 1e-4);
    EXPECT_NEAR (valueOf ("depth"), preset.depthM, 1e-6);
    EXPECT_TRUE (content.getSyncSwitch().isOn());
    EXPECT_TRUE (content.getNoteBox().isEnabled());
    EXPECT_EQ (editor->getWidth(), 1120);
}

// A crowded folder: the menu reads its bound of files in name order and says how many more
// there are, rather than reading them all at the right click.
TEST_F (PresetMenu, ACrowdedFolderIsListedUpToItsBound)
{
    const int extra = 2;
    for (int i = 0; i < presets::kMaxListedFiles + extra; ++i)
        home.writePresetFile ("P" + juce::String (i).paddedLeft ('0', 4) + ".xml",
                              "<Tambrel><PARAM id=\"mix\" value=\"30\"/></Tambrel>");

    auto built = content.makeBackgroundMenu (1120);
    const auto items = presetItems (built);
    int userItems = 0;
    const Item* more = nullptr;
    for (const auto& item : items)
    {
        // Counting by id works because the user presets have the highest ids in the submenu; the
        // exact count below would fail if another item fell into their range.
        userItems += item.id >= Content::kUserPresetItemBase ? 1 : 0;
        if (item.id == Content::kMoreUserPresetsItem)
            more = &item;
        EXPECT_NE (item.id, Content::kNoUserPresetsItem);
    }
    EXPECT_EQ (userItems, presets::kMaxListedFiles);
    ASSERT_NE (more, nullptr);
    EXPECT_EQ (more->text, "2 more files in the presets folder");
    EXPECT_FALSE (more->enabled);

    // The last one listed is the last in name order that was read.
    const auto last = std::find_if (items.rbegin(), items.rend(),
                                    [] (const Item& i) { return i.id >= Content::kUserPresetItemBase; });
    ASSERT_NE (last, items.rend());
    // Numbering starts at 0, so the last file within the bound is one less than the bound. The two
    // names after it are the ones counted as more.
    EXPECT_EQ (last->text, "P" + juce::String (presets::kMaxListedFiles - 1).paddedLeft ('0', 4));
}

TEST_F (PresetMenu, LoadingAUserPresetAndRefusingOneDamagedSinceTheMenuWasBuilt)
{
    const auto good = home.writePresetFile ("Good.xml", "<Tambrel><PARAM id=\"mix\" value=\"66\"/></Tambrel>");
    const auto spoilt = home.writePresetFile ("Spoilt.xml", "<Tambrel><PARAM id=\"mix\" value=\"77\"/></Tambrel>");
    auto built = content.makeBackgroundMenu (1120);

    harness::HostLog mixLog (harness::param (processor, "mix"));
    // Good sorts before Spoilt, so it has the base id and Spoilt the one after.
    built.callback (Content::kUserPresetItemBase);
    EXPECT_FLOAT_EQ (valueOf ("mix"), 66.0f);
    EXPECT_TRUE (mixLog.isCompleteGestures (1));

    // The menu was built while this file was still readable. Choosing it now has to read the file
    // again and refuse it, because "77 percent" is not a number.
    spoilt.replaceWithText ("<Tambrel><PARAM id=\"mix\" value=\"77 percent\"/></Tambrel>");
    mixLog.clear();
    // The file does not mention time. A silent log here shows that a refused preset does not reset
    // other parameters to their defaults either.
    harness::HostLog timeLog (harness::param (processor, "time"));
    built.callback (Content::kUserPresetItemBase + 1);
    EXPECT_FLOAT_EQ (valueOf ("mix"), 66.0f);
    EXPECT_TRUE (mixLog.events.empty());
    EXPECT_TRUE (timeLog.events.empty());
}

TEST_F (PresetMenu, SavePresetAsksForANameAndWritesTheFile)
{
    harness::automate (harness::param (processor, "mix"), 12.0f);
    auto built = content.makeBackgroundMenu (1120);
    built.callback (Content::kSavePresetItem);

    auto* dialog = content.getSavePresetDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    auto* name = dialog->getTextEditor ("name");
    ASSERT_NE (name, nullptr);

    // The dialog is searched for the button by its text, since the test needs the button itself to
    // see when it is greyed.
    juce::Button* save = nullptr;
    for (auto* child : dialog->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "Save")
            save = button;
    ASSERT_NE (save, nullptr);
    EXPECT_FALSE (save->isEnabled()); // nothing typed yet

    // The editor reports text changes through the message loop.
    name->setText ("Night/Pool", true);
    EXPECT_TRUE (harness::pumpUntil ([save] { return save->isEnabled(); }, 2000));
    // Two dots leave no usable file name, so Save goes grey. Changing between good and bad names
    // shows that the button follows the text both ways.
    name->setText ("..", true);
    EXPECT_TRUE (harness::pumpUntil ([save] { return ! save->isEnabled(); }, 2000));
    name->setText ("Night/Pool", true);
    EXPECT_TRUE (harness::pumpUntil ([save] { return save->isEnabled(); }, 2000));

    // A name Windows keeps for a device greys Save and says why, on every system.
    name->setText ("com1.mix", true);
    // Windows reserves COM1 whatever extension follows it, so "com1.mix" is refused just like
    // "com1".
    EXPECT_TRUE (harness::pumpUntil ([save] { return ! save->isEnabled(); }, 2000));
    EXPECT_TRUE (dialog->getDescription().contains (
        "Windows keeps the name COM1 for a device; choose another name.\nName of the new preset:"))
        << dialog->getDescription();
    name->setText ("Night/Pool", true);
    EXPECT_TRUE (harness::pumpUntil ([save] { return save->isEnabled(); }, 2000));
    // The explanation has to go away once the name is acceptable again.
    EXPECT_FALSE (dialog->getDescription().contains ("device")) << dialog->getDescription();

    dialog->triggerButtonClick ("Save");
    // The dialog closes through the message loop, so the test waits for it instead of checking
    // straight after the button.
    ASSERT_TRUE (harness::pumpUntil ([&] { return content.getSavePresetDialog() == nullptr; }, 2000));

    // The slash cannot be part of a file name and is written as a hyphen, which is also how the
    // menu and the preset session show the name.
    const auto file = home.presetFolder().getChildFile ("Night-Pool.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto values = presets::readValues (file);
    ASSERT_TRUE (values.has_value());
    // Without this flag a file with no mix entry would pass, as the loop would have nothing to
    // compare.
    bool sawMix = false;
    for (const auto& [id, value] : *values)
        if (id == "mix")
        {
            sawMix = true;
            EXPECT_DOUBLE_EQ (value, 12.0);
        }
    EXPECT_TRUE (sawMix);

    // It is the preset in use now, under the name the menu lists.
    EXPECT_EQ (processor.presetSession.presetName(), "Night-Pool");
    EXPECT_FALSE (processor.presetSession.isModified());

    // The new preset is in the next menu.
    auto next = content.makeBackgroundMenu (1120);
    bool listed = false;
    for (const auto& item : presetItems (next))
        listed = listed || (item.text == "Night-Pool" && item.id == Content::kUserPresetItemBase);
    EXPECT_TRUE (listed);
}

// Saving onto a disk that is full: the dialog stays with the name as typed and says why in the
// system's words, the old preset of that name is kept, and the next try, with room, saves.
TEST_F (PresetMenu, AFailedSaveKeepsTheDialogOpenAndSaysWhy)
{
    const juce::String oldText ("<Tambrel><PARAM id=\"mix\" value=\"66\"/></Tambrel>");
    const auto old = home.writePresetFile ("Keep.xml", oldText.toStdString());
    harness::automate (harness::param (processor, "mix"), 12.0f);

    content.makeBackgroundMenu (1120).callback (Content::kSavePresetItem);
    auto* dialog = content.getSavePresetDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Keep", true);
    // Lets the typed name reach the dialog before Save is pressed.
    harness::pump (50);

    {
        // The limit lasts only for this block. At 64 bytes the write breaks off partway, and the
        // retry further down runs without it.
        FileSizeLimit limit (64); // the preset is some 400 bytes
        // If the limit did not take hold, the save would succeed and the test would show nothing
        // about failures.
        ASSERT_TRUE (limit.active);
        dialog->triggerButtonClick ("Save");
        ASSERT_TRUE (
            harness::pumpUntil ([dialog] { return dialog->getDescription().contains ("Saving failed"); }, 2000));
    }
    harness::pump (50);
    // Still the same dialog after the message loop has run, so it was not closed and opened again.
    ASSERT_EQ (content.getSavePresetDialog(), dialog);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->getDescription().contains ("Saving failed: File too large.")) << dialog->getDescription();
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Keep");
    EXPECT_EQ (old.loadFileAsString(), oldText);
    // The first count ignores hidden files and the second includes them, so a temporary file left
    // behind by the failed save is found even when it is hidden.
    EXPECT_EQ (home.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                              | juce::File::ignoreHiddenFiles,
                                                          "*"),
               1);
    EXPECT_EQ (home.presetFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
               1); // no temporary file

    // The name is still in the field, so pressing Save again is enough. This time the old 66 is
    // replaced by 12.
    dialog->triggerButtonClick ("Save");
    ASSERT_TRUE (harness::pumpUntil ([&] { return content.getSavePresetDialog() == nullptr; }, 2000));
    const auto values = presets::readValues (old);
    ASSERT_TRUE (values.has_value());
    for (const auto& [id, value] : *values)
        if (id == "mix")
            EXPECT_DOUBLE_EQ (value, 12.0);
}

TEST_F (PresetMenu, CancellingTheSaveDialogWritesNothing)
{
    content.makeBackgroundMenu (1120).callback (Content::kSavePresetItem);
    auto* dialog = content.getSavePresetDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Never Saved", true);
    dialog->triggerButtonClick ("Cancel");
    ASSERT_TRUE (harness::pumpUntil ([&] { return content.getSavePresetDialog() == nullptr; }, 2000));
    // Checks the one path that a save under the typed name would have written.
    EXPECT_FALSE (home.presetFolder().getChildFile ("Never Saved.xml").exists());
}

TEST_F (PresetMenu, ClosingTheEditorWithTheSaveDialogOpen)
{
    content.makeBackgroundMenu (1120).callback (Content::kSavePresetItem);
    ASSERT_NE (content.getSavePresetDialog(), nullptr);
    // Deletes the editor while its modal dialog is open. Nothing may stay modal afterwards, or the
    // host's other windows would get no input.
    editor.reset();
    harness::pump (50);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    // Opening the dialog is not enough to create the presets folder.
    EXPECT_FALSE (home.presetFolder().exists());
}

TEST_F (PresetMenu, OpenPresetsFolderCreatesItAndShowsIt)
{
    juce::File shown;
    // Replaces the step that would open the system's file manager, and records the folder it was
    // given.
    content.showFolder = [&shown] (const juce::File& folder) { shown = folder; };
    // The folder must be missing beforehand, or the check below would not prove that the command
    // creates it.
    ASSERT_FALSE (home.presetFolder().exists());
    content.makeBackgroundMenu (1120).callback (Content::kOpenPresetsFolderItem);
    EXPECT_TRUE (home.presetFolder().isDirectory());
    EXPECT_EQ (shown, home.presetFolder());
}

TEST_F (PresetMenu, WindowSizesStillWorkAndNothingHappensOnceTheEditorIsGone)
{
    auto built = content.makeBackgroundMenu (1120);
    built.callback (6);
    // This item doubles the 1120 width the test started from.
    EXPECT_EQ (editor->getWidth(), 2240);

    harness::HostLog mixLog (harness::param (processor, "mix"));
    // The built menu outlives the editor, as it would when a window is closed under an open menu.
    // Its callback must notice this and do nothing. The log listens to the processor's parameter,
    // which is still there.
    editor.reset();
    built.callback (Content::kFactoryPresetItemBase);
    // JUCE reports 0 when a menu is dismissed without a choice, so this id has to be harmless as
    // well.
    built.callback (0);
    EXPECT_TRUE (mixLog.events.empty());
}
} // namespace
