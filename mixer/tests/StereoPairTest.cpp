/*
 * Tests the stereo pair, two channel strips side by side with a link toggle between them. While
 * linked, a timer-driven follower copies the level of the strip that changed last to the other one
 * at least 10 ms after the change, and each strip sends its own volume frame to the simulated
 * unit. Clicking the link on pans the strips hard left and right, while setLinked from code keeps
 * the pans. Each test builds pair number 1 with 72-pixel strips and lets the four construction
 * frames out first.
 */
#include "panel/ChannelStrip.h"
#include "controls/MixerSlider.h"
#include "panel/StereoPair.h"
#include "StripTestSupport.h"

#include <gtest/gtest.h>

using namespace controltest;
using namespace striptest;

namespace
{
struct ActionCounter : public juce::ActionListener
{
    juce::StringArray messages;
    void actionListenerCallback (const juce::String& m) override { messages.add (m); }
};

struct StereoPairTest : public StripFixture
{
    std::unique_ptr<StereoPair> pair;
    int number = 1;

    StereoPairTest()
    {
        pair = std::make_unique<StereoPair> (72, number);
        host.addAndMakeVisible (*pair);
        pair->setBounds (144, 0, 144, 260);
        // settle also empties the unit's log, so each test's frame checks see only that test's
        // frames.
        settle (4); // both strips' centre pans and full levels
    }

    MixerSlider& leftFader() { return pair->getLeftStrip().getFader(); }
    MixerSlider& rightFader() { return pair->getRightStrip().getFader(); }

    // Posted action messages of the link toggle are delivered.
    void deliver() { pumpFor (5); }
};
} // namespace

TEST_F (StereoPairTest, BuildsTwoStripsAndTheLinkToggle)
{
    ASSERT_EQ (pair->getNumChildComponents(), 3);
    EXPECT_EQ (pair->getChildComponent (0), &pair->getLeftStrip());
    EXPECT_EQ (pair->getChildComponent (1), &pair->getRightStrip());
    EXPECT_EQ (pair->getChildComponent (2), &pair->getLinkButton());
    // Both strips take the 72-pixel width passed to the constructor.
    EXPECT_EQ (pair->getLeftStrip().getBounds(), juce::Rectangle<int> (0, 0, 72, 210));
    EXPECT_EQ (pair->getRightStrip().getBounds(), juce::Rectangle<int> (72, 0, 72, 210));
    // The toggle sits 56 to 89, so its centre at 72.5 falls on the boundary between the two
    // strips.
    EXPECT_EQ (pair->getLinkButton().getBounds(), juce::Rectangle<int> (56, 240, 33, 18));
    EXPECT_EQ (pair->getLinkButton().getName(), "Link");
    EXPECT_FALSE (pair->isLinked());
    // 127 is the centre pan, and 0 and 255 are hard left and hard right.
    EXPECT_EQ (pair->getLeftPan(), 127);
    EXPECT_EQ (pair->getRightPan(), 127);
}

TEST_F (StereoPairTest, LinkedRightFaderFollowsTheDraggedLeftOne)
{
    pair->setLinked (true);
    deliver();
    pair->setRightLevel (100);
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 100; }));
    // Drops the two volume frames the linked set produced, leaving only the drag's frames to
    // check.
    settle (2);

    const auto d = drag (
        leftFader(), [this] { return leftFader().getValue(); }, 100, 57);
    const auto target = leftFader().getValue();
    // The left fader settles on its value for position -57, rounded to a whole level.
    ASSERT_EQ (target, std::floor (leftFader().positionToValue (-57) + 0.5));
    const bool steady = d.longestPause < 9.0; // else the machine stalled mid-drag
    if (steady)
    {
        // The follower waits for the changes to stop, so the right strip still shows the old 100
        // during a steady drag.
        EXPECT_EQ (pair->getRightLevel(), 100) << "followed during the drag; longest pause " << d.longestPause << " ms";
    }
    ASSERT_TRUE (pumpUntil ([&] { return pair->getRightLevel() == target; }));
    // The copy arrives at least 10 ms after the last change of the drag.
    EXPECT_GE (now() - d.lastChange, 10.0);
    pumpFor (30);
    EXPECT_EQ (pair->getLeftLevel(), target);
    const auto frames = unit.frames();
    ASSERT_GE (frames.size(), 2u) << describe (frames);
    // The left strip's own frame on channel 1 comes first, then the follower's copy goes out on
    // channel 2 with the same level.
    EXPECT_EQ (frames[frames.size() - 2], volumeFrame (number, 1, (int) target)) << describe (frames);
    EXPECT_EQ (frames.back(), volumeFrame (number, 2, (int) target)) << describe (frames);
    // Each strip sends its own level once; the follower's copy back changes nothing.
    if (steady)
    {
        EXPECT_EQ (frames.size(), 2u) << describe (frames);
    }
}

