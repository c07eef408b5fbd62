/*
 * Exercises ChannelStrip inside the StripFixture host: its child layout and defaults, the level
 * and pan texts of its info box, and the frames its level and pan senders deliver to the unit.
 * Sends from construction, program changes and fader drags wait about 10 ms and keep only the
 * latest value, which the tests check with timestamps and quiet periods. The playback strip
 * (channel 0) turns its 0..510 balance knob into two channel volumes, restoring the opposite
 * channel at once and lowering the other after the delay. Mouse and wheel events go through the
 * shared pointer, so hovering decides whether the pan or the level text shows.
 */
#include "panel/ChannelStrip.h"
#include "avc/LevelSender.h"
#include "controls/MixerSlider.h"
#include "panel/PanKnob.h"
#include "avc/PanSender.h"
#include "StripTestSupport.h"

#include <gtest/gtest.h>

using namespace controltest;
using namespace striptest;

namespace
{
// Colour of the level text; yellow marks the pan or balance text shown while the knob is hovered
// or turned.
const juce::Colour lightGreen (0xff90ee90);
const juce::Colour yellow (0xffffff00);

juce::Colour textColour (ChannelStrip& s) { return s.getInfoBox().findColour (juce::Label::textColourId); }
juce::String text (ChannelStrip& s) { return s.getInfoBox().getText(); }

struct ChannelStripTest : public StripFixture
{
    // Building again replaces, and so destroys, the previous strip; knob() and fader() always
    // reach the latest one.
    std::unique_ptr<ChannelStrip> strip;

    // An input strip or the playback strip as the panel leaves it: built, placed, its
    // construction sends delivered, the playback balance centred.
    ChannelStrip& build (int pair, int channel)
    {
        strip = std::make_unique<ChannelStrip> (pair, channel);
        host.addAndMakeVisible (*strip);
        strip->setBounds (0, 0, 72, 210);
        // The playback knob spans 0..510 and starts at 127, left of centre, so it is moved to its
        // centre 255.
        if (channel == 0)
            strip->setPan (255);
        // An input strip makes two construction sends (balance and level), the centred playback
        // strip three (both channels, then the level); settle takes them so later checks start
        // from an empty frame list.
        settle (channel == 0 ? 3 : 2);
        return *strip;
    }

