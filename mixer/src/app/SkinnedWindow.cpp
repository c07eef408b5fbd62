/*
 * Implements a frameless desktop window that draws its own title bar, holds a close button made by
 * the look-and-feel, and moves or resizes itself from mouse drags. mouseMove, mouseEnter and
 * mouseDown pick a drag zone from the pointer position and set the cursor. mouseDown then records
 * the start position and bounds that each mouseDrag measures from. Close requests from the button,
 * a shortcut or the window manager all reach actionListenerCallback on a later turn of the message
 * loop, and closeRequested then deletes the window.
 */
#include "app/SkinnedWindow.h"

#include "app/DesktopArea.h"

#include <kst/IdlePeer.h>

namespace
{
juce::MouseCursor::StandardCursorType cursorFor (int zone)
{
    using C = juce::MouseCursor;
    // Indexed by Zone value in row order, 0 topLeft to 8 bottomRight, so move (4) gives the normal
    // cursor.
    static const C::StandardCursorType cursors[] = {
        C::TopLeftCornerResizeCursor,    C::TopEdgeResizeCursor,    C::TopRightCornerResizeCursor,
        C::LeftEdgeResizeCursor,         C::NormalCursor,           C::RightEdgeResizeCursor,
        C::BottomLeftCornerResizeCursor, C::BottomEdgeResizeCursor, C::BottomRightCornerResizeCursor,
    };
    return cursors[zone];
}

// v limited to lo..hi (lo wins where the range is empty).
int limit (int v, int lo, int hi) { return std::max (lo, std::min (hi, v)); }
} // namespace

SkinnedWindow::SkinnedWindow (const juce::String& title, juce::Colour colour, bool escapeCloses)
    : juce::Component (title),
      backgroundColour (colour.withAlpha ((juce::uint8) 255))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);

    // The largest window size is taken once from the main work area when the window is made.
    const auto work = DesktopArea::mainWorkArea();
    maxWidth = work.getWidth();
    maxHeight = work.getHeight();

    // The button is a child of the window and is deleted with the other children in the
    // destructor.
    closeButton = getLookAndFeel().createDocumentWindowButton (juce::DocumentWindow::closeButton);
    addAndMakeVisible (closeButton);
    if (auto* broadcaster = dynamic_cast<juce::ActionBroadcaster*> (closeButton))
    {
        broadcaster->addActionListener (this);
    }
    else
    {
        // A look-and-feel whose button posts nothing: post its name ourselves.
        closeButton->onClick = [this]
        {
            // The SafePointer skips the posted call if the window is deleted before it runs.
            juce::Component::SafePointer<SkinnedWindow> self (this);
            const auto name = closeButton->getName();
            juce::MessageManager::callAsync (
                [self, name]
                {
                    if (self != nullptr)
                        self->actionListenerCallback (name);
                });
        };
    }

    closeButton->addShortcut (juce::KeyPress (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0));
    if (escapeCloses)
        closeButton->addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    // The window is put on the desktop before setResizable, so that a peer exists to be given the
    // fixed-size hint.
    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
    setResizable (resizable);
}

SkinnedWindow::~SkinnedWindow()
{
    // Children go in reverse order of adding (JUCE's child list keeps the order of adding).
    deleteAllChildren();
    // Both pointers referred to children that deleteAllChildren has just deleted.
    content = nullptr;
    closeButton = nullptr;
}

void SkinnedWindow::setContent (juce::Component* newContent, bool deleteOld)
{
    if (newContent == content)
        return;

    // Content that is not deleted stays a child of the window.
    if (content != nullptr && deleteOld)
        delete content;

    content = newContent;
    if (content != nullptr)
        addAndMakeVisible (content);
    resized();
}

void SkinnedWindow::setResizable (bool shouldBeResizable)
{
    resizable = shouldBeResizable;
    if (auto* peer = getPeer())
        kst::setFixedSize (*peer, ! resizable);
}

// The window must not be used after this returns; callers return straight away.
void SkinnedWindow::closeRequested() { delete this; }

void SkinnedWindow::actionListenerCallback (const juce::String& buttonName)
{
    if (closeButton != nullptr && buttonName == closeButton->getName())
        closeRequested();
}

void SkinnedWindow::userTriedToCloseWindow()
{
    // Never delete the window inside the native event handler: post the close.
    juce::Component::SafePointer<SkinnedWindow> self (this);
    const auto name = closeButton->getName();
    juce::MessageManager::callAsync (
        [self, name]
        {
            if (self != nullptr)
                self->actionListenerCallback (name);
        });
}

void SkinnedWindow::updateDragZone (int x, int y)
{
    // A window that is not resizable always gets move, so any press drags it.
    int zone = move;
    if (resizable)
    {
        const int w = getWidth(), h = getHeight();
        // For 400 by 300 pixels: w10 40, w90 360, h10 30, h90 270. (20, 2) is topLeft, (2, 100) is
        // left, (200, 100) is move and (398, 298) is bottomRight.
        const int w10 = juce::roundToInt (w * 0.1), w90 = juce::roundToInt (w * 0.9);
        const int h10 = juce::roundToInt (h * 0.1), h90 = juce::roundToInt (h * 0.9);

        if (y < 4)
            zone = x < w10 ? topLeft : x >= w90 ? topRight : top;
        else if (y < h10)
            zone = x < 4 ? topLeft : x >= w - 4 ? topRight : move;
        else if (y < h90)
            zone = x < 4 ? left : x >= w - 4 ? right : move;
        else if (y < h - 4)
            zone = x < 4 ? bottomLeft : x >= w - 4 ? bottomRight : move;
        else
            zone = x < w10 ? bottomLeft : x >= w90 ? bottomRight : bottom;
    }

    // The cursor is set only when the zone changes.
    if (zone != dragZone)
    {
        dragZone = zone;
        setMouseCursor (cursorFor (zone));
    }
}

