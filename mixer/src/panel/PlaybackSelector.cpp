/*
 * Builds four source buttons in one radio group with the first lit at start, and turns a lit
 * button's action message into SelectPlaybackSource with that button's index. Messages are matched
 * by name against buttonNames.
 */
#include "panel/PlaybackSelector.h"

#include "avc/CAvcMixer.h"
#include "looks/SkinImages.h"

#include "looks/BluePillLook.h"

namespace
{
const char* const buttonNames[] = { "1/2", "3/4", "5/6", "Spdif" };
}

PlaybackSelector::PlaybackSelector()
    : look (std::make_unique<BluePillLook>())
{
    const auto data = SkinImages::bluePillData();
    sizeImage = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
    const int w = sizeImage.getWidth(), h = sizeImage.getHeight();

    for (int i = 0; i < 4; ++i)
    {
        auto& b = buttons[(size_t) i];
        // Every button is created as "1/2" and all but the first are renamed below, so the first
        // keeps that name.
        b = std::make_unique<ActionToggleButton> ("1/2");
        addAndMakeVisible (*b);
        b->setLookAndFeel (look.get());
        radio.add (*b);
        b->setBounds (0, 26 * i, w, h);
        b->addActionListener (this);
        if (i == 0)
            radio.light (*b);
    }

    for (int i = 1; i < 4; ++i)
    {
        buttons[(size_t) i]->setButtonText (buttonNames[i]);
        buttons[(size_t) i]->setName (buttonNames[i]);
    }
}

PlaybackSelector::~PlaybackSelector()
{
    for (auto& b : buttons)
    {
        b->removeActionListener (this);
        b->setLookAndFeel (nullptr);
    }
}

int PlaybackSelector::getSelected() const
{
    for (int i = 0; i < 4; ++i)
        if (buttons[(size_t) i]->getToggleState())
            return i;
    return noneLit;
}

void PlaybackSelector::setSelected (int index)
{
    if (index >= 0 && index < 4)
        radio.light (*buttons[(size_t) index]);
}

void PlaybackSelector::actionListenerCallback (const juce::String& message)
{
    for (int i = 0; i < 4; ++i)
    {
        if (message == buttonNames[i])
        {
            // The index is the source number sent, so "Spdif" sends 3; an unlit button or no mixer
            // object sends nothing.
            if (buttons[(size_t) i]->getToggleState() && g_AvcMixer != nullptr)
                (void) g_AvcMixer->SelectPlaybackSource (i);
            return;
        }
    }
}
