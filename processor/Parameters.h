#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// The parameter table: every parameter once, as plain data. The host layout, the editor's
// controls, the renderer's checks and the documents' tables are all made from it.
inline constexpr int kNumNotes = 9;

inline constexpr std::array<const char*, kNumNotes> kNoteNames { "1/16", "1/8T", "1/8", "1/8.", "1/4T",
                                                                 "1/4",  "1/4.", "1/2", "1/1" };

// Note lengths in quarter-note beats (same order as kNoteNames, not sorted by length).
inline constexpr std::array<float, kNumNotes> kNoteBeats { 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 2.0f / 3.0f,
                                                           1.0f,  1.5f,        2.0f, 4.0f };

namespace params
{
inline constexpr std::array<const char*, 2> kStereoModeNames { "Dual", "Ping-pong" };

enum class Kind
{
    Continuous,
    Switch,
    Choice
};

// How a value reads as text (the editor's formatters, the documents' tables).
enum class Text
{
    Time,
    Percent,
    Decibels,
    Depth,
    Millimetres,
    Fizz,
    Celsius,
    Metres,
    Hertz,
    Note,
    OnOff,
    Choice // a choice's own names
};

// Where the control sits on the panel.
enum class Group
{
    Delay,
    Medium,
    Output,
    Stereo,
    Water,
    Live,
    Header
};

struct Parameter
{
    const char* id;
    const char* name;
    Kind kind;
    float minValue, maxValue;
    float skew; // 1 = linear
    float step; // 0 = continuous
    float defaultValue;
    // The value at which the parameter changes nothing: a document saved before the parameter
    // existed loads it at this value.
    float neutralValue;
    const char* unit;
    Text text;
    Group group;
    // The saved-state version that introduced it.
    int sinceVersion;
    const char* summary;
    const char* const* choices = nullptr;
    int numChoices = 0;
};

// In host order; new parameters go at the end.
// clang-format off
inline constexpr std::array<Parameter, 20> kParameters { {
    // Skews put 250 ms, 0.3 m, 1.0 mm and 0.03 % at the middle of the knobs' travel.
    { "time", "Time", Kind::Continuous, 15.0f, 2000.0f, 0.3248434066772461f, 0.0f, 250.0f, 250.0f, "ms", Text::Time,
      Group::Delay, 1, "delay of the first echo (when Sync is off)" },
    { "sync", "Sync", Kind::Switch, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", Text::OnOff, Group::Delay, 1,
      "follow the host tempo: the delay is the Note value" },
    { "note", "Note", Kind::Choice, 0.0f, 8.0f, 1.0f, 1.0f, 5.0f, 5.0f, "", Text::Note, Group::Delay, 1,
      "delay as a note value (Sync on)", kNoteNames.data(), kNumNotes },
    { "feedback", "Feedback", Kind::Continuous, 0.0f, 95.0f, 1.0f, 0.0f, 50.0f, 50.0f, "%", Text::Percent, Group::Delay, 1,
      "how much of each echo goes round again; it also sets the level of the first echo, so 0 % silences the echoes" },
    { "mix", "Mix", Kind::Continuous, 0.0f, 100.0f, 1.0f, 0.0f, 40.0f, 40.0f, "%", Text::Percent, Group::Output, 1,
      "dry to wet, equal power" },
    { "output", "Output", Kind::Continuous, -12.0f, 12.0f, 1.0f, 0.1f, 0.0f, 0.0f, "dB", Text::Decibels, Group::Output, 1,
      "level after the mix" },
    { "depth", "Depth", Kind::Continuous, 0.02f, 1.0f, 0.5532947182655334f, 0.0f, 0.4f, 0.4f, "m", Text::Depth,
      Group::Medium, 1, "distance each echo travels through the liquid: darker, smeared repeats" },
    { "size", "Bubble size", Kind::Continuous, 0.3f, 2.5f, 0.6052987575531006f, 0.0f, 1.0f, 1.0f, "mm", Text::Millimetres,
      Group::Medium, 1, "bubble radius: where the gap in the response sits" },
    { "fizz", "Fizz", Kind::Continuous, 0.005f, 0.2f, 0.3374417722225189f, 0.0f, 0.03f, 0.03f, "%", Text::Fizz,
      Group::Medium, 1, "share of the liquid that is gas: how strong the bubble effect is" },
    { "bypass", "Bypass", Kind::Switch, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", Text::OnOff, Group::Header, 1,
      "smooth 20 ms switch to the dry input; the echoes keep running" },
    { "stereo", "Stereo mode", Kind::Choice, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", Text::Choice, Group::Stereo, 2,
      "Dual: each side echoes itself; Ping-pong: the echoes bounce from side to side",
      kStereoModeNames.data(), static_cast<int> (kStereoModeNames.size()) },
    { "spread", "Spread", Kind::Continuous, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f, "%", Text::Percent, Group::Stereo, 2,
      "how different the bubble clouds heard on the two sides are" },
    { "width", "Width", Kind::Continuous, 0.0f, 200.0f, 1.0f, 0.0f, 100.0f, 100.0f, "%", Text::Percent, Group::Stereo, 2,
      "stereo width of the echoes: 0 % mono, 200 % wider than the source; the dry sound is untouched" },
    { "duck", "Duck", Kind::Continuous, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f, "%", Text::Percent, Group::Stereo, 2,
      "lowers the echoes while the input plays and lets them back when it stops" },
    { "temperature", "Temperature", Kind::Continuous, 0.0f, 80.0f, 1.0f, 0.0f, 20.0f, 20.0f, "\xc2\xb0" "C", Text::Celsius,
      Group::Water, 3, "temperature of the water: warmer water carries sound faster and is lighter, so the gap and the darkness move" },
    { "pressureDepth", "Below surface", Kind::Continuous, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f, "m", Text::Metres,
      Group::Water, 3, "how far below the surface the bubbles are: the pressure stiffens them and moves the gap up" },
    { "tap", "Tap", Kind::Switch, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", Text::OnOff, Group::Live, 4,
      "tap twice or more, less than 2 s apart: Time becomes the tapped interval and Sync turns off" },
    { "freeze", "Freeze", Kind::Switch, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", Text::OnOff, Group::Live, 4,
      "holds the echoes: no new input enters and the repeats sustain until it is released" },
    { "drift", "Drift", Kind::Continuous, 0.0f, 100.0f, 1.0f, 0.0f, 0.0f, 0.0f, "%", Text::Percent, Group::Live, 4,
      "the bubble cloud wanders: a slow movement of the echoes' timing, different on each side with Spread" },
    { "driftRate", "Drift rate", Kind::Continuous, 0.05f, 5.0f, 0.28906482458114624f, 0.0f, 0.5f, 0.5f, "Hz", Text::Hertz, Group::Live, 4,
      "how fast the drift moves" },
} };
// clang-format on

// The index of a parameter in kParameters; at compile time an unknown id fails to compile.
constexpr int indexOf (const char* id)
{
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        const char* a = kParameters[i].id;
        const char* b = id;
        while (*a != 0 && *a == *b)
        {
            ++a;
            ++b;
        }
        if (*a == *b)
            return static_cast<int> (i);
    }
    throw "unknown parameter id";
}

