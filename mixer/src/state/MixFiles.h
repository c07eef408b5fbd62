#pragma once

#include "state/MixFileChooser.h"
#include "state/MixerState.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

// The choice of a mix file to load or save, with the mix folder's rules: loading offers no
// dialog before the folder exists (it comes into being with the first save); saving creates the
// folder first and gives the chosen name the extension "ksm", and asks before that name replaces
// an existing file. A cancelled dialog or question gives nothing, silently; a file that is not a mix file, a folder that cannot be made and a failed write are
// shown in the chooser's message box, naming the file and why.
class MixFiles
{
public:
    static constexpr const char* loadTitle = "Please select the Mix file you want to load...";
    static constexpr const char* saveTitle = "Please select the Mix file you want to save...";
    static constexpr const char* loadFailedTitle = "Mix not loaded";
    static constexpr const char* saveFailedTitle = "Mix not saved";
    static constexpr const char* replaceTitle = "Replace the mix file?";

    static std::optional<juce::File> chooseFileToLoad (MixFileChooser& chooser, const juce::File& mixFolder);
    static std::optional<juce::File> chooseFileToSave (MixFileChooser& chooser, const juce::File& mixFolder);

    // The "LoadB" action: the chosen file's state goes to the controls (missing keys take their
    // defaults; the file is not written). A file that is missing, not a regular file, cannot be
    // read whole, does not begin with "PROP" or "CPRP" or is damaged is refused with a message,
    // and the controls are left alone. Returns whether a mix was loaded.
    static bool loadMix (MixFileChooser& chooser, const juce::File& mixFolder, MixerStateControls& controls);

    // The "SaveB" action: the state collected once the dialog has returned is stored into the
    // chosen file, whose other keys are kept. Returns whether the file was written; a failure
    // is shown (the file keeps its old content).
    static bool saveMix (MixFileChooser& chooser, const juce::File& mixFolder,
                         const std::function<MixerState()>& collectState);
};
