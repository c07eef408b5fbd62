// The state file: what a closing panel writes, what a starting panel reads (also from missing,
// empty, cut-off and foreign files), solo coming back from a file, the commands of a start,
// and the mix files behind "LoadB" and "SaveB".
#include "state/MixFileChooser.h"
#include "FileSizeLimit.h"
#include "MixerPanelTestSupport.h"
#include "state/PropertyFileFormat.h"

#include <kst/test/ScopedEnv.h>

#include <sys/stat.h>

#include <KstDeviceGen1.h>

using paneltest::PanelFixture;

namespace
{
class ChooserStub : public MixFileChooser
{
public:
    std::optional<juce::File> pick;
    int shown = 0;
    std::vector<juce::File> folders;    // the folder each dialog started in
    std::vector<juce::String> messages; // title and text of each failure shown

    std::optional<juce::File> browseForFileToOpen (const juce::String&, const juce::File& f, const juce::String&) override
    {
        ++shown;
        folders.push_back (f);
        return pick;
    }
    std::optional<juce::File> browseForFileToSave (const juce::String&, const juce::File& f, const juce::String&) override
    {
        ++shown;
        folders.push_back (f);
        return pick;
    }
    void showFailure (const juce::String& title, const juce::String& message) override
    {
        messages.push_back (title + ": " + message);
    }
    bool replace = true;                 // the answer to the question before a file is replaced
    std::vector<juce::String> questions; // title and text of each question asked
    bool confirmReplace (const juce::String& title, const juce::String& message) override
    {
        questions.push_back (title + ": " + message);
        return replace;
    }
};

class MixerPanelState : public PanelFixture
{
protected:
    // The entries a closing panel left in the state file.
    PropertyList closeAndRead()
    {
        panel.reset();
        return MixerPropertyFile::readFile (stateFile);
    }

    std::string value (const PropertyList& list, const std::string& key)
    {
        const auto* v = list.find (key);
        return v != nullptr ? *v : std::string ("<missing>");
    }

    // Replaces the built panel's dialogs with a recording stub.
    ChooserStub& useChooserStub()
    {
        auto chooser = std::make_unique<ChooserStub>();
        auto& stub = *chooser;
        panel->setMixFileChooser (std::move (chooser));
        return stub;
    }

    // What a save would store, as the file's entries.
    std::vector<PropertyList::Entry> collectedState() const { return panel->collectState().toProperties().getEntries(); }

    void writeBytes (const std::string& bytes)
    {
        stateFile.deleteFile();
        juce::FileOutputStream out (stateFile);
        ASSERT_TRUE (out.openedOk());
        out.write (bytes.data(), bytes.size());
    }

    // Builds the panel with its own device start-up, so that its first commands are recorded.
    std::vector<std::string> startUpCommands()
    {
        g_KstCtrl.Close();
        clearLog();
        panel = std::make_unique<MixerPanel> (72, stateFile);
        host.addAndMakeVisible (*panel);
        panel->setBounds (0, 30, 641, 450);
        settle();
        return avclog::commands();
    }
};

// The 43 keys in the order a fresh file holds them.
std::vector<std::string> expectedKeys()
{
    std::vector<std::string> keys;
    for (int t = 0; t < 7; ++t)
        for (const char* k : { "Mute", "Solo", "TRKlabel" })
            keys.push_back (k + std::to_string (t));
    for (int p = 0; p < 3; ++p)
        for (const char* k : { "Fader L", "Fader R", "Panner L", "Panner R", "Link" })
            keys.push_back (k + std::to_string (p));
    for (const char* k : { "PBslider", "PBPan", "PBswitch", "OutSwitch", "HPswitch", "OutSlider", "OutPanner" })
        keys.push_back (k);
    return keys;
}

} // namespace