    MixerSlider& knob() { return *strip->getPanKnob().slider; }
    MixerSlider& fader() { return strip->getFader(); }
};

// Counts the strip's change broadcasts; the count is read straight after each call, with no
// message pumping in between.
struct BroadcastCounter : public juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

TEST_F (ChannelStripTest, BuildsItsChildrenInPlace)
{
    ChannelStrip s (1, 2);
    ASSERT_EQ (s.getNumChildComponents(), 3);
    EXPECT_EQ (s.getChildComponent (0), &s.getPanKnob());
    EXPECT_EQ (s.getChildComponent (1), &s.getInfoBox());
    EXPECT_EQ (s.getChildComponent (2), &s.getFader());
    EXPECT_EQ (s.getPanKnob().getBounds(), juce::Rectangle<int> (8, 5, 60, 22));
    EXPECT_EQ (s.getInfoBox().getBounds(), juce::Rectangle<int> (8, 194, 60, 15));
    EXPECT_EQ (s.getFader().getBounds(), juce::Rectangle<int> (25, 21, 22, 170));
    EXPECT_EQ (s.getInfoBox().getName(), "InfoBox");
    EXPECT_EQ (s.getInfoBox().getJustificationType().getFlags(), 36);
    EXPECT_FALSE (s.getInfoBox().isEditable());
    EXPECT_EQ (s.getFader().getName(), "slider");
    EXPECT_TRUE (s.getFader().isVertical());
    EXPECT_EQ (s.getFader().getSkew(), 5.5);
    EXPECT_EQ (s.getFader().getDoubleClickValue(), 255);
    EXPECT_EQ (s.getFader().getTrackLength(), 130);
    EXPECT_EQ (s.getLevel(), 255);
    EXPECT_EQ (s.getPan(), 127);
    EXPECT_EQ (text (s), "0 db");
    EXPECT_EQ (textColour (s), lightGreen);
    EXPECT_EQ (s.getInfoBox().findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (s.getInfoBox().findColour (juce::Label::textWhenEditingColourId), juce::Colours::white);
    EXPECT_EQ (s.getInfoBox().findColour (juce::Label::backgroundWhenEditingColourId), juce::Colour (0xff0000ff));
    EXPECT_EQ (s.getInfoBox().findColour (juce::Label::outlineColourId).getAlpha(), 0);
}

TEST_F (ChannelStripTest, NewInputStripSendsItsCentrePanAndLevelLater)
{
    const auto t0 = now();
    strip = std::make_unique<ChannelStrip> (1, 2);
    // Construction only queues its sends.
    EXPECT_TRUE (unit.frames().empty()) << "nothing is sent while the strip is built";
    EXPECT_EQ (strip->getPanSender().getValue(), 127);
    EXPECT_EQ (strip->getPanSender().getPair(), 1);
    EXPECT_EQ (strip->getPanSender().getChannel(), 2);

    // Both frames must come no sooner than 10 ms after t0, taken before construction; the further
    // 20 ms of pumping shows no third frame follows.
    const auto ms = msUntilFrames (2, t0);
    EXPECT_GE (ms, 10.0);
    pumpFor (20);
    EXPECT_TRUE (sameFramesInAnyOrder (unit.frames(), { balanceFrame (1, 2, 127), volumeFrame (1, 2, 255) }))
        << describe (unit.frames());
}

TEST_F (ChannelStripTest, NewPlaybackStripCentredByThePanelSendsBothChannelsThenItsLevel)
{
    // Built directly rather than through build, which would centre the balance before these
    // checks.
    strip = std::make_unique<ChannelStrip> (4, 0);
    // The knob had 0..255 when it was set to 127: left of centre, channel 1 at taper (127).
    EXPECT_EQ (strip->getLevelSender().getChannel(), 1);
    // 222 is taper (127), as TaperTable lists.
    EXPECT_EQ (strip->getLevelSender().getValue(), 222);
    EXPECT_EQ (knob().getMaximum(), 510);
    EXPECT_EQ (knob().getDoubleClickValue(), 255);
    EXPECT_EQ (strip->getPan(), 127);

    strip->setPan (255);
    // Centring sends channel 2 then channel 1 at full level at once, before any pumping.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 2, 255), volumeFrame (4, 1, 255) }));

    ASSERT_TRUE (unit.waitForFrames (3));
    pumpFor (20);
    // The posted level replaced the pending balance send: 222 never reaches the unit.
    EXPECT_EQ (unit.frames(),
               (std::vector<Frame> { volumeFrame (4, 2, 255), volumeFrame (4, 1, 255), volumeFrame (4, 0, 255) }));
}

TEST_F (ChannelStripTest, LevelTexts)
{
    build (0, 1);
    struct Case
    {
        double level;
        const char* text;
    };
    // 254 still reads 0 db, and 134 is the lowest level with a dB text: 133 and below read INF.
    for (const auto& c : { Case { 228, "-13 db" }, Case { 255, "0 db" }, Case { 254, "0 db" }, Case { 253, "-1 db" },
                           Case { 134, "-60 db" }, Case { 133, "INF" }, Case { 0, "INF" }, Case { 200, "-27 db" } })
    {
        strip->setLevel (c.level);
        EXPECT_EQ (text (*strip), c.text) << "level " << c.level;
        EXPECT_EQ (textColour (*strip), lightGreen);
    }
}

TEST_F (ChannelStripTest, PanTextsWhileThePointerIsOnTheKnob)
{
    build (0, 1);
    mouse.moveTo (knob(), { 30, 10 });
    struct Case
    {
        double pan;
        const char* text;
    };
    // For an input strip only 127 is centre: 126 reads 0 L, while 128 and 129 both read 0 R.
    for (const auto& c : { Case { 127, "C" }, Case { 126, "0 L" }, Case { 64, "49 L" }, Case { 0, "100 L" },
                           Case { 129, "0 R" }, Case { 192, "50 R" }, Case { 255, "100 R" }, Case { 128, "0 R" } })
    {
        // Each case starts from another value, so its own setPan is always a change: 127 is
        // reached from 126, everything else from 127.
        strip->setPan (c.pan == 127 ? 126 : 127);
        strip->setPan (c.pan);
        EXPECT_EQ (text (*strip), c.text) << "pan " << c.pan;
        EXPECT_EQ (textColour (*strip), yellow);
    }
    mouse.leave();
}

TEST_F (ChannelStripTest, BalanceTextsOfThePlaybackStrip)
{
    build (4, 0);
    mouse.moveTo (knob(), { 30, 10 });
    struct Case
    {
        double balance;
        const char* text;
    };
    // The playback centre is 255 and each side twice as wide: 127 reads 50 L and 383 reads 50 R.
    for (const auto& c : { Case { 255, "C" }, Case { 254, "0 L" }, Case { 127, "50 L" }, Case { 0, "100 L" },
                           Case { 256, "0 R" }, Case { 383, "50 R" }, Case { 510, "100 R" } })
    {
        strip->setPan (c.balance == 255 ? 254 : 255);
        strip->setPan (c.balance);
        EXPECT_EQ (text (*strip), c.text) << "balance " << c.balance;
    }
    mouse.leave();
}

TEST_F (ChannelStripTest, ProgramPanChangeIsSentButKeepsTheLevelText)
{
    build (2, 1);
    // Taken before the level too: its sender also waits 10 ms, and a loaded machine may pause
    // between the two calls.
    const auto t0 = now();
    // A pan change from code leaves the info box on the level text; only the pointer on the knob
    // brings up the pan.
    strip->setLevel (228);
    strip->setPan (40);
    EXPECT_EQ (text (*strip), "-13 db");
    EXPECT_EQ (textColour (*strip), lightGreen);
    EXPECT_TRUE (unit.frames().empty());
    // Nothing may arrive in the first 10 ms; afterwards both frames arrive, in either order.
    EXPECT_TRUE (quietUntil (t0 + 10)) << describe (unit.frames());
    ASSERT_TRUE (unit.waitForFrames (2));
    EXPECT_GE (now() - t0, 10.0);
    pumpFor (15);
    EXPECT_TRUE (sameFramesInAnyOrder (unit.frames(), { volumeFrame (2, 1, 228), balanceFrame (2, 1, 40) }))
        << describe (unit.frames());
}

TEST_F (ChannelStripTest, TaperTable)
{
    struct Case
    {
        double x;
        int sent;
    };
    // Integer parts of the taper; 510 - 383 = 127 gives 222, the value channel 2 gets with the
    // balance at 383.
    for (const auto& c : { Case { 0, 0 }, Case { 1, 2 }, Case { 64, 147 }, Case { 127, 222 }, Case { 128, 223 },
                           Case { 191, 250 }, Case { 254, 254 }, Case { 510 - 383, 222 } })
        EXPECT_EQ ((int) ChannelStrip::taper (c.x), c.sent) << "x " << c.x;
    // taper (254) stays just below 255, which the int cast turns into 254.
    EXPECT_LT (ChannelStrip::taper (254), 255.0);
    EXPECT_EQ (ChannelStrip::taper (255), 255.0);
}

TEST_F (ChannelStripTest, PlaybackBalanceAtLeftOfAndRightOfCentre)
{
    build (4, 0);

    auto t0 = now();
    // Left of centre only channel 1 is lowered, to taper (127) = 222, after the delay; channel 2
    // is already full from build.
    strip->setPan (127);
    EXPECT_TRUE (quietUntil (t0 + 10)) << describe (unit.frames());
    ASSERT_TRUE (unit.waitForFrames (1));
    EXPECT_GE (now() - t0, 10.0);
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (4, 1, 222) });

