#include "state/MixFiles.h"

#include "state/MixerPaths.h"

std::optional<juce::File> MixFiles::chooseFileToLoad (MixFileChooser& chooser, const juce::File& mixFolder)
{
    if (! mixFolder.isDirectory())
        return std::nullopt;

    return chooser.browseForFileToOpen (loadTitle, mixFolder, MixerPaths::mixPattern);
}

std::optional<juce::File> MixFiles::chooseFileToSave (MixFileChooser& chooser, const juce::File& mixFolder)
{
    (void) mixFolder.createDirectory();

    if (! mixFolder.isDirectory())
        return std::nullopt;

    const auto chosen = chooser.browseForFileToSave (saveTitle, mixFolder, MixerPaths::mixPattern);
    if (! chosen)
        return std::nullopt;

    return MixerPaths::mixFileForSave (*chosen);
}

bool MixFiles::loadMix (MixFileChooser& chooser, const juce::File& mixFolder, MixerStateControls& controls)
{
    const auto file = chooseFileToLoad (chooser, mixFolder);
    if (! file)
        return false;

    MixerState::readFrom (MixerPropertyFile (*file)).applyTo (controls);
    return true;
}

bool MixFiles::saveMix (MixFileChooser& chooser, const juce::File& mixFolder,
                        const std::function<MixerState()>& collectState)
{
    const auto file = chooseFileToSave (chooser, mixFolder);
    if (! file)
        return false;

    MixerPropertyFile mix (*file);
    return collectState().writeTo (mix);
}
