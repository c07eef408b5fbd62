// Events that Xlib read into its queue outside JUCE's event handler, with the socket quiet
// afterwards, still reach their window, without any later event on the connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <kst/XReadAhead.h>

#include <functional>
#include <memory>

#include "Pump.h"

namespace
{
class Target : public juce::Component
{
public:
    Target()
    {
        setOpaque (true);
        setSize (160, 100);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }
    void userTriedToCloseWindow() override { ++closeRequests; }
    bool keyPressed (const juce::KeyPress& key) override
    {
        if (key.isKeyCode (juce::KeyPress::escapeKey))
            ++escapes;
        return true;
    }

    int paints = 0, closeRequests = 0, escapes = 0;
};

// What another client sends the window, and what the window counts of it.
struct Case
{
    const char* name;
    std::function<void (::Display* sender, ::Window to, XEvent&)> make;
    int Target::* counter;
};

void makeCloseRequest (::Display* sender, ::Window to, XEvent& event)
{
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = XInternAtom (sender, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (sender, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
}

void makeEscapePress (::Display* sender, ::Window to, XEvent& event)
{
    event.xkey.type = 2; // KeyPress, a name JUCE's headers take away
    event.xkey.window = to;
    event.xkey.root = DefaultRootWindow (sender);
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = 10;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode (sender, XK_Escape);
}

class XReadAheadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { juce.reset(); }

    void SetUp() override
    {
        window = std::make_unique<Target>();
        ASSERT_NE (window->getPeer(), nullptr);
        ASSERT_NE (window->getPeer()->getNativeHandle(), nullptr) << "no X display";
        ASSERT_TRUE (kst::watchReadAheadXEvents());
        ASSERT_TRUE (pumpUntil (5000, [this] { return window->paints > 0; })) << "never painted";
        // What the window manager sends a new window comes and goes.
        pumpFor (500);
        sender = XOpenDisplay (nullptr);
        ASSERT_NE (sender, nullptr);
    }

    void TearDown() override
    {
        if (sender != nullptr)
            XCloseDisplay (sender);
        window.reset();
    }

    static bool pumpUntil (int timeoutMs, const std::function<bool()>& done) { return kst::test::pumpUntil (timeoutMs, done); }
    static void pumpFor (int ms) { kst::test::pumpFor (ms); }

    std::unique_ptr<Target> window;
    ::Display* sender = nullptr;

private:
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

TEST_F (XReadAheadTest, AnEventReadAheadOutsideTheHandlerReachesItsWindow)
{
    const Case cases[] = {
        { "a close request", makeCloseRequest, &Target::closeRequests },
        { "a key press", makeEscapePress, &Target::escapes },
    };
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto windowH = (::Window) window->getPeer()->getNativeHandle();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int before = (*window).*c.counter;

        XEvent event {};
        c.make (sender, windowH, event);
        ASSERT_NE (XSendEvent (sender, windowH, False, NoEventMask, &event), 0);
        XSync (sender, False); // the server has passed it on to JUCE's connection

        // A round trip on JUCE's connection from outside its handler, as a repaint tick or a
        // pointer query makes one: the event is read into Xlib's queue, and the socket is quiet.
        {
            juce::XWindowSystemUtilities::ScopedXLock xLock;
            XSync (display, False);
            ASSERT_GT (XEventsQueued (display, QueuedAlready), 0) << "the event was not read ahead";
        }

        EXPECT_TRUE (pumpUntil (5000, [&] { return (*window).*c.counter > before; }))
            << "still waiting in Xlib's queue";
        EXPECT_EQ ((*window).*c.counter, before + 1);
    }
}
} // namespace
