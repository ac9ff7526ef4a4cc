#pragma once

#include <algorithm>
#include <array>
#include <cmath>

// Parameter ids, note tables and the rules for reading live parameter values.
namespace params
{
inline constexpr const char* kTime = "time";
inline constexpr const char* kSync = "sync";
inline constexpr const char* kNote = "note";
inline constexpr const char* kFeedback = "feedback";
inline constexpr const char* kMix = "mix";
inline constexpr const char* kOutput = "output";
inline constexpr const char* kDepth = "depth";
inline constexpr const char* kSize = "size";
inline constexpr const char* kFizz = "fizz";
inline constexpr const char* kBypass = "bypass";

inline constexpr int kVersionHint = 1;

// The order in which hosts list the parameters.
inline constexpr std::array<const char*, 10> kIdsInHostOrder { kTime, kSync,  kNote, kFeedback, kMix,
                                                               kOutput, kDepth, kSize, kFizz,   kBypass };
} // namespace params

inline constexpr int kNumNotes = 9;

inline constexpr std::array<const char*, kNumNotes> kNoteNames { "1/16", "1/8T", "1/8", "1/8.", "1/4T",
                                                                 "1/4",  "1/4.", "1/2", "1/1" };

// Note lengths in quarter-note beats (same order as kNoteNames, not sorted by length).
inline constexpr std::array<float, kNumNotes> kNoteBeats { 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 2.0f / 3.0f,
                                                           1.0f,  1.5f,        2.0f, 4.0f };

inline bool isOn (float rawValue) noexcept { return rawValue > 0.5f; }

// Choice values arrive as floats; round and clamp so any raw value names a note.
inline int noteIndexFor (float rawValue) noexcept
{
    const double shifted = static_cast<double> (rawValue) + 0.5;
    if (! (shifted > 0.0))
        return 0;
    return std::clamp (static_cast<int> (std::min (shifted, 100.0)), 0, kNumNotes - 1);
}
