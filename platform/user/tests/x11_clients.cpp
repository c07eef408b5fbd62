// What the window manager lists: the managed top-level windows (_NET_CLIENT_LIST, the
// taskbar's source) by name. Apart from the other tests, whose Windows names clash with Xlib's.
#include <kst/test/XDesktop.h>

#include <X11/Xatom.h>

#include <string>

namespace kst::test {

bool managedWindowOrigin(const std::string& name, int* x, int* y)
{
    kst::test::XDesktop desktop;
    if (!desktop.ok()) return false;
    Display* dpy = desktop.display();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        auto* windows = reinterpret_cast<Window*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            found = desktop.title(windows[i]) == name;
            if (found && x && y) {
                ScreenRect r = desktop.rect(windows[i]);
                *x = r.x;
                *y = r.y;
            }
        }
    }
    if (data) XFree(data);
    return found;
}

bool windowManagerListsWindowNamed(const std::string& name) { return managedWindowOrigin(name, nullptr, nullptr); }

}  // namespace kst::test
