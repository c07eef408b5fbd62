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
