/*
 * Checks how MixerState maps to and from its property file. It covers the keys and their order in
 * a fresh file, the fall back to defaults for missing or unreadable files, and the keeping of
 * unknown keys and first positions on rewrite. It also covers round trips including label bytes,
 * the integer reading of stored text, the order in which applyTo feeds a controls interface, and
 * that JUCE's own binary PropertiesFile reader accepts the result. The fixture gives each test a
 * private folder and file: writeBytes plants raw bytes there, and entriesOnDisk parses them back
 * with PropertyFileFormat, apart from MixerState's reader. sampleState supplies values unlike the
 * defaults, and expectSameState compares two states through their property lists.
 */
#include "state/MixerState.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <juce_data_structures/juce_data_structures.h>

#include <regex>

namespace
{
// The bytes of a string literal, embedded zero bytes included.
template <std::size_t N>
std::string literal (const char (&text)[N])
{
    // N counts the literal's closing zero, so N - 1 drops only that one; the (pointer, length)
    // constructor keeps embedded zeros where a C-string constructor would stop. Example: literal
    // ("A\0B") has N = 4 and yields three bytes: A, NUL, B.
    return std::string (text, N - 1);
}

// The 43 keys in the order a fresh file holds them.
const std::vector<std::string> expectedKeys = {
    "Mute0",    "Solo0",     "TRKlabel0", "Mute1",     "Solo1",    "TRKlabel1", "Mute2",     "Solo2",     "TRKlabel2",
    "Mute3",    "Solo3",     "TRKlabel3", "Mute4",     "Solo4",    "TRKlabel4", "Mute5",     "Solo5",     "TRKlabel5",
    "Mute6",    "Solo6",     "TRKlabel6", "Fader L0",  "Fader R0", "Panner L0", "Panner R0", "Link0",     "Fader L1",
    "Fader R1", "Panner L1", "Panner R1", "Link1",     "Fader L2", "Fader R2",  "Panner L2", "Panner R2", "Link2",
    "PBslider", "PBPan",     "PBswitch",  "OutSwitch", "HPswitch", "OutSlider", "OutPanner",
};

class MixerStateTest : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so scratch exists before folder and file are built
    // from its path.
    kst::test::TempDir scratch { "kst-mixer-state" };
    juce::File folder { scratch.path() };
    juce::File file = folder.getChildFile ("KestrunMixer.poo");

    // ASSERT_TRUE inside a void helper returns only from the helper, so the calling test goes on
    // after a failed write.
    void writeBytes (const std::string& bytes) { ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())); }

    PropertyList entriesOnDisk() const
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // Parsing with PropertyFileFormat rather than MixerState::readFrom lets assertions see the
        // raw keys, values and order as stored, unknown keys included.
        return PropertyFileFormat::parse (block.getData(), block.getSize());
    }
};

// A state that differs from the defaults in every value.
MixerState sampleState()
{
    MixerState s;
    for (int t = 0; t < MixerState::numTracks; ++t)
    {
        // Even tracks are muted, only track 4 is soloed and each label is "Track N", so every
        // track differs from the unmuted, unsoloed, empty-label defaults.
        s.mutes[(size_t) t] = t % 2 == 0;
        s.solos[(size_t) t] = t == 4;
        s.labels[(size_t) t] = "Track " + juce::String (t);
    }
    // Track 5 gets a label with non-ASCII characters as UTF-8 bytes, used later to check that
    // labels are stored byte for byte.
    s.labels[5] = juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                        "e"));
    for (int p = 0; p < MixerState::numPairs; ++p)
        s.pairs[(size_t) p] = { 10.0 + p, 20.0 + p, 0.0 + p, 255.0 - p, p != 1 };
    s.playbackLevel = 255;
    s.playbackPan = 510;
    s.playbackSelection = 3;
    s.outputSelection = 2;
    s.phonesSelection = 5;
    s.outputLevel = 1;
    s.outputBalance = 0;
    return s;
}

void expectSameState (const MixerState& a, const MixerState& b)
{
    // Comparing the serialised entry lists checks every field that toProperties writes, as text
    // and in key order.
    EXPECT_EQ (a.toProperties().getEntries(), b.toProperties().getEntries());
}
} // namespace

