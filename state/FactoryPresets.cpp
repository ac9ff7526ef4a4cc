#include "state/Presets.h"

// The factory presets. Columns: name, description, time ms, sync, note (0 "1/16", 1 "1/8T",
// 2 "1/8", 3 "1/8.", 4 "1/4T", 5 "1/4", 6 "1/4.", 7 "1/2", 8 "1/1"), feedback %, mix %,
// output dB, depth m, bubble size mm, fizz %; then, where a preset sets them, stereo mode
// (0 "Dual", 1 "Ping-pong"), spread %, width %, duck %, water temperature in degrees C, metres below the
// surface, drift %, drift rate Hz.
const std::vector<presets::FactoryPreset>& presets::factoryPresets()
{
    // clang-format off
    static const std::vector<FactoryPreset> table {
        { "Soda Slap", "Short slap through fizzy water: one echo with its top end bitten off.",
          95, false, 5, 12, 35, 0.0, 0.06, 0.5, 0.12 },
        { "Deep Foam Dub", "Long dark dub: echoes sink through a metre of foam and only the lows come back.",
          650, false, 5, 80, 45, 0.0, 1.0, 0.7, 0.18 },
        { "Spritz Dotted Eighth", "Dotted eighths at the host tempo, lightly carbonated, for picked guitar.",
          375, true, 3, 42, 32, 0.0, 0.25, 1.0, 0.02 },
        { "Still Pond", "Almost clear water: a plain delay whose repeats are only faintly hollowed.",
          380, false, 5, 45, 30, 0.0, 0.04, 1.0, 0.005 },
        { "Champagne Flute", "Tiny bubbles put the gap at the very top: repeats lose their sparkle, keep their body.",
          210, false, 5, 55, 35, 0.0, 0.18, 0.32, 0.06 },
        { "Harbour Wall", "Big bubbles put the gap in the low mids: echoes with a hollow middle and an open top.",
          480, false, 5, 58, 35, 0.0, 0.5, 2.4, 0.04 },
        { "Cistern", "Deep, still water under stone: long, slow repeats with their presence scooped out.",
          1400, false, 5, 72, 30, 0.0, 0.9, 1.0, 0.01 },
        { "Tonic Quarter", "Quarter notes at the host tempo through tonic water, tucked under a vocal.",
          500, true, 5, 30, 22, 0.0, 0.12, 0.9, 0.03 },
        { "Bathtub Flutter", "Very short and fed back hard: a hollow, metallic flutter, like singing in the tub.",
          28, false, 5, 70, 30, 0.0, 0.06, 2.0, 0.12 },
        { "Cola Triplets", "Eighth-note triplets at the host tempo through syrupy cola: busy but dark.",
          250, true, 1, 50, 30, 0.0, 0.4, 0.7, 0.1 },
        { "Lagoon Swell", "Half notes at the host tempo with long feedback in shallow, calm water, for pads.",
          1000, true, 7, 85, 40, 0.0, 0.3, 1.3, 0.015 },
        { "Seltzer Ticks", "Sixteenth notes at the host tempo through seltzer: soft ticks with the hiss taken off.",
          125, true, 0, 35, 25, 0.0, 0.02, 0.4, 0.2 },
        { "Soda Ping-Pong", "Eighth notes at the host tempo bouncing left and right through lightly fizzy water.",
          250, true, 2, 55, 35, 0.0, 0.2, 0.8, 0.05, 1, 0, 100, 0 },
        { "Two Clouds", "Each ear listens through its own bubble cloud: a wide, shifting tail from a mono source.",
          420, false, 5, 65, 35, 0.0, 0.4, 1.0, 0.04, 0, 100, 150, 0 },
        { "Vocal Duck", "Quarter notes at the host tempo that step back while you sing and bloom in the gaps.",
          500, true, 5, 45, 35, 0.0, 0.15, 0.9, 0.03, 0, 30, 120, 70 },
        { "Lagoon Bounce", "Dotted eighths bouncing between two clouds, wide open, ducked under the playing.",
          375, true, 3, 68, 40, 0.0, 0.35, 1.2, 0.06, 1, 60, 200, 45 },
        { "Warm Shallows", "A sun-warmed pond a hand deep: soft, gently hollowed repeats for keys and voice.",
          340, false, 5, 48, 30, 0.0, 0.15, 1.1, 0.03, 0, 0, 100, 0, 34, 0.3 },
        { "Cold Deep Sea", "Near-freezing water sixty metres down: stiff bubbles lift the gap, long dark repeats.",
          760, false, 5, 72, 35, 0.0, 0.8, 2.2, 0.05, 0, 40, 130, 0, 2, 60 },
        { "Hot Spring", "Eighth notes at the host tempo through hot, bubbling water a few metres down.",
          250, true, 2, 50, 30, 0.0, 0.3, 0.6, 0.12, 0, 0, 100, 0, 72, 4 },
        { "Drifting Reef", "Two clouds wandering apart over a reef: slow, wide, gently swaying repeats.",
          450, false, 5, 62, 35, 0.0, 0.35, 1.0, 0.04, 0, 70, 140, 0, 24, 6, 45, 0.25 },
        { "Wobble Tank", "Quarter notes at the host tempo through a shaken tank: a tape-like warble on every repeat.",
          500, true, 5, 55, 30, 0.0, 0.25, 0.9, 0.06, 0, 0, 100, 0, 20, 0, 80, 3.5 },
    };
    // clang-format on
    return table;
}
