// Statics: text (left, centred, right) and pictures (bitmap or icon).
#include "internal.h"

#include <algorithm>

namespace kst::user {
namespace {

// Per-window state of a static control: the picture handles stored by STM_SETIMAGE. The bitmap and
// the icon are kept apart, and the style's SS_TYPEMASK bits decide which one paint draws.
struct StaticState : ControlState {
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
};

class StaticComp : public juce::Component {
public:
    // Mouse clicks go through to the components underneath, so a static never takes mouse input
    // itself.
    explicit StaticComp(HWND h) : hwnd(h) { setInterceptsMouseClicks(false, false); }
    HWND hwnd;
    void paint(juce::Graphics& g) override
    {
        // The record is looked up by handle on every paint, so a paint that arrives after the
        // window is gone draws nothing.
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = controlState<StaticState>(w);
        DWORD type = w->style & SS_TYPEMASK;
        if (type == SS_BITMAP || type == SS_ICON) {
            juce::Image img = type == SS_BITMAP ? kst::gdi::bitmapImage(s->bitmap) : kst::gdi::iconImage(s->icon);
            if (!img.isValid()) return;
            int x = 0, y = 0;
            if (w->style & SS_CENTERIMAGE) {
                // The offsets go negative when the picture is larger than the control. A 40-wide
                // image in a 30-wide control gives x = -5, which crops the same amount on each
                // side.
                x = (getWidth() - img.getWidth()) / 2;
                y = (getHeight() - img.getHeight()) / 2;
            }
            g.drawImageAt(img, x, y);
            return;
        }
        g.setFont(fontOf(w));
        g.setColour(isEnabled() ? juce::Colours::black : kShadow);
        auto just = type == SS_CENTER  ? juce::Justification::centredTop
                    : type == SS_RIGHT ? juce::Justification::topRight
                                       : juce::Justification::topLeft;
        // Ampersand mnemonics are stripped before drawing. The line limit is the height divided by
        // 12, but never below 1, so a 36-pixel-high control allows 3 lines. A minimum scale of 1.0
        // means the text is never shrunk to fit.
        g.drawFittedText(toJuce(stripMnemonic(w->text)), getLocalBounds(), just, std::max(1, getHeight() / 12), 1.0f);
    }
};

LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<StaticState>();
    m.w->comp = std::make_unique<StaticComp>(m.h);
    return 0;
}

LRESULT onSetImage(const Message& m)
{
    Wnd* w = m.w;
    auto* s = controlState<StaticState>(w);
    LRESULT prev = 0;
    // Any wParam other than IMAGE_BITMAP is treated as an icon, both here and in onGetImage.
    if (m.wp == IMAGE_BITMAP) {
        prev = reinterpret_cast<LRESULT>(s->bitmap);
        s->bitmap = reinterpret_cast<HBITMAP>(m.lp);
        juce::Image img = kst::gdi::bitmapImage(s->bitmap);
        // Without SS_CENTERIMAGE the control takes the picture's size.
        if (img.isValid() && !(w->style & SS_CENTERIMAGE))
            MoveWindow(m.h, w->rect.left, w->rect.top, img.getWidth(), img.getHeight(), TRUE);
    } else {
        prev = reinterpret_cast<LRESULT>(s->icon);
        s->icon = reinterpret_cast<HICON>(m.lp);
    }
    repaintWindow(w);
    // The result is the handle that was in the chosen slot before, or 0 if the slot was empty.
    return prev;
}

LRESULT onGetImage(const Message& m)
{
    auto* s = controlState<StaticState>(m.w);
    return m.wp == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap) : reinterpret_cast<LRESULT>(s->icon);
}

}  // namespace

LRESULT CALLBACK staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    // A message for a handle without a window record returns 0 and never reaches defaultProc.
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case STM_SETIMAGE: return onSetImage(m);
    case STM_GETIMAGE: return onGetImage(m);
    case WM_SETFONT: return setControlFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_ENABLE: return enableControl(m);
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
