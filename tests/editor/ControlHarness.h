#pragma once

// Shared helpers of the control tests: a real desktop window to host a control, the
// message loop pumped by hand, synthetic mouse events, and a log of what a host would
// receive from a parameter.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

#include "editor/Assets.h"
#include "processor/MediumDelayProcessor.h"
#include "../support/ExchangeProbe.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace harness
{
// Runs the message loop for about the given time.
inline void pump (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Runs the message loop until the condition holds or the deadline passes.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

// Runs the message loop until a paint counter has stood still for a while, so the paints
// of a window appearing are over.
inline void settle (const int& paints)
{
    for (int i = 0; i < 20; ++i)
    {
        const int before = paints;
        pump (200);
        if (paints == before)
            return;
    }
}

// A top-level window holding one control at the origin.
struct Window : juce::Component
{
    explicit Window (juce::Component& child, int w, int h)
    {
        setOpaque (true);
        addAndMakeVisible (child);
        child.setBounds (0, 0, w, h);
        setSize (w + 40, h + 40);
        addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        setVisible (true);
        pumpUntil ([this] { return isShowing(); }, 2000);
    }
    ~Window() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

inline juce::MouseEvent mouse (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods, int clicks = 1,
                               bool dragged = false, juce::Point<float> downPos = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downPos, now, clicks, dragged);
}

// Mouse events routed through a window's peer, as real ones are: hit testing, focus rules,
// click counting and mouse listeners all take part. Event times come from one clock that
// only moves forward.
struct Pointer
{
    explicit Pointer (juce::Component& topLevel) : top (topLevel) {}

    // Moves (or drags, with a button in mods) to a point of the window.
    void to (juce::Point<float> position, juce::ModifierKeys mods = {}, int afterMs = 5)
    {
        clock() += afterMs;
        if (auto* peer = top.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    clock());
    }

    // A press and release in place; pauseMs before it, long enough by default that two
    // clicks never make a double-click.
    void click (juce::Point<float> position, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier,
                int pauseMs = 1000)
    {
        to (position, {}, pauseMs);
        to (position, button, 1);
        to (position, {}, 1);
    }

    static juce::int64& clock()
    {
        static juce::int64 time = juce::Time::currentTimeMillis();
        return time;
    }

    juce::Component& top;
};

inline void click (juce::Component& topLevel, juce::Point<float> position,
                   juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    Pointer (topLevel).click (position, button);
}

inline const juce::ModifierKeys kLeft { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys kMiddle { juce::ModifierKeys::middleButtonModifier };
inline const juce::ModifierKeys kLeftShift { juce::ModifierKeys::leftButtonModifier
                                             | juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys kLeftCtrl { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

inline juce::MouseWheelDetails wheel (float dx, float dy, bool reversed = false)
{
    juce::MouseWheelDetails w;
    w.deltaX = dx;
    w.deltaY = dy;
    w.isReversed = reversed;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// What a host would see of one parameter: gestures and values, in order.
struct HostLog : juce::AudioProcessorParameter::Listener
{
    struct Event
    {
        enum Kind
        {
            begin,
            value,
            end
        } kind;
        float normalised;
    };

    explicit HostLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float v) override { events.push_back ({ Event::value, v }); }
    void parameterGestureChanged (int, bool starting) override
    {
        events.push_back ({ starting ? Event::begin : Event::end, 0.0f });
    }

    int count (Event::Kind k) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.kind == k ? 1 : 0;
        return n;
    }

    // Each event arrived as begin, one value, end.
    bool isCompleteGestures (int gestures) const
    {
        if ((int) events.size() != 3 * gestures)
            return false;
        for (size_t i = 0; i < events.size(); i += 3)
            if (events[i].kind != Event::begin || events[i + 1].kind != Event::value
                || events[i + 2].kind != Event::end)
                return false;
        return true;
    }

    void clear() { events.clear(); }

    juce::AudioProcessorParameter& parameter;
    std::vector<Event> events;
};

inline juce::RangedAudioParameter& param (MediumDelayProcessor& p, const char* id)
{
    return *p.apvts.getParameter (id);
}

// Sets a parameter as host automation would.
inline void automate (juce::RangedAudioParameter& p, float realValue)
{
    p.setValueNotifyingHost (p.convertTo0to1 (realValue));
}

// Publishes a curve the way the design thread does (a write left unfinished is taken over).
inline void publishCurve (MediumDelayProcessor& p, const std::function<float (int)>& levelDb, double sampleRate)
{
    std::array<float, tbmd::kCurvePoints> values {};
    for (int i = 0; i < tbmd::kCurvePoints; ++i)
        values[(size_t) i] = levelDb (i);
    tbmd::detail::ExchangeProbe::writeCurve (p.exchange(), values.data(), sampleRate);
}

inline juce::Image render (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
} // namespace harness
