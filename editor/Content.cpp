#include "editor/Content.h"

#include "editor/ValueText.h"
#include "editor/WindowSize.h"
#include "processor/MediumDelayProcessor.h"

#include <array>

namespace
{
using Formatter = juce::String (*) (float);

// One row of the knob table (Part 3.3), in design pixels.
struct KnobRow
{
    const char* parameterId;
    int centreX, centreY, diameter;
    juce::Rectangle<int> readoutBounds;
    const Art Assets::*caption;
    juce::Rectangle<float> captionBounds;
    Formatter format;
    bool acceptsSeconds;
    const char* tooltip;
};

const std::array<KnobRow, 7> kKnobRows { {
    { "time", 184, 280, 280, { 87, 411, 194, 46 }, &Assets::labelTime, { 117, 111, 134, 49 }, fmtTime, true,
      "Time: delay of the first echo, 15 ms to 2 s. Double-click resets; Shift = fine; click the value to type." },
    { "feedback", 185, 756, 196, { 278, 731, 102, 46 }, &Assets::labelFeedback, { 56, 640, 205, 52 }, fmtPercent, false,
      "Feedback: how much of each echo goes round again (0 to 95%). Double-click resets; Shift = fine." },
    { "size", 585, 641, 254, { 494, 765, 182, 47 }, &Assets::labelBubbleSize, { 467, 479, 236, 49 }, fmtMm, false,
      "Bubble size: radius of the bubbles in the medium (0.3 to 2.5 mm). Sets where the gap in the response sits." },
    { "depth", 883, 633, 288, { 785, 774, 196, 47 }, &Assets::labelDepth, { 813, 455, 140, 52 }, fmtDepth, false,
      "Depth: how far each echo travels through the medium (0.02 to 1 m). More depth = darker, smeared repeats." },
    { "fizz", 1190, 641, 254, { 1096, 765, 188, 47 }, &Assets::labelFizz, { 1134, 479, 112, 49 }, fmtFizz, false,
      "Fizz: share of the liquid that is gas (0.005 to 0.2%). More fizz = stronger bubble effect." },
    { "mix", 1572, 311, 306, { 1473, 455, 198, 50 }, &Assets::labelMix, { 1516, 122, 112, 52 }, fmtPercent, false,
      "Mix: dry to wet (equal power)." },
    { "output", 1572, 650, 216, { 1484, 756, 176, 47 }, &Assets::labelOutput, { 1490, 519, 164, 52 }, fmtDb, false,
      "Output: level after the mix, -12 to +12 dB." },
} };

// A knob is a square of even side centred on its row's centre.
[[maybe_unused]] juce::Rectangle<int> knobBounds (const KnobRow& row)
{
    const int half = row.diameter / 2;
    return { row.centreX - half, row.centreY - half, 2 * half, 2 * half };
}

// The readout's tooltip: the knob's up to its first ":", then the typing hint.
[[maybe_unused]] juce::String readoutTooltipFor (const juce::String& knobTooltip)
{
    return knobTooltip.upToFirstOccurrenceOf (":", false, false) + ": click to type a value.";
}

const juce::Rectangle<int> kSizeGripBounds { 1700, 858, 44, 44 };
const juce::Rectangle<float> kTitleBounds { 43.0f, 8.0f, 630.0f, 81.9f };
const juce::Rectangle<float> kBrandBounds { 1490.0f, 834.0f, 210.0f, 49.0f };
const juce::Rectangle<float> kSyncCaptionBounds { 44.0f, 456.0f, 79.0f, 42.0f };
const juce::Rectangle<float> kNoteCaptionBounds { 44.0f, 523.0f, 79.0f, 42.0f };
const juce::Rectangle<float> kResponseHeadingBounds { 682.0f, 126.0f, 390.0f, 48.0f };
const juce::Rectangle<float> kLeftSeparatorBounds { 43.0f, 628.0f, 297.0f, 4.0f };
const juce::Rectangle<float> kRightSeparatorBounds { 1451.0f, 517.0f, 238.0f, 3.0f };
const juce::Colour kMenuBackground { 0xf00a2a30 };

juce::AudioProcessorEditor* editorAbove (juce::Component& c)
{
    return c.findParentComponentOfClass<juce::AudioProcessorEditor>();
}
} // namespace

Content::Content (MediumDelayProcessor& p) : processor (p)
{
    sizeGrip.setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    sizeGrip.setTitle ("Window size handle");
    sizeGrip.setTooltip ("Drag to scale the window. Right-click the background for preset sizes.");

    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, kMenuBackground);
    lookAndFeel.setColour (juce::PopupMenu::textColourId, kText);
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, kAquaDim);
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, kText);
    lookAndFeel.setDefaultSansSerifTypeface (assets->sans);

    setSize (windowSize::kDesignWidth, windowSize::kDesignHeight);
    setOpaque (true); // the chassis covers every pixel

    for (const auto& row : kKnobRows)
    {
        // The knob and its readout (Parts 3.5, 3.6) are created here, knob then readout.
        labels.push_back ({ &(assets.get().*row.caption), row.captionBounds });
    }

    sizeGrip.setBounds (kSizeGripBounds);
    addAndMakeVisible (sizeGrip);

    repaint();
}

Content::~Content() = default;

void Content::paint (juce::Graphics& g)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const auto& a = *assets;
    if (a.chassis.isValid())
        g.drawImage (a.chassis,
                     juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (windowSize::kDesignWidth),
                                             static_cast<float> (windowSize::kDesignHeight)));

    a.title.drawInto (g, kTitleBounds);
    a.brand.drawInto (g, kBrandBounds);
    for (const auto& label : labels)
        label.art->drawInto (g, label.bounds);
    a.labelSync.drawInto (g, kSyncCaptionBounds);
    a.labelNote.drawInto (g, kNoteCaptionBounds);
    a.labelResponseHeading.drawInto (g, kResponseHeadingBounds);
    if (a.separator.drawable != nullptr)
    {
        a.separator.drawInto (g, kLeftSeparatorBounds);
        a.separator.drawInto (g, kRightSeparatorBounds);
    }
}

juce::PopupMenu Content::makeWindowSizeMenu (int editorWidth)
{
    const int current = windowSize::percentForWidth (editorWidth);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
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

std::function<void (int)> Content::makeWindowSizeCallback()
{
    return [safeThis = juce::Component::SafePointer<Content> (this),
            percents = windowSize::kPresetPercents] (int result)
    {
        if (safeThis == nullptr || result <= 0 || result > static_cast<int> (percents.size()))
            return;
        auto* editor = editorAbove (*safeThis);
        if (editor == nullptr)
            return;
        const int width = windowSize::widthForPercent (percents[static_cast<size_t> (result - 1)]);
        editor->setSize (width, windowSize::heightForWidth (width));
    };
}

void Content::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
        return;
    auto* editor = editorAbove (*this);
    if (editor == nullptr)
        return;

    auto menu = makeWindowSizeMenu (editor->getWidth());
    menu.setLookAndFeel (&lookAndFeel);
    const auto at = e.getScreenPosition();
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        makeWindowSizeCallback());
}
