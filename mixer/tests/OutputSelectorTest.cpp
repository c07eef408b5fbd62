/*
 * Tests the output selector: four pill buttons and a bypass button that choose which output
 * carries the mix, and the text and change notices it gives. The fixture hosts a selector in a
 * window, records the action messages of all five buttons, and counts change broadcasts, noting
 * the selector text at each one. Clicks and setSelected post messages; commands reach the log only
 * after delivery, and a message acts only if its button is lit when it is handled. settle drains
 * the construction messages and clears both logs, so a test sees only what follows.
 */
#include "panel/OutputSelector.h"

#include "AvcCommandLog.h"
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Commands = std::vector<std::string>;
using Names = std::vector<juce::String>;

using controltest::MessageRecorder;

// Reads the selector's text inside the callback, so tests can check the text was already updated
// when the change was broadcast; selector must be set before any broadcast.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    juce::String textSeen;
    OutputSelector* selector = nullptr;
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        textSeen = selector->getText();
    }
};

class OutputSelectorTest : public ::testing::Test
{
protected:
    controltest::HostWindow host;
    controltest::Pointer pointer { host };
    std::unique_ptr<OutputSelector> selector;
    MessageRecorder recorder;
    ChangeCounter changes;

    void SetUp() override
    {
        avclog::reset();
        ASSERT_TRUE (avclog::connected()) << "the mixer did not reach the driver stand-in";
        selector = std::make_unique<OutputSelector>();
        host.addAndMakeVisible (*selector);
        selector->setBounds (511, 298, 150, 150);
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).addActionListener (&recorder);
        selector->getBypassButton().addActionListener (&recorder);
        changes.selector = selector.get();
        selector->addChangeListener (&changes);
    }

    // Members are destroyed in reverse order, so changes and recorder go before selector; removing
    // the listeners here keeps the selector from holding pointers to them.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            selector->getButton (i).removeActionListener (&recorder);
        selector->getBypassButton().removeActionListener (&recorder);
        selector->removeChangeListener (&changes);
    }

    void settle()
    {
        // Order matters: delivery comes first so the construction commands are sent, and only then
        // are both logs cleared.
        avclog::deliverPostedMessages();
        recorder.messages.clear();
        avclog::reset();
    }
};
} // namespace

TEST_F (OutputSelectorTest, StartsInBypassAndSendsOnlyTheSwitchOff)
{
    const char* names[] = { "1/2", "3/4", "5/6", "Spdif" };
    const char* texts[] = { "Main", "3/4", "5/6", "Spdif" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (selector->getButton (i).getName(), names[i]);
        EXPECT_EQ (selector->getButton (i).getButtonText(), texts[i]);
        // The buttons are 26 pixels apart but 30 high, so neighbouring pills overlap by 4 pixels.
        EXPECT_EQ (selector->getButton (i).getBounds(), juce::Rectangle<int> (0, 26 * i, 62, 30));
        EXPECT_FALSE (selector->getButton (i).getToggleState());
    }
    EXPECT_EQ (selector->getBypassButton().getName(), "Bypass");
    EXPECT_EQ (selector->getBypassButton().getBounds(), juce::Rectangle<int> (62, 0, 62, 30));
    EXPECT_NE (dynamic_cast<BypassLook*> (&selector->getBypassButton().getLookAndFeel()), nullptr);
    EXPECT_TRUE (selector->getBypassButton().getToggleState());
    // Selection 5 means bypass. The text stays empty and the current output stays 0 until the
    // posted bypass message is handled.
    EXPECT_EQ (selector->getSelected(), 5);
    EXPECT_EQ (selector->getText(), "");
    EXPECT_EQ (selector->getCurrentOutput(), 0);

    EXPECT_TRUE (avclog::commands().empty()) << "nothing during construction";
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), (Commands { "SetMixToOutput(0,0)" }));
    // The same command also appears as one raw frame in hex; its exact bytes are fixed here.
    EXPECT_EQ (avclog::frames(), "00 08 B8 80 00 10 02 00 01\n");
    EXPECT_EQ (selector->getText(), "Mix Off");
    // Exactly one broadcast, and the listener already saw the new text, so the text is set before
    // the change is broadcast.
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (changes.textSeen, "Mix Off");
}

// One start-up case: the stored choice, the commands expected after delivery, the final text and
// the output that ends up carrying the mix.
struct StartCase
{
    int stored;
    Commands sent;
    const char* text;
    int output;
};

class OutputSelectorStart : public OutputSelectorTest, public ::testing::WithParamInterface<StartCase>
{
};

// A stored choice applied before the message loop runs, as the state file does at start-up.
TEST_P (OutputSelectorStart, AStoredChoiceIsAppliedAfterTheConstructionMessages)
{
    const auto& c = GetParam();
    selector->setSelected (c.stored);
    avclog::deliverPostedMessages();
    EXPECT_EQ (avclog::commands(), c.sent) << c.stored;
    EXPECT_EQ (selector->getText(), c.text);
    EXPECT_EQ (changes.textSeen, c.text);
    EXPECT_EQ (selector->getCurrentOutput(), c.output);
}