TEST_F (MixerStateTest, AFreshFileHoldsExactlyTheKeysInOrderWithWholeNumbers)
{
    // Makes sure the constant and the list agree before the list is used to check the file.
    ASSERT_EQ ((int) expectedKeys.size(), MixerState::numKeys);
    EXPECT_EQ (MixerState::keysInOrder(), expectedKeys);

    MixerPropertyFile pf (file);
    // Writing defaults to a file that does not exist yet yields a complete fresh file.
    ASSERT_TRUE (MixerState().writeTo (pf));

    const auto onDisk = entriesOnDisk();
    ASSERT_EQ (onDisk.size(), expectedKeys.size());
    const std::regex wholeNumber ("-?[0-9]+");

    for (std::size_t i = 0; i < expectedKeys.size(); ++i)
    {
        const auto& [key, value] = onDisk.getEntries()[i];
        EXPECT_EQ (key, expectedKeys[i]);
        // rfind at position 0 only tests the "TRKlabel" prefix; labels default to empty text, and
        // every other value must be an optionally negative whole number without a decimal part.
        if (key.rfind ("TRKlabel", 0) == 0)
            EXPECT_EQ (value, "") << key;
        else
            EXPECT_TRUE (std::regex_match (value, wholeNumber)) << key << " = " << value;
    }

    // Spot checks of stored default text; the same values reappear below as the fallbacks for keys
    // a file lacks.
    EXPECT_EQ (*onDisk.find ("Fader L0"), "228");
    EXPECT_EQ (*onDisk.find ("Panner R2"), "127");
    EXPECT_EQ (*onDisk.find ("PBPan"), "127");
    EXPECT_EQ (*onDisk.find ("OutSwitch"), "5");
    EXPECT_EQ (*onDisk.find ("Link1"), "0");
}

TEST_F (MixerStateTest, MissingEmptyTruncatedAndForeignFilesGiveTheDefaults)
{
    // The sample state's full serialised bytes are the source for the truncated and wrong-magic
    // cases, so each is a prefix or an edit of a real file.
    const std::string full = PropertyFileFormat::serialise (sampleState().toProperties());
    // substr (0, 6) stops inside the count that follows the four magic bytes and substr (0, 10)
    // stops inside the first key, while "wrong magic" keeps everything but reorders the first four
    // bytes.
    const std::vector<std::pair<const char*, std::string>> cases = {
        { "empty", "" },
        { "magic only", "PROP" },
        { "truncated in the count", full.substr (0, 6) },
        { "truncated in the first key", full.substr (0, 10) },
        { "foreign", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"OutSwitch\" val=\"1\"/></PROPERTIES>" },
        { "wrong magic", "PORP" + full.substr (4) },
    };

    {
        // Before any writeBytes call the fixture's file does not exist, so this is the
        // missing-file case.
        SCOPED_TRACE ("missing");
        expectSameState (MixerState::readFrom (MixerPropertyFile (file)), MixerState());
    }

    // writeBytes replaces the whole file, so no case sees bytes left from the previous one.
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        writeBytes (bytes);
        expectSameState (MixerState::readFrom (MixerPropertyFile (file)), MixerState());
    }

    // The file still holds the last case, the wrong magic, so this read again gives defaults and
    // single default fields can be checked.
    const auto defaults = MixerState::readFrom (MixerPropertyFile (file));
    EXPECT_EQ (defaults.outputSelection, 5);
    EXPECT_EQ (defaults.playbackPan, 127.0);
    EXPECT_EQ (defaults.outputBalance, 127.0);
    EXPECT_EQ (defaults.pairs[2].rightLevel, 228.0);
    EXPECT_TRUE (defaults.labels[0].isEmpty());

    // Cut off after the "Link0" entry: the keys before the cut keep the stored values.
    const auto cut = full.find (std::string ("Fader L1\0", 9));
    writeBytes (full.substr (0, cut));
    const auto partial = MixerState::readFrom (MixerPropertyFile (file));
    // Pair 0 lies before the cut and keeps its stored 10, while pair 1 and OutSwitch lie after it
    // and take defaults: entries read before the file ends are kept.
    EXPECT_EQ (partial.pairs[0].leftLevel, 10.0);
    EXPECT_EQ (partial.pairs[1].leftLevel, 228.0);
    EXPECT_EQ (partial.outputSelection, 5);
}

TEST_F (MixerStateTest, OneLabelKeyAlone)
{
    // The four bytes after the magic declare one entry, and each key and value ends with a NUL;
    // literal keeps those embedded zeros.
    writeBytes (literal ("PROP\x01\0\0\0"
                         "TRKlabel3\0"
                         "Drums\0"));
    const auto s = MixerState::readFrom (MixerPropertyFile (file));
    // Only track 3 takes the stored label, and every other key keeps its default, so a partial
    // file is filled in key by key.
    for (int t = 0; t < MixerState::numTracks; ++t)
        EXPECT_EQ (s.labels[(size_t) t], t == 3 ? "Drums" : "") << t;
    for (const auto& pair : s.pairs)
        EXPECT_EQ (pair.leftLevel, 228.0);
    EXPECT_EQ (s.outputSelection, 5);
}