TEST_F (MixerPanelState, AFreshStateFileHoldsTheFortyThreeKeysInOrderAsWholeNumbers)
{
    build();
    const auto level = panel->getStereoPair (1).getLeftLevel();
    const auto entries = closeAndRead();

    std::vector<std::string> keys;
    for (const auto& e : entries.getEntries())
        keys.push_back (e.first);
    EXPECT_EQ (keys, expectedKeys());

    const std::regex whole (R"(-?\d+)");
    const char* names[] = { "Mic 1", "Mic 2", "Line 3", "Line 4", "Spdif L", "Spdif R", "Software" };
    for (const auto& [key, text] : entries.getEntries())
    {
        if (key.rfind ("TRKlabel", 0) == 0)
            EXPECT_EQ (text, names[key.back() - '0']) << key;
        else
            EXPECT_TRUE (std::regex_match (text, whole)) << key << " = \"" << text << "\"";
    }

    EXPECT_EQ (value (entries, "Fader L1"), std::to_string ((int) level)) << "what the strips start with";
    EXPECT_EQ (value (entries, "PBPan"), "255");
    EXPECT_EQ (value (entries, "PBswitch"), "0");
    EXPECT_EQ (value (entries, "OutSwitch"), "5");
    EXPECT_EQ (value (entries, "HPswitch"), "0");
    EXPECT_EQ (value (entries, "Mute0"), "0");
    EXPECT_EQ (value (entries, "Link2"), "0");

    // The bytes on disk: "PROP", the count 43, then the entries.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (stateFile.loadFileAsData (bytes));
    ASSERT_GE (bytes.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), 4), "PROP");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt ((const char*) bytes.getData() + 4), 43u);
}

TEST_F (MixerPanelState, ChangedControlsAreWrittenAndComeBack)
{
    build();
    click (muteToggle (1));
    panel->getStereoPair (0).setRightLevel (100);
    panel->getStereoPair (2).setLeftPan (30);
    panel->getPlaybackStrip().setPan (400);
    panel->getOutputSection().setOutputLevel (200);
    panel->getPlaybackSelector().setSelected (2);
    panel->getOutputSection().setOutputSelection (3);
    panel->getOutputSection().setPhonesSelection (5);
    panel->getTrackLabel (3).setText ("Drums", juce::dontSendNotification);
    settle();
    const auto entries = closeAndRead();
    EXPECT_EQ (value (entries, "Mute1"), "1");
    EXPECT_EQ (value (entries, "Fader R0"), "100");
    EXPECT_EQ (value (entries, "Panner L2"), "30");
    EXPECT_EQ (value (entries, "PBPan"), "400");
    EXPECT_EQ (value (entries, "OutSlider"), "200");
    EXPECT_EQ (value (entries, "PBswitch"), "2");
    EXPECT_EQ (value (entries, "OutSwitch"), "3");
    EXPECT_EQ (value (entries, "HPswitch"), "5");
    EXPECT_EQ (value (entries, "TRKlabel3"), "Drums");

    build();
    EXPECT_EQ (mutes(), "0100000");
    EXPECT_TRUE (masterMuteLit());
    EXPECT_EQ (panel->getStereoPair (0).getRightLevel(), 100);
    EXPECT_EQ (panel->getStereoPair (2).getLeftPan(), 30);
    EXPECT_EQ (panel->getPlaybackStrip().getPan(), 400);
    EXPECT_EQ (panel->getOutputSection().getOutputLevel(), 200);
    EXPECT_EQ (panel->getPlaybackSelector().getSelected(), 2);
    EXPECT_EQ (panel->getOutputSection().getOutputSelection(), 3);
    EXPECT_EQ (panel->getOutputSection().getPhonesSelection(), 5);
    EXPECT_EQ (panel->getTrackLabel (3).getText(), "Drums");
    EXPECT_EQ (panel->getTrackLabel (0).getText(), "Mic 1");
}

// A file that is not a property file starts the panel as a missing one does (the default names,
// the controls' start values), and the close keeps it aside before writing the state.
TEST_F (MixerPanelState, AStateFileThatIsNotAPropertyFileStartsLikeAMissingOneAndIsKeptAside)
{
    build();
    const auto missing = collectedState();
    panel.reset();
    settle();

    juce::Random random (11);
    std::string noise (3000, '\0');
    for (auto& c : noise)
        c = (char) random.nextInt (256);
    noise[0] = 'x';
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "empty", "" },
        { "too short for the magic", "PRO" },
        { "foreign", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"PBswitch\" val=\"2\"/></PROPERTIES>" },
        { "random bytes", noise },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (f.deleteFile());
        writeBytes (c.bytes);
        ASSERT_TRUE (stateFile.existsAsFile());
        build();
        EXPECT_EQ (collectedState(), missing);
        EXPECT_EQ (panel->getTrackLabel (0).getText(), "Mic 1");
        EXPECT_EQ (panel->getStereoPair (1).getLeftLevel(), 255) << "the strip's start value, not 228";

        ::testing::internal::CaptureStderr();
        panel.reset();
        const auto said = ::testing::internal::GetCapturedStderr();
        settle();
        EXPECT_EQ (MixerPropertyFile::readFile (stateFile).getEntries(), missing) << "written as a missing one is";
        const auto kept = folder.findChildFiles (juce::File::findFiles, false, "KestrunMixer.poo.bad-*");
        if (c.bytes.empty())
        {
            EXPECT_TRUE (kept.isEmpty()) << "nothing to keep";
            continue;
        }
        ASSERT_EQ (kept.size(), 1);
        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
        EXPECT_TRUE (std::string ((const char*) keptBytes.getData(), keptBytes.getSize()) == c.bytes);
        EXPECT_NE (said.find ("was not read whole; it is kept as " + kept[0].getFullPathName().toStdString()),
                   std::string::npos)
            << said;
    }
}

