/*
 * Joins the chooser dialogs to the mix folder rules and to MixerPropertyFile and MixerState. The
 * two choose functions check the folder and run the dialogs, loadMix applies a file only after a
 * clean read, and saveMix writes the state collected after the choice. Cancellation returns
 * nothing silently; other failures go through chooser.showFailure.
 */
#include "state/MixFiles.h"

#include "state/MixerPaths.h"

std::optional<juce::File> MixFiles::chooseFileToLoad (MixFileChooser& chooser, const juce::File& mixFolder)
{
    // A folder that does not exist yet means nothing could have been saved, so no dialog and no
    // message are shown.
    if (! mixFolder.isDirectory())
        return std::nullopt;

    return chooser.browseForFileToOpen (loadTitle, mixFolder, MixerPaths::mixPattern);
}

std::optional<juce::File> MixFiles::chooseFileToSave (MixFileChooser& chooser, const juce::File& mixFolder)
{
    // An empty File is what MixerPaths::mixFolderFor returns when neither path is absolute.
    if (mixFolder == juce::File())
    {
        chooser.showFailure (saveFailedTitle, "The mix cannot be saved: there is no folder for mix files "
                                              "(neither $XDG_CONFIG_HOME nor a home folder is set).");
        return std::nullopt;
    }

    // The isDirectory test decides, so a folder that already exists passes; the result of
    // createDirectory only supplies the reason.
    const auto made = mixFolder.createDirectory();
    if (! mixFolder.isDirectory())
    {
        const auto why = made.failed() ? made.getErrorMessage() : juce::String ("it is not a folder");
        chooser.showFailure (saveFailedTitle,
                             "The mix cannot be saved: the folder \"" + mixFolder.getFullPathName()
                                 + "\" cannot be made (" + why + ").");
        return std::nullopt;
    }

    const auto chosen = chooser.browseForFileToSave (saveTitle, mixFolder, MixerPaths::mixPattern);
    if (! chosen)
        return std::nullopt;

    // Asked here rather than by the dialog: the file written is the chosen name with "ksm".
    const auto file = MixerPaths::mixFileForSave (*chosen);
    // A folder under that name is not asked about; the write then refuses it.
    if (file.exists() && ! file.isDirectory()
        && ! chooser.confirmReplace (replaceTitle, "\"" + file.getFullPathName()
                                                       + "\" already exists. Replace it with this mix?"))
        return std::nullopt;

    return file;
}

bool MixFiles::loadMix (MixFileChooser& chooser, const juce::File& mixFolder, MixerStateControls& controls)
{
    const auto file = chooseFileToLoad (chooser, mixFolder);
    if (! file)
        return false;

    const MixerPropertyFile mix (*file);
    // Any read problem, a missing file included, refuses the load before a control changes.
    if (const auto& why = mix.getReadProblem(); ! why.empty())
    {
        chooser.showFailure (loadFailedTitle, "\"" + file->getFullPathName() + "\" was not loaded: "
                                                  + juce::String::fromUTF8 (why.c_str())
                                                  + ". The mixer keeps its settings.");
        return false;
    }

    MixerState::readFrom (mix).applyTo (controls);
    return true;
}

bool MixFiles::saveMix (MixFileChooser& chooser, const juce::File& mixFolder,
                        const std::function<MixerState()>& collectState)
{
    const auto file = chooseFileToSave (chooser, mixFolder);
    if (! file)
        return false;

    MixerPropertyFile mix (*file);
    // collectState runs only after the dialog and the question, so the stored state is the one
    // current at that moment.
    if (collectState().writeTo (mix))
        return true;

    chooser.showFailure (saveFailedTitle, "The mix was not saved to \"" + file->getFullPathName() + "\": "
                                              + juce::String::fromUTF8 (mix.getWriteError().c_str()) + ".");
    return false;
}
