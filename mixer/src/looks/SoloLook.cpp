#include "looks/SoloLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

SoloLook::SoloLook()
    : onImage (SkinImages::soloOnImage()),
      offImage (SkinImages::soloOffImage()),
      downImage (SkinImages::soloDownImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
SoloLook::~SoloLook() = default;

void SoloLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    ImageLookDrawing::drawImage (g,
                                 ImageLookDrawing::pickThreeState (button, isButtonDown, onImage, offImage, downImage));
}
