// A GUI test's own look at the X desktop it runs on (scripts/with-desktop.sh): where windows
// are, the popups a program puts up, the tray's process, and input through xdotool, as a user
// would give it. Header-only, on its own X connection (use it from one thread).
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace kst::test {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};

// Waits, boundedly, for a condition that another process or thread brings about.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Runs xdotool with the given arguments; true when it succeeded.
inline bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }

// Moves the pointer to (x, y) and waits until it is there (also when it was there already).
inline bool moveTo(int x, int y)
{
    return xdotool("mousemove " + std::to_string(x + 1) + " " + std::to_string(y) + " mousemove --sync " +
                   std::to_string(x) + " " + std::to_string(y));
}

// Moves the pointer to (x, y) and clicks the button there.
inline bool clickAt(int x, int y, int button = 1) { return moveTo(x, y) && xdotool("click " + std::to_string(button)); }

class XDesktop {
public:
    // Opens $DISPLAY; ok() tells whether that worked. Windows of other clients may vanish while
    // they are looked at: protocol errors are ignored.
    XDesktop() : dpy_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XDesktop()
    {
        if (dpy_) XCloseDisplay(dpy_);
    }
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    Display* display() const { return dpy_; }
    Window root() const { return DefaultRootWindow(dpy_); }

    ScreenRect rect(Window w) const
    {
        XWindowAttributes wa;
        ScreenRect r;
        if (!XGetWindowAttributes(dpy_, w, &wa)) return r;
        Window child;
        XTranslateCoordinates(dpy_, w, root(), 0, 0, &r.x, &r.y, &child);
        r.w = wa.width;
        r.h = wa.height;
        return r;
    }

    bool viewable(Window w) const
    {
        XWindowAttributes wa;
        return w && XGetWindowAttributes(dpy_, w, &wa) && wa.map_state == IsViewable;
    }

    // The parents of w up to (not including) the root, nearest first.
    std::vector<Window> ancestors(Window w) const
    {
        std::vector<Window> chain;
        for (;;) {
            Window rootRet, parent;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &rootRet, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (!parent || parent == rootRet) break;
            chain.push_back(parent);
            w = parent;
        }
        return chain;
    }

    // "name/class" of the window's WM_CLASS, empty when it has none.
    std::string className(Window w) const
    {
        XClassHint hint{};
        if (!XGetClassHint(dpy_, w, &hint)) return {};
        std::string s = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return s;
    }

    // The nearest ancestor of w whose class names tint2: w is docked in the panel's tray. 0 when
    // there is none.
    Window trayAncestor(Window w) const
    {
        for (Window a : ancestors(w))
            if (className(a).find("tint2") != std::string::npos) return a;
        return 0;
    }

    // The process that announces itself (_NET_WM_PID) on w or on the nearest of its ancestors
    // that does; 0 for none.
    pid_t pidOf(Window w) const
    {
        Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
        std::vector<Window> chain = ancestors(w);
        chain.insert(chain.begin(), w);
        for (Window c : chain) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            pid_t pid = 0;
            if (XGetWindowProperty(dpy_, c, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                    Success &&
                data && count == 1)
                pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            if (data) XFree(data);
            if (pid > 0) return pid;
        }
        return 0;
    }

    // The window's name (WM_NAME in any encoding), empty when it has none.
    std::string title(Window w) const
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string s;
        if (XGetWindowProperty(dpy_, w, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8)
            s.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return s;
    }

    // The viewable override-redirect windows on the root (menus, lists, tooltips) whose name is
    // `name`, bottom to top.
    std::vector<Window> popups(const std::string& name) const
    {
        std::vector<Window> out;
        Window rootRet, parent;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, root(), &rootRet, &parent, &children, &n)) return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes wa;
            if (XGetWindowAttributes(dpy_, children[i], &wa) && wa.override_redirect && wa.map_state == IsViewable &&
                title(children[i]) == name)
                out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }

    // The topmost popup named `name` once one is up, or 0 when none came within the time.
    Window waitForPopup(const std::string& name,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const
    {
        Window found = 0;
        eventually(
            [&] {
                auto p = popups(name);
                found = p.empty() ? 0 : p.back();
                return found != 0;
            },
            timeout);
        return found;
    }

    // True once no popup named `name` is up.
    bool waitPopupsGone(const std::string& name,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const
    {
        return eventually([&] { return popups(name).empty(); }, timeout);
    }

    // The screen pixel at (x, y) as 0xRRGGBB (24-bit TrueColor screens).
    uint32_t pixel(int x, int y) const
    {
        XImage* img = XGetImage(dpy_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0;
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return static_cast<uint32_t>(p & 0xFFFFFF);
    }

    // The screen's pixels in r, row by row, as 0xRRGGBB; empty when they cannot be read.
    std::vector<uint32_t> pixels(const ScreenRect& r) const
    {
        std::vector<uint32_t> out;
        if (r.w <= 0 || r.h <= 0) return out;
        XImage* img = XGetImage(dpy_, root(), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                                AllPlanes, ZPixmap);
        if (!img) return out;
        out.reserve(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF));
        XDestroyImage(img);
        return out;
    }

private:
    Display* dpy_;
};

}  // namespace kst::test
