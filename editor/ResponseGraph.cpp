/*
 * Polls the processor for level curves on a timer, keeps the last accepted set and draws it over a
 * frequency and level grid. poll() accepts a set only when its reads succeed and something differs
 * from the kept one, then asks for a repaint; paint() works from the kept copies alone. Timer and
 * painting both run on the message thread, so they share these members without a lock. Grid lines,
 * labels and curves take their x from the same xForFrequency(), which keeps them aligned.
 */
#include "editor/ResponseGraph.h"

#include "dsp/MediumDsp.h"
#include "editor/Assets.h"
#include "processor/MediumDelayProcessor.h"

#include <cmath>

namespace
{
struct GridLine
{
    double hz;
    float alpha;
};

constexpr float kMinor = 0.07f;
constexpr float kMajor = 0.22f;

// No lines at 10 kHz and 20 kHz: the frame marks the right edge.
constexpr GridLine kFrequencyLines[] {
    { 20, kMinor },   { 30, kMinor },   { 40, kMinor },   { 50, kMinor },   { 60, kMinor },   { 70, kMinor },
    { 80, kMinor },   { 90, kMinor },   { 100, kMajor },  { 200, kMinor },  { 300, kMinor },  { 400, kMinor },
    { 500, kMinor },  { 600, kMinor },  { 700, kMinor },  { 800, kMinor },  { 900, kMinor },  { 1000, kMajor },
    { 2000, kMinor }, { 3000, kMinor }, { 4000, kMinor }, { 5000, kMinor }, { 6000, kMinor }, { 7000, kMinor },
    { 8000, kMinor }, { 9000, kMinor },
};

using Curve = std::array<float, tbmd::kCurvePoints>;

bool sameCurve (const Curve& a, const Curve& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (! (a[i] == b[i])) // a NaN never compares equal, so it counts as new
            return false;
    return true;
}
} // namespace

ResponseGraph::ResponseGraph (Assets& a, MediumDelayProcessor& p) : assets (a), processor (p)
{
    // The arrays have no initial values of their own; filling them gives the getters defined
    // levels until a read succeeds.
    curve.fill (-120.0f);
    rightCurve.fill (-120.0f);
    setInterceptsMouseClicks (false, false);
    setTitle ("One-repeat response graph");
    startTimerHz (30);
    // readSide() and sidesDiffer() are virtual, but a call made from the constructor reaches this
    // class's versions. An override in a subclass takes part only from later polls.
    poll();
}

ResponseGraph::~ResponseGraph() = default;

void ResponseGraph::timerCallback() { poll(); }

bool ResponseGraph::readSide (int side, float* destination, double* sampleRateOut) const
{
    return processor.readSideCurveDb (side, destination, sampleRateOut);
}

bool ResponseGraph::sidesDiffer() const { return processor.sidesDiffer(); }

bool ResponseGraph::poll()
{
    // Reading into locals keeps the shown set whole: if either read fails, the function returns
    // with the old curves, rate and flags untouched.
    Curve fresh, freshRight;
    double rate = 0.0, rightRate = 0.0;
    if (! readSide (0, fresh.data(), &rate))
        return false;
    const bool differ = sidesDiffer();
    if (differ && ! readSide (1, freshRight.data(), &rightRate))
        return false;

    // The rate counts as well as the levels, because the same levels at another rate belong to
    // other frequencies and must be redrawn. freshRight is filled only when the sides differ, so
    // it is neither compared nor copied otherwise.
    if (hasCurve && rate == curveSampleRate && differ == bothSides && sameCurve (fresh, curve)
        && (! differ || sameCurve (freshRight, rightCurve)))
        return false;

    curve = fresh;
    if (differ)
        rightCurve = freshRight;
    bothSides = differ;
    curveSampleRate = rate;
    hasCurve = true;
    repaint();
    return true;
}

juce::Rectangle<float> ResponseGraph::plotArea (float width)
{
    // All four values scale with the width, so a component 480 wide gives s = 0.5 and a plot at
    // (40, 10) of 425 x 105.
    const auto s = width / 960.0f;
    return { 80.0f * s, 20.0f * s, 850.0f * s, 210.0f * s };
}

float ResponseGraph::xForFrequency (juce::Rectangle<float> plot, double hz)
{
    // The axis spans three decades from 20 Hz: 200 Hz gives log10(10) = 1, a third of the way
    // across, and 20 kHz gives 3, the right edge. hz must be above zero.
    const auto decades = (float) std::log10 (hz / 20.0);
    return plot.getX() + plot.getWidth() * decades / 3.0f;
}

float ResponseGraph::yForLevel (juce::Rectangle<float> plot, float db)
{
    // 0 dB lands on the top edge, -45 dB halfway and -90 dB on the bottom. The pinned ends lie
    // outside the plot: at a height of 210, +3 dB is 7 px above it and -96 dB is 14 px below.
    const auto clamped = juce::jlimit (-96.0f, 3.0f, db);
    return plot.getY() + plot.getHeight() * (-clamped / 90.0f);
}

