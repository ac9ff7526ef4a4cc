#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct Art;
class Assets;
class PresetSession;

// The header's preset bar: previous, the preset's name (marked "*" once a setting has moved
// since it loaded; a click opens the preset menu), next, the A/B switch and the copy key.
// Follows the session on a timer, so host automation and state loads show too.
class PresetBar : public juce::Component, private juce::Timer
{
public:
    // openMenu shows the preset menu below the given component.
    PresetBar (Assets& assets, PresetSession& session, std::function<void (juce::Component&)> openMenu);
    ~PresetBar() override;

    // The name as shown, with " *" while modified.
    juce::String getShownName() const { return shownName; }
    // Reads the session again and repaints what changed.
    void refresh();

    juce::Button& getPreviousButton() noexcept { return previous; }
    juce::Button& getNameButton() noexcept { return nameButton; }
    juce::Button& getNextButton() noexcept { return next; }
    juce::Button& getAbButton() noexcept { return abButton; }
    juce::Button& getCopyButton() noexcept { return copyButton; }

    void resized() override;

    // A key of the bar, drawn by its painter; lit while hovered or pressed, outlined with the focus.
    class Key : public juce::Button
    {
    public:
        using Painter = std::function<void (Key&, juce::Graphics&)>;
        Key (const juce::String& title, Painter paintKey);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        Painter paintKey;
    };

private:
    void timerCallback() override { refresh(); }

    Assets& assets;
    PresetSession& session;
    juce::String shownName;
    int shownSide = -1;
    Key previous, nameButton, next, abButton, copyButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
