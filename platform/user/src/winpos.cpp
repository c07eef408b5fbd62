// Window position, size and showing: component bounds, the desktop peer, minimising, the
// foreground window and the coordinate conversions.
#include "internal.h"

#include <algorithm>

#include <kst/IdlePeer.h>

namespace kst::user {

// A child's client area is its whole rectangle. A top-level window loses the frame on both sides
// and the caption: 300x300 with a frame of 4 and a caption of 20 gives 292x272. Both sizes are
// clamped at 0.
RECT clientRectOf(Wnd* w)
{
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!w->isChild()) {
        int fw = frameWidth(w->style, w->exStyle), cap = captionHeight(w->style);
        width -= 2 * fw;
        height -= 2 * fw + cap;
    }
    return RECT{0, 0, std::max(0, width), std::max(0, height)};
}

void syncBounds(Wnd* w)
{
    if (!w->comp) return;
    // The component takes the window rectangle as it stands, so a child's bounds are relative to
    // its parent's client area.
    juce::Rectangle<int> b(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    // A drop-down list shows its selection field; the rest of its height is the list's.
    if (w->isChild() && w->cls == "combobox") b.setHeight(std::min(b.getHeight(), comboFieldHeight(w)));
    w->comp->setBounds(b);
}

void ensurePeer(Wnd* w)
{
    // Only a top-level window with a component gets a peer, and only once, while it is not yet on
    // the desktop.
    if (w->isChild() || !w->comp || w->comp->isOnDesktop()) return;
    int flags = 0;
    bool owned = w->owner != nullptr;
    // Tool windows never appear on the taskbar. Owned windows appear only with WS_EX_APPWINDOW.
    if (!(w->exStyle & WS_EX_TOOLWINDOW) && (!owned || (w->exStyle & WS_EX_APPWINDOW)))
        flags |= juce::ComponentPeer::windowAppearsOnTaskbar;
    w->comp->addToDesktop(flags);
    w->comp->setName(toJuce(w->text));
    if (auto* peer = w->comp->getPeer()) {
        // Only a sizing frame lets the window manager size the window too.
        kst::setFixedSize(*peer, !(w->style & WS_THICKFRAME));
        // The big icon is preferred, and the small one is the fallback.
        juce::Image icon = kst::gdi::iconImage(w->iconBig ? w->iconBig : w->iconSmall);
        if (icon.isValid()) peer->setIcon(icon);
    }
}

void withdrawWindow(unsigned long window);  // xlib.cpp

void setIconic(Wnd* w, bool iconic)
{
    w->iconic = iconic;
    // awaitingIconic is set only when a peer exists to report the change back.
    if (w->comp && w->comp->getPeer()) w->awaitingIconic = iconic ? 1 : 0;
    if (auto* peer = w->comp ? w->comp->getPeer() : nullptr) {
        peer->setMinimised(iconic);
        (void)peer->isMinimised();  // a round trip, so the request reaches the server now
    }
}

void noteActivePopup(Wnd* w)
{
    // The window becomes its owner's lastActivePopup, which GetLastActivePopup reads.
    if (w->owner)
        if (Wnd* o = find(w->owner)) o->lastActivePopup = w->h;
}

void stackChildren(Wnd* parent)
{
    // children runs from the top of the Z order down. Working up from the bottom, a window is
    // painted before what was collected so far, a transparent one after it.
    std::vector<juce::Component*> order;
    // For example, children {A, B, C} with B transparent build [C], then [C, B], then [A, C, B].
    // Calling toFront on each in that order leaves JUCE painting A, C, B.
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
        Wnd* c = find(*it);
        if (!c || !c->comp) continue;
        if (c->exStyle & WS_EX_TRANSPARENT)
            order.push_back(c->comp.get());
        else
            order.insert(order.begin(), c->comp.get());
    }
    // JUCE paints a parent's components from the first to the last.
    for (juce::Component* comp : order) comp->toFront(false);
}

}  // namespace kst::user

using namespace kst::user;

// ---- showing and activation -----------------------------------------------------------------