// The entry for an id, or null.
inline const Parameter* find (const char* id)
{
    for (const auto& p : kParameters)
        if (std::strcmp (p.id, id) == 0)
            return &p;
    return nullptr;
}

inline constexpr const char* kTime = kParameters[indexOf ("time")].id;
inline constexpr const char* kSync = kParameters[indexOf ("sync")].id;
inline constexpr const char* kNote = kParameters[indexOf ("note")].id;
inline constexpr const char* kFeedback = kParameters[indexOf ("feedback")].id;
inline constexpr const char* kMix = kParameters[indexOf ("mix")].id;
inline constexpr const char* kOutput = kParameters[indexOf ("output")].id;
inline constexpr const char* kDepth = kParameters[indexOf ("depth")].id;
inline constexpr const char* kSize = kParameters[indexOf ("size")].id;
inline constexpr const char* kFizz = kParameters[indexOf ("fizz")].id;
inline constexpr const char* kBypass = kParameters[indexOf ("bypass")].id;
inline constexpr const char* kStereo = kParameters[indexOf ("stereo")].id;
inline constexpr const char* kSpread = kParameters[indexOf ("spread")].id;
inline constexpr const char* kWidth = kParameters[indexOf ("width")].id;
inline constexpr const char* kDuck = kParameters[indexOf ("duck")].id;
inline constexpr const char* kTemperature = kParameters[indexOf ("temperature")].id;
inline constexpr const char* kPressureDepth = kParameters[indexOf ("pressureDepth")].id;
inline constexpr const char* kTap = kParameters[indexOf ("tap")].id;
inline constexpr const char* kFreeze = kParameters[indexOf ("freeze")].id;
inline constexpr const char* kDrift = kParameters[indexOf ("drift")].id;
inline constexpr const char* kDriftRate = kParameters[indexOf ("driftRate")].id;

// The saved-state version this build writes: that of its newest parameter. Documents without
// a version are version 1.
constexpr int currentStateVersion()
{
    int version = 1;
    for (const auto& p : kParameters)
        version = std::max (version, p.sinceVersion);
    return version;
}
} // namespace params

inline bool isOn (float rawValue) noexcept { return rawValue > 0.5f; }

// Choice values arrive as floats; round and clamp so any raw value names a note.
inline int noteIndexFor (float rawValue) noexcept
{
    const double shifted = static_cast<double> (rawValue) + 0.5;
    if (! (shifted > 0.0))
        return 0;
    return std::clamp (static_cast<int> (std::min (shifted, 100.0)), 0, kNumNotes - 1);
}
