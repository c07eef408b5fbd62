/*
 * Tests the output strip: a pan knob, an info box and a fader that send level and balance volumes
 * through a level sender. The fixture builds the strip with 3 and 0, lays it out and lets its
 * start-up traffic pass; every expected volume frame carries that 3. pending pumps messages until
 * the strip's callback has handed a given channel and value to the sender. The tests follow each
 * send through its stages: a setter posts, the callback hands the value on, and the frame reaches
 * the unit later. They also check the info box texts and the taper used for balance.
 */
#include "avc/LevelSender.h"
#include "controls/MixerSlider.h"
#include "looks/OutputLook.h"
#include "panel/OutputStrip.h"
#include "panel/PanKnob.h"
#include "StripTestSupport.h"

#include <gtest/gtest.h>

using namespace controltest;
using namespace striptest;

namespace
{
struct OutputStripTest : public StripFixture
{
    std::unique_ptr<OutputStrip> strip;

    OutputStrip& build()
    {
        strip = std::make_unique<OutputStrip> (3, 0);
        host.addAndMakeVisible (*strip);
        strip->setBounds (0, 0, 72, 210);
        settle (2);
        return *strip;
    }

    MixerSlider& knob() { return *strip->getPanKnob().slider; }
    juce::String text() { return strip->getInfoBox().getText(); }
    juce::Colour textColour() { return strip->getInfoBox().findColour (juce::Label::textColourId); }

    // Pumps until the strip's callback has handed this send to its level sender.
    bool pending (int channel, int value)
    {
        // Returns false if the sender never reaches this channel and value before pumpUntil stops
        // waiting.
        return pumpUntil (
            [&]
            { return strip->getLevelSender().getChannel() == channel && strip->getLevelSender().getValue() == value; });
    }
};
} // namespace

TEST_F (OutputStripTest, NewStripSendsTheCentreAndNoLevel)
{
    strip = std::make_unique<OutputStrip> (3, 0);
    // Construction sends two frames at once, channel 2 and then channel 1 at 255, which is the
    // centred balance. No level frame for channel 0 follows, even after further pumping.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (3, 2, 255), volumeFrame (3, 1, 255) }));
    pumpFor (40);
    EXPECT_EQ (unit.frames().size(), 2u) << describe (unit.frames());

    auto& s = *strip;
    ASSERT_EQ (s.getNumChildComponents(), 3);
    EXPECT_EQ (s.getChildComponent (0), &s.getPanKnob());
    EXPECT_EQ (s.getChildComponent (1), &s.getInfoBox());
    EXPECT_EQ (s.getChildComponent (2), &s.getFader());
    EXPECT_EQ (s.getPanKnob().getBounds(), juce::Rectangle<int> (3, 5, 60, 22));
    EXPECT_EQ (s.getInfoBox().getBounds(), juce::Rectangle<int> (3, 194, 60, 15));
    EXPECT_EQ (s.getFader().getBounds(), juce::Rectangle<int> (24, 24, 22, 170));
    EXPECT_EQ (s.getInfoBox().getName(), "InfoBox");
    EXPECT_NE (dynamic_cast<OutputLook*> (&s.getFader().getLookAndFeel()), nullptr);
    EXPECT_EQ (s.getLevel(), 255);
    EXPECT_EQ (s.getBalance(), 255);
    // The knob runs from 0 to 510 with 255 at the centre, and a double-click restores the centre.
    EXPECT_EQ (knob().getMaximum(), 510);
    EXPECT_EQ (knob().getDoubleClickValue(), 255);
    EXPECT_EQ (text(), "0 db");
    EXPECT_EQ (textColour(), juce::Colour (0xff90ee90));
}

TEST_F (OutputStripTest, LevelTexts)
{
    build();
    struct Case
    {
        double level;
        const char* text;
    };
    // Worked values: 255 reads 0 db, 228 reads -13 db, and 134 reads -60 db, while 133 already
    // shows INF.
    for (const auto& c : { Case { 228, "-13 db" }, Case { 255, "0 db" }, Case { 134, "-60 db" }, Case { 133, "INF" } })
    {
        strip->setLevel (c.level);
        ASSERT_TRUE (pumpUntil ([&] { return text() == c.text; })) << "level " << c.level << ": " << text();
    }
}

TEST_F (OutputStripTest, BalanceTextsWhileThePointerIsOnTheKnob)
{
    build();
    mouse.moveTo (knob(), { 30, 10 });
    struct Case
    {
        double balance;
        const char* text;
    };
    // Below 255 reads L and above reads R, as a percentage of the way to the end: 127 and 383 both
    // lie 128 of 255 from the centre and read 50, while 254 and 256 read 0.
    for (const auto& c : { Case { 255, "C" }, Case { 254, "0 L" }, Case { 127, "50 L" }, Case { 0, "100 L" },
                           Case { 256, "0 R" }, Case { 383, "50 R" }, Case { 510, "100 R" } })
    {
        // Moving first to a different value makes the second setValue always a real change that
        // fires the callback, even when the target equals the current value.
        knob().setValue (c.balance == 255 ? 254 : 255, true, true);
        knob().setValue (c.balance, true, true);
        EXPECT_EQ (text(), c.text) << "balance " << c.balance;
        // Balance text always uses this one colour, which differs from the level text's colour.
        EXPECT_EQ (textColour(), juce::Colour (0xffffff00));
    }

    // A fader change with the pointer resting on the knob shows the balance, not the level.
    strip->setLevel (100);
    // Waits on the sender rather than on the text, because with the pointer on the knob the text
    // must keep showing the balance.
    ASSERT_TRUE (pumpUntil ([&] { return strip->getLevelSender().getValue() == 100; }));
    EXPECT_EQ (text(), "100 R");
    mouse.leave();
    strip->setLevel (228);
    ASSERT_TRUE (pumpUntil ([&] { return text() == "-13 db"; }));
}