BOOL ShowWindow(HWND h, int cmd)
{
    // A foreign handle is forwarded through remoteCall, and the result comes from its answer.
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        remoteCall(h, RemoteOp::Show, static_cast<UINT>(cmd), 0, 0, r);
        return r ? TRUE : FALSE;
    }
    Wnd* w = find(h);
    if (!w) return FALSE;
    if (!onUiThread())
        return static_cast<BOOL>(runOnUiThread([=] { return static_cast<LRESULT>(ShowWindow(h, cmd)); }));
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = cmd != SW_HIDE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    // Repainting is requested when the window becomes visible or is shown again while minimised.
    if (show && (!wasVisible || w->iconic)) invalidateTree(w);
    // A child only toggles its component. Peers and activation apply to top-level windows only.
    if (w->isChild()) {
        if (w->comp) w->comp->setVisible(show);
        return wasVisible;
    }
    if (!show) {
        w->comp->setVisible(false);
        // Hidden is off the taskbar too, also for a minimised window.
        if (w->iconic)
            if (auto* peer = w->comp->getPeer())
                withdrawWindow(reinterpret_cast<unsigned long>(peer->getNativeHandle()));
        return wasVisible;
    }
    // The desktop peer is created on the first show.
    ensurePeer(w);
    w->comp->setVisible(true);
    // Minimise commands make the window iconic. Restore commands undo iconic and raise the window.
    // SW_SHOWNA and SW_SHOWNOACTIVATE leave the order as it is. Any other show command raises the
    // window unless it is minimised.
    switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: setIconic(w, true); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
        if (w->iconic) setIconic(w, false);
        w->comp->toFront(true);
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: break;
    default:
        if (!w->iconic) w->comp->toFront(true);
        break;
    }
    // A minimised window is not recorded as its owner's active popup.
    if (!w->iconic) noteActivePopup(w);
    return wasVisible;
}

BOOL SetForegroundWindow(HWND h)
{
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        return remoteCall(h, RemoteOp::Foreground, 0, 0, 0, r) && r ? TRUE : FALSE;
    }
    if (!onUiThread())
        return static_cast<BOOL>(runOnUiThread([=] { return static_cast<LRESULT>(SetForegroundWindow(h)); }));
    // The foreground is always a top-level window, so passing a child activates its frame.
    HWND top = topLevelOf(h);
    Wnd* w = find(top);
    if (!w) return FALSE;
    setForegroundHandle(top);
    if (w->comp && w->comp->isVisible() && !w->iconic) w->comp->toFront(true);
    noteActivePopup(w);
    return TRUE;
}

HWND GetForegroundWindow() { return foregroundWindow(); }
// The active window and the foreground window are the same handle here.
HWND GetActiveWindow() { return foregroundWindow(); }
HWND SetActiveWindow(HWND h)
{
    HWND prev = foregroundWindow();
    SetForegroundWindow(h);
    return prev;
}

// ---- geometry -------------------------------------------------------------------------------

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    // needsPaint is set only when the size changes, not on a pure move.
    if (width != w->rect.right - w->rect.left || height != w->rect.bottom - w->rect.top) w->needsPaint = true;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    syncBounds(w);
    RECT c = clientRectOf(w);
    // WM_SIZE carries the new client size and is sent on every call, even when nothing changed.
    callProc(h, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    return TRUE;
}

// The insert-after handle and all flags other than the move, size and show/hide flags are ignored.
BOOL SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    RECT r = w->rect;
    // A move keeps the size: the rectangle (10,10)-(110,60) moved to (50,20) becomes
    // (50,20)-(150,70).
    if (!(flags & SWP_NOMOVE)) {
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    // Showing uses SW_SHOWNA, so SWP_SHOWWINDOW never raises or activates the window.
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect)
{
    Wnd* w = find(h);
    if (!w || !rect) return FALSE;
    *rect = clientRectOf(w);
    return TRUE;
}

static POINT clientOrigin(Wnd* w)
{
    // A top-level client origin is its rectangle origin moved in by the frame width and the
    // caption height. A child adds its offset to its parent's client origin, recursively.
    if (!w->isChild()) {
        int fw = frameWidth(w->style, w->exStyle);
        return POINT{w->rect.left + fw, w->rect.top + fw + captionHeight(w->style)};
    }
    Wnd* p = find(w->parent);
    POINT o = p ? clientOrigin(p) : POINT{0, 0};
    return POINT{o.x + w->rect.left, o.y + w->rect.top};
}

BOOL GetWindowRect(HWND h, LPRECT rect)
{
    Wnd* w = find(h);
    if (!w || !rect) return FALSE;
    // Top-level rectangles are stored in screen coordinates already. A child's rectangle is
    // rebuilt from its client origin.
    if (!w->isChild()) {
        *rect = w->rect;
        return TRUE;
    }
    POINT o = clientOrigin(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT pt)
{
    Wnd* w = find(h);
    if (!w || !pt) return FALSE;
    POINT o = clientOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT pt)
{
    Wnd* w = find(h);
    if (!w || !pt) return FALSE;
    POINT o = clientOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT pt)
{
    if (!pt) return FALSE;
    // The main mouse source's screen position is rounded to whole pixels.
    auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    pt->x = p.x;
    pt->y = p.y;
    return TRUE;
}

BOOL SetRect(LPRECT rect, int l, int t, int r, int b)
{
    if (!rect) return FALSE;
    *rect = RECT{l, t, r, b};
    return TRUE;
}
