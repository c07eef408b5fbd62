#include "state/NativeMixFileChooser.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
// Keeps the mixer's windows from taking input while a dialog in another process is open; the
// toolkit's own dialog box is modal by itself.
class InputBlocker : public juce::Component
{
public:
    InputBlocker() { enterModalState (false); }
    ~InputBlocker() override { exitModalState (0); }
    void inputAttemptWhenModal() override {}
};

bool onPath (const char* program)
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return false;

    juce::StringArray folders;
    folders.addTokens (path, ":", "");
    for (const auto& folder : folders)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program);
        if (folder.startsWithChar ('/') && file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
            return true;
    }
    return false;
}

// zenity unless JUCE's chooser would take kdialog instead: in a KDE session, or without zenity.
bool useZenity()
{
    if (! onPath ("zenity"))
        return false;
    const auto kde = juce::SystemStats::getEnvironmentVariable ("KDE_FULL_SESSION", {}).equalsIgnoreCase ("true");
    return ! (kde && onPath ("kdialog"));
}

// zenity's file selection, run as JUCE's chooser runs it: the message loop goes on until the
// child ends, and a relative answer names a file in the folder the dialog started in.
std::optional<juce::File> runZenity (bool save, const juce::String& title, const juce::File& folder,
                                     const juce::String& pattern)
{
    juce::StringArray args { "zenity", "--file-selection" };
    if (save)
        args.add ("--save");
    if (title.isNotEmpty())
        args.add ("--title=" + title);
    // "NAME | PATTERN": the name shown is the pattern as given.
    args.add ("--file-filter=" + pattern + " | " + NativeMixFileChooser::caselessZenityPattern (pattern));

    if (folder.isDirectory())
        folder.setAsCurrentWorkingDirectory();
    // zenity comes up over the window it is given.
    if (auto* top = juce::TopLevelWindow::getActiveTopLevelWindow())
        ::setenv ("WINDOWID", juce::String ((juce::uint64) (juce::pointer_sized_uint) top->getWindowHandle()).toRawUTF8(), 1);

    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    while (child.isRunning())
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (20))
            break;

    const auto answer = child.readAllProcessOutput().trim();
    child.waitForProcessToFinish (60 * 1000);
    if (answer.isEmpty())
        return std::nullopt;

    return juce::File::getCurrentWorkingDirectory().getChildFile (answer);
}
} // namespace

std::optional<juce::File> NativeMixFileChooser::browseForFileToOpen (const juce::String& title,
                                                                     const juce::File& folder,
                                                                     const juce::String& pattern)
{
    return browse (false, title, folder, pattern);
}

std::optional<juce::File> NativeMixFileChooser::browseForFileToSave (const juce::String& title,
                                                                     const juce::File& folder,
                                                                     const juce::String& pattern)
{
    return browse (true, title, folder, pattern);
}

std::optional<juce::File> NativeMixFileChooser::browse (bool save, const juce::String& title, const juce::File& folder,
                                                        const juce::String& pattern)
{
    // The Linux choosers change the process's working folder to the starting folder.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    bool picked = false;
    juce::File result;

    {
        const bool platformDialog = juce::FileChooser::isPlatformDialogAvailable();
        std::optional<InputBlocker> blocker;
        if (platformDialog)
            blocker.emplace();

        if (platformDialog && useZenity())
        {
            const auto answer = runZenity (save, title, folder, pattern);
            picked = answer.has_value();
            if (picked)
                result = *answer;
        }
        else
        {
            // kdialog fills in the starting file's name: with a trailing slash the folder has
            // none (JUCE's own dialog leaves the name empty for a folder by itself). JUCE's own
            // dialog matches wildcards with case, so it gets every spelling of the pattern.
            const auto start = save && platformDialog
                                   ? juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/")
                                   : folder;
            juce::FileChooser chooser (title, start, platformDialog ? pattern : caselessWildcards (pattern), true);
            picked = save ? chooser.browseForFileToSave (false) : chooser.browseForFileToOpen();
            if (picked)
                result = chooser.getResult();
        }
    }

    workingFolder.setAsCurrentWorkingDirectory();

    if (! picked || result == juce::File())
        return std::nullopt;

    return result;
}

void NativeMixFileChooser::showFailure (const juce::String& title, const juce::String& message)
{
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title,
                                       wrapToWidth (message, font, messageWidth), "OK");
}

bool NativeMixFileChooser::confirmReplace (const juce::String& title, const juce::String& message)
{
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getAlertWindowMessageFont();
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title,
                                               wrapToWidth (message, font, messageWidth), "Replace", "Cancel",
                                               nullptr, nullptr);
}

juce::String NativeMixFileChooser::caselessZenityPattern (const juce::String& pattern)
{
    juce::String out;
    for (auto p = pattern.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const auto lower = juce::CharacterFunctions::toLowerCase (c);
        const auto upper = juce::CharacterFunctions::toUpperCase (c);
        if (lower != upper)
            out << "[" << juce::String::charToString (lower) << juce::String::charToString (upper) << "]";
        else
            out << juce::String::charToString (c);
    }
    return out;
}

juce::String NativeMixFileChooser::caselessWildcards (const juce::String& pattern)
{
    juce::StringArray spellings { "" };
    for (auto p = pattern.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto lower = juce::String::charToString (juce::CharacterFunctions::toLowerCase (*p));
        const auto upper = juce::String::charToString (juce::CharacterFunctions::toUpperCase (*p));
        juce::StringArray next;
        for (const auto& s : spellings)
        {
            next.add (s + lower);
            if (upper != lower)
                next.add (s + upper);
        }
        spellings = next;
    }
    return spellings.joinIntoString (";");
}

juce::String NativeMixFileChooser::wrapToWidth (const juce::String& text, const juce::Font& font, float maxWidth)
{
    const auto fits = [&] (const juce::String& s) { return font.getStringWidthFloat (s) <= maxWidth; };
    juce::StringArray lines;

    for (const auto& paragraph : juce::StringArray::fromLines (text))
    {
        juce::String line;
        juce::StringArray words;
        words.addTokens (paragraph, " ", "");

        for (const auto& word : words)
        {
            if (line.isEmpty() ? fits (word) : fits (line + " " + word))
            {
                line = line.isEmpty() ? word : line + " " + word;
                continue;
            }
            if (line.isNotEmpty())
                lines.add (line);
            line = {};

            // A word wider than a line: pieces that fit, each ending after a slash where one is.
            juce::String rest = word;
            while (! fits (rest))
            {
                int end = 1;
                while (end < rest.length() && fits (rest.substring (0, end + 1)))
                    ++end;
                const int slash = rest.substring (0, end).lastIndexOfChar ('/');
                if (slash > 0 && slash + 1 < end)
                    end = slash + 1;
                lines.add (rest.substring (0, end));
                rest = rest.substring (end);
            }
            line = rest;
        }
        lines.add (line);
    }

    return lines.joinIntoString ("\n");
}
