/*
 * Builds one track's solo key: the toggle, sized from the solo-on image and flipping on
 * mouse-down, has no listener here, and solo and unsolo set its state with dontSendNotification.
 */
#include "panel/SoloButton.h"

#include "looks/SkinImages.h"

SoloButton::SoloButton()
    : sizeImage (SkinImages::soloOnImage()),
      look (std::make_unique<SoloLook>()),
      toggle (std::make_unique<ActionToggleButton> ("Solo"))
{
    addAndMakeVisible (*toggle);
    toggle->setLookAndFeel (look.get());
    toggle->setBounds (0, 0, sizeImage.getWidth(), sizeImage.getHeight());
    toggle->setTriggeredOnMouseDown (true);
}

SoloButton::~SoloButton() { toggle->setLookAndFeel (nullptr); }

void SoloButton::solo() { toggle->setToggleState (true, juce::dontSendNotification); }
void SoloButton::unsolo() { toggle->setToggleState (false, juce::dontSendNotification); }
bool SoloButton::isSoloed() const { return toggle->getToggleState(); }
