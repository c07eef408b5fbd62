// Xlib set-up that JUCE performs only under its own application runner.
#include <X11/Xlib.h>

namespace kst::user {

void installXlibHandlers()
{
    XInitThreads();
    // Protocol errors are answered per request (JUCE checks what it needs); the default
    // handler would end the process, e.g. for a focus request on a window not mapped yet.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

}  // namespace kst::user

namespace kst::user {

// Takes a top-level window off the desktop for the window manager too: unmapping alone leaves
// a minimised window iconic, still listed on the taskbar. Any connection may withdraw a
// window; this one is opened on first use and kept.
void withdrawWindow(unsigned long window)
{
    static Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !window) return;
    XWithdrawWindow(dpy, static_cast<Window>(window), DefaultScreen(dpy));
    XFlush(dpy);
}

}  // namespace kst::user
