// Every embedded resource decodes at its stated size, and all open editors share
// one Assets that is released with the last of them.

#include <gtest/gtest.h>

#include "editor/Assets.h"
#include "editor/BubbleEditor.h"
#include "processor/MediumDelayProcessor.h"

#include <memory>

namespace
{
// One row of the table: a name for the failure trace, the field of Assets to test and the size it
// must report. The row holds no drawing itself, so the table needs no live Assets.
struct ArtCase
{
    const char* name;
    // A pointer to member, not to an object: it says which field to read and is bound to the
    // shared Assets inside the test with `.*`.
    const Art Assets::*art;
    float width, height;
};

// The natural sizes the art is drawn at.
const ArtCase kArts[] {
    { "knob_tick_ring", &Assets::knobTickRing, 512, 512 },
    { "knob_pointer_up", &Assets::knobPointerUp, 512, 512 },
    { "knob_state_hover", &Assets::knobStateHover, 512, 512 },
    { "knob_state_dragging", &Assets::knobStateDragging, 512, 512 },
    { "knob_state_focus", &Assets::knobStateFocus, 512, 512 },
    { "knob_state_disabled", &Assets::knobStateDisabled, 512, 512 },
    { "switch_track_off", &Assets::switchTrackOff, 160, 64 },
    { "switch_track_on", &Assets::switchTrackOn, 160, 64 },
    { "switch_thumb", &Assets::switchThumb, 52, 52 },
    { "chevron", &Assets::chevron, 32, 24 },
    { "note_backing", &Assets::noteBacking, 240, 72 },
    { "key", &Assets::key, 64, 72 },
    { "badge", &Assets::badge, 360, 64 },
    { "separator", &Assets::separator, 420, 6 },
    { "readout", &Assets::readout, 320, 82 },
    { "graph_panel", &Assets::graphPanel, 960, 280 },
    { "title", &Assets::title, 800, 104 },
    { "brand", &Assets::brand, 300, 70 },
    { "label_time", &Assets::labelTime, 112, 52 },
    { "label_feedback", &Assets::labelFeedback, 193, 52 },
    { "label_mix", &Assets::labelMix, 92, 52 },
    { "label_output", &Assets::labelOutput, 152, 52 },
    { "label_depth", &Assets::labelDepth, 132, 52 },
    { "label_bubble_size", &Assets::labelBubbleSize, 253, 52 },
    { "label_fizz", &Assets::labelFizz, 112, 52 },
    { "label_sync", &Assets::labelSync, 112, 52 },
    { "label_note", &Assets::labelNote, 112, 52 },
    { "label_response_heading", &Assets::labelResponseHeading, 305, 52 },
    { "label_stereo", &Assets::labelStereo, 112, 52 },
    { "label_spread", &Assets::labelSpread, 132, 52 },
    { "label_width", &Assets::labelWidth, 112, 52 },
    { "label_duck", &Assets::labelDuck, 92, 52 },
    { "label_water", &Assets::labelWater, 112, 52 },
    { "label_temperature", &Assets::labelTemperature, 212, 52 },
    { "label_below_surface", &Assets::labelBelowSurface, 232, 52 },
    { "label_live", &Assets::labelLive, 92, 52 },
    { "label_drift", &Assets::labelDrift, 92, 52 },
    { "label_drift_rate", &Assets::labelDriftRate, 172, 52 },
};

TEST (Assets, EveryDrawingParsesWithItsNaturalSize)
{
    // Creates the shared Assets if none is alive and holds it until the test returns. It must be
    // let go by then, because the last test starts by requiring a live count of 0.
    juce::SharedResourcePointer<Assets> assets;
    // A row that is added or dropped has to change this number too, so the table cannot shrink
    // unnoticed.
    EXPECT_EQ (std::size (kArts), 38u);

    for (const auto& c : kArts)
    {
        SCOPED_TRACE (c.name);
        const Art& art = assets.get().*c.art;
        // ASSERT rather than EXPECT, because the drawable is dereferenced below and a null one
        // would end the whole run.
        ASSERT_NE (art.drawable, nullptr);
        EXPECT_EQ (art.width, c.width);
        EXPECT_EQ (art.height, c.height);

        // Not empty, and drawn inside its own viewBox (give a stroke's half-width of slack).
        const auto bounds = art.drawable->getDrawableBounds();
        EXPECT_GT (bounds.getWidth(), 0.0f);
        EXPECT_GT (bounds.getHeight(), 0.0f);
        // The 2 units are added on each side: the 64 x 72 key may reach from -2 to 66 across and
        // from -2 to 74 down.
        EXPECT_TRUE (juce::Rectangle<float> (0, 0, c.width, c.height).expanded (2.0f).contains (bounds))
            << bounds.toString();
    }
}

TEST (Assets, BitmapsDecodeAtTheirStatedSizes)
{
    juce::SharedResourcePointer<Assets> assets;

    ASSERT_TRUE (assets->chassis.isValid());
    EXPECT_EQ (assets->chassis.getWidth(), 1744);
    EXPECT_EQ (assets->chassis.getHeight(), 1120);
    EXPECT_FALSE (assets->chassis.hasAlphaChannel()); // 8-bit RGB

    // The loop goes over addresses, so both images are checked in place under the same rules.
    for (const auto* image : { &assets->knobFace, &assets->knobRing })
    {
        ASSERT_TRUE (image->isValid());
        EXPECT_EQ (image->getWidth(), 1254);
        EXPECT_EQ (image->getHeight(), 1254);
        EXPECT_TRUE (image->hasAlphaChannel()); // 8-bit RGBA on transparency
        // Transparent in the corner, opaque somewhere inside.
        EXPECT_EQ (image->getPixelAt (2, 2).getAlpha(), 0);
    }
    // The ring is open in the middle, the face is not.
    EXPECT_EQ (assets->knobRing.getPixelAt (627, 627).getAlpha(), 0);
    // 627 is half of 1254, so this pixel and the one above lie at the centre of the square images.
    EXPECT_EQ (assets->knobFace.getPixelAt (627, 627).getAlpha(), 255);
}

TEST (Assets, TypefacesAreTheDejaVuFaces)
{
    juce::SharedResourcePointer<Assets> assets;
    ASSERT_NE (assets->sans, nullptr);
    ASSERT_NE (assets->mono, nullptr);
    ASSERT_NE (assets->serif, nullptr);
    EXPECT_EQ (assets->sans->getName(), "DejaVu Sans");
    EXPECT_EQ (assets->mono->getName(), "DejaVu Sans Mono");
    EXPECT_EQ (assets->serif->getName(), "DejaVu Serif");

    const auto font = Assets::font (assets->sans, 17.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 17.0f);
    EXPECT_EQ (font.getTypefaceName(), "DejaVu Sans");
    // The same typeface object, not just the same name: the font uses the embedded face instead of
    // one looked up on the system.
    EXPECT_EQ (font.getTypefacePtr(), assets->sans);

    // A mono face gives every digit the same advance.
    const auto mono = Assets::font (assets->mono, 20.0f);
    // Where digits differ in width, a 1 is usually narrower than an 8, so these two strings would
    // show it.
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("1111"), mono.getStringWidthFloat ("8888"));
}

