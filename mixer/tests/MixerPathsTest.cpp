#include "state/MixerPaths.h"

#include <gtest/gtest.h>

TEST (MixerPaths, StateFileIsTheExecutableWithExtensionPoo)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "/opt/kestrun/KestrunMixer", "/opt/kestrun/KestrunMixer.poo" },
        { "/opt/kestrun/KestrunMixer.exe", "/opt/kestrun/KestrunMixer.poo" },
        { "/opt/kestrun/Kestrun.Mixer.bin", "/opt/kestrun/Kestrun.Mixer.poo" },
        { "/opt/v1.2/KestrunMixer", "/opt/v1.2/KestrunMixer.poo" },
    };
    for (const auto& [exe, state] : cases)
        EXPECT_EQ (MixerPaths::stateFileFor (juce::File (exe)).getFullPathName(), state) << exe;
}

TEST (MixerPaths, ExecutableIsTheRunningProgramWhereverItWasStartedFrom)
{
    const auto exe = MixerPaths::executableFile();
    EXPECT_TRUE (exe.existsAsFile());
    EXPECT_EQ (exe.getFileName(), "mixer_tests");
    EXPECT_EQ (MixerPaths::stateFile(), exe.getSiblingFile ("mixer_tests.poo"));

    // Not derived from the current folder.
    const auto before = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (juce::File ("/").setAsCurrentWorkingDirectory());
    EXPECT_EQ (MixerPaths::executableFile(), exe);
    before.setAsCurrentWorkingDirectory();
}

TEST (MixerPaths, MixFolderIsKestrunMixerInTheApplicationDataFolder)
{
    EXPECT_EQ (MixerPaths::mixFolderIn ("/home/u/.config").getFullPathName(), "/home/u/.config/Kestrun Mixer");
    EXPECT_EQ (MixerPaths::mixFolderIn ("/home/u/.config/").getFullPathName(), "/home/u/.config/Kestrun Mixer");
    EXPECT_EQ (MixerPaths::mixFolderIn ("").getFullPathName(), "/Kestrun Mixer");
    EXPECT_EQ (
        MixerPaths::mixFolder(),
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kestrun Mixer"));
}

TEST (MixerPaths, SavedMixesGetTheExtensionKsm)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "/m/live set.txt", "/m/live set.ksm" },
        { "/m/live set", "/m/live set.ksm" },
        { "/m/live set.ksm", "/m/live set.ksm" },
        { "/m/a.b.c", "/m/a.b.ksm" },
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ (MixerPaths::mixFileForSave (juce::File (chosen)).getFullPathName(), saved) << chosen;
}
