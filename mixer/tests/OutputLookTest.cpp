/*
 * Checks the output strip's look and its blue variant by rendering into off-screen ARGB images and
 * comparing pixels with the skin images the looks hold. One helper draws a single toggle button
 * through a look. Two others check the result: one compares sample points outside the centred text
 * with a pill image, and one scans the middle for pixels darker than the pill, which means text
 * was drawn. The tests cover the held images and slider colours, which pill each toggle, hover and
 * press combination selects, and that a vertical fader paints the thumb image at its top position.
 */
#include "looks/BluePillLook.h"
#include "controls/MixerSlider.h"
#include "looks/OutputLook.h"
#include "looks/SkinImages.h"

#include <gtest/gtest.h>

namespace
{
// Paints the button through the given look into a transparent ARGB image the size of the button,
// so callers set the button's bounds before drawing.
juce::Image drawButton (juce::LookAndFeel& look, juce::ToggleButton& b, bool over, bool down)
{
    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g (image);
    look.drawToggleButton (g, b, over, down);
    return image;
}

// Pixels away from the centred text, where the drawing is the pill image alone.
bool showsImage (const juce::Image& drawn, const juce::Image& pill)
{
    // The five points lie at the left and right edges, the top and the bottom of a 62 by 30 pill,
    // away from where the label lands; any ARGB mismatch means a different pill, or none, was
    // drawn.
    for (auto p : { juce::Point<int> (3, 15), juce::Point<int> (58, 15), juce::Point<int> (31, 1),
                    juce::Point<int> (10, 26), juce::Point<int> (50, 3) })
        if (drawn.getPixelAt (p.x, p.y).getARGB() != pill.getPixelAt (p.x, p.y).getARGB())
            return false;
    return true;
}

// Text was drawn in black somewhere in the middle of the box.
bool hasDarkText (const juce::Image& drawn, const juce::Image& pill)
{
    // Scans x 15 to 46 and y 8 to 21. A pixel counts as text when its brightness is more than 0.3
    // below the pill's at the same point, so a pill drawn without text returns false.
    for (int y = 8; y < 22; ++y)
        for (int x = 15; x < 47; ++x)
        {
            const auto d = drawn.getPixelAt (x, y), p = pill.getPixelAt (x, y);
            if (d.getBrightness() + 0.3f < p.getBrightness())
                return true;
        }
    return false;
}
} // namespace

TEST (OutputLook, HoldsItsImagesAndColours)
{
    OutputLook look;
    // All three pills must match the 62 by 30 size the draw tests give the button, because the
    // pixel checks compare positions directly.
    for (auto* image : { &look.onImage, &look.offImage, &look.downImage })
    {
        EXPECT_EQ (image->getWidth(), 62);
        EXPECT_EQ (image->getHeight(), 30);
    }
    EXPECT_EQ (look.onImage, SkinImages::greenPillImage());
    EXPECT_EQ (look.offImage, SkinImages::pillOffImage());
    EXPECT_EQ (look.downImage, SkinImages::pillDownImage());
    EXPECT_EQ (look.thumbImage.getWidth(), 19);
    EXPECT_EQ (look.thumbImage.getHeight(), 35);

    BluePillLook blue;
    EXPECT_EQ (blue.onImage, SkinImages::bluePillImage());
    EXPECT_EQ (blue.offImage, look.offImage); // one shared decoded copy
    EXPECT_EQ (blue.downImage, look.downImage);

    // Both looks must answer the slider colour query the same way: a fully transparent track, one
    // shared colour for thumb and text, a black box and a white highlight.
    for (MixerSliderLook* l : { static_cast<MixerSliderLook*> (&look), static_cast<MixerSliderLook*> (&blue) })
    {
        juce::Colour track, thumb, box, text, highlight;
        l->getMixerSliderColours (track, thumb, box, text, highlight);
        EXPECT_EQ (track.getARGB(), 0x00000000u);
        EXPECT_EQ (thumb, juce::Colour (0xff90ee90));
        EXPECT_EQ (box, juce::Colours::black);
        EXPECT_EQ (text, juce::Colour (0xff90ee90));
        EXPECT_EQ (highlight, juce::Colours::white);
    }
}

TEST (OutputLook, PillShowsDownWhileHeldThenTheToggleState)
{
    OutputLook look;
    juce::ToggleButton button ("Main");
    button.setBounds (0, 0, 62, 30);

    struct Case
    {
        bool on, over, down;
        const juce::Image* expected;
    };
    // Press wins: both rows with down set expect the down image whatever the toggle state. Without
    // press, hover makes no difference and the toggle state alone picks on or off.
    const Case cases[] = {
        { false, false, true, &look.downImage }, { true, false, true, &look.downImage },
        { true, false, false, &look.onImage },   { true, true, false, &look.onImage },
        { false, false, false, &look.offImage }, { false, true, false, &look.offImage },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto drawn = drawButton (look, button, c.over, c.down);
        EXPECT_TRUE (showsImage (drawn, *c.expected)) << c.on << c.over << c.down;
        // Text is checked against the expected pill as well, so the label must be drawn dark on
        // every state, the pressed one included.
        EXPECT_TRUE (hasDarkText (drawn, *c.expected)) << c.on << c.over << c.down;
    }
}

TEST (BluePillLook, PillLightsBlue)
{
    BluePillLook look;
    juce::ToggleButton button ("3/4");
    button.setBounds (0, 0, 62, 30);
    button.setToggleState (true, juce::dontSendNotification);
    // Only the on image differs from the green look, so this first check is the one that tells the
    // blue pill apart; the other two confirm down and off are chosen the same way.
    EXPECT_TRUE (showsImage (drawButton (look, button, false, false), look.onImage));
    EXPECT_TRUE (showsImage (drawButton (look, button, false, true), look.downImage));
    button.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (showsImage (drawButton (look, button, true, false), look.offImage));
}

TEST (OutputLook, DrawsTheSilverThumbOnTheFader)
{
    OutputLook look;
    MixerSlider fader ("slider");
    fader.setLookAndFeel (&look);
    // The range 0 to 255 in whole steps, with no text box, means a value of 255 puts the thumb at
    // the top end of the vertical track.
    fader.setRange (0, 255, 1);
    fader.setTextBoxProportion (0);
    fader.setVertical (true);
    fader.setBounds (24, 24, 22, 170);
    fader.setSkew (5.5);
    fader.setValue (255, false);

    // The image has the fader's size rather than its bounds offset, because paint draws in the
    // fader's own coordinates.
    juce::Image image (juce::Image::ARGB, 22, 170, true);
    {
        juce::Graphics g (image);
        fader.paint (g);
    }
    // Top-left corner of the thumb at (0, 23 - 19).
    for (int y = 0; y < 35; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ (image.getPixelAt (x, 4 + y).getARGB(), look.thumbImage.getPixelAt (x, y).getARGB())
                << x << "," << y;
    // Row 3, just above the thumb, must be fully transparent across the whole width, so nothing is
    // painted above the thumb at the maximum value.
    for (int x = 0; x < 22; ++x)
        EXPECT_EQ (image.getPixelAt (x, 3).getAlpha(), 0);
    // Detaches the look before the locals go out of scope, so no component still refers to it when
    // it is destroyed.
    fader.setLookAndFeel (nullptr);
}
