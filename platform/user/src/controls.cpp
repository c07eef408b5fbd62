// What the built-in controls share: the font they draw with, repaints, focus and the
// notifications to their parent. Each control lives in its own file (button.cpp, static.cpp,
// edit.cpp, combo.cpp, listview.cpp): a JUCE component whose user input is posted to the
// control's window, and a procedure that keeps the state and sends the notifications.
#include "internal.h"

namespace kst::user {

juce::Font fontOf(Wnd* w)
{
    const kst::gdi::FontInfo* fi = kst::gdi::fontInfo(w && w->font ? w->font : kst::gdi::defaultGuiFont());
    if (!fi) fi = kst::gdi::fontInfo(kst::gdi::defaultGuiFont());
    return fi->font;
}

void repaintWindow(Wnd* w)
{
    if (w->comp) w->comp->repaint();
}

void noteFocus(HWND h)
{
    HWND top = topLevelOf(h);
    if (Wnd* t = find(top)) t->focus = h;
}

void notifyParent(HWND h, WORD code)
{
    Wnd* w = find(h);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(h));
}

LRESULT sendNotify(Wnd* w, NMHDR& hdr, UINT code)
{
    hdr.hwndFrom = w->h;
    hdr.idFrom = static_cast<UINT_PTR>(w->id);
    hdr.code = code;
    if (!w->parent) return 0;
    return SendMessageA(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&hdr));
}

LRESULT setControlFont(const Message& m)
{
    m.w->font = reinterpret_cast<HFONT>(m.wp);
    repaintWindow(m.w);
    return 0;
}

LRESULT getControlFont(const Message& m) { return reinterpret_cast<LRESULT>(m.w->font); }

LRESULT enableControl(const Message& m)
{
    repaintWindow(m.w);
    return 0;
}

}  // namespace kst::user