TEST (Assets, ArtStretchesToFillItsRectangle)
{
    juce::SharedResourcePointer<Assets> assets;
    // The separator (420 x 6) drawn into 100 x 60 on black: its line crosses the middle row.
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        // The inner scope ends the drawing context before the pixels are read back.
        juce::Graphics g (image);
        assets->separator.drawInto (g, { 0.0f, 0.0f, 100.0f, 60.0f });
    }
    // Width shrinks by 100/420 while height grows by 60/6 = 10, so row 30 falls on source height
    // 3, the middle, and row 5 on 0.5, near the top edge. The image starts cleared, so alpha above
    // 0 means something was drawn there.
    EXPECT_GT (image.getPixelAt (50, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 0);

    // A missing drawing draws nothing and does not fail.
    Art missing;
    juce::Graphics g (image);
    missing.drawInto (g, { 0.0f, 0.0f, 10.0f, 10.0f });
}

TEST (Assets, EditorsShareOneAndTheLastReleasesIt)
{
    // Holds only if whatever ran earlier in this process has released its Assets. The exact counts
    // below build on it.
    ASSERT_EQ (Assets::liveCount(), 0);
    // The decode count is a running total that other tests also raise, so the checks below compare
    // with this starting value.
    const int decodedBefore = Assets::decodeCount();

    // Declared before the editors so that they are destroyed after them, also when an assertion
    // leaves the test early.
    MediumDelayProcessor first, second;
    auto a = std::make_unique<BubbleEditor> (first);
    auto b = std::make_unique<BubbleEditor> (second);
    EXPECT_EQ (&a->getContent().getAssets(), &b->getContent().getAssets());
    EXPECT_EQ (Assets::liveCount(), 1);
    EXPECT_EQ (Assets::decodeCount(), decodedBefore + 1);

    a.reset();
    EXPECT_EQ (Assets::liveCount(), 1); // the second editor still holds it
    b.reset();
    EXPECT_EQ (Assets::liveCount(), 0);

    auto c = std::make_unique<BubbleEditor> (first);
    EXPECT_EQ (Assets::liveCount(), 1);
    // One decode served the first two editors together and one serves this editor: 1 + 1 = 2.
    EXPECT_EQ (Assets::decodeCount(), decodedBefore + 2); // decoded again
    c.reset();
    EXPECT_EQ (Assets::liveCount(), 0);
}
} // namespace
