#pragma once

#include "state/MixFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The system's file dialogs: on Linux zenity, run here as a child process, else what
// juce::FileChooser offers (kdialog in a KDE session or without zenity, else JUCE's own dialog
// box); the save dialog starts in the folder with no name filled in. The pattern's extension
// matches whatever its case (mix files copied from systems whose names ignore case), while the
// filter zenity shows reads as the pattern. The messages are JUCE alert windows, their text
// wrapped so that long paths show whole. Modal: the message loop keeps delivering waiting
// messages while a dialog is open, but the mixer's windows take no input. No overwrite prompt
// of the dialog's own: MixFiles asks once the name has its extension.
class NativeMixFileChooser : public MixFileChooser
{
public:
    std::optional<juce::File> browseForFileToOpen (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;
    std::optional<juce::File> browseForFileToSave (const juce::String& title, const juce::File& folder,
                                                   const juce::String& pattern) override;
    // A warning box with one "OK" button.
    void showFailure (const juce::String& title, const juce::String& message) override;
    // A question box with "Replace" and "Cancel".
    bool confirmReplace (const juce::String& title, const juce::String& message) override;

    // "*.ksm" as zenity's pattern that ignores case: "*.[kK][sS][mM]".
    static juce::String caselessZenityPattern (const juce::String& pattern);
    // "*.ksm" as the wildcards of every spelling of its letters: "*.ksm;*.ksM;...;*.KSM".
    static juce::String caselessWildcards (const juce::String& pattern);

    // The text broken into lines no wider than maxWidth in the font: at spaces where it can,
    // and a run without spaces that is wider (a long path) after its slashes, else where it
    // reaches the width. No character is dropped.
    static juce::String wrapToWidth (const juce::String& text, const juce::Font& font, float maxWidth);

    // The widest line of a message box's text: JUCE lays the text out at least this wide.
    static constexpr float messageWidth = 300.0f;

private:
    std::optional<juce::File> browse (bool save, const juce::String& title, const juce::File& folder,
                                      const juce::String& pattern);
};
