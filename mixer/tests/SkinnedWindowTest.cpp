// SkinnedWindow: drag zones and cursors, moving and edge resizing within the desktop areas,
// layout, content rules, painting and the close paths.
#include "looks/MixerLookAndFeel.h"
#include "app/SkinnedWindow.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace WindowTest;

namespace
{
// Counts close requests in place of the base behaviour.
// DefaultCloseDeletesTheWindowAndItsChildrenInReverseOrder shows that the base behaviour deletes
// the window.
class CountingWindow : public SkinnedWindow
{
public:
    using SkinnedWindow::SkinnedWindow;
    void closeRequested() override { ++closeRequests; }
    int closeRequests = 0;
};

class SkinnedWindowTest : public ::testing::Test
{
protected:
    // The moving and resizing cases below rely on a 1280 by 768 area, the same as the window's
    // maximum size.
    ScopedAreas areas;
    // With false as the third argument, Escape does not close this window, as
    // CloseButtonShortcutsAndEscape checks.
    std::unique_ptr<CountingWindow> window =
        std::make_unique<CountingWindow> ("Title", juce::Colour (0, 90, 245), false);

    void SetUp() override { window->setBounds (100, 100, 641, 448); }

    // updateDragZone picks the zone from pressAt, in window coordinates. The movement is measured
    // between the pointer positions from and to. Only windows that are not resizable use the
    // default press point, and for them every point is the move zone.
    void drag (juce::Point<int> from, juce::Point<int> to, juce::Point<int> pressAt = { 200, 10 })
    {
        window->updateDragZone (pressAt.x, pressAt.y);
        window->beginDrag (from);
        window->dragTo (to);
    }
};
} // namespace

TEST_F (SkinnedWindowTest, StartsAsDescribed)
{
    EXPECT_EQ (window->getName(), "Title");
    EXPECT_TRUE (window->isOpaque());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getDragZone(), SkinnedWindow::move);
    EXPECT_EQ (window->getContent(), nullptr);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0, 90, 245));
    EXPECT_EQ (window->getMaxWidth(), 1280);
    EXPECT_EQ (window->getMaxHeight(), 768);

    ASSERT_NE (window->getPeer(), nullptr);
    const int flags = window->getPeer()->getStyleFlags();
    EXPECT_NE (flags & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasTitleBar, 0);

    ASSERT_NE (window->getCloseButton(), nullptr);
    EXPECT_EQ (window->getCloseButton()->getParentComponent(), window.get());
    EXPECT_EQ (window->getCloseButton()->getName(), "close");
}

TEST_F (SkinnedWindowTest, BackgroundColourIsMadeOpaque)
{
    CountingWindow w ("T", juce::Colour (10, 20, 30).withAlpha (0.2f), false);
    EXPECT_EQ (w.getBackgroundColour(), juce::Colour (10, 20, 30));
}

