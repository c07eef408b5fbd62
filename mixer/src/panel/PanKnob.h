#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BluePillLook;
class MixerSlider;

// The pan or balance knob of a strip: the pan track image with a horizontal MixerSlider
// ("Panner") lying over it. Owners reach the slider directly for range, value and listening.
class PanKnob : public juce::Component
{
public:
    PanKnob();
    ~PanKnob() override;

    void paint (juce::Graphics& g) override;

    int getTrackWidth();
    int getTrackHeight();

private:
    // Declared before the slider, which uses them while it is built and during its destruction.
    std::unique_ptr<BluePillLook> look;
    juce::Image trackImage;
    int trackWidth = 0;
    int trackHeight = 0;

public:
    const std::unique_ptr<MixerSlider> slider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanKnob)
};
