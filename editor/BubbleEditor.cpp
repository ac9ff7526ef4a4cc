#include "editor/BubbleEditor.h"

#include "editor/Assets.h"
#include "editor/WindowSize.h"
#include "processor/MediumDelayProcessor.h"

namespace
{
constexpr int kTooltipDelayMs = 700;
} // namespace

BubbleEditor::BubbleEditor (MediumDelayProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), tooltips (this, kTooltipDelayMs)
{
    using namespace windowSize;

    const int width = clampWidth (static_cast<int> (processor.apvts.state.getProperty (kWidthProperty, kDefaultWidth)));

    content = std::make_unique<Content> (processor);
    addAndMakeVisible (*content);

    setResizeLimits (kMinWidth, kMinHeight, kMaxWidth, kMaxHeight);
    setResizable (true, false); // SizeGrip replaces the framework's corner resizer
    getConstrainer()->setFixedAspectRatio (kAspectRatio);
    setSize (width, heightForWidth (width)); // before `ready`, so "uiWidth" is not written back
    ready = true;
}

BubbleEditor::~BubbleEditor() = default;

void BubbleEditor::paint (juce::Graphics& g) { g.fillAll (kBackground); }

void BubbleEditor::resized()
{
    if (content == nullptr)
        return; // setResizeLimits runs before Content exists only in theory; keep it harmless

    content->setBounds (0, 0, windowSize::kDesignWidth, windowSize::kDesignHeight);
    content->setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth())
                                                         / static_cast<float> (windowSize::kDesignWidth)));
    if (ready)
        processor.apvts.state.setProperty (kWidthProperty, getWidth(), nullptr);
}
