#include "looks/MasterMuteLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

MasterMuteLook::MasterMuteLook()
    : onImage (SkinImages::masterMuteOnImage()),
      offImage (SkinImages::masterMuteOffImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
MasterMuteLook::~MasterMuteLook() = default;

void MasterMuteLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    ImageLookDrawing::drawImage (g, ImageLookDrawing::pickTwoState (button, onImage, offImage));
}
