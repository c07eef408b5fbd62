#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/XDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
XIOErrorHandler toolkitHandler = nullptr;
std::atomic<bool> reported { false };
std::atomic<bool> opening { false };

void reportLost (const char* name)
{
    if (! reported.exchange (true))
        std::fprintf (stderr, "KestrunMixer: lost the connection to the X display %s\n",
                      name != nullptr && *name != 0 ? name : "(unknown)");
}

// JUCE's own handler stops the loop, then Xlib ends the process with status 1; the line says why.
int reportLostDisplay (::Display* display)
{
    reportLost (display != nullptr ? DisplayString (display) : nullptr);
    return toolkitHandler != nullptr ? toolkitHandler (display) : 0;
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
    // A server lost while JUCE sets up its connection meets JUCE's handler before ours is in
    // place, and Xlib exits from there: the line is written on the way out.
    std::atexit (
        []
        {
            if (opening)
                reportLost (std::getenv ("DISPLAY"));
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
        toolkitHandler = XSetIOErrorHandler (reportLostDisplay);
        // Xlib writes to its connection without MSG_NOSIGNAL: a server gone between Xlib's poll
        // and its write would end the mixer by SIGPIPE instead of through the handler above.
        std::signal (SIGPIPE, SIG_IGN);
        return true;
    }();
    return installed;
}
