// JUCE's GUI subsystem for the whole mixer_tests run: the message manager lives on the main
// thread; tests pump the loop with bounded waits. The environment holds a counted initialiser,
// so it can stand beside any other test main of the program.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
// Without $DISPLAY JUCE connects to ":0.0", which may be some other program's X server (a
// desktop of another test run). Headless runs get a display name that does not exist, so JUCE
// runs without X; under scripts/with-desktop.sh the given display is used. Set before main, so
// before anything in the program starts JUCE's windowing.
const bool displayChosen = []
{
    const char* display = getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":65000", 1);
    return true;
}();

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

__attribute__ ((weak)) int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