TEST_F (OutputStripTest, TaperTable)
{
    struct Case
    {
        double x;
        int sent;
    };
    // 0 maps to 0, 1 to 3 and 64 to 174, and from 192 up to 254 the result stays at 254. 510 - 383
    // = 127 shows that 383 on the right tapers like 127 on the left: both give 238.
    for (const auto& c : { Case { 0, 0 }, Case { 1, 3 }, Case { 64, 174 }, Case { 127, 238 }, Case { 128, 239 },
                           Case { 191, 253 }, Case { 192, 254 }, Case { 254, 254 }, Case { 510 - 383, 238 } })
        EXPECT_EQ ((int) OutputStrip::taper (c.x), c.sent) << "x " << c.x;
}

TEST_F (OutputStripTest, BalanceAtLeftOfAndRightOfCentre)
{
    build();
    auto t0 = now();
    // With notification the callback runs at once and hands channel 1 and 238 to the sender, but
    // the frame itself reaches the unit only after the quiet interval.
    knob().setValue (127, true, true); // as the user turns it: the callback runs now
    EXPECT_EQ (strip->getLevelSender().getChannel(), 1);
    EXPECT_EQ (strip->getLevelSender().getValue(), 238);
    EXPECT_TRUE (quietUntil (t0 + 10)) << describe (unit.frames());
    ASSERT_TRUE (unit.waitForFrames (1));
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (3, 1, 238) });

    pumpFor (15);
    unit.clear();
    strip->setBalance (383);
    EXPECT_TRUE (unit.frames().empty()) << "the setter posts";
    ASSERT_TRUE (pending (2, 238)); // handled: channel 1 went back to full at once
    t0 = now();
    // Moving to the right first restores channel 1 to 255 at once; channel 2 gets 238 only after
    // the delay.
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (3, 1, 255) });
    ASSERT_TRUE (unit.waitForFrames (2));
    EXPECT_EQ (unit.frames()[1], volumeFrame (3, 2, 238));

    pumpFor (15);
    unit.clear();
    strip->setBalance (255);
    ASSERT_TRUE (unit.waitForFrames (2));
    // Back at the centre both sides get 255, channel 2 first.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (3, 2, 255), volumeFrame (3, 1, 255) }));
}

TEST_F (OutputStripTest, SetLevelPostsThenSendsTenMillisecondsLater)
{
    build();
    strip->setLevel (200);
    EXPECT_EQ (strip->getLevel(), 200);
    EXPECT_EQ (text(), "0 db"); // the callback has not run yet
    EXPECT_TRUE (unit.frames().empty());
    ASSERT_TRUE (pumpUntil ([&] { return text() == "-27 db"; }));
    EXPECT_TRUE (unit.frames().empty()) << "sent when the message was handled";
    ASSERT_TRUE (unit.waitForFrames (1));
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (3, 0, 200) });

    unit.clear();
    // Setting the same level again produces no frame.
    strip->setLevel (200);
    pumpFor (30);
    EXPECT_TRUE (unit.frames().empty());
}

TEST_F (OutputStripTest, DoubleClicksCentreTheBalanceAndRaiseTheFader)
{
    build();
    strip->setLevel (100);
    strip->setBalance (50);
    settle (2);

    // Double-clicking the fader sets 255 and runs the callback at once, but its channel 0 frame
    // arrives only after the balance frames the knob's double-click sends.
    mouse.doubleClick (strip->getFader(), { 11, 100 });
    EXPECT_EQ (strip->getLevel(), 255);
    EXPECT_EQ (strip->getLevelSender().getValue(), 255); // the callback ran at once
    mouse.doubleClick (knob(), { 30, 10 });
    EXPECT_EQ (strip->getBalance(), 255);
    // The fader's level send was pending; the centre does not touch it.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (3, 2, 255), volumeFrame (3, 1, 255) }));
    ASSERT_TRUE (unit.waitForFrames (3));
    EXPECT_EQ (unit.frames()[2], volumeFrame (3, 0, 255));
    mouse.leave();
}

TEST_F (OutputStripTest, BalanceAndLevelSetTogetherBothReachTheUnit)
{
    build();
    // As a state or mix file does: balance, then level, both posted.
    strip->setBalance (127);
    strip->setLevel (200);
    ASSERT_TRUE (unit.waitForFrames (2));
    pumpFor (20);
    // Balance 127 sends only channel 1, since channel 2 is already at full. Both posted values
    // arrive in order, and nothing more follows.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (3, 1, 238), volumeFrame (3, 0, 200) }))
        << describe (unit.frames());
}
