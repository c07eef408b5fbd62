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

    // "<configHome>/Kestrun Mixer" when configHome ($XDG_CONFIG_HOME) is an absolute path, else
    // "<home>/.config/Kestrun Mixer" when home is one; no folder (an empty File) otherwise.
    static juce::File mixFolderFor (const juce::String& configHome, const juce::String& home);
    // The same for this process: home is $HOME when absolute, else the user's home folder from
    // the password database.
    static juce::File mixFolder();

    // The chosen save name with its extension replaced by "ksm".
    static juce::File mixFileForSave (const juce::File& chosen);

    static constexpr const char* mixFolderName = "Kestrun Mixer";
    static constexpr const char* mixPattern = "*.ksm";
};
