/*
 * Decodes the embedded bitmaps, SVG drawings and typefaces in the initialiser list of the Assets
 * constructor, so an object's art is ready as soon as it exists. Two macros turn a resource name
 * into a call to the matching decode helper, and Art::drawInto later maps a decoded drawing onto
 * its place in the window. Two process-wide counters follow the constructor and destructor, which
 * lets callers see whether the art is really shared.
 */
#include "editor/Assets.h"

#include "BinaryData.h"

#include <atomic>

namespace
{
// Goes up in the constructor and down in the destructor, while decodedAssets only goes up: 1 live
// and 2 decoded means the art was released and decoded again.
std::atomic<int> liveAssets { 0 };
std::atomic<int> decodedAssets { 0 };

juce::Image decodeImage (const char* data, int size)
{
    // Gives an invalid image when no format recognises the data, so users of a bitmap test
    // isValid() first.
    return juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
}

// The natural size is a constant of the art's design, not read back from the drawing.
Art decodeArt (const char* data, int size, float width, float height)
{
    Art art;
    // Null when JUCE cannot parse the data; drawInto then returns early.
    art.drawable = juce::Drawable::createFromImageData (data, static_cast<size_t> (size));
    art.width = width;
    art.height = height;
    return art;
}

juce::Typeface::Ptr decodeTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}
} // namespace

void Art::drawInto (juce::Graphics& g, juce::Rectangle<float> target, float opacity) const
{
    if (drawable == nullptr)
        return;
    // Scaling comes first, about the origin, and the move second; the other way round the target's
    // position would be scaled too. The 800 x 104 title in a 630 x 81.9 target gets 0.7875 on both
    // axes.
    drawable->draw (g, opacity,
                    juce::AffineTransform::scale (target.getWidth() / width, target.getHeight() / height)
                        .translated (target.getX(), target.getY()));
}

// Pastes Size onto the name to reach the length constant beside the data, so pointer and length
// come from the same resource.
#define TB_IMAGE(name) decodeImage (BinaryData::name, BinaryData::name##Size)
#define TB_ART(name, w, h) decodeArt (BinaryData::name, BinaryData::name##Size, w, h)

// Members are initialised in the order the class declares them, whatever order is written here.
Assets::Assets()
    : chassis (TB_IMAGE (chassis_png)), knobFace (TB_IMAGE (knob_face_png)), knobRing (TB_IMAGE (knob_ring_png)),
      knobTickRing (TB_ART (knob_tick_ring_svg, 512, 512)), knobPointerUp (TB_ART (knob_pointer_up_svg, 512, 512)),
      knobStateHover (TB_ART (knob_state_hover_svg, 512, 512)),
      knobStateDragging (TB_ART (knob_state_dragging_svg, 512, 512)),
      knobStateFocus (TB_ART (knob_state_focus_svg, 512, 512)),
      knobStateDisabled (TB_ART (knob_state_disabled_svg, 512, 512)),
      switchTrackOff (TB_ART (switch_track_off_svg, 160, 64)), switchTrackOn (TB_ART (switch_track_on_svg, 160, 64)),
      switchThumb (TB_ART (switch_thumb_svg, 52, 52)), chevron (TB_ART (chevron_svg, 32, 24)),
      noteBacking (TB_ART (note_backing_svg, 240, 72)), key (TB_ART (key_svg, 64, 72)),
      badge (TB_ART (badge_svg, 360, 64)), separator (TB_ART (separator_svg, 420, 6)),
      readout (TB_ART (readout_svg, 320, 82)), graphPanel (TB_ART (graph_panel_svg, 960, 280)),
      title (TB_ART (title_svg, 800, 104)), brand (TB_ART (brand_svg, 300, 70)),
      labelTime (TB_ART (label_time_svg, 112, 52)), labelFeedback (TB_ART (label_feedback_svg, 193, 52)),
      labelMix (TB_ART (label_mix_svg, 92, 52)), labelOutput (TB_ART (label_output_svg, 152, 52)),
      labelDepth (TB_ART (label_depth_svg, 132, 52)), labelBubbleSize (TB_ART (label_bubble_size_svg, 253, 52)),
      labelFizz (TB_ART (label_fizz_svg, 112, 52)), labelSync (TB_ART (label_sync_svg, 112, 52)),
      labelNote (TB_ART (label_note_svg, 112, 52)), labelResponseHeading (TB_ART (label_response_heading_svg, 305, 52)),
      labelStereo (TB_ART (label_stereo_svg, 112, 52)), labelSpread (TB_ART (label_spread_svg, 132, 52)),
      labelWidth (TB_ART (label_width_svg, 112, 52)), labelDuck (TB_ART (label_duck_svg, 92, 52)),
      labelWater (TB_ART (label_water_svg, 112, 52)), labelTemperature (TB_ART (label_temperature_svg, 212, 52)),
      labelBelowSurface (TB_ART (label_below_surface_svg, 232, 52)), labelLive (TB_ART (label_live_svg, 92, 52)),
      labelDrift (TB_ART (label_drift_svg, 92, 52)), labelDriftRate (TB_ART (label_drift_rate_svg, 172, 52)),
      sans (decodeTypeface (BinaryData::DejaVuSans_ttf, BinaryData::DejaVuSans_ttfSize)),
      mono (decodeTypeface (BinaryData::DejaVuSansMono_ttf, BinaryData::DejaVuSansMono_ttfSize)),
      serif (decodeTypeface (BinaryData::DejaVuSerif_ttf, BinaryData::DejaVuSerif_ttfSize))
{
    // Reached only after the whole initialiser list has run, so an object counts once it is fully
    // decoded.
    ++liveAssets;
    ++decodedAssets;
}

#undef TB_IMAGE
#undef TB_ART

Assets::~Assets() { --liveAssets; }

juce::Font Assets::font (const juce::Typeface::Ptr& typeface, float height)
{
    // JUCE 7 has no juce::FontOptions; this is its equivalent of FontOptions (typeface).withHeight.
    return juce::Font (typeface).withHeight (height);
}

int Assets::liveCount() noexcept { return liveAssets.load(); }
int Assets::decodeCount() noexcept { return decodedAssets.load(); }
