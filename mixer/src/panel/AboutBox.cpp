/*
 * Sizes itself to the picture, paints it at its origin, and hides on any mouse press on it.
 */
#include "panel/AboutBox.h"

#include "looks/SkinImages.h"

AboutBox::AboutBox()
    : image (SkinImages::aboutImage())
{
    setVisible (false);
}

AboutBox::~AboutBox() = default;

void AboutBox::placeCentred()
{
    setSize (image.getWidth(), image.getHeight());
    setCentreRelative (0.5f, 0.385f);
}

void AboutBox::mouseDown (const juce::MouseEvent&) { setVisible (false); }

void AboutBox::paint (juce::Graphics& g) { g.drawImageAt (image, 0, 0, false); }