TEST_F (StereoPairTest, LinkedLeftFaderFollowsTheRightOne)
{
    pair->setLinked (true);
    deliver();
    const auto t0 = now();
    pair->setRightLevel (200);
    // The left strip stays at its full level 255 for the first 10 ms before the copy arrives.
    EXPECT_TRUE (holdsUntil (t0 + 10, [&] { return pair->getLeftLevel() == 255; })) << "followed before 10 ms";
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 200; }));
    ASSERT_TRUE (unit.waitForFrames (2));
    pumpFor (30);
    // The right strip's frame on channel 2 comes first, then the copied level on channel 1.
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (number, 2, 200), volumeFrame (number, 1, 200) }))
        << describe (unit.frames());
}

TEST_F (StereoPairTest, UnlinkedFadersMoveAlone)
{
    pair->setLeftLevel (50);
    ASSERT_TRUE (unit.waitForFrames (1));
    pumpFor (20);
    // Without the link, the right strip keeps its full level and no copy frame follows the single
    // volume frame.
    EXPECT_EQ (pair->getRightLevel(), 255);
    EXPECT_EQ (unit.frames(), std::vector<Frame> { volumeFrame (number, 1, 50) });

    // A follower that already runs does nothing while the link is off.
    pair->setLinked (true);
    deliver();
    pair->setLeftLevel (60);
    ASSERT_TRUE (pumpUntil ([&] { return pair->getRightLevel() == 60; }));
    pair->setLinked (false);
    deliver();
    pair->setRightLevel (90);
    pumpFor (40);
    // After unlinking, the right strip's 90 is not copied, so the left strip keeps 60.
    EXPECT_EQ (pair->getLeftLevel(), 60);
}

TEST_F (StereoPairTest, ClickingLinkOnPansHardLeftAndRight)
{
    auto& left = pair->getLeftStrip();
    left.setLevel (228);
    settle (1);

    mouse.click (pair->getLinkButton(), { 16, 9 });
    EXPECT_TRUE (pair->isLinked());
    EXPECT_EQ (pair->getLeftPan(), 127); // the action message is posted
    const auto t0 = now();
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftPan() == 0; }));
    EXPECT_EQ (pair->getRightPan(), 255);
    // A level of 228 reads as -13 db, and the right strip's full level 255 reads as 0 db.
    EXPECT_EQ (left.getInfoBox().getText(), "-13 db");
    EXPECT_EQ (pair->getRightStrip().getInfoBox().getText(), "0 db");
    ASSERT_TRUE (unit.waitForFrames (2));
    // The balance frames leave at least 10 ms after the pans change, from two independent timers,
    // hence the any-order comparison.
    EXPECT_GE (now() - t0, 10.0);
    pumpFor (20);
    EXPECT_TRUE (sameFramesInAnyOrder (unit.frames(), { balanceFrame (number, 1, 0), balanceFrame (number, 2, 255) }))
        << describe (unit.frames());

    unit.clear();
    mouse.separate();
    mouse.click (pair->getLinkButton(), { 16, 9 });
    EXPECT_FALSE (pair->isLinked());
    pumpFor (30);
    // Switching the link off sends no frame and leaves the hard pans in place.
    EXPECT_TRUE (unit.frames().empty()) << describe (unit.frames());
    EXPECT_EQ (pair->getLeftPan(), 0);
    mouse.leave();
}

TEST_F (StereoPairTest, LinkFromAStateFileKeepsThePansAndTheLastLevelWins)
{
    pair->setLeftPan (40);
    pair->setRightPan (200);
    pair->setLinked (true);
    pair->setLeftLevel (200);
    const auto t0 = now();
    pair->setRightLevel (150);
    // Left 200 and then right 150 are both linked changes; the later one wins, but only after 10
    // ms.
    EXPECT_TRUE (holdsUntil (t0 + 10, [&] { return pair->getLeftLevel() == 200; }));
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 150; }));
    pumpFor (30);
    EXPECT_EQ (pair->getRightLevel(), 150);
    EXPECT_EQ (pair->getLeftPan(), 40);
    // Linking through setLinked, as when loading a state file, keeps pans of 40 and 200 instead of
    // panning hard.
    EXPECT_EQ (pair->getRightPan(), 200);
}