void SkinnedWindow::beginDrag (juce::Point<int> screenPosition)
{
    dragStartMouseX = screenPosition.x;
    dragStartMouseY = screenPosition.y;
    dragStartBounds = getBounds();
}

void SkinnedWindow::dragTo (juce::Point<int> screenPosition)
{
    const int dx = screenPosition.x - dragStartMouseX;
    const int dy = screenPosition.y - dragStartMouseY;
    int x = getX(), y = getY(), width = getWidth(), height = getHeight();
    const auto a = DesktopArea::dragArea();
    const auto& r = dragStartBounds;

    if (dragZone == move)
    {
        // Moves from the start bounds by the pointer's offset, then keeps at least 10 pixels of
        // the window inside the drag area horizontally, its top inside the area, and its top at
        // least 28 pixels above the area's bottom.
        x = r.getX() + dx;
        y = r.getY() + dy;
        if (x + width < a.getX() + 10)
            x = a.getX() + 10 - width;
        if (y < a.getY())
            y = a.getY();
        if (x > a.getRight() - 10)
            x = a.getRight() - 10;
        if (y > a.getBottom() - 28)
            y = a.getBottom() - 28;
    }
    else
    {
        const bool leftEdge = dragZone == topLeft || dragZone == left || dragZone == bottomLeft;
        const bool topEdge = dragZone == topLeft || dragZone == top || dragZone == topRight;
        const bool rightEdge = dragZone == topRight || dragZone == right || dragZone == bottomRight;
        const bool bottomEdge = dragZone == bottomLeft || dragZone == bottom || dragZone == bottomRight;

        if (leftEdge)
        {
            const int rightSide = r.getX() + r.getWidth();
            // With start x 100 and width 400, the right side stays at 500 and newX is held to 500
            // - maxWidth .. 200, so a drag of +150 gives x 200 and width 300.
            int newX = limit (r.getX() + dx, rightSide - maxWidth, rightSide - minWidth);
            newX = std::min (newX, a.getRight() - 8);
            width += x - newX;
            x = newX;
        }
        if (topEdge)
        {
            const int bottomSide = r.getY() + r.getHeight();
            int newY = limit (r.getY() + dy, bottomSide - maxHeight, bottomSide - minHeight);
            newY = std::min (newY, a.getBottom() - 8);
            height += y - newY;
            y = newY;
        }
        if (rightEdge)
        {
            const int newRight = limit (r.getX() + r.getWidth() + dx, r.getX() + minWidth, r.getX() + maxWidth);
            // The right edge is measured from the start x, and width is at least 8 - x, so the
            // right edge never ends up left of screen x 8.
            width = std::max (8 - x, newRight - r.getX());
        }
        if (bottomEdge)
        {
            const int newBottom = limit (r.getY() + r.getHeight() + dy, r.getY() + minHeight, r.getY() + maxHeight);
            height = std::max (8 - y, newBottom - r.getY());
        }
    }

    setBounds (x, y, width, height);
}

void SkinnedWindow::mouseMove (const juce::MouseEvent& e) { updateDragZone (e.x, e.y); }

void SkinnedWindow::mouseEnter (const juce::MouseEvent& e) { updateDragZone (e.x, e.y); }

void SkinnedWindow::mouseDown (const juce::MouseEvent& e)
{
    // The zone is chosen at the press point before the start is recorded, so the whole drag uses
    // that zone.
    updateDragZone (e.x, e.y);
    beginDrag (e.getScreenPosition());
}

void SkinnedWindow::mouseDrag (const juce::MouseEvent& e) { dragTo (e.getScreenPosition()); }

void SkinnedWindow::setName (const juce::String& newName)
{
    juce::Component::setName (newName);
    // The name is the painted title, so it must be redrawn.
    repaint();
}

void SkinnedWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (backgroundColour);

    g.setColour (juce::Colour::greyLevel (0.4f));
    g.drawRect (0, 0, w, h, 1);

    const int closeWidth = closeButton != nullptr ? closeButton->getWidth() : 0;
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.8f, juce::Font::bold));
    // The title gets the width left of the close button, less 10 pixels on each side, and up to
    // two lines.
    g.drawFittedText (getName(), 10, 3, w - closeWidth - 20, 26, juce::Justification::centredLeft, 2);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 102));
    // The separator at y 29 sits under the title bar, just above the content's top at y 31.
    g.fillRect (3, 29, w - 6, 1);
}

void SkinnedWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    if (closeButton != nullptr)
        closeButton->setBounds (w - 30, 3, 26, 26);
    // The content fills the window inside a 3-pixel border, below the 31-pixel title bar.
    if (content != nullptr)
        content->setBounds (3, 31, w - 6, h - 34);
}

juce::ComponentPeer* SkinnedWindow::createNewPeer (int styleFlags, void* nativeWindowToAttachTo)
{
    return kst::createIdlePeer (*this, styleFlags, nativeWindowToAttachTo);
}
