/*
 * Builds one strip from a 0..255 vertical level fader, a pan knob and an info label. Fader changes
 * send the level, refresh the label and notify the strip's listeners. Knob changes send pan, or
 * balance on the playback strip. A move made by hand shows the pan in yellow until displayMs
 * passes, when the timer restores the level text.
 */
#include "panel/ChannelStrip.h"

#include "looks/FaderLook.h"
#include "avc/LevelSender.h"
#include "controls/MixerSlider.h"
#include "panel/PanKnob.h"
#include "avc/PanSender.h"
#include "panel/StereoBalance.h"

#include <cmath>

namespace StripLabel
{
namespace
{
// Only the text colour varies; background and outline are transparent, and an edited label shows
// white on blue.
void setColours (juce::Label& label, juce::Colour text)
{
    label.setColour (juce::Label::textColourId, text);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff0000ff));
    label.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x00000000));
    label.setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
}
} // namespace

void setNormalColours (juce::Label& label) { setColours (label, juce::Colour (0xff90ee90)); }
void setPanDisplayColours (juce::Label& label) { setColours (label, juce::Colour (0xffffff00)); }

// Each fader step is half a dB: attenuation is 0 at 255 and 10 dB at 235, and from 133 down (61 dB
// or more) the text is INF.
juce::String levelText (double level, MixerSlider& fader)
{
    const auto attenuation = (255.0 - level) / 2.0;
    if (attenuation < 61.0)
        return fader.formatValue (-attenuation) + " db";
    return "INF";
}

// The centre is 255 of 0..510: 127 is about 50.2% left and 510 is fully right.
juce::String balanceText (double balance, MixerSlider& knob)
{
    if (balance == 255.0)
        return "C";
    if (balance <= 254.0)
        return knob.formatValue ((255.0 - balance) / 255.0 * 100.0) + " L";
    return knob.formatValue ((balance - 255.0) / 255.0 * 100.0) + " R";
}
} // namespace StripLabel

//==============================================================================
ChannelStrip::ChannelStrip (int pairNumber, int channelNumber)
    : pair (pairNumber),
      channel (channelNumber)
{
    levelSender = std::make_unique<LevelSender>();
    panSender = std::make_unique<PanSender>();

    panKnob = std::make_unique<PanKnob>();
    addAndMakeVisible (*panKnob);
    panKnob->setBounds (8, 5, panKnob->getTrackWidth(), panKnob->getTrackHeight());

    infoBox = std::make_unique<juce::Label> ("InfoBox", "0.0");
    addAndMakeVisible (*infoBox);
    infoBox->setBounds (8, 194, panKnob->getTrackWidth(), 15);
    infoBox->setJustificationType (juce::Justification (36));
    StripLabel::setNormalColours (*infoBox);

    faderLook = std::make_unique<FaderLook>();
    fader = std::make_unique<MixerSlider> ("slider");
    addAndMakeVisible (*fader);
    fader->setLookAndFeel (faderLook.get());
    // Whole steps from 0 to 255; a double click returns to 255, which is no attenuation.
    fader->setRange (0, 255, 1);
    fader->setTextBoxProportion (0.0f);
    fader->setVertical (true);
    fader->setDoubleClickValue (255);
    fader->setBounds (25, 21, 22, 170);
    fader->setSkew (5.5);

    fader->addChangeListener (this);
    panKnob->slider->addChangeListener (this);

    // Posted: the level is sent once the message loop runs, with the fader's value by then.
    fader->setValue (255, true, false);
    // Synchronous: an input strip hands its centre pan to its sender now. The playback knob
    // still has the 0..255 range here, so 127 counts as left of centre.
    panKnob->slider->setValue (127, true, true);

    if (isPlaybackStrip())
    {
        // 0..510 gives 255 whole steps on each side of the centre 255 that balanceText reads.
        panKnob->slider->setRange (0, 510, 1);
        panKnob->slider->setDoubleClickValue (255);
    }

    updateLevelText();
}

ChannelStrip::~ChannelStrip()
{
    fader->removeChangeListener (this);
    panKnob->slider->removeChangeListener (this);
    fader->setLookAndFeel (nullptr);
}

double ChannelStrip::getLevel() const { return fader->getValue(); }
void ChannelStrip::setLevel (double level) { fader->setValue (level, true, true); }
double ChannelStrip::getPan() const { return panKnob->slider->getValue(); }
void ChannelStrip::setPan (double pan) { panKnob->slider->setValue (pan, true, true); }

// A cubic curve pinned at both ends, 0 to 0 and 255 to 255; the midpoint 127.5 maps to about
// 223.1, so most of the rise comes early.
double ChannelStrip::taper (double x) { return (1.0 - std::pow ((255.0 - x) / 255.0, 3.0)) * 255.0; }

void ChannelStrip::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == fader.get())
    {
        levelSender->sendLater (pair, channel, (int) fader->getValue());
        StripLabel::setNormalColours (*infoBox);
        updateLevelText();
        sendSynchronousChangeMessage();
    }
    else if (source == panKnob->slider.get())
    {
        applyKnobChange();
    }
}

void ChannelStrip::applyKnobChange()
{
    const auto v = panKnob->slider->getValue();

    // The playback knob is a balance that StereoBalance turns into levels using taper and
    // balanceRight; an input knob's value goes out as pan.
    if (isPlaybackStrip())
        StereoBalance::apply (*levelSender, pair, v, taper, balanceRight);
    else
        panSender->sendLater (pair, channel, (int) v);

    // Only a knob the mouse is over or dragging shows the readout, so a setPan call while the
    // mouse is elsewhere leaves the level text.
    if (panKnob->slider->isMouseOverOrDragging())
    {
        StripLabel::setPanDisplayColours (*infoBox);
        updatePanText();
        startDisplay();
    }
}

void ChannelStrip::startDisplay()
{
    // Each knob move pushes the end time back and rearms the timer.
    displayDue = juce::Time::getMillisecondCounterHiRes() + displayMs;
    startTimer (displayMs);
}

void ChannelStrip::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Fired early, e.g. 12.3 ms before the due time, it rearms for 13 ms rather than clearing too
    // soon.
    if (now < displayDue)
    {
        startTimer (juce::jmax (1, (int) std::ceil (displayDue - now)));
        return;
    }

    StripLabel::setNormalColours (*infoBox);
    updateLevelText();
    stopTimer();
}

void ChannelStrip::updateLevelText()
{
    infoBox->setText (StripLabel::levelText (fader->getValue(), *fader), juce::dontSendNotification);
}

void ChannelStrip::updatePanText()
{
    auto& knob = *panKnob->slider;
    const auto v = knob.getValue();
    juce::String text;

    // Input pan is centred at 127: 0 is fully left, 63 about 50.4% left, and 255 fully right.
    if (isPlaybackStrip())
        text = StripLabel::balanceText (v, knob);
    else
    {
        // 128 lies one step right of the centre 127: it is shown as the right side's 0.
        if (v == 127.0)
            text = "C";
        else if (v <= 126.0)
            text = knob.formatValue ((127.0 - v) / 127.0 * 100.0) + " L";
        else
            text = knob.formatValue (juce::jmax (0.0, v - 128.0) / 127.0 * 100.0) + " R";
    }

    infoBox->setText (text, juce::dontSendNotification);
}
