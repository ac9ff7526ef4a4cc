#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Screen-reader face of a two-state control: a toggle button with a press action that
// also reports whether it is on, so the state is heard and not only the title.
class ToggleAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    ToggleAccessibilityHandler (juce::Component& c, std::function<bool()> isOnIn, std::function<void()> toggle)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions {}.addAction (juce::AccessibilityActionType::press,
                                                                               std::move (toggle))),
          isOn (std::move (isOnIn))
    {}

    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return isOn() ? state.withChecked() : state;
    }

private:
    std::function<bool()> isOn;
};

// Tells screen readers that a toggle changed, if one is listening.
inline void notifyToggleChanged (juce::Component& c)
{
    if (auto* handler = c.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}
