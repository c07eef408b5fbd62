#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The open and save dialogs of the mix files, the message box that says why a load or a save
// failed and the question before a save replaces a file. The panel uses NativeMixFileChooser; tests hand MixFiles a chooser of their own.
class MixFileChooser
{
public:
    virtual ~MixFileChooser() = default;

    // The file picked or typed, or nothing when the dialog was cancelled.
    virtual std::optional<juce::File> browseForFileToOpen (const juce::String& title, const juce::File& folder,
                                                           const juce::String& pattern) = 0;
    virtual std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& folder,
                                                           const juce::String& pattern) = 0;

    // Shows the message and returns once the user has dismissed it.
    virtual void showFailure (const juce::String& title, const juce::String& message) = 0;

    // Asks before an existing file is written over: true for "Replace", false for "Cancel" (or
    // the box closed otherwise).
    virtual bool confirmReplace (const juce::String& title, const juce::String& message) = 0;
};
