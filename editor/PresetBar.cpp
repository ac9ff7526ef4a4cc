/*
 * Draws and runs a row of five keys that act on a preset session. The step, A/B and copy keys
 * change the session and then call refresh(), which compares the session with the last shown name
 * and side and repaints only what differs. The timer runs the same comparison ten times a second
 * to catch changes made elsewhere. The painters capture the bar's this and read the assets, the
 * session and shownName at paint time, so the assets and session must outlive the bar.
 */
#include "editor/PresetBar.h"

#include "editor/Assets.h"
#include "state/PresetSession.h"

namespace
{
// Places in the bar's own pixels (design units): 600 x 50.
const juce::Rectangle<int> kPreviousBounds { 0, 0, 46, 50 };
// Neighbours stand 6 px apart, except for 14 px before the A/B key: 354 + 46 = 400, then 414. The
// last key ends at 532 + 68 = 600, the bar's full width.
const juce::Rectangle<int> kNameBounds { 52, 0, 296, 50 };
const juce::Rectangle<int> kNextBounds { 354, 0, 46, 50 };
const juce::Rectangle<int> kAbBounds { 414, 0, 112, 50 };
const juce::Rectangle<int> kCopyBounds { 532, 0, 68, 50 };
constexpr int kRefreshHz = 10;
constexpr float kNameHeightPx = 28.0f;
constexpr float kLetterHeightPx = 28.0f;
constexpr float kCopyHeightPx = 23.0f;

const char* const kModifiedMark = " *";
const char* const kSideNames[2] = { "A", "B" };

void drawFocus (juce::Component& c, juce::Graphics& g)
{
    if (! c.hasKeyboardFocus (false))
        return;
    g.setColour (kAqua);
    // The inset of 1 is half the 2 px stroke, which keeps the outline inside the key's bounds.
    g.drawRoundedRectangle (c.getLocalBounds().toFloat().reduced (1.0f), 9.0f, 2.0f);
}

void drawLight (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted, bool down)
{
    if (! highlighted && ! down)
        return;
    // Being pressed wins over being hovered: a key that is both gets 0.14.
    g.setColour (kAqua.withAlpha (down ? 0.14f : 0.07f));
    g.fillRoundedRectangle (area.reduced (3.0f), 9.0f);
}

// The chevron art turned to point left (-1) or right (1).
void drawArrow (const Assets& assets, juce::Graphics& g, juce::Rectangle<float> area, int direction)
{
    const auto centre = area.getCentre();
    // Restores the transform on return, so the focus outline drawn afterwards is not rotated with
    // the arrow.
    juce::Graphics::ScopedSaveState saved (g);
    // The art points down. With y growing downwards, a turn by +halfPi takes (0, 1) to (-1, 0),
    // which is left, and -halfPi takes it right. The 26 x 20 art therefore covers 20 x 26 on
    // screen.
    g.addTransform (juce::AffineTransform::rotation (direction < 0 ? juce::MathConstants<float>::halfPi
                                                                   : -juce::MathConstants<float>::halfPi,
                                                     centre.x, centre.y));
    assets.chevron.drawInto (g, juce::Rectangle<float> (26.0f, 20.0f).withCentre (centre));
}
} // namespace

PresetBar::Key::Key (const juce::String& title, Painter painter) : juce::Button (title), paintKey (std::move (painter))
{
    setTitle (title);
    // A click leaves the focus where it was, while the next line still lets the keyboard reach the
    // key.
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (true);
}

// The two state flags are ignored because the painter gets the key itself and asks it for isOver()
// and isDown().
void PresetBar::Key::paintButton (juce::Graphics& g, bool, bool) { paintKey (*this, g); }

