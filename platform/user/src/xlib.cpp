// Xlib set-up that JUCE performs only under its own application runner, the display the
// toolkit opens, and the end of the program when that display is lost.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "buttons.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kst::user {
void quitLoops(int code);  // queue.cpp

namespace {

std::atomic<bool> g_displayLost{false};

// Xlib calls this for any connection whose server went away, on the thread that noticed. The
// first call reports it and tells the user-interface thread's loops to end; the connections
// are then left alone (their calls return at once) until they are closed.
int ioErrorHandler(::Display* dpy)
{
    if (!g_displayLost.exchange(true)) {
        const char* name = dpy ? DisplayString(dpy) : nullptr;
        std::fprintf(stderr, "%s: lost the connection to the X display %s\n", program_invocation_short_name,
                     name && *name ? name : "(unknown)");
        quitLoops(1);
    }
    return 0;
}

// Xlib's default would exit() on whichever thread met the lost connection while the others
// still run; the program ends by its own loop instead.
void keepAfterIoError(::Display* dpy)
{
    if (dpy)
        XSetIOErrorExitHandler(
            dpy, [](::Display*, void*) {}, nullptr);
}

}  // namespace

void installXlibHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        // Protocol errors are answered per request (JUCE checks what it needs); the default
        // handler would end the process, e.g. for a focus request on a window not mapped yet.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        XSetIOErrorHandler(ioErrorHandler);
        // Xlib writes to its connection without MSG_NOSIGNAL: a server gone while a request is
        // on its way would end the process by SIGPIPE instead of through the lost-display
        // handler. Kept when the program has a handler of its own.
        struct sigaction old {};
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
            std::signal(SIGPIPE, SIG_IGN);
    });
}

// The toolkit's connection. Without one JUCE would carry on with windows nobody sees; it
// would also try ":0.0" when DISPLAY is not set, where every other connection fails.
bool openToolkitDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::fprintf(stderr, "%s: cannot open display: DISPLAY is not set\n", program_invocation_short_name);
        return false;
    }
    auto* xws = juce::XWindowSystem::getInstance();
    ::Display* dpy = xws ? xws->getDisplay() : nullptr;
    if (!dpy) {
        std::fprintf(stderr, "%s: cannot open display %s\n", program_invocation_short_name, name);
        return false;
    }
    keepAfterIoError(dpy);
    releaseLostButtonsBeforePresses();
    return true;
}

bool displayLost() { return g_displayLost; }

// Takes a top-level window off the desktop for the window manager too: unmapping alone leaves
// a minimised window iconic, still listed on the taskbar. Any connection may withdraw a
// window; this one is opened on first use and kept.
void withdrawWindow(unsigned long window)
{
    static ::Display* dpy = [] {
        ::Display* d = XOpenDisplay(nullptr);
        keepAfterIoError(d);
        return d;
    }();
    if (!dpy || !window || displayLost()) return;
    XWithdrawWindow(dpy, static_cast<::Window>(window), DefaultScreen(dpy));
    XFlush(dpy);
}

}  // namespace kst::user