// Property files whose entries are missing or cut short: every key missing takes its default
// (labels empty, not the names).
TEST_F (MixerPanelState, ADamagedPropertyFileGivesTheDefaultsOfItsMissingKeys)
{
    const std::string truncated = std::string ("PROP\x2b\0\0\0", 8) + std::string ("Fader L0\0", 9) + "17";
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        { "count without entries", std::string ("PROP\x2b\0\0\0", 8) },
        { "cut off inside the first entry", truncated },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeBytes (c.bytes);
        ASSERT_TRUE (stateFile.existsAsFile());
        build();
        for (int t = 0; t < 7; ++t)
            EXPECT_EQ (panel->getTrackLabel (t).getText(), "") << t;
        for (int p = 0; p < 3; ++p)
        {
            EXPECT_EQ (panel->getStereoPair (p).getRightLevel(), 228);
            EXPECT_EQ (panel->getStereoPair (p).getLeftPan(), 127);
            EXPECT_EQ (panel->getStereoPair (p).getRightPan(), 127);
            EXPECT_FALSE (panel->getStereoPair (p).isLinked());
        }
        EXPECT_EQ (panel->getStereoPair (1).getLeftLevel(), 228);
        EXPECT_EQ (panel->getPlaybackStrip().getLevel(), 228);
        EXPECT_EQ (panel->getPlaybackStrip().getPan(), 127) << "left of the balance centre 255";
        EXPECT_EQ (panel->getOutputSection().getOutputBalance(), 127);
        EXPECT_EQ (panel->getOutputSection().getOutputLevel(), 228);
        EXPECT_EQ (panel->getPlaybackSelector().getSelected(), 0);
        EXPECT_EQ (panel->getOutputSection().getOutputSelection(), 5) << "Bypass";
        EXPECT_EQ (panel->getOutputSection().getPhonesSelection(), 0);
        EXPECT_EQ (mutes(), "0000000");
        EXPECT_EQ (solos(), "0000000");
        panel.reset();
        settle();
    }

    // The cut-off entry's key is taken with the value as far as it goes.
    writeBytes (truncated);
    build();
    EXPECT_EQ (panel->getStereoPair (0).getLeftLevel(), 17);
}

// A large state file (tens of thousands of keys beside the panel's own) comes back whole after
// a start and a close: the same bytes, not a cut-down file.
TEST_F (MixerPanelState, ALargeStateFileIsReadAndWrittenBackWhole)
{
    build();
    auto entries = closeAndRead();
    ASSERT_EQ (entries.size(), 43u);
    for (int i = 0; i < 36000; ++i)
        entries.set ("Extra key " + std::to_string (i), std::string (48, (char) ('a' + i % 26)) + std::to_string (i));
    const auto bytes = PropertyFileFormat::serialise (entries);
    ASSERT_GT (bytes.size(), 2200000u);
    writeBytes (bytes);

    build();
    panel.reset();
    juce::MemoryBlock written;
    ASSERT_TRUE (stateFile.loadFileAsData (written));
    EXPECT_EQ (written.getSize(), bytes.size());
    EXPECT_TRUE (std::string (static_cast<const char*> (written.getData()), written.getSize()) == bytes)
        << "the file written back differs from the one read";
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing kept aside";
}

