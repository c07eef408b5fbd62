/*
 * Checks the mix folder, or creates it for a save, before any dialog opens. The chooser gets the
 * folder and the mix pattern. A missing folder or a cancelled dialog gives std::nullopt.
 */
#include "MixFiles.h"

#include "MixerPaths.h"

std::optional<juce::File> MixFiles::chooseFileToLoad (MixFileChooser& chooser, const juce::File& mixFolder)
{
    if (! mixFolder.isDirectory())
        return std::nullopt;

    return chooser.browseForFileToOpen (loadTitle, mixFolder, MixerPaths::mixPattern);
}

std::optional<juce::File> MixFiles::chooseFileToSave (MixFileChooser& chooser, const juce::File& mixFolder)
{
    (void) mixFolder.createDirectory();

    // The result of createDirectory is ignored; this check decides whether the save dialog opens.
    if (! mixFolder.isDirectory())
        return std::nullopt;

    const auto chosen = chooser.browseForFileToSave (saveTitle, mixFolder, MixerPaths::mixPattern);
    if (! chosen)
        return std::nullopt;

    return MixerPaths::mixFileForSave (*chosen);
}
