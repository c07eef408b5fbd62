// What the window manager lists: the managed top-level windows (_NET_CLIENT_LIST, the
// taskbar's source) by name. Apart from the other tests, whose Windows names clash with Xlib's.
#include "x11_clients.h"

#include <kst/test/XDesktop.h>

#include <X11/Xatom.h>

#include <string>
#include <vector>

namespace kst::test {

namespace {

// The window manager's client window with this title, or 0.
Window managedWindowNamed(const XDesktop& desktop, const std::string& name)
{
    // Reads _NET_CLIENT_LIST from the root window as up to 4096 items of type XA_WINDOW. The first
    // listed window whose title equals name wins. The result is 0 when nothing matches or the
    // property cannot be read.
    Display* dpy = desktop.display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib returns format-32 property data as an array of longs, so it is read as Window (an
        // unsigned long) rather than as 32-bit values.
        auto* windows = reinterpret_cast<Window*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            if (desktop.title(windows[i]) == name) found = windows[i];
    }
    // The buffer Xlib returned is freed in every case, including when no title matched.
    if (data) XFree(data);
    return found;
}

}  // namespace

// Each call opens its own XDesktop connection. It reports whether the named managed window exists,
// and writes the origin from desktop.rect only when both x and y are given.
bool managedWindowOrigin(const std::string& name, int* x, int* y)
{
    kst::test::XDesktop desktop;
    if (!desktop.ok()) return false;
    Window w = managedWindowNamed(desktop, name);
    if (w && x && y) {
        ScreenRect r = desktop.rect(w);
        *x = r.x;
        *y = r.y;
    }
    return w != 0;
}

// Passing null pointers turns managedWindowOrigin into a plain existence check.
bool windowManagerListsWindowNamed(const std::string& name) { return managedWindowOrigin(name, nullptr, nullptr); }

bool managedWindowSize(const std::string& name, ManagedSize* out)
{
    kst::test::XDesktop desktop;
    if (!desktop.ok()) return false;
    Window w = managedWindowNamed(desktop, name);
    if (!w) return false;
    ScreenRect r = desktop.rect(w);
    *out = ManagedSize{};
    out->w = r.w;
    out->h = r.h;
    XSizeHints hints{};
    long supplied = 0;
    // XGetWMNormalHints returns 0 when the window has no WM_NORMAL_HINTS. The size is still
    // reported then, with zero limits.
    if (XGetWMNormalHints(desktop.display(), w, &hints, &supplied)) {
        if (hints.flags & PMinSize) out->minW = hints.min_width, out->minH = hints.min_height;
        if (hints.flags & PMaxSize) out->maxW = hints.max_width, out->maxH = hints.max_height;
    }
    return true;
}

// Searches breadth first from the root, three levels deep (children, grandchildren,
// great-grandchildren), so a client inside a window manager's frame is found too. It returns the
// first window that has the title and is viewable, or 0.
unsigned long viewableWindowNamed(const std::string& name)
{
    kst::test::XDesktop desktop;
    if (!desktop.ok()) return 0;
    // A top-level window, or one inside a window manager's frame.
    std::vector<Window> todo{desktop.root()};
    for (int depth = 0; depth < 3 && !todo.empty(); ++depth) {
        std::vector<Window> next;
        for (Window w : todo) {
            Window rootRet, parent;
            Window* children = nullptr;
            unsigned n = 0;
            // A window that vanished between being listed and being queried is skipped.
            if (!XQueryTree(desktop.display(), w, &rootRet, &parent, &children, &n)) continue;
            for (unsigned i = 0; i < n; ++i) {
                if (desktop.title(children[i]) == name && desktop.viewable(children[i])) {
                    Window found = children[i];
                    // Freed here because the early return skips the free after the loop.
                    XFree(children);
                    return found;
                }
                next.push_back(children[i]);
            }
            if (children) XFree(children);
        }
        // The collected children become the next level to search, and the finished level is
        // dropped with next.
        todo.swap(next);
    }
    return 0;
}

// Finds the window through one XDesktop connection and reads its rectangle through a second one.
bool viewableWindowOrigin(const std::string& name, int* x, int* y)
{
    Window w = viewableWindowNamed(name);
    if (!w) return false;
    kst::test::XDesktop desktop;
    if (!desktop.ok()) return false;
    ScreenRect r = desktop.rect(w);
    *x = r.x;
    *y = r.y;
    return true;
}

}  // namespace kst::test
