// The keyboard focus mark and keys shared by the panel's buttons and switches.
#pragma once

#include "editor/Assets.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A dashed aqua outline just inside area.
inline void drawFocusOutline (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, corner);
    const float dashes[] { 6.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (2.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (kAqua);
    g.fillPath (dashed);
}

// Space and Return press a focused button or switch.
inline bool isToggleKey (const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey;
}
