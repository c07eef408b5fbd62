#pragma once

#include "state/MixFileChooser.h"

// The system's file dialogs through juce::FileChooser: on Linux a zenity (or kdialog) child
// process, else JUCE's own dialog box; the save dialog starts in the folder with no name filled
// in. The failure message is a JUCE alert window with one "OK" button. Modal: the message loop
// keeps delivering waiting messages while a dialog is open, but the mixer's windows take no
// input. No overwrite prompt.
class NativeMixFileChooser : public MixFileChooser
{
public:
    std::optional<juce::File> browseForFileToOpen (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;
    std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;
    void showFailure (const juce::String& title, const juce::String& message) override;

private:
    std::optional<juce::File> browse (bool save, const juce::String& title, const juce::File& folder,
                                      const juce::String& pattern);
};
