#pragma once

#include <juce_core/juce_core.h>

// Where the mixer's files live.
class MixerPaths
{
public:
    // The running executable, from /proc/self/exe (JUCE's own lookup resolves a program started
    // through PATH against the current folder).
    static juce::File executableFile();

    // The executable's path with its extension replaced by "poo" (a name without a dot gets
    // ".poo" appended).
    static juce::File stateFileFor (const juce::File& executable);
    static juce::File stateFile() { return stateFileFor (executableFile()); }

    // The user's application-data folder with "/Kestrun Mixer" appended; "/Kestrun Mixer" when
    // that folder cannot be determined.
    static juce::File mixFolderIn (const juce::String& applicationDataFolder);
    static juce::File mixFolder();

    // The chosen save name with its extension replaced by "ksm".
    static juce::File mixFileForSave (const juce::File& chosen);

    static constexpr const char* mixFolderName = "Kestrun Mixer";
    static constexpr const char* mixPattern = "*.ksm";
};
