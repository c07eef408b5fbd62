#pragma once

#include "MixFileChooser.h"

#include <juce_core/juce_core.h>

#include <optional>

// The choice of a mix file to load or save, with the mix folder's rules: loading offers no
// dialog before the folder exists (it comes into being with the first save); saving creates the
// folder first and gives the chosen name the extension "ksm". Every failure and a cancelled
// dialog give nothing, silently.
class MixFiles
{
public:
    static constexpr const char* loadTitle = "Please select the Mix file you want to load...";
    static constexpr const char* saveTitle = "Please select the Mix file you want to save...";

    static std::optional<juce::File> chooseFileToLoad (MixFileChooser& chooser, const juce::File& mixFolder);
    static std::optional<juce::File> chooseFileToSave (MixFileChooser& chooser, const juce::File& mixFolder);
};
