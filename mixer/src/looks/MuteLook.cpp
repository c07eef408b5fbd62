#include "looks/MuteLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

MuteLook::MuteLook()
    : onImage (SkinImages::muteOnImage()),
      offImage (SkinImages::muteOffImage()),
      downImage (SkinImages::muteDownImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
MuteLook::~MuteLook() = default;

void MuteLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    ImageLookDrawing::drawImage (g,
                                 ImageLookDrawing::pickThreeState (button, isButtonDown, onImage, offImage, downImage));
}
