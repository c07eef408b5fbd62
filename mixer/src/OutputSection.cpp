/*
 * Builds the output section from fixed-position children: the output strip, an editable label, an
 * output selector and a headphone selector. Where OutputStrip.h is absent, an empty component
 * takes the strip's place. A change broadcast by the output selector copies its text into the
 * label. The label hands its editor events to the section, and Return sounds an alert. The level
 * and balance accessors pass through to the strip, or do nothing without it.
 */
#include "OutputSection.h"

#if __has_include("OutputStrip.h")
 #include "OutputStrip.h"
 #define KST_HAVE_OUTPUT_STRIP 1
#else
 // Until the output strip is merged the section holds no strip: its level and balance
 // accessors read 0 and set nothing.
 class OutputStrip : public juce::Component
 {
 };
 #define KST_HAVE_OUTPUT_STRIP 0
#endif

// The section's label: passes its editor's events on to the section.
class OutputSection::OutLabel : public juce::Label
{
public:
    // Keeps a reference to the section, which creates the label and holds it in outLabel.
    OutLabel (OutputSection& s) : juce::Label ("OutLabel", "MainOut"), section (s) {}

protected:
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override
    {
        // The label's own handling of the key runs before the section's.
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
#if KST_HAVE_OUTPUT_STRIP
    outputStrip = std::make_unique<OutputStrip> (3, 0);
#else
    outputStrip = std::make_unique<OutputStrip>();
#endif
    addAndMakeVisible (*outputStrip);
    // The strip sits at the top left, 72 x 210. The headphone selector starts beside it at x 73.
    outputStrip->setBounds (0, 0, 72, 210);

    outLabel = std::make_unique<OutLabel> (*this);
    addAndMakeVisible (*outLabel);
    outLabel->setBounds (2, 264, 60, 15);
    outLabel->setJustificationType (juce::Justification (36));
    outLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    // Outside editing, the label shows white text over the painted background. While editing, its
    // editor is white on black.
    outLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    outLabel->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    outLabel->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    outLabel->setColour (juce::TextEditor::highlightColourId, juce::Colours::blue);
    outLabel->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);

    outputSelector = std::make_unique<OutputSelector>();
    outputSelector->setName ("outswitch");
    addAndMakeVisible (*outputSelector);
    outputSelector->setBounds (0, 298, 150, 150);
    // The section listens so that changeListenerCallback can mirror the selector's text in the
    // label.
    outputSelector->addChangeListener (this);

    phonesSelector = std::make_unique<HeadphoneSelector>();
    addAndMakeVisible (*phonesSelector);
    phonesSelector->setBounds (73, 56, 70, 215);
}

OutputSection::~OutputSection()
{
    // Unhooked here because the selector outlives the destructor's body and would otherwise notify
    // a section that is being torn down.
    outputSelector->removeChangeListener (this);
}

juce::Label& OutputSection::getOutLabel() const { return *outLabel; }
juce::Component& OutputSection::getOutputStripComponent() const { return *outputStrip; }

// These pass straight through to the selectors. What an index means is left to the selectors.
int OutputSection::getOutputSelection() const        { return outputSelector->getSelected(); }
void OutputSection::setOutputSelection (int index)   { outputSelector->setSelected (index); }
int OutputSection::getPhonesSelection() const        { return phonesSelector->getSelected(); }
void OutputSection::setPhonesSelection (int index)   { phonesSelector->setSelected (index); }

#if KST_HAVE_OUTPUT_STRIP
double OutputSection::getOutputLevel() const               { return outputStrip->getLevel(); }
void OutputSection::setOutputLevel (double level)          { outputStrip->setLevel (level); }
double OutputSection::getOutputBalance() const             { return outputStrip->getBalance(); }
void OutputSection::setOutputBalance (double balance)      { outputStrip->setBalance (balance); }
#else
// Without the strip, the getters read 0.0 and the setters ignore their value, so callers need no
// build check.
double OutputSection::getOutputLevel() const               { return 0.0; }
void OutputSection::setOutputLevel (double)                {}
double OutputSection::getOutputBalance() const             { return 0.0; }
void OutputSection::setOutputBalance (double)              {}
#endif

void OutputSection::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // dontSendNotification keeps the label's listeners from hearing a change that came from the
    // selector rather than from an edit.
    outLabel->setText (outputSelector->getText(), juce::dontSendNotification);
}

void OutputSection::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // By this point the label has already handled Return itself; the section only adds the default
    // look-and-feel's alert sound.
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
}