TEST_F (MixerPanelState, OnlyOneLabelKeyLeavesTheOtherLabelsEmpty)
{
    writeEntries (stateFile, { { "TRKlabel3", "Drums" } });
    build();
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (panel->getTrackLabel (t).getText(), t == 3 ? "Drums" : "") << t;
    EXPECT_EQ (panel->getStereoPair (2).getLeftLevel(), 228);
    EXPECT_TRUE (panel->getOutputSection().getOutputSelector().getSelected() == 5);

    // Closing keeps the file's order: its one key first, then the other 42.
    const auto entries = closeAndRead();
    ASSERT_EQ (entries.size(), 43u);
    EXPECT_EQ (entries.getEntries().front().first, "TRKlabel3");
}

TEST_F (MixerPanelState, AFileWithSolosComesBackInSoloModeWithItsOwnMutesKept)
{
    writeEntries (stateFile, { { "Mute0", "1" }, { "Solo2", "1" }, { "Mute2", "0" }, { "Solo5", "1" } });
    build();
    EXPECT_TRUE (panel->isSoloActive());
    EXPECT_EQ (solos(), "0010010");
    EXPECT_EQ (mutes(), "1101101");
    EXPECT_TRUE (masterSoloLit());
    EXPECT_TRUE (masterMuteLit());
    for (int t = 0; t < 7; ++t)
        EXPECT_EQ (panel->getSavedMute (t), t == 0) << t;

    // The unit follows: every track but the soloed ones muted.
    const auto sent = paneltest::lastMutes (avclog::commands());
    for (int t : { 1, 3, 4, 6 })
        EXPECT_TRUE (sent.count (t) && sent.at (t)) << "track " << t << " muted at the unit";
    EXPECT_FALSE (sent.count (2) && sent.at (2));
    EXPECT_FALSE (sent.count (5) && sent.at (5));
    clearLog();
    click (panel->getMasterSoloButton());
    settle();
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "1000000") << "the stored own mutes return when solo ends";

    // Saved during solo: the own mutes, not the solo mutes.
    click (soloToggle (6));
    settle();
    const auto entries = closeAndRead();
    EXPECT_EQ (value (entries, "Mute0"), "1");
    EXPECT_EQ (value (entries, "Mute1"), "0");
    EXPECT_EQ (value (entries, "Solo6"), "1");
}

// What reaches the unit at start-up: the device start-up's balances, then what the children
// send while built (the playback strip's centred balance, then the output strip's), then the
// posted messages in order, and last the strips' deferred level and pan commands (their order
// among themselves is the timers'). The log names a volume of 0xF2 on an input track
// "SetMute(t,0)": it is the level 228 as an unmute would send it.
namespace
{
const std::vector<std::string> deviceStartUp = {
    "SetBalance(0,1,FF)", "SetBalance(0,2,FF)", "SetBalance(1,1,FF)",
    "SetBalance(1,2,FF)", "SetBalance(2,1,FF)", "SetBalance(2,2,FF)",
};
const std::vector<std::string> builtChildren = {
    "SetVolume(4,2,FF)",
    "SetVolume(4,1,FF)",
    "SetVolume(3,2,FF)",
    "SetVolume(3,1,FF)",
};
const std::vector<std::string> centredInputPans = {
    "SetBalance(0,1,00)", "SetBalance(0,2,00)", "SetBalance(1,1,00)",
    "SetBalance(1,2,00)", "SetBalance(2,1,00)", "SetBalance(2,2,00)",
};

bool isPostedKind (const std::string& c)
{
    return c.rfind ("Select", 0) == 0 || c.rfind ("SetMixToOutput", 0) == 0
           || std::regex_match (c, std::regex (R"(SetMute\(\d,1\))"));
}

void expectStartUp (const std::vector<std::string>& sent, const std::vector<std::string>& posted,
                    std::vector<std::string> deferred)
{
    SCOPED_TRACE (paneltest::joined (sent));
    ASSERT_GE (sent.size(), 10u);
    EXPECT_EQ (std::vector<std::string> (sent.begin(), sent.begin() + 6), deviceStartUp);
    EXPECT_EQ (std::vector<std::string> (sent.begin() + 6, sent.begin() + 10), builtChildren);

    std::vector<std::string> gotPosted, gotDeferred;
    for (auto i = sent.begin() + 10; i != sent.end(); ++i)
        (isPostedKind (*i) ? gotPosted : gotDeferred).push_back (*i);
    EXPECT_EQ (gotPosted, posted);

    std::sort (gotDeferred.begin(), gotDeferred.end());
    std::sort (deferred.begin(), deferred.end());
    EXPECT_EQ (gotDeferred, deferred);
}
} // namespace

