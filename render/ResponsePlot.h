#pragma once

#include <juce_graphics/juce_graphics.h>

// One-repeat response curve of the medium for given settings, as CSV and as a PNG plot.
struct ResponseCurve
{
    std::vector<double> frequencyHz;
    std::vector<float> responseDb;
};

ResponseCurve computeResponse (double depthM, double sizeMm, double fizzPercent, double sampleRate,
                               double temperatureC = 20.0, double belowSurfaceM = 0.0);
bool writeResponseCsv (const ResponseCurve& curve, juce::OutputStream& out);
bool writeResponsePng (const ResponseCurve& curve, const juce::String& caption, juce::OutputStream& out);
