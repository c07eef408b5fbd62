#include "app/MixerWindow.h"

#include "controls/ActionImageButton.h"
#include "app/BackgroundComponent.h"
#include "app/DesktopArea.h"
#include "panel/MixerPanel.h"
#include "state/MixerPaths.h"
#include "looks/SkinImages.h"

MixerWindow::MixerWindow()
    : MixerWindow (MixerPaths::stateFile())
{
}

MixerWindow::MixerWindow (const juce::File& stateFile)
    : SkinnedWindow ("Orvandel Kestrun Mixer", juce::Colour (0, 90, 245), false)
{
    minimiseDownImage = SkinImages::minimiseDownImage();
    minimiseNormalImage = SkinImages::minimiseNormalImage();
    minimiseOverImage = SkinImages::minimiseOverImage();

    auto* background = new BackgroundComponent();

    // Sized before it is first shown: mapped at JUCE's initial 1 x 1, the window manager's
    // answer to that map can arrive after the later resize and shrink the window again.
    centreOnWorkArea();
    setVisible (true);
    setResizable (false);

    background->setBufferedToImage (true);
    setContent (background, false);

    // The mixer panel: x 0, y 30, 641 x 450 (reaching below the window's bottom edge).
    panel = new MixerPanel (background->getStripWidth(), stateFile);
    addAndMakeVisible (panel);
    panel->setBounds (0, 30, 641, 450);
    panel->onDialogsEnded = [self = juce::Component::SafePointer<MixerWindow> (this)]
    {
        if (self != nullptr && self->closeWaiting && self->getCloseButton() != nullptr)
            self->actionListenerCallback (self->getCloseButton()->getName());
    };

    minButton = new ActionImageButton ("minButton");
    addAndMakeVisible (minButton);
    minButton->setSkinImages (minimiseNormalImage, 1.0f, minimiseOverImage, 1.0f, minimiseDownImage, 1.0f);
    minButton->setTopLeftPosition (584, 3);
    minButton->addActionListener (&minimiseListener);
}

MixerWindow::~MixerWindow()
{
    // Only posts the quit request; the loop ends after the messages already waiting.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        juce::JUCEApplicationBase::quit();
    if (onDestroyed)
        onDestroyed();
    minButton->removeActionListener (&minimiseListener);
    // ~SkinnedWindow deletes the children: minimise button, panel, background, close button.
}

void MixerWindow::centreOnWorkArea()
{
    // JUCE's centreWithSize would use the whole screen on Linux; the work area leaves the
    // taskbar out.
    const auto area = DesktopArea::mainWorkArea();
    setBounds (area.getCentreX() - defaultWidth / 2, area.getCentreY() - defaultHeight / 2, defaultWidth,
               defaultHeight);
}

void MixerWindow::toggleMinimised()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;

    if (peer->isMinimised())
    {
        peer->setMinimised (false);
    }
    else
    {
        peer->setMinimised (true);
        // JUCE does not flush the request to the X server; this round trip does.
        (void) peer->isMinimised();
    }
}

void MixerWindow::actionListenerCallback (const juce::String& buttonName)
{
    // A close delivered by a dialog's loop: deleting the panel now would pull it from under
    // the dialog.
    if (getCloseButton() != nullptr && buttonName == getCloseButton()->getName() && panel != nullptr
        && panel->isShowingDialog())
    {
        closeWaiting = true;
        return;
    }

    if (buttonName == minButton->getName())
        toggleMinimised();
    else
        SkinnedWindow::actionListenerCallback (buttonName);
}
