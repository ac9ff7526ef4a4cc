// The editor opened by a host in a real window, through each format: the plug-in opens its
// X display only when the first window needs it, so this is where that display comes up.
#include "HostFixture.h"

#include "editor/WindowSize.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

// Distinct colours on screen in `area`, sampled on a grid: a painted panel has hundreds.
size_t coloursShown (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    std::set<unsigned long> colours;
    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < area.getHeight(); y += 4)
            for (int x = 0; x < area.getWidth(); x += 4)
                colours.insert (XGetPixel (image, x, y));
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return colours.size();
}

void expectEditorShows (std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    for (int round = 0; round < 2; ++round) // closed and opened again
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        const auto painted = [&editor] { return coloursShown (editor->getScreenBounds()) > 200; };
        for (int waited = 0; waited < 10000 && ! painted(); waited += 100) // a busy machine paints late
            pump (100);
        pump (200);
        EXPECT_EQ (editor->getWidth(), windowSize::kDefaultWidth);
        EXPECT_EQ (editor->getHeight(), windowSize::heightForWidth (windowSize::kDefaultWidth));
        EXPECT_TRUE (painted()) << coloursShown (editor->getScreenBounds()) << " colours shown at "
                                << editor->getScreenBounds().toString();
        editor.reset();
        pump (100);
    }

    // The audio still runs once the editor is gone.
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.1f);
    plugin->releaseResources();
}
} // namespace

TEST (EditorWindow, Vst3EditorShowsInAHostWindow) { expectEditorShows (host::loadVst3()); }

TEST (EditorWindow, Lv2EditorShowsInAHostWindow) { expectEditorShows (host::loadLv2()); }
