#include "panel/StereoPair.h"

#include "controls/ActionToggleButton.h"
#include "panel/ChannelStrip.h"
#include "looks/LinkLook.h"

#include <cmath>

StereoPair::StereoPair (int stripWidth, int pair)
{
    leftStrip = std::make_unique<ChannelStrip> (pair, 1);
    rightStrip = std::make_unique<ChannelStrip> (pair, 2);

    linkButton = std::make_unique<ActionToggleButton> ("Link");
    linkLook = std::make_unique<LinkLook>();

    addAndMakeVisible (*leftStrip);
    addAndMakeVisible (*rightStrip);
    addAndMakeVisible (*linkButton);
    linkButton->setLookAndFeel (linkLook.get());
    leftStrip->setBounds (0, 0, stripWidth, 210);
    rightStrip->setBounds (stripWidth, 0, stripWidth, 210);
    linkButton->setBounds (stripWidth - 16, 240, 33, 18);

    heardLeftLevel = leftStrip->getLevel();
    heardRightLevel = rightStrip->getLevel();
    leftStrip->addChangeListener (this);
    rightStrip->addChangeListener (this);
    linkButton->addActionListener (this);
}

StereoPair::~StereoPair()
{
    linkButton->removeActionListener (this);
    leftStrip->removeChangeListener (this);
    rightStrip->removeChangeListener (this);
    linkButton->setLookAndFeel (nullptr);
}

juce::ToggleButton& StereoPair::getLinkButton() const noexcept { return *linkButton; }

double StereoPair::getLeftLevel() const { return leftStrip->getLevel(); }
double StereoPair::getRightLevel() const { return rightStrip->getLevel(); }
double StereoPair::getLeftPan() const { return leftStrip->getPan(); }
double StereoPair::getRightPan() const { return rightStrip->getPan(); }
void StereoPair::setLeftLevel (double level) { leftStrip->setLevel (level); }
void StereoPair::setRightLevel (double level) { rightStrip->setLevel (level); }
void StereoPair::setLeftPan (double pan) { leftStrip->setPan (pan); }
void StereoPair::setRightPan (double pan) { rightStrip->setPan (pan); }

bool StereoPair::isLinked() const { return linkButton->getToggleState(); }

void StereoPair::setLinked (bool shouldBeLinked)
{
    linkButton->setToggleState (shouldBeLinked, juce::dontSendNotification);
}

void StereoPair::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == leftStrip.get())
        heardLeftLevel = leftStrip->getLevel();
    else if (source == rightStrip.get())
        heardRightLevel = rightStrip->getLevel();

    if (! isLinked())
        return;

    if (source == leftStrip.get())
        leftMovedLast = true;
    else if (source == rightStrip.get())
        leftMovedLast = false;
    else
        return;

    restartFollower();
}

void StereoPair::restartFollower()
{
    followerStarted = true;
    followDue = juce::Time::getMillisecondCounterHiRes() + followMs;
    startTimer (followMs);
}

void StereoPair::timerCallback()
{
    // A restart gives the full 10 ms again, which JUCE's timer does not guarantee on its own.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < followDue)
    {
        startTimer (juce::jmax (1, (int) std::ceil (followDue - now)));
        return;
    }

    // The follower runs only while it has something to copy: each tick stops it, and a copy
    // that moves the other fader starts it again through that strip's broadcast, as do a linked
    // fader change and the link being switched on.
    stopTimer();

    if (! isLinked())
        return;

    if (leftMovedLast)
        rightStrip->setLevel (heardLeftLevel);
    else
        leftStrip->setLevel (heardRightLevel);
}

bool StereoPair::pointerIsOverLinkButton() const
{
    // The mouse sources' component under the pointer, which every pointer event updates.
    // (Component::isMouseOver also asks the window system for the live pointer position.)
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == linkButton.get() && (source.isMouse() || source.isDragging()))
            return true;

    return false;
}

void StereoPair::actionListenerCallback (const juce::String&)
{
    if (! isLinked())
        return;

    // Switched on again: the next tick applies the copy rule with the last linked change.
    if (followerStarted)
        restartFollower();

    if (pointerIsOverLinkButton())
    {
        leftStrip->setPan (0);
        rightStrip->setPan (256);
    }
}