// Every case begins with the construction's switch-off of output 0. A stored 7 is out of range and
// leaves bypass in place, like 5. Choices 0, 1 and 3 map to outputs 1, 2 and 5, and a stored 0
// sends its switch-on twice.
INSTANTIATE_TEST_SUITE_P (
    StoredOutSwitch, OutputSelectorStart,
    ::testing::Values (StartCase { 5, { "SetMixToOutput(0,0)" }, "Mix Off", 0 },
                       StartCase { 7, { "SetMixToOutput(0,0)" }, "Mix Off", 0 },
                       StartCase {
                           0, { "SetMixToOutput(0,0)", "SetMixToOutput(1,1)", "SetMixToOutput(1,1)" }, "Out 1/2", 1 },
                       StartCase { 1, { "SetMixToOutput(0,0)", "SetMixToOutput(2,1)" }, "Out 3/4", 2 },
                       StartCase { 3, { "SetMixToOutput(0,0)", "SetMixToOutput(5,1)" }, "Spdif", 5 }),
    [] (const auto& info) { return "Stored" + std::to_string (info.param.stored); });

TEST_F (OutputSelectorTest, ClicksSwitchTheMixFromTheOldOutputToTheNew)
{
    settle();
    struct Step
    {
        std::function<juce::Component&()> button;
        Commands sent;
        const char* text;
        int selected;
    };
    // Steps run in order, each starting from the selection the previous one left, so each
    // switch-off names the output the step before turned on.
    const Step steps[] = {
        { [&]() -> juce::Component& { return selector->getButton (2); },
          { "SetMixToOutput(0,0)", "SetMixToOutput(3,1)" },
          "Out 5/6",
          2 },
        { [&]() -> juce::Component& { return selector->getButton (3); },
          { "SetMixToOutput(3,0)", "SetMixToOutput(5,1)" },
          "Spdif",
          3 },
        { [&]() -> juce::Component& { return selector->getButton (3); }, {}, "Spdif", 3 }, // the lit one
        { [&]() -> juce::Component& { return selector->getBypassButton(); }, { "SetMixToOutput(5,0)" }, "Mix Off", 5 },
        { [&]() -> juce::Component& { return selector->getButton (0); },
          { "SetMixToOutput(0,0)", "SetMixToOutput(1,1)" },
          "Out 1/2",
          0 },
        { [&]() -> juce::Component& { return selector->getButton (1); },
          { "SetMixToOutput(1,0)", "SetMixToOutput(2,1)" },
          "Out 3/4",
          1 },
    };

    int n = 0;
    for (const auto& step : steps)
    {
        avclog::reset();
        const int changesBefore = changes.count;
        pointer.click (step.button());
        avclog::deliverPostedMessages();
        EXPECT_EQ (avclog::commands(), step.sent) << "step " << n;
        EXPECT_EQ (selector->getText(), step.text) << "step " << n;
        EXPECT_EQ (selector->getSelected(), step.selected) << "step " << n;
        // A change is broadcast only when commands were sent, so clicking the pill that is already
        // lit neither sends nor notifies.
        EXPECT_EQ (changes.count - changesBefore, step.sent.empty() ? 0 : 1) << "step " << n;
        ++n;
    }
}

TEST_F (OutputSelectorTest, MessagesNameTheNewChoiceFirstAndStaleOnesDoNothing)
{
    settle();
    pointer.click (selector->getButton (1));
    pointer.click (selector->getButton (2));
    avclog::deliverPostedMessages();
    // Each click posts the clicked name before the name it unlit: 3/4 and Bypass, then 5/6 and
    // 3/4. Only 5/6 is still lit at delivery, so the mix moves once, from output 0 to 3.
    EXPECT_EQ (recorder.messages, (Names { "3/4", "Bypass", "5/6", "3/4" }));
    EXPECT_EQ (avclog::commands(), (Commands { "SetMixToOutput(0,0)", "SetMixToOutput(3,1)" }));

    avclog::reset();
    // Only 5/6 is lit now, and Main is a button text rather than a name, so none of these messages
    // finds a lit button to act on.
    for (const char* text : { "Main", "1/2", "3/4", "Spdif", "Bypass", "bypass", "" })
        selector->actionListenerCallback (text);
    EXPECT_TRUE (avclog::commands().empty());
}

TEST_F (OutputSelectorTest, SetSelectedAcceptsZeroToFive)
{
    settle();
    selector->setSelected (2);
    // Choice 4 selects bypass just as 5 does, so the selection reads 5 afterwards.
    selector->setSelected (4);
    EXPECT_EQ (selector->getSelected(), 5);
    // Values outside 0 to 5 are ignored, post nothing and leave the selection at 5.
    for (int index : { 6, -1, 100 })
    {
        selector->setSelected (index);
        EXPECT_EQ (selector->getSelected(), 5) << index;
    }
    avclog::deliverPostedMessages();
    // Posted: "5/6", "Bypass", "Bypass", "5/6"; both "Bypass" messages find their button lit and
    // switch the (absent) mix off again.
    EXPECT_EQ (avclog::commands(), (Commands { "SetMixToOutput(0,0)", "SetMixToOutput(0,0)" }));
}
