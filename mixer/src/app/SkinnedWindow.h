// A frameless top-level window that paints its own title bar and border, takes its close button
// from the current look-and-feel, moves when its title area is dragged and, when resizing is
// switched on, resizes from its edges and corners. It holds one content component below the
// title bar. Children are owned and deleted with the window, in reverse order of adding.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SkinnedWindow : public juce::Component, public juce::ActionListener
{
public:
    // Drag zones: what a press at a point of the window's own area does.
    enum Zone
    {
        topLeft = 0,
        top,
        topRight,
        left,
        move,
        right,
        bottomLeft,
        bottom,
        bottomRight
    };

    static constexpr int minimumWidth = 300, minimumHeight = 250;

    // Puts the window on the desktop (borderless, with a taskbar entry) with its close button;
    // the close button answers Alt+F4 and, if escapeCloses is set, Escape. Not yet visible.
    SkinnedWindow (const juce::String& title, juce::Colour colour, bool escapeCloses);
    ~SkinnedWindow() override;

    // Nothing if the component already is the content. Otherwise the old content is deleted if
    // deleteOld is set (else it stays a child), the new one becomes the content and, unless
    // null, a visible child on top of the others; then the layout runs.
    void setContent (juce::Component* newContent, bool deleteOld);
    juce::Component* getContent() const noexcept { return content; }

    // Whether the edges resize the window; the window manager is told the same.
    void setResizable (bool shouldBeResizable);
    bool isResizable() const noexcept { return resizable; }

    // The default deletes the window.
    virtual void closeRequested();

    // The close button's action message: closes the window when it names the close button.
    void actionListenerCallback (const juce::String& buttonName) override;

    // Chooses the zone for a point in window coordinates and, when it changes, the cursor.
    void updateDragZone (int x, int y);
    int getDragZone() const noexcept { return dragZone; }

    // What a press and a drag do, given the pointer's screen position.
    void beginDrag (juce::Point<int> screenPosition);
    void dragTo (juce::Point<int> screenPosition);

    juce::Button* getCloseButton() const noexcept { return closeButton; }
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    int getMaxWidth() const noexcept { return maxWidth; }
    int getMaxHeight() const noexcept { return maxHeight; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void setName (const juce::String& newName) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The window manager's close request (its close command, or Alt+F4 taken by the window
    // manager): handled like the close button, on a later turn of the message loop.
    void userTriedToCloseWindow() override;

    // A peer that stops its refresh timer while the window has nothing to paint.
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

private:
    juce::Component* content = nullptr;
    juce::Button* closeButton = nullptr;
    juce::Colour backgroundColour;
    bool resizable = false;
    int dragZone = move;
    int dragStartMouseX = 0, dragStartMouseY = 0;
    juce::Rectangle<int> dragStartBounds;
    int minWidth = minimumWidth, maxWidth = 0, minHeight = minimumHeight, maxHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkinnedWindow)
};
