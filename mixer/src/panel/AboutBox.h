// The about picture, shown over the mixer panel and hidden again by a click on it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AboutBox : public juce::Component
{
public:
    // Hidden until its owner places and shows it.
    AboutBox();
    ~AboutBox() override;

    // Takes the picture's size and centres itself in its parent at 0.5 of the parent's width
    // and 0.385 of its height. The caller makes it visible.
    void placeCentred();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::Image image;
};
