#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The open and save dialogs of the mix files. The panel uses NativeMixFileChooser; tests hand
// MixFiles a chooser of their own.
class MixFileChooser
{
public:
    virtual ~MixFileChooser() = default;

    // The file picked or typed, or nothing when the dialog was cancelled.
    virtual std::optional<juce::File> browseForFileToOpen (const juce::String& title, const juce::File& folder,
                                                           const juce::String& pattern) = 0;
    virtual std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& folder,
                                                           const juce::String& pattern) = 0;
};
