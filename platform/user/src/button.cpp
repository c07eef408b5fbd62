// Buttons: push buttons (the default one framed) and check boxes.
#include "internal.h"

#include <algorithm>

namespace kst::user {
namespace {

// Per-button state kept in the window's control slot: check is whatever BM_SETCHECK last stored,
// or what a click toggled it to.
struct ButtonState : ControlState {
    int check = BST_UNCHECKED;
};

// Looks its window up by handle on every paint. down is true between a mouse press and its release
// and draws the button sunken.
class ButtonComp : public juce::Component {
public:
    explicit ButtonComp(HWND h) : hwnd(h) { setWantsKeyboardFocus(false); }
    HWND hwnd;
    bool down = false;

    void paint(juce::Graphics& g) override
    {
        // The window may already be gone while JUCE still paints the component; nothing is drawn
        // then.
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = static_cast<ButtonState*>(w->control.get());
        DWORD type = w->style & BS_TYPEMASK;
        juce::Font f = fontOf(w);
        g.setFont(f);
        auto r = getLocalBounds();
        juce::Colour text = isEnabled() ? juce::Colours::black : kShadow;
        if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            // Check box types: the box is at most 13 px and centred vertically; the label starts 4
            // px to its right. For a control 20 px high, box = 13 and its top is (20 - 13) / 2 =
            // 3.
            int box = std::min(13, std::min(r.getWidth(), r.getHeight()));
            juce::Rectangle<int> b(0, (r.getHeight() - box) / 2, box, box);
            g.setColour(isEnabled() ? juce::Colours::white : kFace);
            g.fillRect(b);
            g.setColour(kShadow);
            g.drawRect(b, 1);
            // Any nonzero check, so BST_INDETERMINATE too, draws the same tick.
            if (s->check) {
                g.setColour(text);
                juce::Path p;
                auto in = b.reduced(3).toFloat();
                p.startNewSubPath(in.getX(), in.getCentreY());
                p.lineTo(in.getX() + in.getWidth() * 0.4f, in.getBottom());
                p.lineTo(in.getRight(), in.getY());
                g.strokePath(p, juce::PathStrokeType(1.8f));
            }
            g.setColour(text);
            g.drawText(toJuce(stripMnemonic(w->text)), box + 4, 0, r.getWidth() - box - 4, r.getHeight(),
                       juce::Justification::centredLeft, true);
            return;
        }
        // Push buttons: BS_DEFPUSHBUTTON adds a 1 px black frame with the bevel inside it. While
        // pressed, the light and dark edges swap and the label shifts by 1 px.
        bool def = type == BS_DEFPUSHBUTTON;
        g.setColour(kFace);
        g.fillRect(r);
        auto b = r;
        if (def) {
            g.setColour(juce::Colours::black);
            g.drawRect(b, 1);
            b = b.reduced(1);
        }
        g.setColour(down ? kDark : juce::Colours::white);
        g.fillRect(b.getX(), b.getY(), b.getWidth(), 1);
        g.fillRect(b.getX(), b.getY(), 1, b.getHeight());
        g.setColour(down ? juce::Colours::white : kDark);
        g.fillRect(b.getX(), b.getBottom() - 1, b.getWidth(), 1);
        g.fillRect(b.getRight() - 1, b.getY(), 1, b.getHeight());
        g.setColour(text);
        g.drawText(toJuce(stripMnemonic(w->text)), b.translated(down ? 1 : 0, down ? 1 : 0),
                   juce::Justification::centred, true);
    }
    void mouseDown(const juce::MouseEvent&) override
    {
        down = true;
        repaint();
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        down = false;
        repaint();
        // A release outside the bounds cancels the click. The click is posted, so onClick runs
        // from the message loop.
        if (getLocalBounds().contains(e.getPosition())) postInternal(hwnd, KST_WM_CLICK);
    }
};

ButtonState* stateOf(const Message& m) { return controlState<ButtonState>(m.w); }
DWORD typeOf(const Message& m) { return m.w->style & BS_TYPEMASK; }

LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<ButtonState>();
    m.w->comp = std::make_unique<ButtonComp>(m.h);
    return 0;
}

LRESULT onClick(const Message& m)
{
    // Only BS_AUTOCHECKBOX toggles itself. Every other type keeps its state until BM_SETCHECK
    // changes it.
    if (typeOf(m) == BS_AUTOCHECKBOX) {
        ButtonState* s = stateOf(m);
        s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
        repaintWindow(m.w);
    }
    // The mouse, BM_CLICK and Space all end here, and each path tells the parent BN_CLICKED.
    noteFocus(m.h);
    notifyParent(m.h, BN_CLICKED);
    return 0;
}

LRESULT onGetCheck(const Message& m)
{
    ButtonState* s = stateOf(m);
    // A window without button state answers BST_UNCHECKED.
    return s ? s->check : 0;
}

LRESULT onSetCheck(const Message& m)
{
    // wParam is stored as it comes. The repaint happens even without state.
    if (ButtonState* s = stateOf(m)) s->check = static_cast<int>(m.wp);
    repaintWindow(m.w);
    return 0;
}

LRESULT onSetStyle(const Message& m)
{
    // Keeps the high word of the style and replaces the low word, the button type, with wParam's.
    // For example, BS_DEFPUSHBUTTON there turns a push button into the framed default one.
    m.w->style = (m.w->style & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(m.wp) & 0xFFFF);
    repaintWindow(m.w);
    return 0;
}

LRESULT onGetDlgCode(const Message& m)
{
    // The dialog manager reads these codes to tell the default push button from the others.
    if (typeOf(m) == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    if (typeOf(m) == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    return DLGC_BUTTON;
}

// Space clicks the button; other keys take the default way.
LRESULT onKeyDown(const Message& m) { return m.wp == VK_SPACE ? onClick(m) : defaultProc(m); }

}  // namespace

LRESULT CALLBACK buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    // A handle no longer in the window table gets 0 for every message.
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case KST_WM_CLICK: return onClick(m);
    case BM_CLICK: return onClick(m);
    case BM_GETCHECK: return onGetCheck(m);
    case BM_SETCHECK: return onSetCheck(m);
    case BM_SETSTYLE: return onSetStyle(m);
    case WM_GETDLGCODE: return onGetDlgCode(m);
    case WM_KEYDOWN: return onKeyDown(m);
    case WM_SETFONT: return setControlFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_ENABLE: return enableControl(m);
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
