/*
 * Tests NativeMixFileChooser through JUCE's Linux dialog path, with a shell script named zenity
 * placed first on PATH. The script writes its arguments, one per line, and its working folder to
 * files named by environment variables, sleeps for a set delay, then prints the set answer or
 * exits 1 when none is set, which reads as a cancel. Each test sets these variables, runs the
 * chooser or the MixFiles helpers, and inspects the recorded arguments. Separate tests check the
 * case-insensitive filter patterns and the wrapping of long messages to the message box width.
 */
#include "state/NativeMixFileChooser.h"

#include "state/MixFiles.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <fnmatch.h>

// JUCE's Linux file chooser runs zenity (or kdialog) as a child process. A stand-in zenity on
// PATH records its arguments and working folder and answers as told, so the dialog's set-up and
// the handling of its answer are checked without a desktop.
namespace
{
class NativeMixFileChooserTest : public ::testing::Test
{
protected:
    // Static so the script folder is made once per suite and outlives each test's scratch folder;
    // TearDownTestSuite removes it.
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
        // Putting the folder first makes this script win over any installed zenity;
        // KDE_FULL_SESSION is cleared so that JUCE takes the zenity path and not kdialog.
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

    // Each test starts with a fresh mix folder, its own record files, no delay and no answer, so a
    // test that sets nothing sees a cancel.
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
        // removeEmptyStrings drops blank lines such as the one after the final newline.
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
    // The answer ends in .txt but the result ends in .ksm: the extension is replaced, not
    // appended.
    EXPECT_EQ (*chosen, mixFolder.getChildFile ("live set.ksm"));
    const auto args = arguments();
    EXPECT_TRUE (args.contains ("--file-selection"));
    EXPECT_TRUE (args.contains ("--save"));
    EXPECT_TRUE (args.contains ("--title=Please select the Mix file you want to save..."));
    EXPECT_TRUE (args.contains ("--file-filter=*.ksm | *.[kK][sS][mM]")) << args.joinIntoString ("\n");
    EXPECT_FALSE (args.contains ("--confirm-overwrite"));
    for (const auto& a : args)
        EXPECT_FALSE (a.startsWith ("--filename")) << "no name filled in: " << a;
    // The script's pwd shows that the child ran in the mix folder; the next check shows that the
    // process folder was put back afterwards.
    EXPECT_EQ (juce::File (pwdFile.loadFileAsString().trim()), mixFolder) << "the dialog starts in the mix folder";
    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), workingFolder) << "the process's folder is restored";
}

TEST_F (NativeMixFileChooserTest, OpenDialogReturnsThePickAndNothingWhenCancelled)
{
    ::setenv ("KST_ZENITY_ANSWER", "picked.ksm", 1); // relative to the folder the dialog was in
    NativeMixFileChooser chooser;
    // The relative answer resolves against mixFolder, the folder the dialog was opened in.
    EXPECT_EQ (MixFiles::chooseFileToLoad (chooser, mixFolder), mixFolder.getChildFile ("picked.ksm"));
    const auto args = arguments();
    EXPECT_FALSE (args.contains ("--save"));
    EXPECT_TRUE (args.contains ("--title=Please select the Mix file you want to load..."));
    // zenity shows the filter's name "*.ksm"; its pattern takes the extension in any case.
    EXPECT_TRUE (args.contains ("--file-filter=*.ksm | *.[kK][sS][mM]")) << args.joinIntoString ("\n");

    ::unsetenv ("KST_ZENITY_ANSWER");
    // With no answer the script prints nothing and exits 1, which comes back as an empty optional.
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder).has_value());
}

TEST_F (NativeMixFileChooserTest, WaitingMessagesAreDeliveredButInputIsBlockedMeanwhile)
{
    ::setenv ("KST_ZENITY_DELAY", "0.3", 1);
    ::setenv ("KST_ZENITY_ANSWER", "x.ksm", 1);

    juce::Component window;
    bool delivered = false, blocked = false;
    // Posted before the dialog opens, so it can run only if the chooser pumps messages while it
    // waits.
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
    // Once the dialog returns, the modal block has ended.
    EXPECT_FALSE (window.isCurrentlyBlockedByAnotherModalComponent());
}

