#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A click meant for a context menu: the right button, or any click with Ctrl held (on
// every platform, not only where the framework counts Ctrl as a menu click).
inline bool isPopupMenuClick (const juce::ModifierKeys& mods) noexcept
{
    return mods.isPopupMenu() || mods.isRightButtonDown() || mods.isCtrlDown();
}
