// The main window's construction, children and destruction; the background and the about box.
#include "panel/AboutBox.h"
#include "AvcCommandLog.h"
#include "controls/ActionImageButton.h"
#include "app/BackgroundComponent.h"
#include "looks/MixerLookAndFeel.h"
#include "panel/MixerPanel.h"
#include "app/MixerWindow.h"
#include "looks/SkinImages.h"
#include "state/MixFileChooser.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace WindowTest;

namespace
{
// Compares a w by h block of drawn, starting at (dx, dy), with the top-left w by h of source, and
// returns false at the first differing pixel; the region must lie inside both images.
bool sameRegion (const juce::Image& drawn, int dx, int dy, const juce::Image& source, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (drawn.getPixelAt (dx + x, dy + y) != source.getPixelAt (x, y))
                return false;
    return true;
}

class MixerWindowTest : public ::testing::Test
{
protected:
    ScopedAreas areas;
    // SetUp installs this member as the default look and TearDown removes it, so no default
    // pointer outlives the fixture object.
    MixerLookAndFeel look;
    // The panel's state file, private to the test; the unit is the in-process driver stand-in.
    juce::TemporaryFile stateFile { ".poo" };

    void SetUp() override
    {
        avclog::reset();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};
} // namespace

TEST_F (MixerWindowTest, BuildsItsChildrenInOrder)
{
    // Here unique_ptr owns the window, so it is deleted at scope exit rather than through its
    // close button.
    auto window = std::make_unique<MixerWindow> (stateFile.getFile());
    window->setSize (641, 448);

    EXPECT_EQ (window->getName(), "Orvandel Kestrun Mixer");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0, 90, 245));
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isResizable());
    EXPECT_FALSE (window->getCloseButton()->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    // The index checks fix the child order as built: close button, content, panel, minimise
    // button.
    ASSERT_EQ (window->getNumChildComponents(), 4);
    EXPECT_EQ (window->getChildComponent (0), window->getCloseButton());
    EXPECT_EQ (window->getChildComponent (1), window->getContent());
    EXPECT_EQ (window->getChildComponent (2), window->panel);
    EXPECT_EQ (window->getChildComponent (3), window->minButton);

    auto* background = dynamic_cast<BackgroundComponent*> (window->getContent());
    ASSERT_NE (background, nullptr);
    // A cached component image means the background's painting is buffered rather than redrawn
    // each time.
    EXPECT_NE (background->getCachedComponentImage(), nullptr) << "painting buffered in an image";
    EXPECT_EQ (background->getBounds(), juce::Rectangle<int> (3, 31, 635, 414));
    EXPECT_EQ (window->panel->getBounds(), juce::Rectangle<int> (0, 30, 641, 450));

    EXPECT_EQ (window->minButton->getName(), "minButton");
    EXPECT_EQ (window->minButton->getBounds(), juce::Rectangle<int> (584, 3, 25, 25));
    // Comparing getPixelData pointers checks that the button shares the skin's image data, not
    // merely equal pixels.
    EXPECT_EQ (window->minButton->getNormalImage().getPixelData(), SkinImages::minimiseNormalImage().getPixelData());
    EXPECT_EQ (window->minButton->getOverImage().getPixelData(), SkinImages::minimiseOverImage().getPixelData());
    EXPECT_EQ (window->minButton->getDownImage().getPixelData(), SkinImages::minimiseDownImage().getPixelData());
    EXPECT_EQ (window->getCloseButton()->getBounds(), juce::Rectangle<int> (611, 3, 26, 26));
}

TEST_F (MixerWindowTest, MinimiseButtonDoesNotCloseAndCloseButtonDeletesOnce)
{
    DeletionLog log;
    int destroyed = 0;
    // Raw new because the close path deletes the window; the SafePointer turns null once it is
    // gone, so the test can check deletion without a dangling pointer.
    auto* window = new MixerWindow (stateFile.getFile());
    window->onDestroyed = [&] { ++destroyed; };
    juce::Component::SafePointer<MixerWindow> watch (window);
    log.watch (*window->getCloseButton(), "close");
    log.watch (*window->getContent(), "background");
    log.watch (*window->panel, "panel");
    log.watch (*window->minButton, "minButton");

    // The minimise click, even after the loop has run, must leave the window alive.
    window->minButton->triggerClick();
    pump (30);
    ASSERT_NE (watch.getComponent(), nullptr);

    window->getCloseButton()->triggerClick();
    // Deletion happens only when the message loop runs, so the test pumps until the watch turns
    // null.
    EXPECT_TRUE (pumpUntil ([&] { return watch == nullptr; }));
    EXPECT_EQ (destroyed, 1);
    // Children are deleted last first, the reverse of the order they were added in.
    EXPECT_EQ (log.order, juce::StringArray ({ "minButton", "panel", "background", "close" }));
}

TEST_F (MixerWindowTest, WindowManagerCloseDeletesTheWindow)
{
    auto* window = new MixerWindow (stateFile.getFile());
    juce::Component::SafePointer<MixerWindow> watch (window);
    // The window is still alive straight after the call; it goes only once the loop has run.
    window->userTriedToCloseWindow();
    ASSERT_NE (watch.getComponent(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return watch == nullptr; }));
}

