// Pointer and keyboard capture for popup menus (capture.h), on JUCE's own X connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "capture.h"

#include "buttons.h"

#include <X11/extensions/shape.h>

namespace kst::user {
namespace {

// Covers the whole screen with an empty shape: nothing of it is drawn and no input of its own
// reaches it. Grabbed with the pointer, it receives the presses made over windows of other
// programs (and over no window) at their place inside its bounds; JUCE hands them to it as
// presses on a window that the modal menu blocks, and the menu answers those by closing.
class OutsideCatcher : public juce::Component {
public:
    OutsideCatcher() { setOpaque(true); }
    void paint(juce::Graphics&) override {}
};

::Display* display()
{
    auto* xws = juce::XWindowSystem::getInstanceWithoutCreating();
    return xws ? xws->getDisplay() : nullptr;
}

::Window windowOf(juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer ? reinterpret_cast<::Window>(peer->getNativeHandle()) : 0;
}

void ungrab(bool pointer, bool keyboard)
{
    ::Display* dpy = display();
    if (!dpy || !(pointer || keyboard)) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    if (pointer) XUngrabPointer(dpy, CurrentTime);
    if (keyboard) XUngrabKeyboard(dpy, CurrentTime);
    XFlush(dpy);
}

void refocus(juce::Component* c)
{
    if (c && c->isShowing())
        if (auto* peer = c->getPeer()) peer->grabFocus();
}

juce::Component* focusedWindow()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer(i); peer && peer->isFocused()) return &peer->getComponent();
    return nullptr;
}

bool buttonDownForJuce() { return juce::Desktop::getInstance().getNumDraggingMouseSources() > 0; }

// The catcher, and the grab of the pointer on it, of a capture that ended while a button was
// still down for JUCE (the press beside the popup that closed it). The release must reach JUCE
// through a window of its own: dropped with the catcher's window, or sent elsewhere once the
// grab is gone, it would leave JUCE's mouse down and the next press taken for a drag. Kept
// until JUCE has seen the release, or for 5 s at most, when JUCE is given a release of our
// own; a capture made meanwhile takes the catcher over, and the toolkit's shutdown frees one
// still waiting.
class WaitingCatcher : private juce::Timer, public juce::DeletedAtShutdown {
public:
    static WaitingCatcher* current;

    explicit WaitingCatcher(std::unique_ptr<juce::Component> catcher)
        : catcher_(std::move(catcher)), since_(juce::Time::getMillisecondCounter())
    {
        if (current) current->catcher_.reset();  // its grab is this one's now
        delete current;
        current = this;
        startTimer(20);
    }
    ~WaitingCatcher() override
    {
        current = nullptr;
        if (catcher_) {
            ungrab(true, false);
            catcher_.reset();
        }
    }
    // The catcher, still holding the pointer, for a new capture.
    static std::unique_ptr<juce::Component> takeOver()
    {
        if (!current) return nullptr;
        auto catcher = std::move(current->catcher_);
        delete current;
        return catcher;
    }

private:
    void timerCallback() override
    {
        if (!buttonDownForJuce()) {
            delete this;
            return;
        }
        if (juce::Time::getMillisecondCounter() - since_ < kLongest) return;
        // Held too long: JUCE is given the release it would otherwise never see, before the
        // pointer goes, so the next press in the program is a press and not more of this one.
        if (auto* peer = catcher_ ? catcher_->getPeer() : nullptr) releaseButtonsForJuce(*peer);
        delete this;
    }

    static constexpr juce::uint32 kLongest = 5000;  // ms
    std::unique_ptr<juce::Component> catcher_;
    juce::uint32 since_;
};

WaitingCatcher* WaitingCatcher::current = nullptr;

}  // namespace

MenuCapture::MenuCapture(juce::Component& menu)
{
    ::Display* dpy = display();
    if (!dpy || !menu.getPeer()) return;
    // JUCE closes a menu as soon as it finds the program inactive; with no window of ours
    // active (all hidden, say), the menu takes the focus itself.
    focusedBefore_ = focusedWindow();
    if (!focusedBefore_) menu.getPeer()->grabFocus();

    int shapeEvent = 0, shapeError = 0;
    bool shape;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        shape = XShapeQueryExtension(dpy, &shapeEvent, &shapeError) != False;
    }
    catcher_ = WaitingCatcher::takeOver();
    if (shape && !catcher_) {
        catcher_ = std::make_unique<OutsideCatcher>();
        catcher_->setBounds(juce::Desktop::getInstance().getDisplays().getTotalBounds(false));
        catcher_->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        if (::Window w = windowOf(*catcher_)) {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XShapeCombineRectangles(dpy, w, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, YXBanded);
        }
        catcher_->setVisible(true);
    }
    // Without the catcher the menu still has pointer and keys; only a press elsewhere is lost.
    ::Window grab = catcher_ ? windowOf(*catcher_) : windowOf(menu);
    if (!grab) return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // owner_events: over the program's own windows (the menu and its submenus) input goes on
    // arriving as usual.
    pointer_ = XGrabPointer(dpy, grab, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    keyboard_ = XGrabKeyboard(dpy, grab, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    XFlush(dpy);
}

MenuCapture::~MenuCapture()
{
    if (catcher_ && pointer_ && buttonDownForJuce()) {
        ungrab(false, keyboard_);
        new WaitingCatcher(std::move(catcher_));  // owns itself
    } else {
        ungrab(pointer_, keyboard_);
        catcher_.reset();
    }
    refocus(focusedBefore_.getComponent());
}

}  // namespace kst::user