TEST_F (MixerPanelState, StartWithoutAStateFile)
{
    const auto sent = startUpCommands();
    ASSERT_TRUE (avclog::connected());

    auto deferred = centredInputPans;
    for (const char* v : { "SetVolume(0,1,FF)", "SetVolume(0,2,FF)", "SetVolume(1,1,FF)", "SetVolume(1,2,FF)",
                           "SetVolume(2,1,FF)", "SetVolume(2,2,FF)", "SetVolume(4,0,FF)", "SetVolume(3,0,FF)" })
        deferred.push_back (v);
    expectStartUp (sent, { "SelectPlaybackSource(0)", "SetMixToOutput(0,0)", "SelectPhonesSource(0)" }, deferred);
}

TEST_F (MixerPanelState, StartWithAStateFile)
{
    writeEntries (stateFile, { { "Fader L0", "200" },
                               { "Mute1", "1" },
                               { "PBslider", "100" },
                               { "PBPan", "255" },
                               { "PBswitch", "3" },
                               { "OutSwitch", "1" },
                               { "HPswitch", "2" },
                               { "OutSlider", "228" },
                               { "OutPanner", "255" } });
    const auto sent = startUpCommands();

    // Track 1 is muted: its stored level (pair 0, channel 2) is held back. The other input
    // levels take the default 228 (0xF2), the playback level 100 (0xB2).
    auto deferred = centredInputPans;
    for (const char* v : { "SetVolume(0,1,E4)", "SetMute(2,0)", "SetMute(3,0)", "SetMute(4,0)", "SetMute(5,0)",
                           "SetVolume(4,0,B2)", "SetVolume(3,0,F2)" })
        deferred.push_back (v);
    expectStartUp (sent,
                   { "SetMute(1,1)", "SelectPlaybackSource(3)", "SetMixToOutput(0,0)", "SetMixToOutput(2,1)",
                     "SelectPhonesSource(2)" },
                   deferred);
}

TEST_F (MixerPanelState, MixFilesThroughLoadAndSave)
{
    build();
    auto chooser = std::make_unique<ChooserStub>();
    auto* stub = chooser.get();
    const auto mixFolder = folder.getChildFile ("app data").getChildFile ("Kestrun Mixer");
    panel->setMixFileChooser (std::move (chooser));
    panel->setMixFolder (mixFolder);

    // No mix folder yet: "LoadB" shows nothing.
    click (panel->getLoadButton());
    settle();
    EXPECT_EQ (stub->shown, 0);

    // "SaveB" creates the folder and gives the chosen name the extension "ksm".
    panel->getStereoPair (1).setLeftLevel (50);
    panel->getTrackLabel (0).setText ("Voice", juce::dontSendNotification);
    stub->pick = mixFolder.getChildFile ("live set.txt");
    click (panel->getSaveButton());
    settle();
    EXPECT_EQ (stub->shown, 1);
    const auto saved = mixFolder.getChildFile ("live set.ksm");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_FALSE (mixFolder.getChildFile ("live set.txt").exists());
    EXPECT_EQ (MixerPropertyFile::readFile (saved).size(), 43u);

    // Changed again, then loaded back.
    panel->getStereoPair (1).setLeftLevel (90);
    panel->getTrackLabel (0).setText ("x", juce::dontSendNotification);
    stub->pick = saved;
    click (panel->getLoadButton());
    settle();
    EXPECT_EQ (stub->shown, 2);
    EXPECT_EQ (panel->getStereoPair (1).getLeftLevel(), 50);
    EXPECT_EQ (panel->getTrackLabel (0).getText(), "Voice");

    // A cancelled dialog changes nothing.
    stub->pick.reset();
    panel->getStereoPair (1).setLeftLevel (90);
    click (panel->getLoadButton());
    settle();
    EXPECT_EQ (panel->getStereoPair (1).getLeftLevel(), 90);
}

