#include "editor/BubbleEditor.h"

#include "editor/Assets.h"
#include "editor/WindowSize.h"
#include "processor/MediumDelayProcessor.h"

namespace
{
constexpr int kTooltipDelayMs = 700;
// The banner's height as a share of the window's width, and its text's share of that height.
constexpr float kBannerHeightPerWidth = 1.0f / 40.0f;
constexpr float kBannerTextPerHeight = 0.6f;
} // namespace

BubbleEditor::BubbleEditor (MediumDelayProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), tooltips (this, kTooltipDelayMs)
{
    using namespace windowSize;

    const int width = clampWidth (static_cast<int> (processor.apvts.state.getProperty (kWidthProperty, kDefaultWidth)));

    content = std::make_unique<Content> (processor);
    addAndMakeVisible (*content);
    addChildComponent (outputBanner); // over the panel; it shows itself while no output is open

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
    content->setTransform (
        juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (windowSize::kDesignWidth)));
    const int bannerHeight = juce::roundToInt (static_cast<float> (getWidth()) * kBannerHeightPerWidth);
    // Along the bottom, over the maker's name and up to the size grip: at the top it would hide
    // the Bypass button.
    auto& grip = content->getSizeGrip();
    const int gripLeft = getLocalArea (content.get(), grip.getBounds()).getX();
    outputBanner.setBounds (0, getHeight() - bannerHeight, gripLeft, bannerHeight);
    outputBanner.setFont (juce::Font (static_cast<float> (bannerHeight) * kBannerTextPerHeight));

    if (ready)
        processor.apvts.state.setProperty (kWidthProperty, getWidth(), nullptr);
}
