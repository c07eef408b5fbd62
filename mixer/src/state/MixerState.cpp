/*
 * Converts the mixer state between a property file, an ordered PropertyList and the panel's
 * controls. readFrom pulls each key through the file's typed getters with its own default.
 * toProperties lays the entries out in one fixed order, which keysInOrder and writeTo both reuse.
 * applyTo pushes the values into the controls, and track labels cross between juce::String and
 * stored bytes through labelFromBytes and labelToBytes.
 */
#include "state/MixerState.h"

std::vector<std::string> MixerState::keysInOrder()
{
    std::vector<std::string> keys;
    // The order comes from toProperties on a default state, so a key added there shows up here in
    // the same place with no second list to keep in step.
    const auto defaults = MixerState().toProperties();
    for (const auto& entry : defaults.getEntries())
        keys.push_back (entry.first);
    return keys;
}

MixerState MixerState::readFrom (const MixerPropertyFile& file)
{
    MixerState s;

    for (int t = 0; t < numTracks; ++t)
    {
        s.mutes[(size_t) t] = file.getBool (muteKey (t), false);
        s.solos[(size_t) t] = file.getBool (soloKey (t), false);
        s.labels[(size_t) t] = labelFromBytes (file.getString (labelKey (t), {}));
    }

    for (int p = 0; p < numPairs; ++p)
    {
        auto& pair = s.pairs[(size_t) p];
        // Levels and pans are held as doubles but read back through getInt, so a stored "228"
        // gives 228 and a stored "200.7" gives 200, and any fraction is dropped on load.
        pair.leftLevel = file.getInt (leftFaderKey (p), (int) defaultLevel);
        pair.rightLevel = file.getInt (rightFaderKey (p), (int) defaultLevel);
        pair.leftPan = file.getInt (leftPanKey (p), (int) defaultPan);
        pair.rightPan = file.getInt (rightPanKey (p), (int) defaultPan);
        pair.linked = file.getBool (linkKey (p), false);
    }

    s.playbackLevel = file.getInt ("PBslider", (int) defaultLevel);
    s.playbackPan = file.getInt ("PBPan", (int) defaultPan);
    s.playbackSelection = file.getInt ("PBswitch", defaultPlaybackSelection);
    s.outputSelection = file.getInt ("OutSwitch", defaultOutputSelection);
    s.phonesSelection = file.getInt ("HPswitch", defaultPhonesSelection);
    s.outputLevel = file.getInt ("OutSlider", (int) defaultLevel);
    s.outputBalance = file.getInt ("OutPanner", (int) defaultPan);
    return s;
}

PropertyList MixerState::toProperties() const
{
    using F = MixerPropertyFile;
    PropertyList list;

    for (int t = 0; t < numTracks; ++t)
    {
        // Bools go out as "1"/"0"; the selections use intText and every level and pan uses
        // numberText, so the whole value 228.0 is written as "228".
        list.set (muteKey (t), F::boolText (mutes[(size_t) t]));
        list.set (soloKey (t), F::boolText (solos[(size_t) t]));
        list.set (labelKey (t), labelToBytes (labels[(size_t) t]));
    }

    for (int p = 0; p < numPairs; ++p)
    {
        const auto& pair = pairs[(size_t) p];
        list.set (leftFaderKey (p), F::numberText (pair.leftLevel));
        list.set (rightFaderKey (p), F::numberText (pair.rightLevel));
        list.set (leftPanKey (p), F::numberText (pair.leftPan));
        list.set (rightPanKey (p), F::numberText (pair.rightPan));
        list.set (linkKey (p), F::boolText (pair.linked));
    }

    list.set ("PBslider", F::numberText (playbackLevel));
    list.set ("PBPan", F::numberText (playbackPan));
    list.set ("PBswitch", F::intText (playbackSelection));
    list.set ("OutSwitch", F::intText (outputSelection));
    list.set ("HPswitch", F::intText (phonesSelection));
    list.set ("OutSlider", F::numberText (outputLevel));
    list.set ("OutPanner", F::numberText (outputBalance));
    return list;
}

bool MixerState::writeTo (MixerPropertyFile& file) const { return file.setAll (toProperties()); }

void MixerState::applyTo (MixerStateControls& controls) const
{
    for (int p = 0; p < numPairs; ++p)
    {
        const auto& pair = pairs[(size_t) p];
        controls.setPairLinked (p, pair.linked);
        controls.setPairLeftLevel (p, pair.leftLevel);
        controls.setPairRightLevel (p, pair.rightLevel);
        controls.setPairLeftPan (p, pair.leftPan);
        controls.setPairRightPan (p, pair.rightPan);
    }

    for (int t = 0; t < numTracks; ++t)
    {
        controls.setSavedMute (t, mutes[(size_t) t]);
        controls.setSolo (t, solos[(size_t) t]);
        controls.setTrackLabel (t, labels[(size_t) t]);
    }

    // Called once after every track's saved mute and solo is set, so the solo check sees all the
    // loaded solos rather than only those of the tracks handled so far.
    controls.restoreMutesUnlessSoloActive();
    controls.setPlaybackPan (playbackPan);
    controls.setPlaybackLevel (playbackLevel);
    controls.setPlaybackSelection (playbackSelection);
    controls.setOutputSelection (outputSelection);
    controls.setPhonesSelection (phonesSelection);
    controls.setOutputBalance (outputBalance);
    controls.setOutputLevel (outputLevel);
}

juce::String MixerState::labelFromBytes (const std::string& bytes)
{
    // Valid UTF-8 is decoded as such; otherwise each byte becomes the code point of its own value,
    // so a lone byte 0xE9 turns into U+00E9.
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    juce::String text;
    // juce::String stores UTF-8, where each code point from 0x80 up takes two bytes, so twice the
    // byte count covers the worst case.
    text.preallocateBytes (bytes.size() * 2);
    for (const auto c : bytes)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    return text;
}

// The label is written back as UTF-8, so one read as 8-bit characters changes on the next save:
// the byte 0xE9 becomes 0xC3 0xA9.
std::string MixerState::labelToBytes (const juce::String& text) { return text.toStdString(); }
