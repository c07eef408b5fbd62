#include "looks/MasterSoloLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

MasterSoloLook::MasterSoloLook()
    : onImage (SkinImages::masterSoloOnImage()),
      offImage (SkinImages::masterSoloOffImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
MasterSoloLook::~MasterSoloLook() = default;

void MasterSoloLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    ImageLookDrawing::drawImage (g, ImageLookDrawing::pickTwoState (button, onImage, offImage));
}
