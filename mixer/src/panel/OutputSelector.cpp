/*
 * Builds four output buttons and a Bypass button in one radio group and turns their action
 * messages into routing. A message is matched by name against the route table and acts only if its
 * button is lit when handled, so a message from a button already switched off does nothing.
 * routeTo moves the mix from currentOutput to the new output, publishes the text and broadcasts;
 * Bypass only switches the current output off.
 */
#include "panel/OutputSelector.h"

#include "avc/CAvcMixer.h"
#include "looks/SkinImages.h"

#include "looks/OutputLook.h"

namespace
{
struct Route
{
    // Matched against posted messages and used as the button names.
    const char* name;
    int output;
    const char* text;
};

const Route routes[] = {
    { "1/2", 1, "Out 1/2" },
    { "3/4", 2, "Out 3/4" },
    { "5/6", 3, "Out 5/6" },
    { "Spdif", 5, "Spdif" },
};
} // namespace

OutputSelector::OutputSelector()
{
    look = std::make_unique<OutputLook>();
    const auto data = SkinImages::bluePillData();
    sizeImage = juce::ImageFileFormat::loadFrom (data.bytes, (size_t) data.size);
    const int w = sizeImage.getWidth(), h = sizeImage.getHeight();

    for (int i = 0; i < 4; ++i)
    {
        auto& b = buttons[(size_t) i];
        b = std::make_unique<ActionToggleButton> ("Main");
        addAndMakeVisible (*b);
        b->setLookAndFeel (look.get());
        radio.add (*b);
        b->setBounds (0, 26 * i, w, h);
        b->addActionListener (this);
        if (i == 0)
            radio.light (*b); // posts "Main", which no case handles
    }

    bypassButton = std::make_unique<ActionToggleButton> ("Bypass");
    bypassLook = std::make_unique<BypassLook>();
    addAndMakeVisible (*bypassButton);
    bypassButton->setLookAndFeel (bypassLook.get());
    radio.add (*bypassButton);
    bypassButton->setBounds (62, 0, w, h);
    bypassButton->addActionListener (this);

    // The first button keeps the text "Main" but is named "1/2", the name its messages are matched
    // on.
    buttons[0]->setName ("1/2");
    for (int i = 1; i < 4; ++i)
    {
        buttons[(size_t) i]->setButtonText (routes[i].name);
        buttons[(size_t) i]->setName (routes[i].name);
    }

    radio.light (*bypassButton); // posts "Bypass", then "1/2"
}

OutputSelector::~OutputSelector()
{
    for (auto& b : buttons)
    {
        b->removeActionListener (this);
        b->setLookAndFeel (nullptr);
    }
    bypassButton->removeActionListener (this);
    bypassButton->setLookAndFeel (nullptr);
}

int OutputSelector::getSelected() const
{
    for (int i = 0; i < 4; ++i)
        if (buttons[(size_t) i]->getToggleState())
            return i;
    return bypassIndex;
}

void OutputSelector::setSelected (int index)
{
    if (index >= 0 && index < 4)
        radio.light (*buttons[(size_t) index]);
    else if (index == 4 || index == bypassIndex)
        radio.light (*bypassButton);
}

void OutputSelector::routeTo (int output, const char* text)
{
    if (g_AvcMixer != nullptr)
    {
        // From output 1 to 3 this sends (1, off) then (3, on); from Bypass it sends (0, off)
        // first, and reselecting the same output sends only the switch-on.
        if (currentOutput != output)
            (void) g_AvcMixer->SetMixToOutput (currentOutput, false);
        (void) g_AvcMixer->SetMixToOutput (output, true);
    }

    outputText = text;
    sendChangeMessage();
    currentOutput = output;
}

void OutputSelector::actionListenerCallback (const juce::String& message)
{
    // Any route name returns here, lit or not, so it never reaches the Bypass test.
    for (int i = 0; i < 4; ++i)
    {
        if (message == routes[i].name)
        {
            if (buttons[(size_t) i]->getToggleState())
                routeTo (routes[i].output, routes[i].text);
            return;
        }
    }

    if (message == "Bypass" && bypassButton->getToggleState())
    {
        if (g_AvcMixer != nullptr)
            (void) g_AvcMixer->SetMixToOutput (currentOutput, false);
        outputText = "Mix Off";
        sendChangeMessage();
        currentOutput = 0;
    }
}
