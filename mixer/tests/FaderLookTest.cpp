/*
 * Tests FaderLook, the look that draws a mixer fader as a thumb image. It checks the thumb's size
 * and the colours the look reports, then renders a vertical MixerSlider offscreen at several
 * values to find the row where the thumb's top edge lands, and finally checks that two looks share
 * one image. The helper showsThumbAt paints the whole fader into a transparent image and compares
 * it pixel by pixel, so any stray drawing besides the thumb also fails a case.
 */
#include "looks/FaderLook.h"
#include "controls/MixerSlider.h"
#include "looks/SkinImages.h"

#include <gtest/gtest.h>

namespace
{
// Gathers the five colours the look hands back through out-parameters, so a test can compare them
// by name.
struct Colours
{
    juce::Colour track, thumb, boxBackground, boxText, highlight;
};

Colours coloursOf (MixerSliderLook& look)
{
    Colours c;
    // The argument order is track, thumb, box background, box text, highlight; swapping two would
    // make the checks below compare the wrong fields.
    look.getMixerSliderColours (c.track, c.thumb, c.boxBackground, c.boxText, c.highlight);
    return c;
}

// Whether the rendered fader shows exactly the thumb image (clipped to the fader's width)
// with its top-left corner at (0, top), and nothing else.
bool showsThumbAt (MixerSlider& fader, const juce::Image& thumb, int top)
{
    // The last argument clears the image to transparent, so every pixel outside the thumb must
    // stay at ARGB 0 for a match.
    juce::Image image (juce::Image::ARGB, fader.getWidth(), fader.getHeight(), true);
    {
        juce::Graphics g (image);
        fader.paint (g);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The x bound clips the thumb to the fader: the fader is 22 pixels wide and the thumb
            // 24, so thumb columns 22 and 23 are never compared.
            const bool inThumb = y >= top && y < top + thumb.getHeight() && x < thumb.getWidth();
            const auto expected = inThumb ? thumb.getPixelAt (x, y - top).getARGB() : 0u;
            if (image.getPixelAt (x, y).getARGB() != expected)
                return false;
        }
    return true;
}
} // namespace

TEST (FaderLook, HoldsTheBlueThumbAndItsColours)
{
    FaderLook look;
    EXPECT_EQ (look.thumbImage.getWidth(), 24);
    EXPECT_EQ (look.thumbImage.getHeight(), 40);

    const auto c = coloursOf (look);
    EXPECT_EQ (c.track.getARGB(), 0x00000000u);
    EXPECT_EQ (c.thumb, juce::Colours::white);
    EXPECT_EQ (c.boxBackground, juce::Colours::black);
    EXPECT_EQ (c.boxText, juce::Colour (0xff90ee90));
    EXPECT_EQ (c.highlight, juce::Colours::white);
    // Comparing against the base class's own call checks that FaderLook reports the same effect as
    // MixerSliderLook.
    EXPECT_EQ (look.getMixerSliderEffect(), look.MixerSliderLook::getMixerSliderEffect());
}

TEST (FaderLook, ThumbTopEdgeFollowsTheValue)
{
    FaderLook look;
    MixerSlider fader ("slider");
    fader.setLookAndFeel (&look);
    fader.setRange (0, 255, 1);
    fader.setTextBoxProportion (0);
    fader.setVertical (true);
    fader.setBounds (25, 21, 22, 170);
    fader.setSkew (5.5);

    struct Case
    {
        double value;
        int top;
    };
    // The second check, one row lower, must fail, so together the two checks pin the top row
    // exactly. A linear mapping over rows 134 to 4 would put 228 near row 18, so the expected 63
    // also shows the skew set above shaping the travel.
    for (const auto& c : { Case { 255, 4 }, Case { 0, 134 }, Case { 228, 63 } })
    {
        fader.setValue (c.value, false);
        EXPECT_TRUE (showsThumbAt (fader, look.thumbImage, c.top)) << "value " << c.value;
        EXPECT_FALSE (showsThumbAt (fader, look.thumbImage, c.top + 1)) << "value " << c.value;
    }
    // Detaches the look, so the fader keeps no pointer to it once the test ends.
    fader.setLookAndFeel (nullptr);
}

TEST (FaderLook, SharesImagesThroughTheImageCache)
{
    FaderLook a, b;
    // juce::Image equality compares the shared pixel data, so this passes only when both looks
    // hold the same cached image.
    EXPECT_EQ (a.thumbImage, b.thumbImage); // one decoded copy
}
