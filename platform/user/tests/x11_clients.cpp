// What the window manager lists: the managed top-level windows (_NET_CLIENT_LIST, the
// taskbar's source) by name. Apart from the other tests, whose Windows names clash with Xlib's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace kst::test {

bool windowManagerListsWindowNamed(const std::string& name)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    bool found = false;
    Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (list != None && XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 4096, False, XA_WINDOW, &type, &format,
                                           &count, &after, &data) == Success && data) {
        auto* windows = reinterpret_cast<Window*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) {
            Atom t = None;
            int f = 0;
            unsigned long n = 0, rest = 0;
            unsigned char* title = nullptr;
            if (XGetWindowProperty(dpy, windows[i], XA_WM_NAME, 0, 1024, False, AnyPropertyType, &t, &f, &n, &rest, &title) == Success && title) {
                found = name == std::string(reinterpret_cast<char*>(title), n);
                XFree(title);
            }
        }
        XFree(data);
    }
    XCloseDisplay(dpy);
    return found;
}

}  // namespace kst::test
