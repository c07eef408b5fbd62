// The default window procedure: what a window does with the messages its own procedure leaves.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace kst::user {
namespace {

LRESULT onSetText(const Message& m)
{
    Wnd* w = m.w;
    w->text = textArg(m.lp);
    if (w->comp) {
        // Only a top-level window shows its text as the JUCE component's name; a child just
        // repaints with the new text.
        if (!w->isChild()) w->comp->setName(toJuce(w->text));
        w->comp->repaint();
    }
    return TRUE;
}

LRESULT onGetText(const Message& m)
{
    // A zero-sized buffer or a null pointer copies nothing and returns 0.
    if (m.wp == 0 || !m.lp) return 0;
    const std::string& text = m.w->text;
    // wParam counts the terminator: for "Hello" with wParam 4, "Hel" is copied and 3 returned.
    size_t n = std::min(text.size(), static_cast<size_t>(m.wp) - 1);
    std::memcpy(reinterpret_cast<char*>(m.lp), text.data(), n);
    reinterpret_cast<char*>(m.lp)[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT onGetTextLength(const Message& m) { return static_cast<LRESULT>(m.w->text.size()); }

LRESULT onSetIcon(const Message& m)
{
    Wnd* w = m.w;
    // ICON_BIG selects the big slot; any other wParam sets the small one. The previous handle is
    // returned.
    HICON& slot = m.wp == ICON_BIG ? w->iconBig : w->iconSmall;
    HICON prev = slot;
    slot = reinterpret_cast<HICON>(m.lp);
    if (w->comp) {
        if (auto* peer = w->comp->getPeer()) {
            // The peer shows the big icon when there is one, otherwise the small one; an image
            // that is not valid leaves the peer's icon as it was.
            juce::Image img = kst::gdi::iconImage(w->iconBig ? w->iconBig : w->iconSmall);
            if (img.isValid()) peer->setIcon(img);
        }
        w->comp->repaint();
    }
    return reinterpret_cast<LRESULT>(prev);
}

LRESULT onGetIcon(const Message& m)
{
    return reinterpret_cast<LRESULT>(m.wp == ICON_BIG ? m.w->iconBig : m.w->iconSmall);
}

LRESULT onClose(const Message& m)
{
    DestroyWindow(m.h);
    return 0;
}

LRESULT onSysCommand(const Message& m)
{
    // The low four bits of the command are masked off; commands other than these three are
    // ignored.
    switch (m.wp & 0xFFF0) {
    case SC_MINIMIZE: ShowWindow(m.h, SW_MINIMIZE); break;
    case SC_RESTORE: ShowWindow(m.h, SW_RESTORE); break;
    // Closing goes through WM_CLOSE, so the window's own procedure can handle it first; left to
    // this procedure, WM_CLOSE destroys the window.
    case SC_CLOSE: SendMessageA(m.h, WM_CLOSE, 0, 0); break;
    default: break;
    }
    return 0;
}

LRESULT onSysMenu(const Message& m)
{
    showSystemMenu(m.h, static_cast<int>(m.wp), static_cast<int>(m.lp));
    return 0;
}

LRESULT onPaint(const Message& m)
{
    PAINTSTRUCT ps;
    BeginPaint(m.h, &ps);
    EndPaint(m.h, &ps);
    return 0;
}

LRESULT onQueryDragIcon(const Message& m) { return reinterpret_cast<LRESULT>(m.w->iconBig); }

// Keys a control does not use go to its parent (the dialog manager's turn).
LRESULT onKeyDown(const Message& m)
{
    if (m.w->isChild() && m.w->parent) return SendMessageA(m.w->parent, m.msg, m.wp, m.lp);
    return 0;
}

}  // namespace

// Gives the control procedures' messages to DefWindowProcA unchanged.
LRESULT defaultProc(const Message& m) { return DefWindowProcA(m.h, m.msg, m.wp, m.lp); }

}  // namespace kst::user

using namespace kst::user;

LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    // TRUE lets window creation go on; WM_DEVICECHANGE is likewise accepted with TRUE, and
    // unhandled messages give 0.
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: return onSetText(m);
    case WM_GETTEXT: return onGetText(m);
    case WM_GETTEXTLENGTH: return onGetTextLength(m);
    case WM_SETICON: return onSetIcon(m);
    case WM_GETICON: return onGetIcon(m);
    case WM_CLOSE: return onClose(m);
    case WM_SYSCOMMAND: return onSysCommand(m);
    case KST_WM_SYSMENU: return onSysMenu(m);
    case WM_PAINT: return onPaint(m);
    case WM_DEVICECHANGE: return TRUE;
    case WM_QUERYDRAGICON: return onQueryDragIcon(m);
    case WM_KEYDOWN: return onKeyDown(m);
    default: return 0;
    }
}
