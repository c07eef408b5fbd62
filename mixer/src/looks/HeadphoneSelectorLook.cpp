#include "looks/HeadphoneSelectorLook.h"

#include "looks/ImageLookDrawing.h"
#include "looks/SkinImages.h"

HeadphoneSelectorLook::HeadphoneSelectorLook()
    : onImage (SkinImages::smallPillOnImage()),
      offImage (SkinImages::smallPillOffImage()),
      downImage (SkinImages::smallPillDownImage())
{
}

// The images are counted references into the image cache; letting them go gives them back.
HeadphoneSelectorLook::~HeadphoneSelectorLook() = default;

void HeadphoneSelectorLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    ImageLookDrawing::drawImage (g,
                                 ImageLookDrawing::pickThreeState (button, isButtonDown, onImage, offImage, downImage));
    ImageLookDrawing::drawText (g, button);
}