// The filters match the extension in any case: zenity's glob (GTK's file filter patterns take
// bracket expressions as fnmatch does) and the wildcards of JUCE's own dialog box.
TEST (MixFileFilter, TheExtensionMatchesInAnyCase)
{
    // Each letter of the extension becomes a bracket pair of its lower and upper case.
    const auto zenity = NativeMixFileChooser::caselessZenityPattern ("*.ksm");
    EXPECT_EQ (zenity, "*.[kK][sS][mM]");
    // caselessWildcards is the pattern given to JUCE's own WildcardFileFilter.
    const juce::WildcardFileFilter juceDialog (NativeMixFileChooser::caselessWildcards ("*.ksm"), {}, {});
    const kst::test::TempDir scratch { "kst-mix-filter" };

    const struct
    {
        const char* name;
        bool offered;
    } cases[] = {
        { "lower.ksm", true },  { "UPPER.KSM", true },  { "Mixed.KsM", true },    { "show 2.kSm", true },
        { "set.ksm.txt", false }, { "set.ks", false }, { "set.ksmx", false }, { "ksm", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (::fnmatch (zenity.toRawUTF8(), c.name, 0) == 0, c.offered);
        const auto file = juce::File (scratch.path()).getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithText ("PROP"));
        EXPECT_EQ (juceDialog.isFileSuitable (file), c.offered);
    }
}

// Long paths in a message box are broken into lines the box shows whole, after their slashes
// where they can be; nothing of the text is lost, and a short message stays as it is.
TEST (MixFileMessages, LongPathsAreWrappedToTheBoxsWidth)
{
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    const auto width = NativeMixFileChooser::messageWidth;
    // Fails on the first line whose rendered width exceeds messageWidth and names that line.
    const auto fitsWhole = [&] (const juce::String& wrapped)
    {
        for (const auto& line : juce::StringArray::fromLines (wrapped))
            if (font.getStringWidthFloat (line) > width)
                return ::testing::AssertionFailure() << "line wider than the box: " << line;
        return ::testing::AssertionSuccess();
    };

    // 249 "n" plus "END.ksm" (7) gives 256; substring (3) drops three "n", leaving 253.
    const auto name = juce::String::repeatedString ("n", 249) + "END.ksm"; // 256 characters
    const auto longName = name.substring (3);                               // 253 characters
    ASSERT_EQ (longName.length(), 253);
    const juce::String path = "/home/user/.config/Kestrun Mixer/sets/" + longName;
    const juce::String message = "The mix was not saved to \"" + path + "\": File name too long.";

    const auto wrapped = NativeMixFileChooser::wrapToWidth (message, font, width);
    EXPECT_TRUE (fitsWhole (wrapped));
    // With spaces and newlines removed the texts must be equal, so wrapping only moved or added
    // breaks and dropped no characters.
    EXPECT_EQ (wrapped.removeCharacters (" \n"), message.removeCharacters (" \n")) << "nothing is lost";
    const auto lines = juce::StringArray::fromLines (wrapped);
    ASSERT_GT (lines.size(), 2);
    EXPECT_TRUE (lines.joinIntoString ("").contains ("nnnEND.ksm\":") && wrapped.endsWith ("too long."))
        << "the name's last characters show: " << wrapped;
    // A line that is exactly "Mixer/sets/" shows that the break came right after a slash.
    EXPECT_TRUE (lines.contains ("Mixer/sets/")) << "a path breaks after a slash: " << wrapped;

    const juce::String shortMessage = "The mix cannot be saved.";
    // Short text and text already split into lines that fit come back unchanged.
    EXPECT_EQ (NativeMixFileChooser::wrapToWidth (shortMessage, font, width), shortMessage);
    const juce::String twoLines = "First line.\nSecond line.";
    EXPECT_EQ (NativeMixFileChooser::wrapToWidth (twoLines, font, width), twoLines);
}
