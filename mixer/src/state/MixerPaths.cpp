/*
 * Computes the executable, state file and mix folder from /proc, the environment and the password
 * database. mixFolderFor holds the folder rules, and mixFolder only gathers their inputs for this
 * process.
 */
#include "state/MixerPaths.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

juce::File MixerPaths::executableFile()
{
    char path[PATH_MAX + 1];
    // readlink writes no terminating zero, so the string is built from its length n; n <= 0 falls
    // back to JUCE.
    const auto n = ::readlink ("/proc/self/exe", path, PATH_MAX);

    if (n > 0)
        return juce::File (juce::String::fromUTF8 (path, (int) n));

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File MixerPaths::stateFileFor (const juce::File& executable) { return executable.withFileExtension ("poo"); }

juce::File MixerPaths::mixFolderFor (const juce::String& configHome, const juce::String& home)
{
    // A relative $XDG_CONFIG_HOME such as "cfg" is ignored, and the home folder is used instead.
    if (configHome.startsWithChar ('/'))
        return juce::File (configHome).getChildFile (mixFolderName);

    if (home.startsWithChar ('/'))
        return juce::File (home).getChildFile (".config").getChildFile (mixFolderName);

    return {};
}

juce::File MixerPaths::mixFolder()
{
    const char* configHome = std::getenv ("XDG_CONFIG_HOME");
    const char* home = std::getenv ("HOME");

    // An empty or relative $HOME is replaced by the password database entry; without one, home
    // stays empty.
    if (home == nullptr || home[0] != '/')
    {
        const auto* user = ::getpwuid (::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }

    return mixFolderFor (juce::String::fromUTF8 (configHome != nullptr ? configHome : ""),
                         juce::String::fromUTF8 (home != nullptr ? home : ""));
}

juce::File MixerPaths::mixFileForSave (const juce::File& chosen) { return chosen.withFileExtension ("ksm"); }
