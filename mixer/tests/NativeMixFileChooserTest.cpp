#include "state/NativeMixFileChooser.h"

#include "state/MixFiles.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// JUCE's Linux file chooser runs zenity (or kdialog) as a child process. A stand-in zenity on
// PATH records its arguments and working folder and answers as told, so the dialog's set-up and
// the handling of its answer are checked without a desktop.
namespace
{
class NativeMixFileChooserTest : public ::testing::Test
{
protected:
    static inline std::unique_ptr<kst::test::TempDir> toolsFolder;
    static inline juce::File tools;

    static void SetUpTestSuite()
    {
        toolsFolder = std::make_unique<kst::test::TempDir> ("kst-fake-zenity");
        tools = juce::File (toolsFolder->path());
        const auto script = tools.getChildFile ("zenity");
        ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n"
                                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KST_ZENITY_ARGS\"\n"
                                             "pwd > \"$KST_ZENITY_PWD\"\n"
                                             "sleep \"${KST_ZENITY_DELAY:-0}\"\n"
                                             "[ -n \"$KST_ZENITY_ANSWER\" ] || exit 1\n"
                                             "printf '%s\\n' \"$KST_ZENITY_ANSWER\"\n",
                                             false, false, "\n"));
        ASSERT_TRUE (script.setExecutePermission (true));
        const juce::String path = tools.getFullPathName() + ":" + juce::String (std::getenv ("PATH"));
        ::setenv ("PATH", path.toRawUTF8(), 1);
        ::unsetenv ("KDE_FULL_SESSION");
    }

    static void TearDownTestSuite() { toolsFolder.reset(); }

    kst::test::TempDir scratch { "kst-mix-chooser" };
    juce::File base { scratch.path() };
    juce::File mixFolder = base.getChildFile ("Kestrun Mixer");
    juce::File argsFile = base.getChildFile ("args");
    juce::File pwdFile = base.getChildFile ("pwd");

    void SetUp() override
    {
        ASSERT_TRUE (mixFolder.createDirectory());
        ::setenv ("KST_ZENITY_ARGS", argsFile.getFullPathName().toRawUTF8(), 1);
        ::setenv ("KST_ZENITY_PWD", pwdFile.getFullPathName().toRawUTF8(), 1);
        ::setenv ("KST_ZENITY_DELAY", "0", 1);
        ::unsetenv ("KST_ZENITY_ANSWER");
    }

    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        lines.addLines (argsFile.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

TEST_F (NativeMixFileChooserTest, SaveDialogHasTheTitleTheFilterAndNoOverwritePrompt)
{
    ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable());
    ::setenv ("KST_ZENITY_ANSWER", mixFolder.getChildFile ("live set.txt").getFullPathName().toRawUTF8(), 1);
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();

    NativeMixFileChooser chooser;
    const auto chosen = MixFiles::chooseFileToSave (chooser, mixFolder);

    ASSERT_TRUE (chosen.has_value());
    EXPECT_EQ (*chosen, mixFolder.getChildFile ("live set.ksm"));
    const auto args = arguments();
    EXPECT_TRUE (args.contains ("--file-selection"));
    EXPECT_TRUE (args.contains ("--save"));
    EXPECT_TRUE (args.contains ("--title=Please select the Mix file you want to save..."));
    EXPECT_TRUE (args.contains ("--file-filter=*.ksm"));
    EXPECT_FALSE (args.contains ("--confirm-overwrite"));
    for (const auto& a : args)
        EXPECT_FALSE (a.startsWith ("--filename")) << "no name filled in: " << a;
    EXPECT_EQ (juce::File (pwdFile.loadFileAsString().trim()), mixFolder) << "the dialog starts in the mix folder";
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder) << "the process's folder is restored";
}

TEST_F (NativeMixFileChooserTest, OpenDialogReturnsThePickAndNothingWhenCancelled)
{
    ::setenv ("KST_ZENITY_ANSWER", "picked.ksm", 1); // relative to the folder the dialog was in
    NativeMixFileChooser chooser;
    EXPECT_EQ (MixFiles::chooseFileToLoad (chooser, mixFolder), mixFolder.getChildFile ("picked.ksm"));
    const auto args = arguments();
    EXPECT_FALSE (args.contains ("--save"));
    EXPECT_TRUE (args.contains ("--title=Please select the Mix file you want to load..."));
    EXPECT_TRUE (args.contains ("--file-filter=*.ksm"));

    ::unsetenv ("KST_ZENITY_ANSWER");
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder).has_value());
}

TEST_F (NativeMixFileChooserTest, WaitingMessagesAreDeliveredButInputIsBlockedMeanwhile)
{
    ::setenv ("KST_ZENITY_DELAY", "0.3", 1);
    ::setenv ("KST_ZENITY_ANSWER", "x.ksm", 1);

    juce::Component window;
    bool delivered = false, blocked = false;
    juce::MessageManager::callAsync (
        [&]
        {
            delivered = true;
            blocked = window.isCurrentlyBlockedByAnotherModalComponent();
        });

    NativeMixFileChooser chooser;
    EXPECT_TRUE (chooser.browseForFileToOpen ("t", mixFolder, "*.ksm").has_value());
    EXPECT_TRUE (delivered) << "the dialog's loop delivers what was waiting";
    EXPECT_TRUE (blocked) << "the mixer's windows take no input while the dialog is open";
    EXPECT_FALSE (window.isCurrentlyBlockedByAnotherModalComponent());
}
