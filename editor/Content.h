#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/Assets.h"
#include "editor/SizeGrip.h"

#include <functional>
#include <vector>

class MediumDelayProcessor;

// The whole control panel in the fixed design space of 1744 x 902 pixels (Part 3.3);
// BubbleEditor only scales it. Owns every control, paints the background art and captions,
// and opens the "Window size" menu on a right click (Part 3.1).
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

    Assets& getAssets() const noexcept { return *assets; }
    SizeGrip& getSizeGrip() noexcept { return sizeGrip; }
    juce::LookAndFeel& getMenuLookAndFeel() noexcept { return lookAndFeel; }

private:
    MediumDelayProcessor& processor;
    juce::SharedResourcePointer<Assets> assets;
    juce::LookAndFeel_V4 lookAndFeel;
    std::vector<Label> labels;
    // Controls (Parts 3.5 to 3.10), in this declaration order:
    //   knobs, readouts, syncSwitch, noteBox, effectiveReadout, responseGraph,
    //   then sizeGrip (below), then bypassButton.
    SizeGrip sizeGrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};
