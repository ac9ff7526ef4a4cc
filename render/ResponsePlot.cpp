/*
 * Designs the medium's filter for one group of settings, samples its response in decibels at
 * tbmd::kCurvePoints frequencies, and writes that curve as CSV text or a PNG plot. computeResponse
 * fills the two vectors of ResponseCurve so that one index means one point. Both writers loop over
 * responseDb and index frequencyHz alongside it, so a curve built any other way must keep the two
 * equally long.
 */
#include "ResponsePlot.h"

#include "dsp/MediumDsp.h"

namespace
{
constexpr int kWidth = 1200, kHeight = 600;
constexpr float kTopDb = 6.0f, kBottomDb = -120.0f;
constexpr double kLowHz = 20.0, kHighHz = 20000.0;
constexpr double kPlotDelayMs = 250.0; // the delay does not change the magnitude
} // namespace

ResponseCurve computeResponse (double depthM, double sizeMm, double fizzPercent, double sampleRate, double temperatureC,
                               double belowSurfaceM)
{
    tbmd::BubblyParams medium;
    medium.depthM = depthM;
    medium.sizeMm = sizeMm;
    // The medium takes a fraction, not a percentage: 0.12 % becomes 0.0012.
    medium.gasFraction = fizzPercent / 100.0;
    medium.temperatureC = temperatureC;
    medium.belowSurfaceM = belowSurfaceM;
    // The delay is passed in samples: 250 ms at 48000 Hz gives 12000.
    const auto fir = tbmd::designBubblyFir (medium, sampleRate, kPlotDelayMs * sampleRate / 1000.0);

    ResponseCurve curve;
    // Sized beforehand because responseDb writes through a bare pointer and cannot grow the
    // vector.
    curve.responseDb.resize (tbmd::kCurvePoints);
    tbmd::responseDb (fir, sampleRate, curve.responseDb.data());
    for (int i = 0; i < tbmd::kCurvePoints; ++i)
        curve.frequencyHz.push_back (tbmd::curveFrequencyHz (i, sampleRate));
    return curve;
}

bool writeResponseCsv (const ResponseCurve& curve, juce::OutputStream& out)
{
    juce::String text ("point,frequency_hz,response_db\n");
    for (size_t i = 0; i < curve.responseDb.size(); ++i)
        text << (int) i << "," << juce::String (curve.frequencyHz[i], 3) << "," << juce::String (curve.responseDb[i], 3)
             << "\n";
    // Written as UTF-8 without a byte order mark; the null line ending leaves each "\n" as it is
    // on every system.
    return out.writeText (text, false, false, nullptr);
}

bool writeResponsePng (const ResponseCurve& curve, const juce::String& caption, juce::OutputStream& out)
{
    juce::Image image (juce::Image::RGB, kWidth, kHeight, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff03171b));

    // The margins hold the text: 80 pixels on the left for the dB labels, 40 above for the caption
    // and 60 below for the frequencies.
    const juce::Rectangle<float> plot (80.0f, 40.0f, kWidth - 120.0f, kHeight - 100.0f);
    // Logarithmic axis: 1080 pixels cover three decades, so each takes 360 and 200 Hz falls at x =
    // 440. The frequency must be above zero, and one outside 20 Hz to 20 kHz lands outside the
    // plot, as nothing clamps it.
    const auto xFor = [&] (double hz) {
        return plot.getX() + plot.getWidth() * (float) (std::log (hz / kLowHz) / std::log (kHighHz / kLowHz));
    };
    // Levels are clamped, so a deep notch runs along the bottom edge instead of leaving the plot.
    // 0 dB lies 6/126 of the height down, about 24 pixels below the top edge.
    const auto yFor = [&] (float db) {
        return plot.getY() + plot.getHeight() * (kTopDb - juce::jlimit (kBottomDb, kTopDb, db)) / (kTopDb - kBottomDb);
    };

    g.setFont (14.0f);
    for (double hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        g.setColour (juce::Colour (0xff2e555d));
        g.drawVerticalLine ((int) xFor (hz), plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (0xffa8c0c2));
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz);
        g.drawText (label, juce::Rectangle<float> (xFor (hz) - 30.0f, plot.getBottom() + 6.0f, 60.0f, 18.0f),
                    juce::Justification::centred);
    }
    // Starts at 0 rather than kTopDb to keep the labels on round multiples of 20; the last line,
    // -120, is the bottom edge.
    for (float db = 0.0f; db >= kBottomDb; db -= 20.0f)
    {
        g.setColour (juce::Colour (0xff2e555d));
        g.drawHorizontalLine ((int) yFor (db), plot.getX(), plot.getRight());
        g.setColour (juce::Colour (0xffa8c0c2));
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (4.0f, yFor (db) - 9.0f, 70.0f, 18.0f),
                    juce::Justification::centredRight);
    }

    juce::Path line;
    for (size_t i = 0; i < curve.responseDb.size(); ++i)
    {
        const juce::Point<float> p (xFor (curve.frequencyHz[i]), yFor (curve.responseDb[i]));
        if (i == 0)
            line.startNewSubPath (p);
        else
            line.lineTo (p);
    }
    g.setColour (juce::Colour (0xff67ffff));
    g.strokePath (line, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colour (0xffeaf6f5));
    g.setFont (16.0f);
    g.drawText ("One-repeat response  " + caption, juce::Rectangle<float> (plot.getX(), 8.0f, plot.getWidth(), 24.0f),
                juce::Justification::centredLeft);

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
