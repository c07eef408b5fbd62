// Edit boxes: single-line text entry on a JUCE text editor.
#include "internal.h"

namespace kst::user {
namespace {

// A single-line JUCE editor tied to its window; Return, Escape and Tab are not handled by the
// editor but posted to the window as virtual keys, so the dialog manager can act on them.
class EditComp : public juce::TextEditor {
public:
    explicit EditComp(HWND h) : hwnd(h)
    {
        setMultiLine(false);
        setReturnKeyStartsNewLine(false);
        // Keeps the editor from consuming Return and Escape, so keyPressed sees them.
        setEscapeAndReturnKeysConsumed(false);
        setIndents(2, 2);
        setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
        setColour(juce::TextEditor::textColourId, juce::Colours::black);
        setColour(juce::TextEditor::highlightColourId, kHighlight);
        setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour(juce::TextEditor::focusedOutlineColourId, kShadow);
        setColour(juce::TextEditor::outlineColourId, kShadow);
        // false keeps ownership with this object, since the filter is a member and lives as long
        // as the editor.
        setInputFilter(&filter, false);
    }
    HWND hwnd;
    bool keyPressed(const juce::KeyPress& k) override
    {
        if (k.getKeyCode() == juce::KeyPress::returnKey || k.getKeyCode() == juce::KeyPress::escapeKey ||
            k.getKeyCode() == juce::KeyPress::tabKey) {
            postKey(hwnd, vkFromKeyPress(k));
            return true;
        }
        return juce::TextEditor::keyPressed(k);
    }
    void focusGained(FocusChangeType t) override
    {
        noteFocus(hwnd);
        juce::TextEditor::focusGained(t);
    }

    // Without ES_AUTOHSCROLL, typing stops when the text fills the box.
    struct WidthFilter : juce::TextEditor::InputFilter {
        juce::String filterNewText(juce::TextEditor& ed, const juce::String& input) override
        {
            // Accepts input one character at a time while the text that would result, with the
            // input replacing the selection, fits the inner width; the first character that
            // overflows and all after it are dropped.
            auto& self = static_cast<EditComp&>(ed);
            Wnd* w = find(self.hwnd);
            if (!w || (w->style & ES_AUTOHSCROLL)) return input;
            juce::String current = ed.getText();
            auto sel = ed.getHighlightedRegion();
            juce::String before = current.substring(0, sel.getStart()), after = current.substring(sel.getEnd());
            // Room is the width less both indents and 4 more pixels.
            float room = static_cast<float>(ed.getWidth() - 2 * ed.getLeftIndent() - 4);
            juce::Font f = ed.getFont();
            juce::String accepted;
            for (auto c : input) {
                juce::String next = before + accepted + juce::String::charToString(c) + after;
                if (f.getStringWidthFloat(next) > room) break;
                accepted += juce::String::charToString(c);
            }
            return accepted;
        }
    } filter;
};

struct EditState : ControlState {
    // The EM_LIMITTEXT value; the editor enforces it through setInputRestrictions.
    int limit = 0;
};

EditComp* editOf(Wnd* w) { return static_cast<EditComp*>(w->comp.get()); }

LRESULT onCreate(const Message& m)
{
    Wnd* w = m.w;
    w->control = std::make_unique<EditState>();
    auto ed = std::make_unique<EditComp>(m.h);
    ed->setText(toJuce(w->text), false);
    // Without WS_BORDER or a client edge, both outline colours become transparent.
    if (!(w->style & WS_BORDER) && !(w->exStyle & WS_EX_CLIENTEDGE)) {
        ed->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        ed->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    }
    ed->setFont(fontOf(w));
    w->comp = std::move(ed);
    return 0;
}

LRESULT onSetText(const Message& m)
{
    m.w->text = textArg(m.lp);
    editOf(m.w)->setText(toJuce(m.w->text), false);
    return TRUE;
}

// The editor holds the text; the window's copy is brought up to date for the default way.
LRESULT onGetText(const Message& m)
{
    m.w->text = fromJuce(editOf(m.w)->getText());
    return defaultProc(m);
}

// The length is the size of the text after conversion by fromJuce, not a count of JUCE characters.
LRESULT onGetTextLength(const Message& m) { return static_cast<LRESULT>(fromJuce(editOf(m.w)->getText()).size()); }

LRESULT onSetFont(const Message& m)
{
    m.w->font = reinterpret_cast<HFONT>(m.wp);
    // applyFontToAllText restyles existing text; setFont covers text typed later.
    editOf(m.w)->applyFontToAllText(fontOf(m.w), true);
    editOf(m.w)->setFont(fontOf(m.w));
    return 0;
}

LRESULT onLimitText(const Message& m)
{
    controlState<EditState>(m.w)->limit = static_cast<int>(m.wp);
    // JUCE treats a length of 0 or less as no limit.
    editOf(m.w)->setInputRestrictions(static_cast<int>(m.wp));
    return 0;
}

LRESULT onSetFocus(const Message& m)
{
    // Focus set through SetFocus moves JUCE keyboard focus into the editor.
    editOf(m.w)->grabKeyboardFocus();
    return 0;
}

}  // namespace

LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case WM_SETTEXT: return onSetText(m);
    case WM_GETTEXT: return onGetText(m);
    case WM_GETTEXTLENGTH: return onGetTextLength(m);
    case WM_SETFONT: return onSetFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_ENABLE: return enableControl(m);
    case EM_LIMITTEXT: return onLimitText(m);
    case WM_SETFOCUS: return onSetFocus(m);
    // Only the arrow keys are claimed; Tab, Return and Escape stay with the dialog manager.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