    pumpFor (15);
    unit.clear();
    t0 = now();
    // Channel 2 follows the immediate channel 1 frame after the delay, at taper (510 - 383) = 222.
    strip->setPan (383); // crosses the centre: channel 1 back to full at once
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (4, 1, 255) });
    ASSERT_TRUE (unit.waitForFrames (2));
    EXPECT_GE (now() - t0, 10.0);
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 1, 255), volumeFrame (4, 2, 222) }));

    pumpFor (15);
    unit.clear();
    strip->setPan (400); // further right: no crossing, only the deferred channel 2
    EXPECT_TRUE (unit.frames().empty());
    ASSERT_TRUE (unit.waitForFrames (1));
    // 510 - 400 = 110, so channel 2 gets taper (110).
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (4, 2, (int) ChannelStrip::taper (110)) });

    pumpFor (15);
    unit.clear();
    strip->setPan (255); // the centre: both channels at once, nothing deferred
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 2, 255), volumeFrame (4, 1, 255) }));
    // Still two frames after 30 ms more: no deferred send survives from the previous right-hand
    // position.
    pumpFor (30);
    EXPECT_EQ (unit.frames().size(), 2u) << describe (unit.frames());

    unit.clear();
    strip->setPan (254); // left again, balanceRight was still set: channel 2 at once
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (4, 2, 255) });
    ASSERT_TRUE (unit.waitForFrames (2));
    // The deferred channel 1 frame is taper (254), which truncates to 254.
    EXPECT_EQ (unit.frames()[1], volumeFrame (4, 1, 254));
}

