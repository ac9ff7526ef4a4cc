/*
 * Shows a knob's value as text and swaps in a text editor while a new value is typed. beginEdit()
 * creates the editor; Return passes its text to the knob, and Return, Escape, focus loss and an
 * outside press all end in finish(), which leaves closeEditor() to a later message. A non-null
 * textEditor is what marks editing, both for painting and for refusing a second start. The field
 * holds the knob's onChange callback for its whole life, so the knob must outlive it.
 */
#include "editor/Readout.h"

#include "editor/Assets.h"
#include "editor/Knob.h"
#include "editor/PopupClick.h"

ReadoutField::ReadoutField (Assets& a, TBKnob& k) : assets (a), knob (k)
{
    setTitle (knob.getParameter().getName (64) + " value");
    // A click here must not hand the focus to some other control of the panel.
    setMouseClickGrabsKeyboardFocus (false);
    knob.onChange = [this] { repaint(); };
}

ReadoutField::~ReadoutField()
{
    stopWatching();
    // This callback and the editor's both capture this. The editor is destroyed after this body
    // has run, and losing focus then must not call into a readout that is being torn down.
    knob.onChange = nullptr;
    if (textEditor != nullptr)
        textEditor->onFocusLost = nullptr;
}

void ReadoutField::OutsidePressWatcher::mouseDown (const juce::MouseEvent& e)
{
    auto* target = e.eventComponent;
    // The global listener also hears presses on the readout and on the editor inside it; those
    // must not end the edit.
    if (target != &readout && ! readout.isParentOf (target))
        readout.finish();
}

void ReadoutField::stopWatching()
{
    if (watching)
        juce::Desktop::getInstance().removeGlobalMouseListener (&outsidePresses);
    watching = false;
}

juce::Font ReadoutField::fittedFont (const juce::String& text) const
{
    auto font = Assets::font (assets.mono, 30.0f);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto measured = glyphs.getBoundingBox (0, -1, true).getWidth();
    const auto room = 0.86f * (float) getWidth();

    // Width is taken to grow in proportion to font height: with 86 px of room, text measuring 129
    // px at height 30 is drawn at 30 * 86 / 129 = 20.
    if (measured > room)
        font = Assets::font (assets.mono, 30.0f * room / measured);
    return font;
}

void ReadoutField::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const bool knobEnabled = knob.isEnabled();

    assets.readout.drawInto (g, { w, h }, knobEnabled ? 1.0f : 0.55f);

    if (textEditor != nullptr)
        return;

    const auto text = knob.getValueText();
    g.setFont (fittedFont (text));
    g.setColour (knobEnabled ? kText : kMuted);
    g.drawSingleLineText (text, juce::roundToInt (w * 0.5f), juce::roundToInt (h * 0.65f),
                          juce::Justification::horizontallyCentred);
}

void ReadoutField::beginEdit()
{
    // A double click can get here twice, through mouseUp() and mouseDoubleClick(); the second call
    // must not replace the open editor.
    if (textEditor != nullptr || ! knob.isEnabled())
        return;

    textEditor = std::make_unique<juce::TextEditor> (juce::String(), (juce::juce_wchar) 0);
    auto& ed = *textEditor;
    addAndMakeVisible (ed);
    ed.setBounds (
        getLocalBounds().reduced (juce::roundToInt (getWidth() * 0.07), juce::roundToInt (getHeight() * 0.12)));

    ed.setFont (Assets::font (assets.mono, 28.0f));
    ed.setJustification (juce::Justification::centred);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    ed.setColour (juce::TextEditor::textColourId, kText);
    ed.setColour (juce::TextEditor::highlightColourId, kAquaDim);
    ed.setColour (juce::TextEditor::highlightedTextColourId, kText);
    ed.setColour (juce::CaretComponent::caretColourId, kAqua);

    // The number alone: the unit would only have to be deleted before typing.
    const auto initial = knob.getValueText().upToFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd ("%");
    // A value text of "350 ms" starts as "350", and "45%" as "45". Selecting it all lets the first
    // key typed replace it.
    ed.setText (initial, false);
    ed.selectAll();

    ed.onReturnKey = [this] {
        // The text is read before finish(), and the editor still exists afterwards because closing
        // is deferred.
        knob.setFromText (textEditor->getText());
        finish();
    };
    ed.onEscapeKey = [this] { finish(); };
    ed.onFocusLost = [this] { finish(); };

    ed.grabKeyboardFocus();
    juce::Desktop::getInstance().addGlobalMouseListener (&outsidePresses);
    watching = true;
    repaint();
}

void ReadoutField::finish()
{
    // Never destroy the editor from inside its own callback; the window may also be
    // gone by the time this runs.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ReadoutField> (this)] {
        if (auto* readout = safe.getComponent())
            readout->closeEditor();
    });
}

void ReadoutField::closeEditor()
{
    stopWatching();
    // Moving the pointer out first leaves textEditor null, so isEditing() is already false while
    // the old editor is destroyed.
    if (auto old = std::move (textEditor))
        old->onFocusLost = nullptr; // its own focus loss as it goes is no news
    repaint();
}

void ReadoutField::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || isPopupMenuClick (e.mods))
        return;
    beginEdit();
}

void ReadoutField::mouseDoubleClick (const juce::MouseEvent&) { beginEdit(); }

void ReadoutField::enablementChanged() { repaint(); }
