/*
 * Checks how MixerPaths derives every path the mixer uses. The state file sits beside the
 * executable, with its last extension replaced by .poo. The executable is found without regard to
 * the current folder. The mix folder comes from XDG_CONFIG_HOME, else from HOME plus .config.
 * Saved mixes are given the extension .ksm. Each path rule is checked on literal inputs, and the
 * process-wide variants are checked once against the real environment.
 */
#include "state/MixerPaths.h"

#include <kst/test/ScopedEnv.h>

#include <gtest/gtest.h>

TEST (MixerPaths, StateFileIsTheExecutableWithExtensionPoo)
{
    // Only the last extension is replaced: "Kestrun.Mixer.bin" keeps its inner dot, and the dot in
    // the folder "v1.2" is untouched.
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
    // The test binary is named mixer_tests, so its state file is expected as mixer_tests.poo in
    // the same folder.
    EXPECT_EQ (exe.getFileName(), "mixer_tests");
    EXPECT_EQ (MixerPaths::stateFile(), exe.getSiblingFile ("mixer_tests.poo"));

    // Not derived from the current folder.
    const auto before = juce::File::getCurrentWorkingDirectory();
    // Moving to the root folder shows that the executable path does not depend on where the
    // process was started.
    ASSERT_TRUE (juce::File ("/").setAsCurrentWorkingDirectory());
    EXPECT_EQ (MixerPaths::executableFile(), exe);
    // Puts the original working folder back so that later tests are not affected.
    before.setAsCurrentWorkingDirectory();
}

TEST (MixerPaths, MixFolderFollowsXdgConfigHomeElseTheHomeFolder)
{
    struct Case
    {
        const char* configHome;
        const char* home;
        const char* folder; // empty: none
    };
    // A trailing slash is dropped, and a relative XDG_CONFIG_HOME counts as unset. An absolute
    // XDG_CONFIG_HOME works even without a home. With neither an absolute config folder nor an
    // absolute home, no folder is given.
    const Case cases[] = {
        { "/xdg/config", "/home/u", "/xdg/config/Kestrun Mixer" },
        { "/xdg/config/", "/home/u", "/xdg/config/Kestrun Mixer" },
        { "", "/home/u", "/home/u/.config/Kestrun Mixer" },
        { "relative/config", "/home/u", "/home/u/.config/Kestrun Mixer" }, // not absolute: ignored
        { "/xdg", "", "/xdg/Kestrun Mixer" },
        { "", "", "" },
        { "", "home", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (MixerPaths::mixFolderFor (c.configHome, c.home).getFullPathName(), c.folder)
            << "XDG_CONFIG_HOME \"" << c.configHome << "\", home \"" << c.home << "\"";

    // This process's folder, from its environment.
    {
        // Each ScopedEnv holds its variable only for this block, and passing nullptr below unsets
        // the variable instead of setting it empty.
        const kst::test::ScopedEnv config ("XDG_CONFIG_HOME", "/tmp/kst-xdg-config");
        const kst::test::ScopedEnv home ("HOME", "/tmp/kst-home");
        EXPECT_EQ (MixerPaths::mixFolder().getFullPathName(), "/tmp/kst-xdg-config/Kestrun Mixer");
    }
    {
        const kst::test::ScopedEnv config ("XDG_CONFIG_HOME", nullptr);
        const kst::test::ScopedEnv home ("HOME", "/tmp/kst-home");
        EXPECT_EQ (MixerPaths::mixFolder().getFullPathName(), "/tmp/kst-home/.config/Kestrun Mixer");
    }
}

TEST (MixerPaths, SavedMixesGetTheExtensionKsm)
{
    // The .ksm extension replaces an existing one, is added when there is none, and is kept when
    // already present. In "a.b.c" only the last extension is replaced.
    const std::vector<std::pair<const char*, const char*>> cases = {
        { "/m/live set.txt", "/m/live set.ksm" },
        { "/m/live set", "/m/live set.ksm" },
        { "/m/live set.ksm", "/m/live set.ksm" },
        { "/m/a.b.c", "/m/a.b.ksm" },
    };
    for (const auto& [chosen, saved] : cases)
        EXPECT_EQ (MixerPaths::mixFileForSave (juce::File (chosen)).getFullPathName(), saved) << chosen;
}