PresetBar::PresetBar (Assets& a, PresetSession& s, std::function<void (juce::Component&)> openMenu)
    : assets (a), session (s), previous ("Previous preset",
                                         [this] (Key& key, juce::Graphics& g) {
                                             const auto area = key.getLocalBounds().toFloat();
                                             assets.key.drawInto (g, area);
                                             drawLight (g, area, key.isOver(), key.isDown());
                                             drawArrow (assets, g, area, -1);
                                             drawFocus (key, g);
                                         }),
      nameButton ("Preset",
                  [this] (Key& key, juce::Graphics& g) {
                      const auto area = key.getLocalBounds().toFloat();
                      assets.noteBacking.drawInto (g, area);
                      drawLight (g, area, key.isOver(), key.isDown());
                      g.setFont (Assets::font (assets.sans, kNameHeightPx));
                      g.setColour (kText);
                      // The trims keep the text clear of the chevron: in a key 296 wide the text
                      // may use 14 to 256, and the chevron covers 260 to 280. A longer name is cut
                      // with an ellipsis.
                      g.drawText (shownName, key.getLocalBounds().withTrimmedLeft (14).withTrimmedRight (40),
                                  juce::Justification::centred, true);
                      assets.chevron.drawInto (g, { area.getRight() - 36.0f, 18.0f, 20.0f, 15.0f });
                      drawFocus (key, g);
                  }),
      next ("Next preset",
            [this] (Key& key, juce::Graphics& g) {
                const auto area = key.getLocalBounds().toFloat();
                assets.key.drawInto (g, area);
                drawLight (g, area, key.isOver(), key.isDown());
                drawArrow (assets, g, area, 1);
                drawFocus (key, g);
            }),
      abButton ("A/B",
                [this] (Key& key, juce::Graphics& g) {
                    const auto area = key.getLocalBounds().toFloat();
                    const int active = session.activeSide();
                    g.setFont (Assets::font (assets.sans, kLetterHeightPx));
                    // The halves are separate only in the drawing: it is one button, so a click on
                    // either letter switches to the other side, even a click on the active one.
                    for (int side = 0; side < 2; ++side)
                    {
                        const auto half = side == 0 ? area.withWidth (area.getWidth() * 0.5f)
                                                    : area.withTrimmedLeft (area.getWidth() * 0.5f);
                        assets.key.drawInto (g, half);
                        if (side == active)
                        {
                            g.setColour (kAqua.withAlpha (0.16f));
                            g.fillRoundedRectangle (half.reduced (4.0f), 9.0f);
                        }
                        g.setColour (side == active ? kAqua : kMuted);
                        g.drawText (kSideNames[side], half.translated (0.0f, -1.0f), juce::Justification::centred,
                                    false);
                    }
                    drawLight (g, area, key.isOver(), key.isDown());
                    drawFocus (key, g);
                }),
      copyButton ("Copy A to B", [this] (Key& key, juce::Graphics& g) {
          const auto area = key.getLocalBounds().toFloat();
          const int active = session.activeSide();
          assets.key.drawInto (g, area);
          drawLight (g, area, key.isOver(), key.isDown());
          g.setFont (Assets::font (assets.sans, kCopyHeightPx));
          g.setColour (kText);
          // 1 - active gives the other side (0 becomes 1, 1 becomes 0), so with side 0 active the
          // label runs from A to B.
          g.drawText (juce::String (kSideNames[active]) + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92"))
                          + kSideNames[1 - active],
                      area.translated (0.0f, -1.0f), juce::Justification::centred, false);
          drawFocus (key, g);
      })
{
    setMouseClickGrabsKeyboardFocus (false);
    previous.setTooltip ("Previous preset: factory presets, then yours.");
    next.setTooltip ("Next preset: factory presets, then yours.");
    nameButton.setTooltip (
        "Preset in use: click for the preset menu. A * means a setting has changed since it loaded.");
    abButton.setTooltip (
        "A/B: two complete settings to compare. Click to switch; the side you leave keeps its settings.");
    // The toggle state mirrors the session's side and is set in refresh(). If a click flipped it
    // as well, the button would hold a second, independent idea of the active side.
    abButton.setClickingTogglesState (false);
    abButton.setToggleable (true);

    previous.onClick = [this] {
        session.step (-1);
        refresh();
    };
    next.onClick = [this] {
        session.step (1);
        refresh();
    };
    // The callback is moved into the lambda, so the key owns it from here on. An empty one is
    // allowed and makes the click do nothing.
    nameButton.onClick = [this, openMenu = std::move (openMenu)] {
        if (openMenu)
            openMenu (nameButton);
    };
    abButton.onClick = [this] {
        session.switchSide();
        refresh();
    };
    copyButton.onClick = [this] {
        session.copyToOther();
        refresh();
    };

    for (auto* key : { &previous, &nameButton, &next, &abButton, &copyButton })
        addAndMakeVisible (*key);

    // shownSide starts at -1, which matches neither side, so this first call fills in the A/B
    // state and the copy key's texts without waiting for the timer.
    refresh();
    startTimerHz (kRefreshHz);
}

PresetBar::~PresetBar() { stopTimer(); }

// The places are fixed and ignore the bar's actual size, so any scaling has to come from outside,
// for example through a transform.
void PresetBar::resized()
{
    previous.setBounds (kPreviousBounds);
    nameButton.setBounds (kNameBounds);
    next.setBounds (kNextBounds);
    abButton.setBounds (kAbBounds);
    copyButton.setBounds (kCopyBounds);
}

void PresetBar::refresh()
{
    auto name = session.presetName();
    // The mark joins the name before the comparison, so a change of the modified state alone also
    // counts as a new name and triggers the repaint.
    if (session.isModified())
        name << kModifiedMark;
    if (name != shownName)
    {
        shownName = name;
        nameButton.setDescription (shownName);
        nameButton.repaint();
    }

    // The side indexes kSideNames directly and through 1 - side, so it has to be 0 or 1.
    const int side = session.activeSide();
    if (side != shownSide)
    {
        shownSide = side;
        // A notification here would act as a click and run onClick, which would switch the
        // session's side again.
        abButton.setToggleState (side == 1, juce::dontSendNotification);
        abButton.setDescription (juce::String ("Active: ") + kSideNames[side]);
        const auto copyTitle = juce::String ("Copy ") + kSideNames[side] + " to " + kSideNames[1 - side];
        copyButton.setTitle (copyTitle);
        copyButton.setButtonText (copyTitle);
        copyButton.setTooltip (copyTitle + ": the other side becomes the settings you hear now.");
        abButton.repaint();
        copyButton.repaint();
    }
}