TEST_F (StereoPairTest, RelinkingLetsTheFollowersLastCopyWin)
{
    pair->setLinked (true);
    deliver();
    pair->setLeftLevel (180);
    ASSERT_TRUE (pumpUntil ([&] { return pair->getRightLevel() == 180; }));
    pumpFor (20);

    mouse.click (pair->getLinkButton(), { 16, 9 }); // off
    deliver();
    pair->setLeftLevel (120);
    pumpFor (30);
    // With the link off, the right strip keeps 180 while the left strip moves to 120.
    EXPECT_EQ (pair->getRightLevel(), 180);
    mouse.separate();
    mouse.click (pair->getLinkButton(), { 16, 9 }); // on again
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftPan() == 0 && pair->getRightPan() == 255; }));
    // The follower's earlier copy made the right strip the last linked change, so relinking copies
    // its 180 back over the left strip's 120.
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 180; }));
    EXPECT_EQ (pair->getRightLevel(), 180);
    mouse.leave();
}

TEST_F (StereoPairTest, SetLinkedPostsOnlyOnChange)
{
    ActionCounter actions;
    // The link button itself is the action broadcaster that setLinked posts through.
    auto* broadcaster = dynamic_cast<juce::ActionBroadcaster*> (&pair->getLinkButton());
    ASSERT_NE (broadcaster, nullptr);
    broadcaster->addActionListener (&actions);

    pair->setLinked (false);
    deliver();
    EXPECT_TRUE (actions.messages.isEmpty());

    pair->setLinked (true);
    pair->setLinked (true);
    // Two calls to setLinked with true post a single "Link" message, and setting false while
    // already unlinked posts none.
    ASSERT_TRUE (pumpUntil ([&] { return ! actions.messages.isEmpty(); }));
    deliver();
    EXPECT_EQ (actions.messages, juce::StringArray ("Link"));
    EXPECT_EQ (pair->getLeftPan(), 127); // the pointer is not on the toggle
    broadcaster->removeActionListener (&actions);
}

// The follower sleeps once it has nothing new to copy and wakes on the next change, copying
// 10 ms after it as a running follower would.
TEST_F (StereoPairTest, FollowerRunsOnlyWhileItHasSomethingToCopy)
{
    // stops waits until the follower's timer has ended; staysStopped checks that it stays off for
    // the next 50 ms.
    const auto stops = [this] { return pumpUntil ([this] { return ! pair->isTimerRunning(); }); };
    const auto staysStopped = [this] { return holdsUntil (now() + 50, [this] { return ! pair->isTimerRunning(); }); };

    pair->setLinked (true);
    deliver();
    // Linking alone gives the follower nothing to copy, so its timer stays off.
    EXPECT_FALSE (pair->isTimerRunning()) << "started before any linked fader change";

    auto t0 = now();
    pair->setRightLevel (200);
    // A linked level change starts the timer at once, and the copy follows at the first tick 10 ms
    // later.
    EXPECT_TRUE (pair->isTimerRunning());
    EXPECT_TRUE (holdsUntil (t0 + 10, [&] { return pair->getLeftLevel() == 255; })) << "followed before 10 ms";
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 200; }));
    EXPECT_TRUE (stops());
    EXPECT_TRUE (staysStopped());
    EXPECT_EQ (unit.frames(), (std::vector<Frame> { volumeFrame (number, 2, 200), volumeFrame (number, 1, 200) }))
        << describe (unit.frames());

    // The next change wakes it.
    t0 = now();
    pair->setLeftLevel (120);
    EXPECT_TRUE (pair->isTimerRunning());
    EXPECT_TRUE (holdsUntil (t0 + 10, [&] { return pair->getRightLevel() == 200; })) << "followed before 10 ms";
    ASSERT_TRUE (pumpUntil ([&] { return pair->getRightLevel() == 120; }));
    EXPECT_TRUE (stops());

    // Unlinked changes leave it asleep; switching the link on wakes it, and its next tick
    // applies the copy rule: its own copy made the right strip the last linked change.
    pair->setLinked (false);
    deliver();
    pair->setLeftLevel (90);
    EXPECT_TRUE (staysStopped());
    // The unlinked change to 90 neither wakes the follower nor reaches the right strip.
    EXPECT_EQ (pair->getRightLevel(), 120);
    pair->setLinked (true);
    ASSERT_TRUE (pumpUntil ([&] { return pair->getLeftLevel() == 120; }));
    EXPECT_TRUE (stops());
    EXPECT_TRUE (staysStopped());
    // The copy from right to left changes no level on the right strip, so there is nothing left to
    // copy and the timer stays off.
    EXPECT_EQ (pair->getRightLevel(), 120);
}
