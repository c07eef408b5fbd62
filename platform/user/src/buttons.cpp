// Releases of mouse buttons that JUCE never saw (buttons.h).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "buttons.h"

namespace kst::user {
namespace {

struct Button {
    unsigned number;  // X's
    unsigned mask;    // its bit in an event's state: down before the event
    int flag;         // JUCE's
};
// JUCE's map for a pointer of three buttons or more.
constexpr Button kButtons[] = {
    {Button1, Button1Mask, juce::ModifierKeys::leftButtonModifier},
    {Button2, Button2Mask, juce::ModifierKeys::middleButtonModifier},
    {Button3, Button3Mask, juce::ModifierKeys::rightButtonModifier},
};

// A place outside every display, relative to any window.
constexpr int kFar = -100000;

// The buttons JUCE counts as down: in the modifiers it hands to every mouse event, and in its
// mouse sources, which turn a press into a drag while they have a button down.
int juceButtons()
{
    int flags = juce::ModifierKeys::currentModifiers.withOnlyMouseButtons().getRawFlags();
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isMouse()) flags |= source.getCurrentModifiers().withOnlyMouseButtons().getRawFlags();
    return flags;
}

bool isPeerWindow(::Window w)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (reinterpret_cast<::Window>(juce::ComponentPeer::getPeer(i)->getNativeHandle()) == w) return true;
    return false;
}

juce::X11Symbols::XNextEvent g_juceNextEvent = nullptr;

// The press put back behind the release made of it, which must pass as it is when it comes.
struct PutBack {
    bool set = false;
    unsigned long serial = 0;
    ::Time time = 0;
    ::Window window = 0;
    unsigned button = 0;
} g_putBack;

bool isPutBack(const XButtonEvent& b)
{
    return g_putBack.set && b.serial == g_putBack.serial && b.time == g_putBack.time && b.window == g_putBack.window &&
           b.button == g_putBack.button;
}

// JUCE takes every event of its connection through here, on the message thread, holding the
// display's lock; JUCE then handles the event with the lock let go.
int nextEvent(::Display* dpy, XEvent* ev)
{
    const int result = g_juceNextEvent(dpy, ev);
    if (ev->type != ButtonPress || !juce::MessageManager::existsAndIsCurrentThread()) return result;
    XButtonEvent& b = ev->xbutton;
    if (isPutBack(b)) {
        g_putBack.set = false;
        return result;
    }
    const int counted = juceButtons();
    int lost = 0;
    const Button* first = nullptr;
    for (const Button& k : kButtons)
        if ((counted & k.flag) && !(b.state & k.mask)) {
            lost |= k.flag;
            if (!first) first = &k;
        }
    if (!first || !isPeerWindow(b.window)) return result;
    // The press comes next, after the release it is turned into here. One release, with every
    // lost button gone from JUCE's modifiers, clears them all from its mouse source.
    XEvent press = *ev;
    XPutBackEvent(dpy, &press);
    g_putBack = {true, b.serial, b.time, b.window, b.button};
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutFlags(lost);
    ev->type = ButtonRelease;
    b.button = first->number;
    b.state |= first->mask;
    b.x = b.y = b.x_root = b.y_root = kFar;
    return result;
}

}  // namespace

void releaseLostButtonsBeforePresses()
{
    auto* symbols = juce::X11Symbols::getInstance();
    if (symbols->xNextEvent == nextEvent) return;
    g_juceNextEvent = symbols->xNextEvent;
    symbols->xNextEvent = nextEvent;
}

void releaseButtonsForJuce(juce::ComponentPeer& peer)
{
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    if (juce::Desktop::getInstance().getNumDraggingMouseSources() == 0) return;
    peer.handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                          peer.globalToLocal(juce::Point<float>(static_cast<float>(kFar), static_cast<float>(kFar))),
                          juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                          juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

}  // namespace kst::user