TEST_F (SkinnedWindowTest, DragZoneTableWhenResizable)
{
    // 641 x 448: w10 = 64, w90 = 577, h10 = 45, h90 = 403.
    window->setResizable (true);
    // The zones form a 3 by 3 grid numbered row by row, with 4, the centre, for moving. The left,
    // right and bottom bands are 4 pixels deep (x < 4, x >= 637, y >= 444). Along each band the
    // corner zones reach 10% of that side, so (3, 44) is top-left but (3, 45) is the left edge.
    struct
    {
        int x, y, zone;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = {
        { 0, 0, 0, juce::MouseCursor::TopLeftCornerResizeCursor },
        { 63, 3, 0, juce::MouseCursor::TopLeftCornerResizeCursor },
        { 64, 3, 1, juce::MouseCursor::TopEdgeResizeCursor },
        { 576, 0, 1, juce::MouseCursor::TopEdgeResizeCursor },
        { 577, 3, 2, juce::MouseCursor::TopRightCornerResizeCursor },
        { 3, 4, 0, juce::MouseCursor::TopLeftCornerResizeCursor },
        { 3, 44, 0, juce::MouseCursor::TopLeftCornerResizeCursor },
        { 4, 44, 4, juce::MouseCursor::NormalCursor },
        { 637, 44, 2, juce::MouseCursor::TopRightCornerResizeCursor },
        { 636, 44, 4, juce::MouseCursor::NormalCursor },
        { 3, 45, 3, juce::MouseCursor::LeftEdgeResizeCursor },
        { 637, 402, 5, juce::MouseCursor::RightEdgeResizeCursor },
        { 300, 200, 4, juce::MouseCursor::NormalCursor },
        { 0, 403, 6, juce::MouseCursor::BottomLeftCornerResizeCursor },
        { 640, 443, 8, juce::MouseCursor::BottomRightCornerResizeCursor },
        { 320, 443, 4, juce::MouseCursor::NormalCursor },
        { 63, 444, 6, juce::MouseCursor::BottomLeftCornerResizeCursor },
        { 64, 447, 7, juce::MouseCursor::BottomEdgeResizeCursor },
        { 577, 444, 8, juce::MouseCursor::BottomRightCornerResizeCursor },
    };
    for (const auto& c : cases)
    {
        window->updateDragZone (c.x, c.y);
        EXPECT_EQ (window->getDragZone(), c.zone) << c.x << "," << c.y;
        EXPECT_TRUE (window->getMouseCursor() == juce::MouseCursor (c.cursor)) << c.x << "," << c.y;
    }
}

TEST_F (SkinnedWindowTest, NotResizableKeepsTheMoveZoneAndTheNormalCursor)
{
    // Corners, edges and the centre all stay in the move zone with the normal cursor.
    for (auto p : { juce::Point<int> (0, 0), { 640, 447 }, { 0, 200 }, { 320, 2 } })
    {
        window->updateDragZone (p.x, p.y);
        EXPECT_EQ (window->getDragZone(), SkinnedWindow::move);
        EXPECT_TRUE (window->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
    }

    // Switched off again after a resize zone was chosen: back to moving.
    window->setResizable (true);
    window->updateDragZone (0, 0);
    // Turning resizing off takes effect at the next update, so the corner chosen at (0, 0) before
    // is no longer used.
    window->setResizable (false);
    window->updateDragZone (0, 0);
    EXPECT_EQ (window->getDragZone(), SkinnedWindow::move);
    EXPECT_TRUE (window->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (SkinnedWindowTest, MovingStaysWithinTheDragArea)
{
    struct
    {
        juce::Point<int> to;
        juce::Point<int> topLeft;
    } cases[] = {
        { { 250, 260 }, { 150, 260 } },        // a plain move
        { { 200, -500 }, { 100, 0 } },         // never above the top
        { { -5000, 100 }, { 10 - 641, 100 } }, // right 10 pixels stay on the area
        { { 5000, 100 }, { 1280 - 10, 100 } }, // left 10 pixels stay on it
        { { 200, 5000 }, { 100, 768 - 28 } },  // top 28 pixels above the bottom
        { { -5000, -5000 }, { 10 - 641, 0 } },
    };
    // The window moves by to minus the press point (200, 100): to (250, 260) gives an offset of
    // (50, 160) and a position of (150, 260). The top stays between 0 and 768 - 28, at least 10
    // pixels stay on the area horizontally, and the size never changes.
    for (const auto& c : cases)
    {
        window->setBounds (100, 100, 641, 448);
        drag ({ 200, 100 }, c.to);
        EXPECT_EQ (window->getPosition(), c.topLeft) << c.to.x << "," << c.to.y;
        EXPECT_EQ (window->getWidth(), 641);
        EXPECT_EQ (window->getHeight(), 448);
    }
}

TEST_F (SkinnedWindowTest, MovingUsesTheStartOfThePressNotThePreviousStep)
{
    drag ({ 200, 100 }, { 210, 110 });
    window->dragTo ({ 230, 140 });
    // The offset is taken from the original press: (230, 140) minus (200, 100) is (30, 40), added
    // to the start at (100, 100).
    EXPECT_EQ (window->getPosition(), juce::Point<int> (130, 140));
}

TEST_F (SkinnedWindowTest, ResizingKeepsTheLimitsAndTheOppositeEdge)
{
    window->setResizable (true);
    struct Case
    {
        const char* what;
        juce::Point<int> press; // in the window
        juce::Point<int> delta;
        juce::Rectangle<int> expected;
    } cases[] = {
        { "right edge grows", { 640, 200 }, { 50, 0 }, { 100, 100, 691, 448 } },
        { "right edge to the minimum", { 640, 200 }, { -1000, 0 }, { 100, 100, 300, 448 } },
        { "right edge to the maximum", { 640, 200 }, { 5000, 0 }, { 100, 100, 1280, 448 } },
        { "bottom edge to the minimum", { 320, 447 }, { 0, -1000 }, { 100, 100, 641, 250 } },
        { "bottom edge to the maximum", { 320, 447 }, { 0, 5000 }, { 100, 100, 641, 768 } },
        { "left edge keeps the right edge", { 0, 200 }, { 100, 0 }, { 200, 100, 541, 448 } },
        { "left edge to the minimum", { 0, 200 }, { 1000, 0 }, { 441, 100, 300, 448 } },
        { "left edge to the maximum", { 0, 200 }, { -5000, 0 }, { 741 - 1280, 100, 1280, 448 } },
        { "top edge keeps the bottom edge", { 320, 0 }, { 0, 50 }, { 100, 150, 641, 398 } },
        { "top edge to the minimum", { 320, 0 }, { 0, 1000 }, { 100, 298, 641, 250 } },
        { "top edge to the maximum", { 320, 0 }, { 0, -5000 }, { 100, 548 - 768, 641, 768 } },
        { "top-left corner", { 0, 0 }, { 20, 30 }, { 120, 130, 621, 418 } },
        { "bottom-right corner", { 640, 447 }, { -20, -30 }, { 100, 100, 621, 418 } },
        { "top-right corner", { 640, 0 }, { 20, 30 }, { 100, 130, 661, 418 } },
        { "bottom-left corner", { 0, 447 }, { 20, 30 }, { 120, 100, 621, 478 } },
    };
    // The size stays between 300 by 250 and 1280 by 768, and the edge opposite the dragged one
    // stays put. A left-edge drag by 100 gives x 200 and width 541, with the right edge still at
    // 741. Dragged to the minimum, x becomes 741 - 300 = 441. press is in window coordinates;
    // start and delta are pointer positions.
    for (const auto& c : cases)
    {
        window->setBounds (100, 100, 641, 448);
        const auto start = juce::Point<int> (500, 500);
        drag (start, start + c.delta, c.press);
        EXPECT_EQ (window->getBounds(), c.expected) << c.what;
    }
}

TEST_F (SkinnedWindowTest, LeftAndTopEdgesStopEightPixelsBeforeTheAreasFarSide)
{
    window->setResizable (true);

    // A window near the right side: its left edge cannot pass A.right - 8.
    window->setBounds (1000, 100, 641, 448);
    // The window starts at x 1000 with its right edge at 1641, and the drag would carry its left
    // edge past the area. x stops at 1272 and the width becomes 369, above the 300 minimum.
    drag ({ 500, 500 }, { 2000, 500 }, { 0, 200 });
    EXPECT_EQ (window->getX(), 1280 - 8);
    EXPECT_EQ (window->getRight(), 1641) << "the right edge stays";

    // A window near the bottom: its top edge cannot pass A.bottom - 8.
    window->setBounds (100, 700, 641, 448);
    // Likewise the top edge, starting at 700 with the bottom at 1148, stops at 760, leaving a
    // height of 388.
    drag ({ 500, 500 }, { 500, 2000 }, { 320, 0 });
    EXPECT_EQ (window->getY(), 768 - 8);
    EXPECT_EQ (window->getBottom(), 1148);
}

TEST_F (SkinnedWindowTest, LayoutPlacesCloseButtonAndContent)
{
    auto* content = new juce::Component();
    window->setContent (content, true);
    for (auto size : { juce::Point<int> (641, 448), { 400, 300 } })
    {
        window->setSize (size.x, size.y);
        // The close button is a 26-pixel square, 30 from the right and 3 from the top. The content
        // is inset 3 on the sides and bottom and 31 at the top, so at 400 by 300 it is (3, 31,
        // 394, 266).
        EXPECT_EQ (window->getCloseButton()->getBounds(), juce::Rectangle<int> (size.x - 30, 3, 26, 26));
        EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (3, 31, size.x - 6, size.y - 34));
    }
}

TEST_F (SkinnedWindowTest, SetContentRules)
{
    DeletionLog log;
    auto* first = new juce::Component();
    auto* second = new juce::Component();
    auto* third = new juce::Component();
    log.watch (*first, "first");
    log.watch (*third, "third");

    // New content is shown and laid out at once: 641 - 6 = 635 wide and 448 - 34 = 414 high.
    window->setContent (first, true);
    EXPECT_EQ (window->getContent(), first);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (3, 31, 635, 414));

    first->setBounds (1, 1, 1, 1);
    window->setContent (first, true); // the same: nothing happens, nothing deleted
    EXPECT_EQ (window->getContent(), first);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (1, 1, 1, 1));
    EXPECT_TRUE (log.order.isEmpty());

    // The flag decides what happens to the content being replaced, not to the new one. false keeps
    // first as a child, and the new content goes last, on top.
    window->setContent (second, false); // the old one stays a child
    EXPECT_EQ (window->getContent(), second);
    EXPECT_EQ (first->getParentComponent(), window.get());
    EXPECT_EQ (window->getIndexOfChildComponent (second), window->getNumChildComponents() - 1);

    juce::Component::SafePointer<juce::Component> watchSecond (second);
    // true here deletes second, which its SafePointer then reports as null.
    window->setContent (third, true); // the old one is deleted
    EXPECT_EQ (watchSecond.getComponent(), nullptr);
    EXPECT_EQ (window->getContent(), third);

    // Clearing the content with nullptr leaves third in place as a child.
    window->setContent (nullptr, false);
    EXPECT_EQ (window->getContent(), nullptr);
    EXPECT_EQ (third->getParentComponent(), window.get());
}

TEST_F (SkinnedWindowTest, CloseButtonShortcutsAndEscape)
{
    const juce::KeyPress altF4 (juce::KeyPress::F4Key, juce::ModifierKeys::altModifier, 0);
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    EXPECT_TRUE (window->getCloseButton()->isRegisteredForShortcut (altF4));
    // Alt+F4 is always a close shortcut; Escape is one only for a window built with true as its
    // third argument.
    EXPECT_FALSE (window->getCloseButton()->isRegisteredForShortcut (escape));

    CountingWindow escapable ("E", juce::Colours::black, true);
    EXPECT_TRUE (escapable.getCloseButton()->isRegisteredForShortcut (altF4));
    EXPECT_TRUE (escapable.getCloseButton()->isRegisteredForShortcut (escape));
}

TEST_F (SkinnedWindowTest, CloseButtonClickRequestsCloseOnALaterTurn)
{
    window->getCloseButton()->triggerClick();
    // The click posts the request and returns. It is counted only once messages are pumped, and
    // pumping again shows it was posted only once.
    EXPECT_EQ (window->closeRequests, 0);
    EXPECT_TRUE (pumpUntil ([&] { return window->closeRequests == 1; }));
    pump();
    EXPECT_EQ (window->closeRequests, 1);
}

TEST_F (SkinnedWindowTest, OtherActionNamesDoNotClose)
{
    // Only the exact action name "close" requests a close, and the comparison is case-sensitive.
    window->actionListenerCallback ("minButton");
    window->actionListenerCallback ("Close");
    EXPECT_EQ (window->closeRequests, 0);
    window->actionListenerCallback ("close");
    EXPECT_EQ (window->closeRequests, 1);
}

TEST_F (SkinnedWindowTest, WindowManagerCloseIsPostedLikeTheCloseButton)
{
    window->userTriedToCloseWindow();
    EXPECT_EQ (window->closeRequests, 0) << "never handled inside the native event";
    EXPECT_TRUE (pumpUntil ([&] { return window->closeRequests == 1; }));
}

// The default close deletes the window on a later turn. Its children go in reverse order of
// addition: extra, then content, then the close button that exists from construction.
TEST_F (SkinnedWindowTest, DefaultCloseDeletesTheWindowAndItsChildrenInReverseOrder)
{
    DeletionLog log;
    auto* w = new SkinnedWindow ("W", juce::Colours::black, false);
    juce::Component::SafePointer<SkinnedWindow> watch (w);
    log.watch (*w->getCloseButton(), "close");
    auto* content = new juce::Component();
    auto* extra = new juce::Component();
    log.watch (*content, "content");
    log.watch (*extra, "extra");
    w->setContent (content, false);
    w->addAndMakeVisible (extra);

    w->getCloseButton()->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return watch == nullptr; }));
    EXPECT_EQ (log.order, juce::StringArray ({ "extra", "content", "close" }));
}

