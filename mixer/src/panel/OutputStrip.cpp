/*
 * Builds the master output strip and turns its controls' change broadcasts into level commands.
 * Fader changes go to the level sender for the strip's pair and channel; balance knob changes go
 * through StereoBalance::apply, with balanceRight remembering which side was lowered. While the
 * knob is under the mouse or dragged, each change shows the balance in the InfoBox and pushes back
 * the timer that restores the level text.
 */
#include "panel/OutputStrip.h"

#include "panel/ChannelStrip.h"
#include "avc/LevelSender.h"
#include "controls/MixerSlider.h"
#include "looks/OutputLook.h"
#include "panel/PanKnob.h"
#include "panel/StereoBalance.h"

#include <cmath>

OutputStrip::OutputStrip (int pairNumber, int channelNumber)
    : pair (pairNumber),
      channel (channelNumber)
{
    levelSender = std::make_unique<LevelSender>();

    panKnob = std::make_unique<PanKnob>();
    addAndMakeVisible (*panKnob);
    panKnob->setBounds (3, 5, panKnob->getTrackWidth(), panKnob->getTrackHeight());

    infoBox = std::make_unique<juce::Label> ("InfoBox", "0.0");
    addAndMakeVisible (*infoBox);
    infoBox->setBounds (3, 194, panKnob->getTrackWidth(), 15);
    infoBox->setJustificationType (juce::Justification (36));
    StripLabel::setNormalColours (*infoBox);

    outputLook = std::make_unique<OutputLook>();
    fader = std::make_unique<MixerSlider> ("slider");
    addAndMakeVisible (*fader);
    fader->setLookAndFeel (outputLook.get());
    fader->setRange (0, 255, 1);
    fader->setTextBoxProportion (0.0f);
    fader->setValue (255, true, true); // nobody listens yet: no level is sent
    fader->setVertical (true);
    fader->setDoubleClickValue (255);
    fader->setBounds (24, 24, 22, 170);
    fader->setSkew (5.5);

    // Listeners are added after the fader's start value is set and before the knob's range and
    // centre are, so only the knob's setup sends levels.
    fader->addChangeListener (this);
    panKnob->slider->addChangeListener (this);

    // Centring the balance sends both channels at full level now.
    panKnob->slider->setRange (0, 510, 1);
    panKnob->slider->setDoubleClickValue (255);
    panKnob->slider->setValue (255, true, true);

    updateLevelText();
}

OutputStrip::~OutputStrip()
{
    fader->removeChangeListener (this);
    panKnob->slider->removeChangeListener (this);
    fader->setLookAndFeel (nullptr);
}

double OutputStrip::getLevel() const { return fader->getValue(); }
void OutputStrip::setLevel (double level) { fader->setValue (level, true, false); }
double OutputStrip::getBalance() const { return panKnob->slider->getValue(); }
void OutputStrip::setBalance (double balance) { panKnob->slider->setValue (balance, true, false); }
void OutputStrip::sendLevel() { levelSender->sendLater (pair, channel, (int) fader->getValue()); }

// Maps a fader position to a level: 255 gives 255, 0 gives 0 and 127.5 gives (1 - 0.5^4) * 255,
// about 239, so most of the drop sits near the bottom of the travel.
double OutputStrip::taper (double x) { return (1.0 - std::pow ((255.0 - x) / 255.0, 4.0)) * 255.0; }

void OutputStrip::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == fader.get())
    {
        levelSender->sendLater (pair, channel, (int) fader->getValue());
        StripLabel::setNormalColours (*infoBox);
        updateLevelText();
    }
    else if (source == panKnob->slider.get())
    {
        StereoBalance::apply (*levelSender, pair, panKnob->slider->getValue(), taper, balanceRight);
    }
    else
    {
        return;
    }

    // A fader change while the pointer rests on the knob also shows the balance.
    if (panKnob->slider->isMouseOverOrDragging())
    {
        StripLabel::setPanDisplayColours (*infoBox);
        updateBalanceText();
        displayDue = juce::Time::getMillisecondCounterHiRes() + displayMs;
        startTimer (displayMs);
    }
}

void OutputStrip::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // An early tick rearms for the time left, rounded up and at least 1 ms: due at 2000.4 and now
    // 1400 rearms for 601 ms.
    if (now < displayDue)
    {
        startTimer (juce::jmax (1, (int) std::ceil (displayDue - now)));
        return;
    }

    StripLabel::setNormalColours (*infoBox);
    updateLevelText();
    stopTimer();
}

void OutputStrip::updateLevelText()
{
    infoBox->setText (StripLabel::levelText (fader->getValue(), *fader), juce::dontSendNotification);
}

void OutputStrip::updateBalanceText()
{
    auto& knob = *panKnob->slider;
    infoBox->setText (StripLabel::balanceText (knob.getValue(), knob), juce::dontSendNotification);
}