TEST_F (MixerPanelState, LoadingAMixWithoutSolosEndsSoloWithTheFilesMutes)
{
    build();
    auto* stub = &useChooserStub();
    panel->setMixFolder (folder);

    click (muteToggle (0));
    settle();
    click (soloToggle (4));
    settle();
    ASSERT_TRUE (panel->isSoloActive());

    const auto mix = folder.getChildFile ("quiet.ksm");
    writeEntries (mix, { { "Mute3", "1" }, { "Mute5", "1" } });
    stub->pick = mix;
    click (panel->getLoadButton());
    settle();
    EXPECT_FALSE (panel->isSoloActive());
    EXPECT_EQ (solos(), "0000000");
    EXPECT_EQ (mutes(), "0001010") << "the file's own mutes, not those from before the solo";
    EXPECT_FALSE (masterSoloLit());
    EXPECT_TRUE (masterMuteLit());

    // A mix with a solo on: solo mode with the file's mutes kept for its end.
    const auto soloMix = folder.getChildFile ("solo.ksm");
    writeEntries (soloMix, { { "Mute1", "1" }, { "Solo6", "1" } });
    stub->pick = soloMix;
    click (panel->getLoadButton());
    settle();
    EXPECT_TRUE (panel->isSoloActive());
    EXPECT_EQ (mutes(), "1111110");
    click (soloToggle (6));
    settle();
    EXPECT_EQ (mutes(), "0100000");
}

TEST_F (MixerPanelState, StoredSelectionsTheSelectorsRefuseKeepTheirButtons)
{
    writeEntries (stateFile, { { "OutSwitch", "7" }, { "PBswitch", "4" }, { "HPswitch", "-1" } });
    build();
    EXPECT_EQ (panel->getOutputSection().getOutputSelection(), 5) << "Bypass, as built";
    EXPECT_EQ (panel->getPlaybackSelector().getSelected(), 0);
    EXPECT_EQ (panel->getOutputSection().getPhonesSelection(), 0);
}

// Picking something that is not a mix file leaves the mix as it is: no frame goes to the unit,
// every control keeps its value, and a message names the file.
TEST_F (MixerPanelState, LoadingWhatIsNotAMixFileLeavesTheUnitAndTheControlsAlone)
{
    build();
    auto* stub = &useChooserStub();
    panel->setMixFolder (folder);

    click (muteToggle (0));
    panel->getStereoPair (1).setLeftLevel (90);
    panel->getOutputSection().setOutputSelection (2);
    panel->getTrackLabel (3).setText ("Drums", juce::dontSendNotification);
    settle();
    const auto before = collectedState();
    ASSERT_EQ (mutes(), "1000000");

    juce::Random random (5);
    std::string noise (2000, 'X'); // never a magic by chance
    for (std::size_t i = 1; i < noise.size(); ++i)
        noise[i] = (char) random.nextInt (256);
    const auto randomBytes = folder.getChildFile ("noise.ksm");
    ASSERT_TRUE (randomBytes.replaceWithData (noise.data(), noise.size()));
    const auto fifo = folder.getChildFile ("pipe.ksm");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto missing = folder.getChildFile ("typed name.ksm");

    for (const auto& file : { randomBytes, fifo, missing })
    {
        SCOPED_TRACE (file.getFileName());
        clearLog();
        stub->messages.clear();
        stub->pick = file;
        click (panel->getLoadButton());
        settle();
        EXPECT_EQ (paneltest::joined (avclog::commands()), "") << "no frame reaches the unit";
        EXPECT_EQ (collectedState(), before);
        EXPECT_EQ (mutes(), "1000000");
        ASSERT_EQ (stub->messages.size(), 1u);
        EXPECT_TRUE (stub->messages[0].startsWith ("Mix not loaded: ")) << stub->messages[0];
        EXPECT_TRUE (stub->messages[0].contains (file.getFullPathName())) << stub->messages[0];
    }
}

