// Events that Xlib has read ahead. A round trip on JUCE's X connection made outside its event
// handler (JUCE asks where the pointer is and which buttons are down, twenty times a second
// while a menu is up) reads the events waiting on the socket into Xlib's queue. The socket is
// then empty, so the event loop's poll does not see them and sleeps until the next event
// comes: a click on a menu could wait for seconds. Before the loop sleeps, an event sent to
// ourselves makes the socket readable again, and JUCE's handler then takes every queued event.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kst::user {

void wakeForReadAheadXEvents()
{
    auto* xws = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* dpy = xws ? xws->getDisplay() : nullptr;
    if (!dpy) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (XEventsQueued(dpy, QueuedAlready) == 0) return;
    // A window of no peer: JUCE's handler drops what arrives for it.
    static const ::Window target =
        XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    static const Atom wake = XInternAtom(dpy, "KST_WAKE", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = wake;
    ev.xclient.format = 32;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

}  // namespace kst::user
