/*
 * Tests the pan knob: a component that paints a track image and holds a horizontal mixer slider
 * drawn by the blue pill look. It checks the slider's range, layout and defaults, and that the
 * track image is painted pixel for pixel. It also checks that a double-click centres the value
 * with one change notice, and where the look draws the pan bar and the groove. renderSlider calls
 * the slider's paint directly, so the drop shadow effect is not in the rendered image.
 */
#include "looks/BluePillLook.h"
#include "ControlTestSupport.h"
#include "controls/MixerSlider.h"
#include "panel/PanKnob.h"
#include "looks/SkinImages.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace
{
// Renders the knob's slider through its look (without the shadow effect).
juce::Image renderSlider (MixerSlider& s)
{
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g (image);
    s.paint (g);
    return image;
}

bool isLightGreen (juce::Colour c)
{
    // Accepts a range rather than one exact colour: mostly opaque, green above 200, and red and
    // blue below 180.
    return c.getAlpha() > 200 && c.getGreen() > 200 && c.getRed() < 180 && c.getBlue() < 180;
}
} // namespace

TEST (PanKnob, BuildsItsSliderOverTheTrackImage)
{
    PanKnob knob;
    auto& s = *knob.slider;
    EXPECT_EQ (knob.getName(), "");
    EXPECT_EQ (s.getName(), "Panner");
    EXPECT_EQ (s.getParentComponent(), &knob);
    EXPECT_TRUE (s.isVisible());
    EXPECT_EQ (knob.getTrackWidth(), 60);
    EXPECT_EQ (knob.getTrackHeight(), 22);
    // The slider is wider than the knob and starts 3 pixels to the left of it: 65 wide against the
    // 60-pixel track.
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (-3, 0, 65, 22));
    EXPECT_EQ (s.getMinimum(), 0);
    EXPECT_EQ (s.getMaximum(), 255);
    EXPECT_EQ (s.getInterval(), 1);
    // The centre is 127 in 0 to 255, and the value starts at 0, fully left.
    EXPECT_EQ (s.getDoubleClickValue(), 127);
    EXPECT_EQ (s.getValue(), 0);
    EXPECT_EQ (s.getTextBoxProportion(), 0.0f);
    EXPECT_FALSE (s.isVertical());
    // The track starts 8 pixels in and runs for 49, the same span as the groove the look draws at
    // (8, 13, 49, 4).
    EXPECT_EQ (s.getTrackStart(), 8);
    EXPECT_EQ (s.getTrackLength(), 49);
    EXPECT_NE (dynamic_cast<BluePillLook*> (&s.getLookAndFeel()), nullptr);
    EXPECT_NE (s.getComponentEffect(), nullptr); // the default drop shadow
}

TEST (PanKnob, PaintsTheTrackImageUnscaled)
{
    PanKnob knob;
    knob.setBounds (0, 0, 60, 22);
    juce::Image image (juce::Image::ARGB, 60, 22, true);
    {
        juce::Graphics g (image);
        knob.paint (g);
    }
    const auto track = SkinImages::panTrackImage();
    // Every third pixel in both directions is compared, enough to show the image is drawn at its
    // own size and origin.
    for (int y = 0; y < 22; y += 3)
        for (int x = 0; x < 60; x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), track.getPixelAt (x, y).getARGB()) << x << "," << y;
}

TEST (PanKnob, DoubleClickOnAFreshKnobCentresIt)
{
    HostWindow host;
    Pointer mouse (host);
    PanKnob knob;
    host.addAndMakeVisible (knob);
    knob.setBounds (8, 5, 60, 22);
    ChangeCounter changes;
    knob.slider->addChangeListener (&changes);

    // The fresh knob sits at 0, so the double-click changes the value to 127 and gives exactly one
    // change notice.
    mouse.doubleClick (*knob.slider, { 40, 10 });
    EXPECT_EQ (knob.slider->getValue(), 127);
    EXPECT_EQ (changes.count, 1);
    knob.slider->removeChangeListener (&changes);
}

TEST (BluePillLook, DrawsThePanBarAtTheValueOverTheGroove)
{
    PanKnob knob;
    auto& s = *knob.slider;

    struct Case
    {
        double value;
        int left, right;
    }; // the bar spans position - 3 .. position + 2
    // Value 0 puts the bar's position at 8, the track start, giving 5 to 10. Value 255 puts it at
    // 57 = 8 + 49, giving 54 to 59.
    for (const auto& c : { Case { 0, 5, 10 }, Case { 255, 54, 59 } })
    {
        s.setValue (c.value, false);
        const auto image = renderSlider (s);
        // Only the bar's interior, left + 1 to right - 2, must be green, while points two pixels
        // left and one pixel right of its ends must be clear.
        for (int x = c.left + 1; x < c.right - 1; ++x)
            EXPECT_TRUE (isLightGreen (image.getPixelAt (x, 10))) << "value " << c.value << " x " << x;
        EXPECT_EQ (image.getPixelAt (c.left - 2, 10).getAlpha(), 0) << "value " << c.value;
        EXPECT_EQ (image.getPixelAt (c.right + 1, 10).getAlpha(), 0) << "value " << c.value;
        EXPECT_TRUE (isLightGreen (image.getPixelAt ((c.left + c.right) / 2, 3)));  // bar from y 2
        EXPECT_TRUE (isLightGreen (image.getPixelAt ((c.left + c.right) / 2, 15))); // to y 17
        EXPECT_GT (image.getPixelAt ((c.left + c.right) / 2, 16).getAlpha(), 200);
        EXPECT_EQ (image.getPixelAt ((c.left + c.right) / 2, 19).getAlpha(), 0);
    }

    // The groove (8, 13, 49, 4): grey at half opacity, away from the bar.
    s.setValue (0, false);
    const auto image = renderSlider (s);
    // Sampled at x 30, away from both bar positions: rows 13 to 16 are grey at half opacity with
    // equal red and blue, and rows 12 and 17 are clear.
    for (int y = 13; y < 17; ++y)
    {
        const auto p = image.getPixelAt (30, y);
        EXPECT_NEAR (p.getAlpha(), 128, 2) << "y " << y;
        EXPECT_NEAR (p.getRed(), 128, 3);
        EXPECT_EQ (p.getRed(), p.getBlue());
    }
    EXPECT_EQ (image.getPixelAt (30, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30, 17).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (3, 14).getAlpha(), 0); // left of the groove and the bar
    EXPECT_EQ (image.getPixelAt (57, 14).getAlpha(), 0);
}