TEST_F (ChannelStripTest, PlaybackBalanceThenLevelWithinTenMillisecondsBothReachTheUnit)
{
    build (4, 0);
    strip->setPan (127);
    strip->setLevel (200);
    EXPECT_TRUE (unit.frames().empty());
    ASSERT_TRUE (unit.waitForFrames (2));
    pumpFor (20);
    // The deferred balance frame and the level frame both arrive, balance channel first; the level
    // does not cancel it.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 1, 222), volumeFrame (4, 0, 200) }))
        << describe (unit.frames());
}

TEST_F (ChannelStripTest, BalanceBackAtCentreWithinTenMillisecondsLeavesNoStaleLevel)
{
    build (4, 0);
    strip->setPan (200); // channel 1 lowered, 10 ms later
    strip->setPan (255); // centre: both channels full at once
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 2, 255), volumeFrame (4, 1, 255) }));
    pumpFor (40);
    EXPECT_EQ (unit.frames().size(), 2u) << describe (unit.frames());

    unit.clear();
    strip->setPan (300); // right: channel 1 full at once, channel 2 lowered later
    strip->setPan (100); // crossing back before that: channel 2 full at once
    ASSERT_TRUE (unit.waitForFrames (3));
    pumpFor (30);
    // taper (100) for channel 1 comes last, and no lowered channel 2 from 300 appears: that
    // deferred send was dropped when the knob crossed back.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 1, 255), volumeFrame (4, 2, 255),
                                                    volumeFrame (4, 1, (int) ChannelStrip::taper (100)) }))
        << describe (unit.frames());
}

TEST_F (ChannelStripTest, FaderDragBurstSendsOneCommandWithTheLastValue)
{
    build (0, 2);
    std::vector<size_t> framesAtChange;
    // The callback runs at each value change and records how many frames had arrived by then.
    const auto d = drag (
        fader(),
        [&]
        {
            framesAtChange.push_back (unit.frames().size());
            return fader().getValue();
        },
        150, 40);
    const auto last = volumeFrame (0, 2, (int) d.lastValue);
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            auto f = unit.frames();
            return ! f.empty() && f.back() == last;
        }));
    EXPECT_GE (now() - d.lastChange, 10.0);
    pumpFor (20);
    const auto frames = unit.frames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.back(), volumeFrame (0, 2, (int) d.lastValue)) << describe (frames);
    // A pause of 9 ms or more inside the drag could let the 10 ms delay expire mid-burst and send
    // an in-between value, so the one-frame checks apply only to tighter drags.
    if (d.longestPause < 9.0)
    {
        // Never a send during the burst: one command, 10 ms after the last change.
        EXPECT_EQ (framesAtChange.back(), 0u);
        EXPECT_EQ (frames.size(), 1u) << describe (frames);
    }
    EXPECT_EQ (text (*strip), StripLabel::levelText (d.lastValue, fader()));
}

