#pragma once

#include "state/MixFileChooser.h"

// The system's file dialogs through juce::FileChooser: on Linux a zenity (or kdialog) child
// process, else JUCE's own dialog box. Modal: the message loop keeps delivering waiting messages
// while the dialog is open, but the mixer's windows take no input. No overwrite prompt.
class NativeMixFileChooser : public MixFileChooser
{
public:
    std::optional<juce::File> browseForFileToOpen (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;
    std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;

private:
    std::optional<juce::File> browse (bool save, const juce::String& title, const juce::File& folder,
                                      const juce::String& pattern);
};