TEST_F (MixerStateTest, WritingKeepsUnknownKeysAndFirstPositions)
{
    // A mix file with an extra key between two known ones, and a key stored twice.
    PropertyList existing;
    // Setting the three entries in this order puts the unknown "Comment" between two known keys.
    existing.set ("OutSwitch", "1");
    existing.set ("Comment", "live set");
    existing.set ("Mute0", "1");
    std::string bytes = PropertyFileFormat::serialise (existing);
    // Byte 4 starts the entry count, so raising it from 3 to 4 makes the appended pair part of the
    // file; the 12 bytes are "OutSwitch" (9), its NUL, "3" and its NUL.
    bytes[4] = 4; // one more entry: "OutSwitch" again
    bytes += std::string ("OutSwitch\0"
                          "3\0",
                          12);
    writeBytes (bytes);

    MixerPropertyFile pf (file);
    // With the key stored twice, getInt returns the later value, 3.
    EXPECT_EQ (pf.getInt ("OutSwitch"), 3);
    ASSERT_TRUE (sampleState().writeTo (pf));

    const auto onDisk = entriesOnDisk();
    // 43 known keys plus "Comment": the duplicate has collapsed into one entry.
    ASSERT_EQ (onDisk.size(), 44u);
    const auto& entries = onDisk.getEntries();
    // OutSwitch keeps its first position but takes the sample's value 2, and Comment stays in
    // place with its text; the known keys that were absent follow in key order, ending with
    // OutPanner.
    EXPECT_EQ (entries[0], (PropertyList::Entry { "OutSwitch", "2" }));
    EXPECT_EQ (entries[1], (PropertyList::Entry { "Comment", "live set" }));
    EXPECT_EQ (entries[2], (PropertyList::Entry { "Mute0", "1" }));
    EXPECT_EQ (entries[3].first, "Solo0");
    EXPECT_EQ (entries.back().first, "OutPanner");
    // The unknown key does not disturb reading the known ones back.
    expectSameState (MixerState::readFrom (MixerPropertyFile (file)), sampleState());
}

TEST_F (MixerStateTest, RoundTripsEveryValueAndLabelBytes)
{
    MixerPropertyFile pf (file);
    ASSERT_TRUE (sampleState().writeTo (pf));
    const auto back = MixerState::readFrom (MixerPropertyFile (file));
    expectSameState (back, sampleState());
    // The label is stored as its UTF-8 bytes unchanged.
    EXPECT_EQ (*entriesOnDisk().find ("TRKlabel5"), "Gr\xc3\xbc\xc3\x9f"
                                                    "e");

    // Label bytes that are not UTF-8 come through as 8-bit characters.
    EXPECT_EQ (MixerState::labelFromBytes ("Gr\xfc\xdf"
                                           "e"),
               juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                     "e")));
    // Plain ASCII bytes pass through unchanged.
    EXPECT_EQ (MixerState::labelFromBytes ("Mic 1"), "Mic 1");
}

TEST_F (MixerStateTest, StoredTextsReadAsTheirLeadingInteger)
{
    // Five entries, each read as its leading integer: "127.9" gives 127, "abc" gives 0, "2" is
    // nonzero so the pair is linked, " 7 " gives 7, and a mute of "-1" is nonzero so the track is
    // muted.
    writeBytes (literal ("PROP\x05\0\0\0"
                         "Fader L0\0"
                         "127.9\0"
                         "PBPan\0"
                         "abc\0"
                         "Link2\0"
                         "2\0"
                         "OutSwitch\0"
                         " 7 \0"
                         "Mute6\0"
                         "-1\0"));
    const auto s = MixerState::readFrom (MixerPropertyFile (file));
    EXPECT_EQ (s.pairs[0].leftLevel, 127.0);
    EXPECT_EQ (s.playbackPan, 0.0);
    EXPECT_TRUE (s.pairs[2].linked);
    EXPECT_EQ (s.outputSelection, 7); // the selector refuses it later
    EXPECT_TRUE (s.mutes[6]);
}

namespace
{
// Records each setter call as "name=value" in call order, so a single vector comparison checks
// both the values and the order in which applyTo calls.
class RecordingControls : public MixerStateControls
{
public:
    std::vector<std::string> calls;

