#include "looks/BypassLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

BypassLook::BypassLook()
    : onImage (SkinImages::redPillImage()),
      offImage (SkinImages::pillOffImage()),
      downImage (SkinImages::pillDownImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
BypassLook::~BypassLook() = default;

void BypassLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    ImageLookDrawing::drawImage (g,
                                 ImageLookDrawing::pickThreeState (button, isButtonDown, onImage, offImage, downImage));
    ImageLookDrawing::drawText (g, button);
}