// The window manager's close, delivered by the loop a file dialog runs while it is open, waits
// until the dialog has ended; then the window goes, and the state file is written.
TEST_F (MixerWindowTest, ACloseDuringAFileDialogWaitsUntilTheDialogHasEnded)
{
    // A dialog that runs the message loop as the system's dialogs do, until what was posted
    // before its end (the close among it) has been delivered.
    class LoopingChooser : public MixFileChooser
    {
    public:
        std::function<void()> whileOpen;
        std::optional<juce::File> browseForFileToOpen (const juce::String&, const juce::File&, const juce::String&) override
        {
            whileOpen();
            return std::nullopt;
        }
        std::optional<juce::File> browseForFileToSave (const juce::String&, const juce::File&, const juce::String&) override
        {
            whileOpen();
            return std::nullopt;
        }
        void showFailure (const juce::String&, const juce::String&) override { whileOpen(); }
        bool confirmReplace (const juce::String&, const juce::String&) override
        {
            whileOpen();
            return false;
        }
    };

    // The same scenario runs for the load path and the save path.
    for (const bool save : { false, true })
    {
        SCOPED_TRACE (save ? "save" : "load");
        // Deleting the state file first lets the final existsAsFile check prove that the close
        // wrote it.
        ASSERT_TRUE (stateFile.getFile().deleteFile());
        auto* window = new MixerWindow (stateFile.getFile());
        juce::Component::SafePointer<MixerWindow> watch (window);
        auto chooser = std::make_unique<LoopingChooser>();
        bool openAfterTheClose = false;
        chooser->whileOpen = [&]
        {
            // The close is requested from inside the dialog, then a marker posted after it is
            // awaited, so the loop has handled whatever the close posted while the dialog is still
            // open.
            window->userTriedToCloseWindow();
            bool delivered = false;
            juce::MessageManager::callAsync ([&] { delivered = true; });
            EXPECT_TRUE (pumpUntil ([&] { return delivered; }));
            // Notes whether the window survived that delivered close while the dialog was open.
            openAfterTheClose = watch != nullptr;
        };
        window->panel->setMixFileChooser (std::move (chooser));
        window->panel->setMixFolder (stateFile.getFile().getParentDirectory());

        if (save)
            window->panel->saveMixFile();
        else
            window->panel->loadMixFile();

        EXPECT_TRUE (openAfterTheClose) << "the panel was deleted under its dialog";
        ASSERT_NE (watch.getComponent(), nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return watch == nullptr; })) << "the close once the dialog has ended";
        EXPECT_TRUE (stateFile.getFile().existsAsFile());
    }
}

TEST_F (MixerWindowTest, OnlyTheMinimiseNameToggles)
{
    auto window = std::make_unique<MixerWindow> (stateFile.getFile());
    // Neither name matches "minButton" in case, so neither minimises; the window keeps its peer
    // and stays on the desktop.
    window->actionListenerCallback ("MinButton");
    window->actionListenerCallback ("minbutton");
    pump();
    EXPECT_NE (window->getPeer(), nullptr);
    EXPECT_TRUE (window->isOnDesktop());
}

TEST (BackgroundComponent, DrawsTheStripsPlaybackAndOutputFromTheTop)
{
    BackgroundComponent background;
    // Six strips of 72 fill x 0 to 432; playback starts at 6 × 72 = 432 and output at 432 + 72 =
    // 504, and 504 + 137 reaches the full width of 641.
    EXPECT_EQ (background.getStripWidth(), 72);
    background.setBounds (0, 0, 641, 414);
    const auto image = background.createComponentSnapshot (background.getLocalBounds(), false);
    const auto strip = SkinImages::stripBackgroundImage();
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE (sameRegion (image, 72 * k, 0, strip, 72, 285)) << k;
    EXPECT_TRUE (sameRegion (image, 432, 0, SkinImages::playbackStripImage(), 72, 414));
    EXPECT_TRUE (sameRegion (image, 504, 0, SkinImages::outputSectionImage(), 137, 414));

    // Below the six strips nothing is drawn.
    for (int y = 285; y < 414; y += 16)
        for (int x = 0; x < 432; x += 16)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (AboutBox, HiddenPlacedCentredAndHiddenByAClick)
{
    juce::Component parent;
    parent.setBounds (0, 0, 641, 450);
    AboutBox about;
    EXPECT_FALSE (about.isVisible());
    parent.addAndMakeVisible (about);
    // Added visible and then hidden, so each round starts from the hidden state the box has on its
    // own.
    about.setVisible (false);

    for (int round = 0; round < 2; ++round)
    {
        about.placeCentred();
        // Centre (0.5 * 641, 0.385 * 450) rounded = (320, 173); corner half the picture up-left.
        EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (160, 61, 321, 224));
        about.setVisible (true);

        const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f },
                                      juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &about,
                                      &about, juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                      juce::Time::getCurrentTime(), 1, false);
        // Calling mouseDown directly with a built left-button event needs no message loop; a
        // second round shows that placing and hiding repeat.
        about.mouseDown (click);
        EXPECT_FALSE (about.isVisible());
    }
    parent.removeChildComponent (&about);
}

TEST (AboutBox, PaintsThePicture)
{
    AboutBox about;
    about.setBounds (0, 0, 321, 224);
    const auto image = about.createComponentSnapshot (about.getLocalBounds(), false);
    // A snapshot at the box's full size must equal the about image pixel for pixel.
    EXPECT_TRUE (sameRegion (image, 0, 0, SkinImages::aboutImage(), 321, 224));
}
