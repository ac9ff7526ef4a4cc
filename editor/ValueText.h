#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

#include "processor/Parameters.h"

// Value texts of the knobs and the typed-entry parser. Each formatter takes the
// parameter's real value in its own units.
juce::String fmtTime (float timeMs);
juce::String fmtPercent (float percent);
juce::String fmtMm (float sizeMm);
juce::String fmtDepth (float depthM);
juce::String fmtFizz (float fizzPercent);
juce::String fmtDb (float levelDb);
juce::String fmtCelsius (float temperatureC);
juce::String fmtMetres (float metres);
juce::String fmtHertz (float hz);

// The formatter for a parameter's kind of text (knob kinds only; null for switches and notes).
using ValueFormatter = juce::String (*) (float);
ValueFormatter formatterFor (params::Text text);

// Whether typed entry takes seconds ("1.5 s") as well as the parameter's own unit.
constexpr bool acceptsSeconds (params::Text text) { return text == params::Text::Time; }

// Reads typed text as a value in the parameter's units; empty when the text holds no digit.
// With acceptsSeconds (the Time knob) a trailing "s" that is not "ms" means seconds.
std::optional<float> parseValue (const juce::String& text, bool acceptsSeconds);

// parseValue with its flag captured, in the form a knob takes.
std::function<std::optional<float> (const juce::String&)> makeValueParser (bool acceptsSeconds);
