#pragma once

// Support for the component tests of the mixer's controls and strips: JUCE runs in-process
// without a display. Components sit in a host window whose peer is a headless stand-in, so
// synthetic mouse and wheel events take the toolkit's real route (mouse source, click
// counting, component under the mouse) without an X server.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace controltest
{

// Without DISPLAY, JUCE falls back to ":0.0" and would attach to whatever X server runs
// there. These tests are headless: point JUCE at a display that does not exist.
inline const bool noDisplay = [] { return setenv ("DISPLAY", ":9999", 1) == 0; }();

class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags)
        : juce::ComponentPeer (c, flags),
          bounds (c.getBounds())
    {
    }

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    juce::Rectangle<int> bounds;
};

// A top-level window on the headless peer. Add the component under test to it.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (int w = 800, int h = 600)
    {
        setBounds (10, 10, w, h);
        setVisible (true);
        addToDesktop (0);
    }

    ~HostWindow() override { removeFromDesktop(); }

    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new HeadlessPeer (*this, flags); }
};

// The main mouse, driven through the host's peer. Event times are synthetic: each event
// advances the clock by `step` ms, and unrelated clicks are kept apart so they never pair
// into double-clicks.
class Pointer
{
public:
    explicit Pointer (HostWindow& h)
        : host (h)
    {
    }

    // Leaves nothing held or hovered for the next test, also after a failed assertion.
    ~Pointer()
    {
        buttons = 0;
        mods = {};
        leave();
        separate();
    }

    juce::ModifierKeys mods; // keyboard modifiers for the following events
    juce::int64 step = 10;   // ms between events

    void moveTo (juce::Component& c, juce::Point<int> local) { send (c, local, buttons); }
    void press (juce::Component& c, juce::Point<int> local) { send (c, local, juce::ModifierKeys::leftButtonModifier); }
    void dragTo (juce::Component& c, juce::Point<int> local)
    {
        send (c, local, juce::ModifierKeys::leftButtonModifier);
    }
    void release (juce::Component& c, juce::Point<int> local) { send (c, local, 0); }

    void click (juce::Component& c, juce::Point<int> local)
    {
        press (c, local);
        release (c, local);
    }

    // The same over the centre of the component; a click made this way stands on its own and
    // never pairs with the next into a double-click.
    void press (juce::Component& c) { press (c, centre (c)); }
    void release (juce::Component& c) { release (c, centre (c)); }
    void click (juce::Component& c)
    {
        click (c, centre (c));
        separate();
    }

    void doubleClick (juce::Component& c, juce::Point<int> local)
    {
        click (c, local);
        click (c, local);
        separate();
    }

    void wheel (juce::Component& c, juce::Point<int> local, float deltaY)
    {
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        juce::ModifierKeys::currentModifiers = mods.withFlags (buttons);
        host.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, toHost (c, local), next(), w);
    }

    // Moves the pointer away from every component of the host.
    void leave()
    {
        buttons = 0;
        juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
        host.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { -1000.0f, -1000.0f },
                                          mods.withoutMouseButtons(), juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, next());
    }

    // Puts more than the double-click time between the last event and the next one.
    void separate() { time += 1000; }

private:
    static juce::Point<int> centre (juce::Component& c) { return c.getLocalBounds().getCentre(); }

    juce::Point<float> toHost (juce::Component& c, juce::Point<int> local) const
    {
        return host.getLocalPoint (&c, local).toFloat();
    }

    juce::int64 next()
    {
        time += step;
        return time;
    }

    void send (juce::Component& c, juce::Point<int> local, int buttonFlags)
    {
        buttons = buttonFlags;
        const juce::ModifierKeys m (mods.withoutMouseButtons().getRawFlags() | buttonFlags);
        juce::ModifierKeys::currentModifiers = m;
        host.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toHost (c, local), m,
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, next());
    }

    HostWindow& host;
    int buttons = 0;
    // One clock for every pointer of the program: the mouse source outlives the tests.
    static inline juce::int64 time = 1000000;
};

// Runs the message loop in small steps until the condition holds or the timeout passes.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

// Runs the message loop for the given time (delivers posted messages and due timers).
inline void pumpFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

// Counts the change messages of a broadcaster and remembers the value seen by the last one.
struct ChangeCounter : public juce::ChangeListener
{
    std::function<double()> read;
    int count = 0;
    double lastValue = 0.0;

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        if (read)
            lastValue = read();
    }
};

// Collects the action messages a button posts, in delivery order.
struct MessageRecorder : juce::ActionListener
{
    std::vector<juce::String> messages;
    void actionListenerCallback (const juce::String& m) override { messages.push_back (m); }
};

} // namespace controltest