// A failed Save is shown, and the mix file it was to replace keeps its content.
TEST_F (MixerPanelState, AFailedSaveShowsAMessageAndKeepsTheOldFile)
{
    build();
    auto* stub = &useChooserStub();
    const auto mixFolder = folder.getChildFile ("mixes");
    panel->setMixFolder (mixFolder);
    ASSERT_TRUE (mixFolder.createDirectory());

    const auto old = mixFolder.getChildFile ("live.ksm");
    writeEntries (old, { { "OutSwitch", "3" } });
    juce::MemoryBlock oldBytes;
    ASSERT_TRUE (old.loadFileAsData (oldBytes));

    // A full disk: the write fails midway.
    panel->getStereoPair (1).setLeftLevel (50);
    stub->pick = old;
    {
        const FileSizeLimit full (64);
        click (panel->getSaveButton());
        settle();
    }
    ASSERT_EQ (stub->messages.size(), 1u);
    EXPECT_TRUE (stub->messages[0].startsWith ("Mix not saved: ")) << stub->messages[0];
    EXPECT_TRUE (stub->messages[0].contains (old.getFullPathName())) << stub->messages[0];
    juce::MemoryBlock now;
    ASSERT_TRUE (old.loadFileAsData (now));
    EXPECT_EQ (now, oldBytes) << "the old file stays intact";

    // A folder standing in the file's place.
    stub->messages.clear();
    ASSERT_TRUE (mixFolder.getChildFile ("taken.ksm").createDirectory());
    stub->pick = mixFolder.getChildFile ("taken.ksm");
    click (panel->getSaveButton());
    settle();
    ASSERT_EQ (stub->messages.size(), 1u);
    EXPECT_TRUE (stub->messages[0].contains (mixFolder.getChildFile ("taken.ksm").getFullPathName()))
        << stub->messages[0];
    EXPECT_TRUE (mixFolder.getChildFile ("taken.ksm").isDirectory());
}

// With $XDG_CONFIG_HOME set, both dialogs start in "$XDG_CONFIG_HOME/Kestrun Mixer", and Save
// writes there.
TEST_F (MixerPanelState, SaveAndLoadUseTheMixFolderOfXdgConfigHome)
{
    const auto config = folder.getChildFile ("xdg config");
    const auto home = folder.getChildFile ("home");
    const kst::test::ScopedEnv configHome ("XDG_CONFIG_HOME", config.getFullPathName().toStdString());
    const kst::test::ScopedEnv homeFolder ("HOME", home.getFullPathName().toStdString());
    build();
    auto* stub = &useChooserStub();

    const auto mixFolder = config.getChildFile ("Kestrun Mixer");
    stub->pick = mixFolder.getChildFile ("set.ksm");
    click (panel->getSaveButton());
    settle();
    click (panel->getLoadButton());
    settle();

    ASSERT_EQ (stub->folders.size(), 2u);
    EXPECT_EQ (stub->folders[0], mixFolder);
    EXPECT_EQ (stub->folders[1], mixFolder);
    EXPECT_TRUE (mixFolder.getChildFile ("set.ksm").existsAsFile());
    EXPECT_FALSE (home.exists()) << "nothing under $HOME/.config";
    EXPECT_TRUE (stub->messages.empty());
}

// A well-formed state file with more keys than the reader takes back once the panel's own are
// added: the panel's keys are saved all the same, the foreign keys that do not fit are left
// out, and the whole old file is kept aside.
TEST_F (MixerPanelState, AMuteOverAStateFileOfForeignKeysIsSavedOnClose)
{
    PropertyList foreign;
    for (int i = 0; i < 262110; ++i)
        foreign.set ("k" + std::to_string (i), "v");
    const auto bytes = PropertyFileFormat::serialise (foreign);
    writeBytes (bytes);

    build();
    click (muteToggle (2));
    settle();
    ::testing::internal::CaptureStderr();
    const auto entries = closeAndRead();
    const auto said = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ (value (entries, "Mute2"), "1");
    for (const auto& key : expectedKeys())
        EXPECT_TRUE (entries.contains (key)) << key;
    const PropertyFileFormat::Limits limits;
    EXPECT_EQ (entries.size(), limits.maxEntries);
    EXPECT_EQ (entries.getEntries().front().first, "k0") << "the foreign keys keep their order";
    EXPECT_TRUE (entries.contains ("k" + std::to_string (limits.maxEntries - 44)));
    EXPECT_FALSE (entries.contains ("k" + std::to_string (limits.maxEntries - 43)));
    EXPECT_TRUE (MixerPropertyFile (stateFile).isReadWhole()) << "the next start reads it whole";

    const auto kept = folder.findChildFiles (juce::File::findFiles, false, "KestrunMixer.poo.bad-*");
    ASSERT_EQ (kept.size(), 1) << said;
    juce::MemoryBlock keptBytes;
    ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
    EXPECT_TRUE (std::string (static_cast<const char*> (keptBytes.getData()), keptBytes.getSize()) == bytes);
    EXPECT_NE (said.find ("left out"), std::string::npos) << said;

    // The next close has room: nothing more is kept aside.
    build();
    EXPECT_EQ (mutes(), "0010000");
    panel.reset();
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "KestrunMixer.poo.bad-*").size(), 1);
}
