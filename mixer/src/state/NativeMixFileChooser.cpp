#include "state/NativeMixFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    // The Linux chooser changes the process's working folder to the starting folder.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    bool picked = false;
    juce::File result;

    {
        // The system's dialogs fill in the starting file's name: with a trailing slash the
        // folder has none (JUCE's own dialog leaves the name empty for a folder by itself).
        const bool platformDialog = juce::FileChooser::isPlatformDialogAvailable();
        const auto start = save && platformDialog
                               ? juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/")
                               : folder;
        juce::FileChooser chooser (title, start, pattern, true);
        std::optional<InputBlocker> blocker;
        if (platformDialog)
            blocker.emplace();

        picked = save ? chooser.browseForFileToSave (false) : chooser.browseForFileToOpen();
        if (picked)
            result = chooser.getResult();
    }

    workingFolder.setAsCurrentWorkingDirectory();

    if (! picked || result == juce::File())
        return std::nullopt;

    return result;
}

void NativeMixFileChooser::showFailure (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}
