#pragma once

#include "panel/HeadphoneSelector.h"
#include "panel/OutputSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class OutputStrip;

// The right-hand block of the panel: the master output strip, the label "OutLabel" that shows
// the output selector's text, the output selector ("outswitch") and the headphone selector. It
// forwards the accessors the state and mix files use.
class OutputSection : public juce::Component, public juce::ChangeListener, public juce::TextEditor::Listener
{
public:
    OutputSection();
    ~OutputSection() override;

    int getOutputSelection() const;
    void setOutputSelection (int index);
    int getPhonesSelection() const;
    void setPhonesSelection (int index);
    double getOutputLevel() const;
    void setOutputLevel (double level);
    double getOutputBalance() const;
    void setOutputBalance (double balance);

    // The label follows the selector's text.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Return in the label's editor beeps (the label is not editable, so this stays dormant).
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor&) override {}

    OutputSelector& getOutputSelector() const { return *outputSelector; }
    HeadphoneSelector& getPhonesSelector() const { return *phonesSelector; }
    juce::Label& getOutLabel() const;
    OutputStrip* getOutputStrip() const;
    juce::Component& getOutputStripComponent() const { return *outputStrip; }

private:
    class OutLabel;

    std::unique_ptr<juce::Component> outputStrip; // the OutputStrip
    std::unique_ptr<OutLabel> outLabel;
    std::unique_ptr<OutputSelector> outputSelector;
    std::unique_ptr<HeadphoneSelector> phonesSelector;

    JUCE_DECLARE_NON_COPYABLE (OutputSection)
};
