/*
 * Loads the close images from the skin cache once and gives them to each close button it creates.
 */
#include "looks/MixerLookAndFeel.h"

#include "controls/ActionImageButton.h"
#include "looks/SkinImages.h"

MixerLookAndFeel::MixerLookAndFeel()
    : closeNormalImage (SkinImages::closeNormalImage()),
      closeDownImage (SkinImages::closeDownImage()),
      closeOverImage (SkinImages::closeOverImage())
{
}

MixerLookAndFeel::~MixerLookAndFeel() = default;

juce::Button* MixerLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Only the close button is replaced; every other window button keeps LookAndFeel_V4's.
    if (buttonType != juce::DocumentWindow::closeButton)
        return juce::LookAndFeel_V4::createDocumentWindowButton (buttonType);

    auto* button = new ActionImageButton ("close");
    button->setSkinImages (closeNormalImage, 1.0f, closeOverImage, 1.0f, closeDownImage, 1.0f);
    return button;
}