    // Bools and ints arrive converted to double and are formatted by numberText, so true reads "1"
    // and whole numbers show no decimal part, as in "pbPan=510".
    void add (const std::string& what, double v) { calls.push_back (what + "=" + MixerPropertyFile::numberText (v)); }
    void setPairLinked (int p, bool on) override { add ("link" + std::to_string (p), on); }
    void setPairLeftLevel (int p, double v) override { add ("levelL" + std::to_string (p), v); }
    void setPairRightLevel (int p, double v) override { add ("levelR" + std::to_string (p), v); }
    void setPairLeftPan (int p, double v) override { add ("panL" + std::to_string (p), v); }
    void setPairRightPan (int p, double v) override { add ("panR" + std::to_string (p), v); }
    void setSavedMute (int t, bool on) override { add ("savedMute" + std::to_string (t), on); }
    void setSolo (int t, bool on) override { add ("solo" + std::to_string (t), on); }
    void setTrackLabel (int t, const juce::String& text) override
    {
        calls.push_back ("label" + std::to_string (t) + "=" + text.toStdString());
    }
    void restoreMutesUnlessSoloActive() override { calls.push_back ("restoreMutes"); }
    void setPlaybackPan (double v) override { add ("pbPan", v); }
    void setPlaybackLevel (double v) override { add ("pbLevel", v); }
    void setPlaybackSelection (int i) override { add ("pbSource", i); }
    void setOutputSelection (int i) override { add ("output", i); }
    void setPhonesSelection (int i) override { add ("phones", i); }
    void setOutputBalance (double v) override { add ("outBalance", v); }
    void setOutputLevel (double v) override { add ("outLevel", v); }
};
} // namespace

TEST (MixerStateApply, HandsTheValuesToTheControlsInLoadOrder)
{
    RecordingControls controls;
    sampleState().applyTo (controls);

    std::vector<std::string> expected;
    // The three pairs come first; for each, the link comes before its levels and pans.
    for (int p = 0; p < 3; ++p)
        for (const auto& c : { "link" + std::to_string (p) + "=" + (p != 1 ? "1" : "0"),
                               "levelL" + std::to_string (p) + "=" + std::to_string (10 + p),
                               "levelR" + std::to_string (p) + "=" + std::to_string (20 + p),
                               "panL" + std::to_string (p) + "=" + std::to_string (p),
                               "panR" + std::to_string (p) + "=" + std::to_string (255 - p) })
            expected.push_back (c);
    // Then, for each track: saved mute, solo, label; restoreMutes follows only after every track
    // is set, and then come the playback and output values.
    for (int t = 0; t < 7; ++t)
    {
        expected.push_back ("savedMute" + std::to_string (t) + "=" + (t % 2 == 0 ? "1" : "0"));
        expected.push_back ("solo" + std::to_string (t) + "=" + (t == 4 ? "1" : "0"));
        expected.push_back ("label" + std::to_string (t) + "=" + sampleState().labels[(size_t) t].toStdString());
    }
    for (const auto* c : { "restoreMutes", "pbPan=510", "pbLevel=255", "pbSource=3", "output=2", "phones=5",
                           "outBalance=0", "outLevel=1" })
        expected.push_back (c);

    EXPECT_EQ (controls.calls, expected);
}

TEST_F (MixerStateTest, AWrittenStateFileReadsBackWithJucesOwnReader)
{
    MixerPropertyFile pf (file);
    ASSERT_TRUE (sampleState().writeTo (pf));

    // With millisecondsBeforeSaving at -1 this reader schedules no save of its own and so leaves
    // the file as written; storeAsBinary selects the binary format.
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsBinary;
    juce::PropertiesFile theirs (file, options);

    const auto& all = theirs.getAllProperties();
    ASSERT_EQ (all.size(), MixerState::numKeys);
    const auto ours = sampleState().toProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        // Each key's position and value text must match toProperties, so both readers agree entry
        // by entry.
        EXPECT_EQ (all.getAllKeys()[i].toStdString(), expectedKeys[(size_t) i]);
        EXPECT_EQ (all.getAllValues()[i].toStdString(), *ours.find (expectedKeys[(size_t) i]))
            << expectedKeys[(size_t) i];
    }
    EXPECT_EQ (theirs.getIntValue ("Fader R2"), 22);
    EXPECT_EQ (theirs.getIntValue ("OutSwitch"), 2);
    EXPECT_EQ (theirs.getValue ("TRKlabel5"), sampleState().labels[5]);
}