TEST_F (SkinnedWindowTest, PaintsBackgroundOutlineTitleAndSeparator)
{
    window->setSize (400, 300);
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), false);
    // The edge pixels are the grey 102 outline, and the background colour shows inside it.
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (102, 102, 102));
    EXPECT_EQ (image.getPixelAt (399, 150), juce::Colour (102, 102, 102));
    EXPECT_EQ (image.getPixelAt (200, 150), juce::Colour (0, 90, 245));
    // Separator: white at alpha 102 over the blue.
    const auto sep = image.getPixelAt (200, 29);
    EXPECT_NEAR (sep.getRed(), 102, 2);
    // White at alpha 102 over (0, 90, 245) gives red 255 * 102 / 255 = 102 and green 90 + 165 *
    // 102 / 255, about 156; a tolerance of 2 absorbs rounding.
    EXPECT_NEAR (sep.getGreen(), 90 + (255 - 90) * 102 / 255, 2);
    EXPECT_EQ (image.getPixelAt (2, 29), juce::Colour (0, 90, 245)) << "inset by 3";

    // Title: white text in the box left of the close button.
    int white = 0;
    // Counts near-white pixels in the title box left of the close button; more than 20 shows a
    // title was drawn.
    for (int y = 3; y < 29; ++y)
        for (int x = 10; x < 80; ++x)
            white += image.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
    EXPECT_GT (white, 20);
}