void ResponseGraph::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = w / 960.0f;
    const auto plot = plotArea (w);
    const auto left = plot.getX(), top = plot.getY(), right = plot.getRight(), bottom = plot.getBottom();

    assets.graphPanel.drawInto (g, { w, h });

    auto lineX = [&] (double hz) { return (float) juce::roundToInt (xForFrequency (plot, hz)); };

    for (const auto& line : kFrequencyLines)
    {
        g.setColour (kAqua.withAlpha (line.alpha));
        const auto x = lineX (line.hz);
        g.drawLine (x, top, x, bottom, 1.0f);
    }

    for (int k = 0; k <= 9; ++k)
    {
        // Each step is 10 dB, so every third line (0, 30, 60 and 90 dB down) is the brighter one.
        g.setColour (kAqua.withAlpha (k % 3 == 0 ? kMajor : kMinor));
        const auto y = (float) juce::roundToInt (top + plot.getHeight() * (float) k / 9.0f);
        g.drawLine (left, y, right, y, 1.0f);
    }

    g.setColour (juce::Colour (0xff9fc3c6).withAlpha (0.7f));
    g.drawRect (plot, 1.0f);

    g.setColour (kText.withAlpha (0.9f));
    g.setFont (Assets::font (assets.sans, 17.5f * s));
    const auto labelBaseline = juce::roundToInt (249.0f * s);
    g.drawSingleLineText ("20", (int) lineX (20.0), labelBaseline, juce::Justification::left);
    g.drawSingleLineText ("100", (int) lineX (100.0), labelBaseline, juce::Justification::horizontallyCentred);
    g.drawSingleLineText ("1k", (int) lineX (1000.0), labelBaseline, juce::Justification::horizontallyCentred);
    g.drawSingleLineText ("5k", (int) lineX (5000.0), labelBaseline, juce::Justification::horizontallyCentred);
    g.drawSingleLineText ("20k Hz", juce::roundToInt (right - 2.0f), labelBaseline, juce::Justification::right);

    const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));
    const char* levelTexts[] { "0 dB", "30", "60", "90" };
    for (int i = 0; i < 4; ++i)
    {
        // i * 3 picks the bright lines of the loop above: i = 2 gives 6 / 9 of the height, the 60
        // dB line.
        const auto gridY = top + plot.getHeight() * (float) (i * 3) / 9.0f;
        const auto text = i == 0 ? juce::String (levelTexts[0]) : minus + levelTexts[i];
        g.drawSingleLineText (text, juce::roundToInt (left - 8.0f), juce::roundToInt (gridY + 5.0f),
                              juce::Justification::right);
    }

    // Grid and labels are already drawn, so without data the graph appears empty, not blank. The
    // negated comparison also turns away a NaN rate.
    if (! hasCurve || ! (curveSampleRate > 0.0))
        return;

    if (bothSides)
    {
        // The key sits in the frequency label row, between "1k" and "5k", clear of the curves:
        // a short stroke and the side's letter.
        g.setFont (Assets::font (assets.sans, 17.5f * s));
        const struct
        {
            const char* letter;
            juce::Colour colour;
            float x;
        } keys[] { { "L", kAqua, 612.0f }, { "R", kRightColour, 666.0f } };
        for (const auto& key : keys)
        {
            // In design units the L stroke runs from 612 to 630 and its letter starts at 635.
            const auto x = key.x * s;
            const auto y = 243.0f * s;
            g.setColour (key.colour);
            g.drawLine (x, y, x + 18.0f * s, y, 2.6f * s);
            g.drawSingleLineText (key.letter, juce::roundToInt (x + 23.0f * s), labelBaseline);
        }
    }

    juce::Graphics::ScopedSaveState saved (g);
    // Curves pinned beyond the plot's ends would otherwise run over the labels and panel. Rounding
    // outwards keeps partly covered edge pixels inside the clip.
    g.reduceClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (left), (int) std::floor (top),
                                                                  (int) std::ceil (right), (int) std::ceil (bottom)));

    auto pathOf = [&] (const Curve& levels) {
        juce::Path path;
        for (int i = 0; i < tbmd::kCurvePoints; ++i)
        {
            const auto x = xForFrequency (plot, tbmd::curveFrequencyHz (i, curveSampleRate));
            const auto y = yForLevel (plot, levels[(size_t) i]);
            if (i == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        return path;
    };
    const auto line = pathOf (curve);

    juce::Path fill (line);
    const auto x0 = xForFrequency (plot, tbmd::curveFrequencyHz (0, curveSampleRate));
    // The area is closed 2 px below the plot, past the clip, so its lower edge never shows.
    fill.lineTo (line.getCurrentPosition().withY (bottom + 2.0f));
    fill.lineTo (x0, bottom + 2.0f);
    fill.closeSubPath();

    g.setGradientFill (juce::ColourGradient::vertical (kAqua.withAlpha (0.16f), top, kAqua.withAlpha (0.02f), bottom));
    g.fillPath (fill);

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;
    // A wide faint stroke goes under a narrow solid one, which gives a glow. The fixed parts keep
    // small graphs legible: the widths are 6 and 2.6 px at s = 1, and still 3.5 and 1.5 px at s =
    // 0.5.
    auto stroke = [&] (const juce::Path& path, juce::Colour colour) {
        g.setColour (colour.withAlpha (0.22f));
        g.strokePath (path, juce::PathStrokeType (5.0f * s + 1.0f, joint, cap));
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.2f * s + 0.4f, joint, cap));
    };
    stroke (line, kAqua);
    // Drawn last, the right curve lies on top where the two cross; only the left one has a filled
    // area.
    if (bothSides)
        stroke (pathOf (rightCurve), kRightColour);
}
