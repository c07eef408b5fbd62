#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <kst/XReadAhead.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
std::atomic<bool> reported { false };
std::atomic<bool> opening { false };

void reportLost (const char* name)
{
    if (! reported.exchange (true))
        std::fprintf (stderr, "KestrunMixer: lost the connection to the X display %s\n",
                      name != nullptr && *name != 0 ? name : "(unknown)");
}

// A lost display ends the program at once with status 1, after its line. Xlib would call
// exit(), whose static destructors and exit handlers run over whatever the interrupted code
// still holds: JUCE's singleton lock while it opens the display, the display lock and the other
// threads' state at run time. Nothing of the program must run on the way out: the state file
// is written only when the window closes, and a run ended otherwise leaves it as it was.
[[noreturn]] void endForLostDisplay (const char* name)
{
    reportLost (name);
    std::fflush (nullptr);
    _exit (1);
}

int onLostDisplay (::Display* display)
{
    endForLostDisplay (display != nullptr ? DisplayString (display) : nullptr);
}
} // namespace

bool XDisplay::open()
{
    // JUCE would try ":0.0" when DISPLAY is not set, and would carry on without a display
    // when it cannot open one, with a window nobody sees.
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
    {
        std::fprintf (stderr, "KestrunMixer: cannot open display: DISPLAY is not set\n");
        return false;
    }
    // While JUCE sets up its connection, its own handler is in place and Xlib then calls
    // exit() with JUCE's singleton lock held. This exit handler, registered after that lock was
    // made, runs before the lock's destructor and ends the process without running the rest.
    std::atexit (
        []
        {
            if (opening)
                endForLostDisplay (std::getenv ("DISPLAY"));
        });
    opening = true;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    opening = false;
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
    {
        std::fprintf (stderr, "KestrunMixer: cannot open display %s\n", name);
        return false;
    }
    static const bool installed = []
    {
        XSetIOErrorHandler (onLostDisplay);
        // Xlib writes to its connection without MSG_NOSIGNAL: a server gone between Xlib's poll
        // and its write would end the mixer by SIGPIPE instead of through the handler above.
        std::signal (SIGPIPE, SIG_IGN);
        // A close request or a key that Xlib read ahead (during a repaint, or a dialog's loop)
        // would otherwise wait for the next event on the connection.
        return kst::watchReadAheadXEvents();
    }();
    return installed;
}
