#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MixerSliderLook;

// The mixer's value control: every fader (vertical, "slider") and every knob (horizontal,
// "Panner"). Holds a snapped value in a range, draws through its look-and-feel and sends a
// change message whenever the value changes: posted after a drag, synchronous after a wheel
// step, a double-click or a text-box edit.
class MixerSlider : public juce::Component, public juce::ChangeBroadcaster
{
public:
    explicit MixerSlider (const juce::String& componentName);
    ~MixerSlider() override;

    void setRange (double newMinimum, double newMaximum, double newInterval);
    void setValue (double newValue, bool sendChangeMessage = true, bool sendSynchronously = false);
    double getValue() const noexcept { return value; }

    double getMinimum() const noexcept { return minimum; }
    double getMaximum() const noexcept { return maximum; }
    double getInterval() const noexcept { return interval; }
    int getNumDecimalPlaces() const noexcept { return decimalPlaces; }

    void setSkew (double factor) noexcept { skew = factor; }
    double getSkew() const noexcept { return skew; }

    // Takes effect at the next layout.
    void setVertical (bool shouldBeVertical) noexcept { vertical = shouldBeVertical; }
    bool isVertical() const noexcept { return vertical; }

    void setTextBoxProportion (float proportion);
    float getTextBoxProportion() const noexcept { return textBoxProportion; }

    void setDoubleClickValue (double newValue) noexcept { doubleClickValue = newValue; }
    double getDoubleClickValue() const noexcept { return doubleClickValue; }

    virtual void userChangeStarted() {}
    virtual void userChangeEnded() {}
    virtual double parseValue (const juce::String& text);
    virtual juce::String formatValue (double v);

    // Thumb position for a value: x in horizontal mode, the upward coordinate (-y) in vertical mode.
    double valueToPosition (double v) const;
    // Value for a pointer position on the slider's axis (x, or -y in vertical mode), unsnapped.
    double positionToValue (int position) const;

    int getTrackStart() const noexcept { return vertical ? verticalTrackStart : trackStart; }
    int getTrackLength() const noexcept { return vertical ? verticalTrackLength : trackLength; }

    // The value's text box (hidden while the text-box proportion is 0).
    juce::Label* getTextBox() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class TextBox;
    friend class TextBox;

    bool hasRange() const noexcept { return maximum > minimum; }
    int axisPosition (const juce::MouseEvent&) const noexcept;
    MixerSliderLook& sliderLook();
    void rewriteTextBox();
    void applyTextBox();

    // Text-box callbacks: text edited, edit committed, edit abandoned.
    void textBoxTextChanged();
    void textBoxCommitted();
    void textBoxAbandoned();
    void textBoxEditFinished();

    double value = 0.0;
    double minimum = 0.0;
    double maximum = 10.0;
    double interval = 0.0;
    double doubleClickValue = 0.0;
    double dragValue = 0.0;
    double skew = 1.0;
    int decimalPlaces = 7;
    int lastDragPosition = 0;
    int trackStart = 0, trackLength = 0;
    int verticalTrackStart = 0, verticalTrackLength = 0;
    float textBoxProportion = 0.3f;
    bool vertical = false;
    std::unique_ptr<TextBox> textBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerSlider)
};
