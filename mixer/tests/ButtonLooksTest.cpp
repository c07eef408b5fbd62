// The toggle-button image looks, the action buttons and the close-button factory.
#include "controls/ActionImageButton.h"
#include "controls/ActionToggleButton.h"
#include "looks/BypassLook.h"
#include "looks/HeadphoneSelectorLook.h"
#include "looks/LinkLook.h"
#include "looks/MasterMuteLook.h"
#include "looks/MasterSoloLook.h"
#include "looks/MixerLookAndFeel.h"
#include "looks/MuteLook.h"
#include "looks/SkinImages.h"
#include "looks/SoloLook.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
// When no width is given, the button's own size is used. The canvas starts transparent, so a later
// comparison sees only what the look drew.
juce::Image render (juce::LookAndFeel& look, juce::ToggleButton& button, bool over, bool down, int w = 0, int h = 0)
{
    if (w == 0)
    {
        w = button.getWidth();
        h = button.getHeight();
    }
    juce::Image out (juce::Image::ARGB, w, h, true);
    juce::Graphics g (out);
    look.drawToggleButton (g, button, over, down);
    return out;
}

// The image as drawn unscaled at (0, 0) onto a transparent canvas of the given size.
juce::Image reference (const juce::Image& image, int w, int h)
{
    juce::Image out (juce::Image::ARGB, w, h, true);
    juce::Graphics g (out);
    g.drawImageAt (image, 0, 0, false);
    return out;
}

// Exact pixel equality; images of different sizes count as different before any pixel is read.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Images are fetched through functions, so they are loaded when a test runs; make gives each test
// its own look.
struct ThreeImageCase
{
    const char* name;
    std::function<std::unique_ptr<juce::LookAndFeel>()> make;
    std::function<juce::Image()> on, off, down;
};

class ThreeImageLooks : public ::testing::TestWithParam<ThreeImageCase>
{
};

// Each name becomes the test's name suffix through the generator at INSTANTIATE_TEST_SUITE_P.
const ThreeImageCase threeImageCases[] = {
    { "LinkLook", [] { return std::make_unique<LinkLook>(); }, SkinImages::linkOnImage, SkinImages::linkOffImage,
      SkinImages::linkDownImage },
    { "MuteLook", [] { return std::make_unique<MuteLook>(); }, SkinImages::muteOnImage, SkinImages::muteOffImage,
      SkinImages::muteDownImage },
    { "SoloLook", [] { return std::make_unique<SoloLook>(); }, SkinImages::soloOnImage, SkinImages::soloOffImage,
      SkinImages::soloDownImage },
};
} // namespace

TEST_P (ThreeImageLooks, DownWinsOverToggleStateAndHoverIsIgnored)
{
    const auto& c = GetParam();
    auto look = c.make();
    ActionToggleButton button ("b");
    button.setBounds (0, 0, 38, 30);
    // Same as the bounds, so render and reference draw on the same 38 by 30 canvas.
    const int w = 38, h = 30;

    for (bool on : { false, true })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto toggled = reference (on ? c.on() : c.off(), w, h);
        EXPECT_TRUE (samePixels (render (*look, button, false, false), toggled)) << on;
        EXPECT_TRUE (samePixels (render (*look, button, true, false), toggled)) << "hover changed the picture";
        // A pressed button shows the down image whatever its toggle state.
        EXPECT_TRUE (samePixels (render (*look, button, false, true), reference (c.down(), w, h))) << on;
        EXPECT_TRUE (samePixels (render (*look, button, true, true), reference (c.down(), w, h))) << on;
    }
}

