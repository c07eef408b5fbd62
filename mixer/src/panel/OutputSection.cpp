/*
 * Builds the output block at fixed positions: the output strip, a label, the output selector and
 * the headphone selector. The section listens to the selector's change broadcasts and copies its
 * text into the label, and its accessors pass straight through to the selectors and the strip. The
 * nested label hands its editor's Return, Escape and focus-loss events on to the section after its
 * own handling.
 */
#include "panel/OutputSection.h"

#include "panel/OutputStrip.h"

// The section's label: passes its editor's events on to the section.
class OutputSection::OutLabel : public juce::Label
{
public:
    OutLabel (OutputSection& s)
        : juce::Label ("OutLabel", "MainOut"),
          section (s)
    {
    }

protected:
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override
    {
        // The Label's own handling runs first, then the section sees the event.
        juce::Label::textEditorReturnKeyPressed (editor);
        section.textEditorReturnKeyPressed (editor);
    }

    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override
    {
        juce::Label::textEditorEscapeKeyPressed (editor);
        section.textEditorEscapeKeyPressed (editor);
    }

    void textEditorFocusLost (juce::TextEditor& editor) override
    {
        juce::Label::textEditorFocusLost (editor);
        section.textEditorFocusLost (editor);
    }

private:
    OutputSection& section;
};

OutputSection::OutputSection()
{
    // Pair 3, channel 0 are the numbers the strip hands its level sender for the master level.
    outputStrip = std::make_unique<OutputStrip> (3, 0);
    addAndMakeVisible (*outputStrip);
    outputStrip->setBounds (0, 0, 72, 210);

    outLabel = std::make_unique<OutLabel> (*this);
    addAndMakeVisible (*outLabel);
    outLabel->setBounds (2, 264, 60, 15);
    outLabel->setJustificationType (juce::Justification (36));
    outLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    outLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    outLabel->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    outLabel->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    outLabel->setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    outLabel->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    outputSelector = std::make_unique<OutputSelector>();
    outputSelector->setName ("outswitch");
    addAndMakeVisible (*outputSelector);
    outputSelector->setBounds (0, 298, 150, 150);
    // Registered once the selector is built; the destructor body removes it before the members are
    // destroyed.
    outputSelector->addChangeListener (this);

    phonesSelector = std::make_unique<HeadphoneSelector>();
    addAndMakeVisible (*phonesSelector);
    phonesSelector->setBounds (73, 56, 70, 215);
}

OutputSection::~OutputSection() { outputSelector->removeChangeListener (this); }

juce::Label& OutputSection::getOutLabel() const { return *outLabel; }
// The strip is held as a Component, but the constructor only ever makes an OutputStrip, so the
// cast holds.
OutputStrip* OutputSection::getOutputStrip() const { return static_cast<OutputStrip*> (outputStrip.get()); }

int OutputSection::getOutputSelection() const { return outputSelector->getSelected(); }
void OutputSection::setOutputSelection (int index) { outputSelector->setSelected (index); }
int OutputSection::getPhonesSelection() const { return phonesSelector->getSelected(); }
void OutputSection::setPhonesSelection (int index) { phonesSelector->setSelected (index); }

double OutputSection::getOutputLevel() const { return getOutputStrip()->getLevel(); }
void OutputSection::setOutputLevel (double level) { getOutputStrip()->setLevel (level); }
double OutputSection::getOutputBalance() const { return getOutputStrip()->getBalance(); }
void OutputSection::setOutputBalance (double balance) { getOutputStrip()->setBalance (balance); }

void OutputSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The label starts as "MainOut" and shows the selector's text from the first broadcast on.
    outLabel->setText (outputSelector->getText(), juce::dontSendNotification);
}

void OutputSection::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // Plays the alert sound of the default look-and-feel.
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
}
