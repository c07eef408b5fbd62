#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "kst/XReadAhead.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

// Xlib's extension interface (Xlibint.h, whose macros do not mix with JUCE's headers): the
// converter Xlib calls for each event it takes from the wire, before the event is queued.
struct _xEvent;
using WireToEvent = Bool (*) (Display*, XEvent*, _xEvent*);
extern "C" WireToEvent XESetWireToEvent (Display*, int eventNumber, WireToEvent);

namespace kst
{
namespace
{
// Event numbers Xlib converts through its table: the core events (from KeyPress, 2, a name
// JUCE's headers take away) and the extensions' (up to 127).
constexpr int firstEvent = 2, eventCount = 128;

WireToEvent converters[eventCount] = {};
int wakeFd = -1;
std::atomic<bool> wakePending { false };

// Called by Xlib with its display lock held, from whichever call read the event: only marks
// the loop's wake-up.
Bool convertAndWake (Display* display, XEvent* event, _xEvent* wire)
{
    const int type = *reinterpret_cast<const unsigned char*> (wire) & 0x7f;
    const Bool queued = converters[type] (display, event, wire);
    if (queued && ! wakePending.exchange (true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write (wakeFd, &one, sizeof one);
    }
    return queued;
}

::Display* jucesDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// On the message thread, in whatever loop is running (a modal one too). Events queued by JUCE's
// own handler are gone by now; those read ahead elsewhere go to that handler.
void handleReadAhead (int fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = read (fd, &count, sizeof count);
    // Cleared before the queue is looked at: an event queued from here on wakes the loop again.
    wakePending = false;

    auto* display = jucesDisplay();
    if (display == nullptr)
        return;

    auto* symbols = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        queued = symbols->xEventsQueued (display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (symbols->xConnectionNumber (display));
}
} // namespace

bool watchReadAheadXEvents()
{
    auto* display = jucesDisplay();
    if (display == nullptr)
        return false;
    if (wakeFd >= 0)
        return true;

    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return false;
    juce::LinuxEventLoop::registerFdCallback (wakeFd, handleReadAhead);

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    for (int type = firstEvent; type < eventCount; ++type)
        converters[type] = XESetWireToEvent (display, type, convertAndWake);
    return true;
}
} // namespace kst