INSTANTIATE_TEST_SUITE_P (Looks, ThreeImageLooks, ::testing::ValuesIn (threeImageCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// All four over/down combinations must match the on or off image, so only the toggle state changes
// the picture.
TEST (TwoImageLooks, OnlyTheToggleStateChangesThePicture)
{
    MasterMuteLook mute;
    MasterSoloLook solo;
    ActionToggleButton button ("MasterMute");
    button.setBounds (0, 0, 38, 30);

    struct
    {
        juce::LookAndFeel& look;
        juce::Image on, off;
    } cases[] = { { mute, SkinImages::masterMuteOnImage(), SkinImages::masterMuteOffImage() },
                  { solo, SkinImages::masterSoloOnImage(), SkinImages::masterSoloOffImage() } };

    for (auto& c : cases)
        for (bool on : { false, true })
        {
            button.setToggleState (on, juce::dontSendNotification);
            const auto want = reference (on ? c.on : c.off, 38, 30);
            for (bool over : { false, true })
                for (bool down : { false, true })
                    EXPECT_TRUE (samePixels (render (c.look, button, over, down), want)) << on << over << down;
        }
}

TEST (TextLooks, DrawTheirImageAndFitTheTextIntoTheInsetBox)
{
    BypassLook bypass;
    HeadphoneSelectorLook phones;
    struct
    {
        juce::LookAndFeel& look;
        juce::Image on, off, down;
        int w, h;
    } cases[] = { { bypass, SkinImages::redPillImage(), SkinImages::pillOffImage(), SkinImages::pillDownImage(), 62,
                    30 },
                  { phones, SkinImages::smallPillOnImage(), SkinImages::smallPillOffImage(),
                    SkinImages::smallPillDownImage(), 47, 37 } };

    for (auto& c : cases)
    {
        ActionToggleButton button ("Bypass");
        button.setBounds (0, 0, c.w, c.h);
        // A text far longer than the button: it is squeezed into (0, 4, w, h - 8).
        button.setButtonText ("Bypass the mixer output and route every channel straight through to the outputs");
        for (bool on : { false, true })
            for (bool down : { false, true })
            {
                button.setToggleState (on, juce::dontSendNotification);
                const auto drawn = render (c.look, button, false, down);
                const auto plain = reference (down ? c.down : (on ? c.on : c.off), c.w, c.h);
                // Every pixel that differs from the plain image must lie in rows 4 to h - 5, e.g.
                // rows 4 to 32 for the 37-pixel phones button, and more than 20 must differ.
                int changedInside = 0;
                for (int y = 0; y < c.h; ++y)
                    for (int x = 0; x < c.w; ++x)
                        if (drawn.getPixelAt (x, y) != plain.getPixelAt (x, y))
                        {
                            EXPECT_TRUE (y >= 4 && y < c.h - 4) << "text outside its box at y " << y;
                            ++changedInside;
                        }
                EXPECT_GT (changedInside, 20) << "no text drawn";
            }
    }
}

TEST (TextLooks, TextIsBlackOnTheImage)
{
    HeadphoneSelectorLook look;
    ActionToggleButton button ("Mix");
    button.setBounds (0, 0, 47, 37);
    const auto drawn = render (look, button, false, false);
    const auto plain = reference (SkinImages::smallPillOffImage(), 47, 37);
    int darkened = 0;
    float darkest = 1.0f;
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 47; ++x)
            if (drawn.getPixelAt (x, y) != plain.getPixelAt (x, y))
            {
                const auto c = drawn.getPixelAt (x, y);
                // Each changed pixel is no brighter than the image beneath it, and at least one is
                // darker than 0.2, so the text is drawn dark.
                EXPECT_LE (c.getBrightness(), plain.getPixelAt (x, y).getBrightness());
                darkest = std::min (darkest, c.getBrightness());
                ++darkened;
            }
    EXPECT_GT (darkened, 10);
    EXPECT_LT (darkest, 0.2f);
}

TEST (TextLooks, LooksSharingAnImageShareOneDecodedCopy)
{
    BypassLook a;
    BypassLook b;
    // Equal pixel-data pointers show that both looks hold one shared decoded image, not two equal
    // copies.
    EXPECT_EQ (a.offImage.getPixelData(), b.offImage.getPixelData());
    EXPECT_EQ (a.downImage.getPixelData(), SkinImages::pillDownImage().getPixelData());
}

TEST (MixerLookAndFeel, CloseButtonFactoryMakesTheNamedImageButton)
{
    MixerLookAndFeel laf;
    // Two calls give two separate buttons that use the same images.
    std::unique_ptr<juce::Button> first (laf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> second (laf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    ASSERT_NE (first, nullptr);
    EXPECT_NE (first.get(), second.get());

    auto* button = dynamic_cast<ActionImageButton*> (first.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getName(), "close");
    EXPECT_EQ (button->getWidth(), 25);
    EXPECT_EQ (button->getHeight(), 25);
    // The buttons use the look's own close images, compared by pixel-data pointer.
    EXPECT_EQ (button->getNormalImage().getPixelData(), laf.closeNormalImage.getPixelData());
    EXPECT_EQ (button->getOverImage().getPixelData(), laf.closeOverImage.getPixelData());
    EXPECT_EQ (button->getDownImage().getPixelData(), laf.closeDownImage.getPixelData());
    EXPECT_EQ (dynamic_cast<ActionImageButton*> (second.get())->getNormalImage().getPixelData(),
               laf.closeNormalImage.getPixelData());
    // Hit test threshold 0: the transparent corner is clickable too.
    EXPECT_TRUE (static_cast<juce::Component*> (button)->hitTest (0, 0));

    // Other title-bar buttons stay JUCE's.
    std::unique_ptr<juce::Button> min (laf.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    ASSERT_NE (min, nullptr);
    EXPECT_EQ (dynamic_cast<ActionImageButton*> (min.get()), nullptr);
}

//==============================================================================
namespace
{
struct Recorder : juce::ActionListener
{
    juce::StringArray messages;
    void actionListenerCallback (const juce::String& m) override { messages.add (m); }
};

// Runs the message loop long enough for posted action messages to arrive.
void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (ActionToggleButton, PostsItsNameOnEveryRealStateChangeOnly)
{
    ActionToggleButton button ("Mute");
    Recorder r;
    button.addActionListener (&r);

    // Even with dontSendNotification a real change posts the name, and it arrives only once the
    // loop runs.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (r.messages.isEmpty()) << "posted, not delivered inside the call";
    pump();
    EXPECT_EQ (r.messages, juce::StringArray ({ "Mute" }));

    button.setToggleState (true, juce::sendNotification); // unchanged
    pump();
    EXPECT_EQ (r.messages.size(), 1);

    button.setName ("Renamed");
    // The message carries the name the button has when its state changes, not its name when it was
    // built.
    button.setToggleState (false, juce::sendNotification);
    pump();
    EXPECT_EQ (r.messages, juce::StringArray ({ "Mute", "Renamed" }));
    button.removeActionListener (&r);
}

TEST (ActionImageButton, PostsItsNameWhenClicked)
{
    ActionImageButton button ("LoadB");
    // The button takes its size from the normal image, 49 by 22.
    button.setSkinImages (SkinImages::loadNormalImage(), 1.0f, {}, 0.95f, SkinImages::loadDownImage(), 1.0f);
    EXPECT_EQ (button.getBounds().getWidth(), 49);
    EXPECT_EQ (button.getBounds().getHeight(), 22);
    Recorder r;
    button.addActionListener (&r);
    button.triggerClick();
    pump();
    EXPECT_EQ (r.messages, juce::StringArray ({ "LoadB" }));
    button.removeActionListener (&r);
}
