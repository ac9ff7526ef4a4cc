#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "editor/Content.h"
#include "editor/OutputStatus.h"

class MediumDelayProcessor;

// The plug-in's editor window: scales Content's 1744 x 1120 design space uniformly
// to its width, keeps the design aspect ratio, and keeps its width as "uiWidth" on the
// processor's state tree.
class BubbleEditor : public juce::AudioProcessorEditor
{
public:
    explicit BubbleEditor (MediumDelayProcessor& processor);
    ~BubbleEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    Content& getContent() noexcept { return *content; }
    outputStatus::Banner& getOutputBanner() noexcept { return outputBanner; }

    // Name of the state-tree property that holds the window width.
    static constexpr const char* kWidthProperty = "uiWidth";

private:
    std::unique_ptr<Content> content;
    MediumDelayProcessor& processor;
    juce::TooltipWindow tooltips;
    outputStatus::Banner outputBanner;
    bool ready = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BubbleEditor)
};
