#pragma once

#include "state/MixerPropertyFile.h"
#include "state/MixerStateControls.h"
#include "state/PropertyList.h"

#include <juce_core/juce_core.h>

#include <array>
#include <string>
#include <vector>

// The mixer panel's whole state as the state file and the mix files hold it: 43 keys, written
// in a fixed order; every key missing from a file takes its default.
//
// Use by the panel: at construction, open MixerPropertyFile (MixerPaths::stateFile()) and keep
// it; if that path is a regular file, readFrom (it).applyTo (panel), else set the default track
// names. On destruction, collect a MixerState from the controls (the saved mutes, refreshed
// first unless solo is active) and writeTo the kept file. Mix files: MixFiles::loadMix and
// MixFiles::saveMix.
struct MixerState
{
    static constexpr int numTracks = 7;
    static constexpr int numPairs = 3;
    static constexpr int numKeys = 3 * numTracks + 5 * numPairs + 7;

    static constexpr double defaultLevel = 228.0;
    static constexpr double defaultPan = 127.0;
    static constexpr int defaultPlaybackSelection = 0;
    static constexpr int defaultOutputSelection = 5; // "Bypass"
    static constexpr int defaultPhonesSelection = 0;

    struct Pair
    {
        double leftLevel = defaultLevel, rightLevel = defaultLevel;
        double leftPan = defaultPan, rightPan = defaultPan;
        bool linked = false;
    };

    std::array<bool, numTracks> mutes {}; // each track's own mute (the saved mutes)
    std::array<bool, numTracks> solos {};
    std::array<juce::String, numTracks> labels;
    std::array<Pair, numPairs> pairs;
    double playbackLevel = defaultLevel;
    double playbackPan = defaultPan; // 127 when missing, not the balance centre 255
    int playbackSelection = defaultPlaybackSelection;
    int outputSelection = defaultOutputSelection;
    int phonesSelection = defaultPhonesSelection;
    double outputLevel = defaultLevel;
    double outputBalance = defaultPan; // 127 when missing, not the balance centre 255

    // Key names: "Mute<t>", "Fader L<p>", ... (the index appended as a decimal digit).
    static std::string muteKey (int track) { return "Mute" + std::to_string (track); }
    static std::string soloKey (int track) { return "Solo" + std::to_string (track); }
    static std::string labelKey (int track) { return "TRKlabel" + std::to_string (track); }
    static std::string leftFaderKey (int pair) { return "Fader L" + std::to_string (pair); }
    static std::string rightFaderKey (int pair) { return "Fader R" + std::to_string (pair); }
    static std::string leftPanKey (int pair) { return "Panner L" + std::to_string (pair); }
    static std::string rightPanKey (int pair) { return "Panner R" + std::to_string (pair); }
    static std::string linkKey (int pair) { return "Link" + std::to_string (pair); }

    // The 43 keys in the order a fresh file holds them.
    static std::vector<std::string> keysInOrder();

    // The state held by a file; missing keys take their defaults.
    static MixerState readFrom (const MixerPropertyFile& file);

    // The 43 entries in their order, with the value texts the file stores.
    PropertyList toProperties() const;

    // Stores the 43 keys into the file (the file's other keys and its order are kept) and
    // rewrites it once, atomically. Returns whether the write succeeded.
    bool writeTo (MixerPropertyFile& file) const;

    // Hands every value to the panel's controls in load order.
    void applyTo (MixerStateControls& controls) const;

    // Label texts are stored as their UTF-8 bytes; bytes that are not valid UTF-8 (a file from
    // elsewhere) are read as 8-bit characters (ISO 8859-1).
    static juce::String labelFromBytes (const std::string& bytes);
    static std::string labelToBytes (const juce::String& text);
};