TEST_F (ChannelStripTest, SetLevelNotifiesSynchronouslyAndOnlyOnChange)
{
    build (0, 1);
    BroadcastCounter broadcasts;
    strip->addChangeListener (&broadcasts);

    strip->setLevel (200);
    // The broadcast has already happened when setLevel returns, with no message pumping.
    EXPECT_EQ (broadcasts.count, 1);
    EXPECT_EQ (text (*strip), "-27 db");
    EXPECT_EQ (strip->getLevelSender().getValue(), 200);

    strip->setLevel (200);
    strip->setPan (10); // knob changes are not broadcast
    EXPECT_EQ (broadcasts.count, 1);

    // The level and pan sends above must be delivered before the log is cleared, or they would
    // land in the check below.
    ASSERT_TRUE (unit.waitForFrames (2));
    pumpFor (20);
    unit.clear();
    // Setting the same level again sends nothing, not even after the delay.
    strip->setLevel (200);
    pumpFor (20);
    EXPECT_TRUE (unit.frames().empty());
    strip->removeChangeListener (&broadcasts);
}

TEST_F (ChannelStripTest, DoubleClicksResetWithTheCallbackRunAtOnce)
{
    build (0, 1);
    strip->setLevel (100);
    strip->setPan (30);
    settle (2);

    // The fader resets to its double-click value 255 and the knob below to 127; each reset reaches
    // its sender before any pumping.
    mouse.doubleClick (fader(), { 11, 120 });
    EXPECT_EQ (strip->getLevel(), 255);
    EXPECT_EQ (text (*strip), "0 db");
    EXPECT_EQ (strip->getLevelSender().getValue(), 255);

    mouse.doubleClick (knob(), { 30, 10 });
    EXPECT_EQ (strip->getPan(), 127);
    EXPECT_EQ (strip->getPanSender().getValue(), 127);
    EXPECT_EQ (text (*strip), "C"); // the pointer is on the knob

    ASSERT_TRUE (unit.waitForFrames (2));
    mouse.leave();

    build (4, 0);
    strip->setPan (300);
    settle (2);
    // On the playback knob the double-click value is the centre 255, which restores both channels
    // at once.
    mouse.doubleClick (knob(), { 30, 10 });
    EXPECT_EQ (strip->getPan(), 255);
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (4, 2, 255), volumeFrame (4, 1, 255) }));
    mouse.leave();
}

TEST_F (ChannelStripTest, WheelOnTheKnobShowsThePanUntilTwoSecondsAfterTheLastTurn)
{
    build (1, 1);
    strip->setLevel (228);
    // One notch of this size moves the pan by 4, from 127 to 123, which reads 3 L.
    const auto notch = 50.0f / 256.0f;

    mouse.wheel (knob(), { 30, 10 }, -notch);
    EXPECT_EQ (strip->getPan(), 123);
    EXPECT_EQ (text (*strip), "3 L");
    EXPECT_EQ (textColour (*strip), yellow);

    // A fader change restores the level text at once; the display timer keeps running.
    strip->setLevel (229);
    EXPECT_EQ (text (*strip), "-13 db");
    EXPECT_EQ (textColour (*strip), lightGreen);

    // Turning back shows the pan again, now C, and the two seconds count from this turn.
    mouse.wheel (knob(), { 30, 10 }, notch);
    const auto lastTurn = now();
    EXPECT_EQ (text (*strip), "C");
    EXPECT_EQ (textColour (*strip), yellow);

    // The text falls back to the green level text between 2 and 3 s after the last turn; the 4 s
    // timeout leaves room for that.
    ASSERT_TRUE (pumpUntil ([&] { return textColour (*strip) == lightGreen; }, 4000));
    EXPECT_GE (now() - lastTurn, 2000.0);
    EXPECT_LT (now() - lastTurn, 3000.0);
    EXPECT_EQ (text (*strip), "-13 db");
    mouse.leave();
}
