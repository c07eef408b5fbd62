/*
 * Tests HeadphoneSelector, a panel of four source buttons and a Mix button that picks what the
 * headphones hear. The fixture places the selector in a test window, records each action message
 * its buttons send, and reads the commands that reach the driver through avclog. The cases cover
 * layout and the first lit button. They check that a choice takes effect on release and is sent
 * only when posted messages are delivered, and that only the latest of several pending choices is
 * sent. They also check how setSelected treats indices out of range, and that names other than the
 * lit button's do nothing.
 */
#include "panel/HeadphoneSelector.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Commands = std::vector<std::string>;
using Names = std::vector<juce::String>;

using controltest::MessageRecorder;

class HeadphoneSelectorTest : public ::testing::Test
{
protected:
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    std::unique_ptr<HeadphoneSelector> selector;
    MessageRecorder recorder;

    void SetUp() override
    {
        // Clears the command log so that each test starts from nothing; without a connection no
        // command could be checked at all.
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
        selector = std::make_unique<HeadphoneSelector>();
        host.addAndMakeVisible (*selector);
        // Inside these bounds the pills are laid out at 35-pixel steps and 37 pixels tall, so
        // neighbours overlap by two rows.
        selector->setBounds (584, 56, 70, 215);
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).addActionListener (&recorder);
        selector->getMixButton().addActionListener (&recorder);
    }

    // The recorder is declared after the selector and is destroyed before it, so the buttons must
    // drop it here first.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).removeActionListener (&recorder);
        selector->getMixButton().removeActionListener (&recorder);
    }

    // Delivers the construction message and forgets it.
    void settle()
    {
        // Delivers first, so the construction's SelectPhonesSource(0) goes out, and only then
        // clears both logs; the reverse order would let that command leak into the test.
        avclog::deliverPostedMessages();
        recorder.messages.clear();
        avclog::reset();
    }

    // Returns the toggle states of buttons 0 to 3 and then Mix, five entries in all.
    std::vector<bool> lit() const
    {
        std::vector<bool> states;
        for (int i = 0; i < 4; ++i)
            states.push_back (selector->getButton (i).getToggleState());
        states.push_back (selector->getMixButton().getToggleState());
        return states;
    }
};
} // namespace

TEST_F (HeadphoneSelectorTest, BuildsFiveOverlappingPillsWithFirstLit)
{
    const char* names[] = { "1/2", "3/4", "5/6", "Spdif" };
    for (int i = 0; i < 4; ++i)
    {
        auto& b = selector->getButton (i);
        EXPECT_EQ (b.getName(), names[i]);
        EXPECT_EQ (b.getButtonText(), names[i]);
        // Button i spans rows 35·i to 35·i + 37; for example, button 1 covers 35 to 72 and
        // overlaps button 0 (0 to 37) by two rows.
        EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 35 * i, 47, 37));
        EXPECT_NE (dynamic_cast<HeadphoneSelectorLook*> (&b.getLookAndFeel()), nullptr);
    }
    EXPECT_EQ (selector->getMixButton().getName(), "Mix");
    EXPECT_EQ (selector->getMixButton().getBounds(), juce::Rectangle<int> (0, 172, 47, 37));
    EXPECT_EQ (&selector->getMixButton().getLookAndFeel(), &selector->getButton (0).getLookAndFeel());
    EXPECT_EQ (lit(), (std::vector<bool> { true, false, false, false, false }));
    EXPECT_EQ (selector->getSelected(), 0);

    // The first choice is posted, not sent from the constructor, so no command exists before the
    // message loop runs.
    EXPECT_TRUE (avclog::commands().empty()) << "nothing at once";
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(0)" }));
}

