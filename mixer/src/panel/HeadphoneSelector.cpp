/*
 * Builds a radio group of four pair toggles and a "Mix" toggle, all drawn by one shared look and
 * sized from the small pill image, and passes the lit choice to g_AvcMixer. Each button posts its
 * name; actionListenerCallback matches that name against buttonNames and sends the source only
 * while that button is lit.
 */
#include "panel/HeadphoneSelector.h"

#include "avc/CAvcMixer.h"
#include "looks/SkinImages.h"

namespace
{
const char* const buttonNames[] = { "1/2", "3/4", "5/6", "Spdif" };
}

HeadphoneSelector::HeadphoneSelector()
    : look (std::make_unique<HeadphoneSelectorLook>())
{
    const auto data = SkinImages::smallPillOnData();
    // The image is only measured here: its width and height size every button.
    sizeImage = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
    const int w = sizeImage.getWidth(), h = sizeImage.getHeight();

    for (int i = 0; i < 4; ++i)
    {
        auto& b = buttons[(size_t) i];
        b = std::make_unique<ActionToggleButton> ("1/2");
        addAndMakeVisible (*b);
        b->setLookAndFeel (look.get());
        radio.add (*b);
        // Buttons stack 35 px apart (y 0, 35, 70, 105); "Mix" sits lower at y 172.
        b->setBounds (0, 35 * i, w, h);
        b->addActionListener (this);
        if (i == 0)
            radio.light (*b);
    }

    mixButton = std::make_unique<ActionToggleButton> ("Mix");
    addAndMakeVisible (*mixButton);
    mixButton->setLookAndFeel (look.get());
    radio.add (*mixButton);
    mixButton->addActionListener (this);
    mixButton->setBounds (0, 172, w, h);

    // All four start with the text "1/2"; these names must equal buttonNames, because
    // actionListenerCallback compares the posted message with that table.
    buttons[0]->setName ("1/2");
    for (int i = 1; i < 4; ++i)
    {
        buttons[(size_t) i]->setButtonText (buttonNames[i]);
        buttons[(size_t) i]->setName (buttonNames[i]);
    }
}

HeadphoneSelector::~HeadphoneSelector()
{
    for (auto& b : buttons)
    {
        b->removeActionListener (this);
        b->setLookAndFeel (nullptr);
    }
    mixButton->removeActionListener (this);
    mixButton->setLookAndFeel (nullptr);
}

int HeadphoneSelector::getSelected() const
{
    for (int i = 0; i < 4; ++i)
        if (buttons[(size_t) i]->getToggleState())
            return i;
    // The same 5 is returned whether or not "Mix" itself is lit.
    return mixIndex;
}

void HeadphoneSelector::setSelected (int index)
{
    if (index >= 0 && index < 4)
        radio.light (*buttons[(size_t) index]);
    else if (index == 4 || index == mixIndex)
        radio.light (*mixButton);
}

void HeadphoneSelector::actionListenerCallback (const juce::String& message)
{
    for (int i = 0; i < 4; ++i)
    {
        if (message == buttonNames[i])
        {
            // A button turning off also posts its name; only a lit one sends, and the return keeps
            // a matched name from reaching the "Mix" test.
            if (buttons[(size_t) i]->getToggleState() && g_AvcMixer != nullptr)
                (void) g_AvcMixer->SelectPhonesSource (i);
            return;
        }
    }

    // The unit gets 4 for "Mix", while getSelected reports it as mixIndex (5).
    if (message == "Mix" && mixButton->getToggleState() && g_AvcMixer != nullptr)
        (void) g_AvcMixer->SelectPhonesSource (4);
}