TEST_F (SkinnedWindowTest, LongTitleStaysLeftOfTheCloseButtonAndRenamingRepaints)
{
    window->setSize (400, 300);
    window->setName ("A very long window title that cannot possibly fit on one single line of this title bar");
    EXPECT_EQ (window->getName().substring (0, 6), "A very");
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), false);
    // Nothing drawn between the text box's right end (400 - 26 - 10 = 364) and the close button.
    for (int y = 4; y < 29; ++y)
        for (int x = 365; x < 370; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0, 90, 245)) << x << "," << y;
    int white = 0;
    // More than 200 white pixels across the box shows that the long title is drawn over its width.
    for (int y = 3; y < 29; ++y)
        for (int x = 10; x < 364; ++x)
            white += image.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
    EXPECT_GT (white, 200);
}

TEST (SkinnedWindowLook, CloseButtonComesFromTheCurrentLookAndFeel)
{
    ScopedAreas areas;
    MixerLookAndFeel look;
    // Made the default before the window is built, so the window's close button shows its images.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        SkinnedWindow w ("W", juce::Colours::black, false);
        auto* button = dynamic_cast<juce::ImageButton*> (w.getCloseButton());
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), "close");
        EXPECT_EQ (button->getNormalImage().getPixelData(), look.closeNormalImage.getPixelData());
        w.setSize (641, 448);
        // 641 - 30 = 611, the same placement as in the layout test.
        EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (611, 3, 26, 26));
    }
    // The window was destroyed in the block above. The default is then cleared, so it no longer
    // points at look when look is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
