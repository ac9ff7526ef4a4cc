// The line the Standalone shows while no audio output is open; in a plug-in host, nothing.

#include <gtest/gtest.h>

#include "editor/BubbleEditor.h"
#include "editor/OutputStatus.h"
#include "processor/MediumDelayProcessor.h"

namespace
{
// The probe is shared by the whole process, so one left in place would reach the next test.
// Declared first in a test, this guard clears it last, after the editor has gone.
struct ProbeReset
{
    ~ProbeReset() { outputStatus::setProbe ({}); }
};

TEST (OutputStatus, NothingShownInAPluginHost)
{
    ProbeReset reset;
    outputStatus::setProbe ({});
    MediumDelayProcessor processor;
    BubbleEditor editor (processor);
    EXPECT_TRUE (outputStatus::outputOpen());
    EXPECT_FALSE (editor.getOutputBanner().isVisible());
}

TEST (OutputStatus, BannerWhileTheStandaloneHasNoOutput)
{
    ProbeReset reset;
    // The probe captures this flag by reference, so changing it later changes what the probe
    // answers.
    bool open = false;
    outputStatus::setProbe ([&open] { return open; });
    MediumDelayProcessor processor;
    BubbleEditor editor (processor);
    editor.setSize (1120, editor.getHeight() * 1120 / editor.getWidth());

    auto& banner = editor.getOutputBanner();
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getParentComponent(), &editor);
    EXPECT_TRUE (banner.getText().startsWith ("No audio output open"));
    // along the bottom, over the panel, clear of every control
    EXPECT_EQ (banner.getBounds().withWidth (0), juce::Rectangle<int> (0, editor.getHeight() - 28, 0, 28));
    // The comparison above sets the width to 0 on purpose, leaving only position and height to
    // match; the width is checked here by itself.
    EXPECT_GT (banner.getWidth(), 1000);
    // The controls are children of the content and the banner of the editor, so their bounds are
    // converted to editor coordinates before comparing. Labels are allowed to lie under the
    // banner.
    for (auto* control : editor.getContent().getChildren())
        if (control->isVisible() && dynamic_cast<juce::Label*> (control) == nullptr)
            EXPECT_FALSE (editor.getLocalArea (control, control->getLocalBounds()).intersects (banner.getBounds()))
                << control->getTitle() << " " << control->getComponentID();
    EXPECT_GT (editor.getIndexOfChildComponent (&banner), editor.getIndexOfChildComponent (&editor.getContent()));

    open = true; // a device was chosen
    // Changing the flag alone notifies nobody; the refresh makes the banner ask again.
    banner.refresh();
    EXPECT_FALSE (banner.isVisible());
    open = false; // and lost again
    banner.refresh();
    EXPECT_TRUE (banner.isVisible());
}
} // namespace
