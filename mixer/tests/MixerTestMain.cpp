// Entry point of mixer_tests: JUCE's GUI subsystem is initialised once for the whole run (the
// message manager lives on this thread); tests pump the loop with bounded waits.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
