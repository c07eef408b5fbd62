/*
 * Paints the three skin images in a row at y 0, each at a multiple of the strip image's width.
 */
#include "app/BackgroundComponent.h"

#include "looks/SkinImages.h"

BackgroundComponent::BackgroundComponent()
    : stripImage (SkinImages::stripBackgroundImage()),
      playbackImage (SkinImages::playbackStripImage()),
      outputImage (SkinImages::outputSectionImage())
{
}

BackgroundComponent::~BackgroundComponent() = default;

int BackgroundComponent::getStripWidth() const { return stripImage.getWidth(); }

void BackgroundComponent::paint (juce::Graphics& g)
{
    // With a 72-pixel strip, the six strips cover 0 to 431, the playback image starts at 432 and
    // the output image at 504.
    const int b = getStripWidth();
    for (int k = 0; k < 6; ++k)
        g.drawImageAt (stripImage, k * b, 0, false);
    g.drawImageAt (playbackImage, 6 * b, 0, false);
    g.drawImageAt (outputImage, 7 * b, 0, false);
}
