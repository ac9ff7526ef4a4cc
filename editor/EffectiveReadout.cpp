/*
 * Keeps a copy of the processor's delay time and limit state and draws it as text. The timer runs
 * poll, which loads both atomics and stores them when they differ from the copy; paint works from
 * that copy and does not read the processor. The two loads are separate and relaxed, so a time and
 * a limit may briefly come from different moments.
 */
#include "editor/EffectiveReadout.h"

#include "editor/Assets.h"
#include "processor/MediumDelayProcessor.h"

#include <cmath>

EffectiveReadout::EffectiveReadout (Assets& a, MediumDelayProcessor& p) : assets (a), processor (p)
{
    setInterceptsMouseClicks (false, false);
    setTitle ("Effective delay time");
    // Read once now so the first paint never shows the "no reading yet" marker.
    poll();
    startTimerHz (20);
}

EffectiveReadout::~EffectiveReadout() = default;

void EffectiveReadout::timerCallback() { poll(); }

bool EffectiveReadout::poll()
{
    const auto ms = processor.effectiveDelayMs.load (std::memory_order_relaxed);
    const auto limit = processor.delayLimit.load (std::memory_order_relaxed);

    // Time differences up to 0.000001 ms are ignored, but a changed limit alone is enough to
    // repaint.
    if (! (std::abs (ms - shownMs) > 0.000001) && limit == shownLimit)
        return false;

    shownMs = ms;
    shownLimit = limit;
    repaint();
    return true;
}

juce::String EffectiveReadout::timeText (double ms)
{
    // One decimal below 100 ms, whole milliseconds from there: 12.34 gives "12.3 ms", 350.6 gives
    // "351 ms".
    const auto value = (float) ms;
    if (value < 100.0f)
        return juce::String (value, 1) + " ms";
    return juce::String ((long long) std::llround (value)) + " ms";
}

juce::String EffectiveReadout::limitText (int limit)
{
    if (limit < 0)
        return "MIN LIMIT";
    if (limit > 0)
        return "MAX LIMIT";
    return {};
}

void EffectiveReadout::paint (juce::Graphics& g)
{
    // The texts sit at fixed points of the panel.
    const auto x0 = getX();
    // Subtracting the component's own position turns panel coordinates into local ones, so moving
    // the component shifts its clip area, not the texts.
    const auto y0 = getY();
    const auto centred = juce::Justification::horizontallyCentred;

    g.setColour (kText);
    g.setFont (Assets::font (assets.sans, 24.0f));
    g.drawSingleLineText ("Effective", 141 - x0, 605 - y0, centred);

    g.setFont (Assets::font (assets.mono, 26.0f));
    g.drawSingleLineText (timeText (shownMs), 271 - x0, 605 - y0, centred);

    if (shownLimit != 0)
    {
        g.setColour (kChampagne);
        g.setFont (Assets::font (assets.sans, 15.0f));
        g.drawSingleLineText (limitText (shownLimit), 271 - x0, 623 - y0, centred);
    }
}
