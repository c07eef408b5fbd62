#include "looks/LinkLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

LinkLook::LinkLook()
    : onImage (SkinImages::linkOnImage()),
      offImage (SkinImages::linkOffImage()),
      downImage (SkinImages::linkDownImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
LinkLook::~LinkLook() = default;

void LinkLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    ImageLookDrawing::drawImage (g,
                                 ImageLookDrawing::pickThreeState (button, isButtonDown, onImage, offImage, downImage));
}
