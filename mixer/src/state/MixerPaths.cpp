#include "state/MixerPaths.h"

#include <climits>
#include <unistd.h>

juce::File MixerPaths::executableFile()
{
    char path[PATH_MAX + 1];
    const auto n = ::readlink ("/proc/self/exe", path, PATH_MAX);

    if (n > 0)
        return juce::File (juce::String::fromUTF8 (path, (int) n));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File MixerPaths::stateFileFor (const juce::File& executable) { return executable.withFileExtension ("poo"); }

juce::File MixerPaths::mixFolderIn (const juce::String& applicationDataFolder)
{
    auto base = applicationDataFolder;
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return juce::File (base + "/" + mixFolderName);
}

juce::File MixerPaths::mixFolder()
{
    return mixFolderIn (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName());
}

juce::File MixerPaths::mixFileForSave (const juce::File& chosen) { return chosen.withFileExtension ("ksm"); }
