/*
 * Drives a component with synthetic mouse events without a real window. Host is a top-level
 * component whose addToDesktop call gets a Peer from createNewPeer. Peer keeps only its bounds and
 * answers every other window query with a fixed or empty value. Host's press, release and click
 * work out the centre of a target component in host coordinates, set the global modifier state,
 * and pass the event to the peer's handleMouseEvent with a rising timestamp.
 */
#pragma once

// A top-level component on a stand-in peer, so that synthetic mouse events take the toolkit's
// real route (mouse input source, component under the pointer, press and release) without a
// display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace headless
{
class Peer : public juce::ComponentPeer
{
public:
    // Bounds start as the component's bounds when the peer is made; setBounds keeps them current,
    // and the coordinate conversions below use their position.
    Peer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags), bounds (c.getBounds()) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // Global is local plus the peer's origin; with the host at (0, 0) the two are the same.
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // The point is in peer-local coordinates, so it is tested against the bounds moved to the
    // origin.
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

class Host : public juce::Component
{
public:
    explicit Host (int w = 700, int h = 500)
    {
        setBounds (0, 0, w, h);
        setVisible (true);
        // Creates the peer through createNewPeer. It comes after setBounds, so that Peer copies
        // the final (0, 0, w, h).
        addToDesktop (0);
    }

    // Drops the peer while the Host part of the object still exists.
    ~Host() override { removeFromDesktop(); }

    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new Peer (*this, flags); }

    // Presses or releases the left button over the centre of a component inside the host.
    void press (juce::Component& c)   { send (c, juce::ModifierKeys::leftButtonModifier); }
    void release (juce::Component& c) { send (c, 0); }
    // Pushes the clock a second further after each click, so that successive clicks reach the
    // toolkit as separate clicks rather than one repeated click.
    void click (juce::Component& c)   { press (c); release (c); time += 1000; }

private:
    void send (juce::Component& c, int buttons)
    {
        const auto where = getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        // Also sets the global modifier state, so code that reads it during the event sees the
        // same buttons as the event carries.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (buttons);
        // Each event comes 20 ms after the last, so timestamps rise strictly: a press at t + 20 is
        // followed by a release at t + 40.
        time += 20;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys (buttons),
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     time);
    }

    // Starts from the current wall-clock time in milliseconds.
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace headless