TEST_F (HeadphoneSelectorTest, AClickPostsTheNewChoiceFirstAndSendsOnlyTheLitOne)
{
    settle();
    pointer.press (selector->getButton (1));
    EXPECT_EQ (selector->getSelected(), 0) << "the buttons act on release";
    pointer.release (selector->getButton (1));
    EXPECT_EQ (selector->getSelected(), 1);
    avclog::deliverPostedMessages();
    // The newly lit button reports first ("3/4"), then the one it turned off ("1/2").
    EXPECT_EQ (recorder.messages, (Names { "3/4", "1/2" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(1)" }));
    EXPECT_EQ (avclog::frames(), "00 08 B8 80 04 10 02 01 01\n");

    // A click on the lit button changes nothing.
    pointer.click (selector->getButton (1));
    // Clicking the lit button again adds no message and no command, and the lit state stays the
    // same.
    avclog::deliverPostedMessages();
    EXPECT_EQ (recorder.messages, (Names { "3/4", "1/2" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(1)" }));
    EXPECT_EQ (lit(), (std::vector<bool> { false, true, false, false, false }));
}

TEST_F (HeadphoneSelectorTest, TwoClicksBeforeDeliverySendOnlyTheLastChoice)
{
    settle();
    pointer.click (selector->getButton (1));
    pointer.click (selector->getButton (2));
    avclog::deliverPostedMessages();
    // Two clicks produce four messages but a single command, because the choice is read only when
    // the posted message is delivered.
    EXPECT_EQ (recorder.messages, (Names { "3/4", "1/2", "5/6", "3/4" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(2)" }));

    pointer.click (selector->getMixButton());
    avclog::deliverPostedMessages();
    // With Mix lit the selector reports 5, while the command it sends carries 4.
    EXPECT_EQ (selector->getSelected(), 5);
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(2)", "SelectPhonesSource(4)" }));
}

TEST_F (HeadphoneSelectorTest, SetSelectedAcceptsZeroToFiveAndIgnoresTheRest)
{
    settle();
    struct Case
    {
        int index;
        int selected;
        Commands sent;
    };
    // Indices 4 and 5 both light Mix, reported as 5 and sent as 4. An index of 6 or -1 is ignored
    // and leaves Mix lit. Repeating the lit index sends nothing.
    const Case cases[] = {
        { 5, 5, { "SelectPhonesSource(4)" } },
        { 3, 3, { "SelectPhonesSource(3)" } },
        { 4, 5, { "SelectPhonesSource(4)" } },
        { 5, 5, {} }, // already lit
        { 6, 5, {} },
        { -1, 5, {} },
        { 0, 0, { "SelectPhonesSource(0)" } },
    };
    for (const auto& c : cases)
    {
        // Reset for each case, so that sent is compared with this case's commands only.
        avclog::reset();
        selector->setSelected (c.index);
        avclog::deliverPostedMessages();
        EXPECT_EQ (selector->getSelected(), c.selected) << c.index;
        EXPECT_EQ (avclog::commands(), c.sent) << c.index;
        int litCount = 0;
        for (bool on : lit())
            litCount += on ? 1 : 0;
        // Exactly one button stays lit after every input, including the ignored ones.
        EXPECT_EQ (litCount, 1) << c.index;
    }
}

TEST_F (HeadphoneSelectorTest, AChoiceMadeBeforeTheLoopRunsIsTheOnlyCommand)
{
    // As when the state file is applied while the panel is built.
    selector->setSelected (2);
    // The construction's posted choice and this later one are both pending here, yet delivery
    // yields one command carrying 2.
    avclog::deliverPostedMessages();
    // (the recorder, added after construction, sees only the later messages)
    EXPECT_EQ (recorder.messages, (Names { "5/6", "1/2" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(2)" }));
}

TEST_F (HeadphoneSelectorTest, StaleAndUnknownNamesDoNothing)
{
    settle();
    // Covers a name that is not lit, Mix while it is unlit, a different case, a trailing space, an
    // unknown name and an empty string; none of them sends a command.
    for (const char* text : { "3/4", "Mix", "mix", "1/2 ", "Bypass", "" })
        selector->actionListenerCallback (text);
    EXPECT_TRUE (avclog::commands().empty());
    // Only the exact name of the lit button sends the current choice again.
    selector->actionListenerCallback ("1/2");
    EXPECT_EQ (avclog::commands(), (Commands { "SelectPhonesSource(0)" }));
}
