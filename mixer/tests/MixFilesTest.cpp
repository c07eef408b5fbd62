#include "state/MixFiles.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

namespace
{
// Records the values a load hands over.
struct StateSink : MixerStateControls
{
    int calls = 0;
    juce::String label3;
    int output = -1;
    double leftLevel0 = -1;
    void setPairLinked (int, bool) override { ++calls; }
    void setPairLeftLevel (int p, double v) override
    {
        ++calls;
        if (p == 0)
            leftLevel0 = v;
    }
    void setPairRightLevel (int, double) override { ++calls; }
    void setPairLeftPan (int, double) override { ++calls; }
    void setPairRightPan (int, double) override { ++calls; }
    void setSavedMute (int, bool) override { ++calls; }
    void setSolo (int, bool) override { ++calls; }
    void setTrackLabel (int t, const juce::String& text) override
    {
        ++calls;
        if (t == 3)
            label3 = text;
    }
    void restoreMutesUnlessSoloActive() override { ++calls; }
    void setPlaybackPan (double) override { ++calls; }
    void setPlaybackLevel (double) override { ++calls; }
    void setPlaybackSelection (int) override { ++calls; }
    void setOutputSelection (int i) override
    {
        ++calls;
        output = i;
    }
    void setPhonesSelection (int) override { ++calls; }
    void setOutputBalance (double) override { ++calls; }
    void setOutputLevel (double) override { ++calls; }
};

class FakeChooser : public MixFileChooser
{
public:
    struct Call
    {
        bool save;
        juce::String title;
        juce::File folder;
        juce::String pattern;
    };

    std::vector<Call> calls;
    std::optional<juce::File> answer;

    std::optional<juce::File> browseForFileToOpen (const juce::String& t, const juce::File& f,
                                                   const juce::String& p) override
    {
        calls.push_back ({ false, t, f, p });
        return answer;
    }

    std::optional<juce::File> browseForFileToSave (const juce::String& t, const juce::File& f,
                                                   const juce::String& p) override
    {
        calls.push_back ({ true, t, f, p });
        return answer;
    }
};

class MixFilesTest : public ::testing::Test
{
protected:
    kst::test::TempDir scratch { "kst-mix-files" };
    juce::File base { scratch.path() };
    juce::File mixFolder = base.getChildFile ("config").getChildFile ("Kestrun Mixer");
    FakeChooser chooser;
};
} // namespace

TEST_F (MixFilesTest, LoadingBeforeTheFolderExistsShowsNoDialog)
{
    chooser.answer = mixFolder.getChildFile ("a.ksm");
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder));
    EXPECT_TRUE (chooser.calls.empty());
    EXPECT_FALSE (mixFolder.exists());
}

TEST_F (MixFilesTest, LoadingOffersTheMixFolderAndReturnsThePick)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto picked = base.getChildFile ("elsewhere.txt"); // whatever the user picks, even a missing file
    chooser.answer = picked;

    EXPECT_EQ (MixFiles::chooseFileToLoad (chooser, mixFolder), picked);
    ASSERT_EQ (chooser.calls.size(), 1u);
    EXPECT_FALSE (chooser.calls[0].save);
    EXPECT_EQ (chooser.calls[0].title, "Please select the Mix file you want to load...");
    EXPECT_EQ (chooser.calls[0].folder, mixFolder);
    EXPECT_EQ (chooser.calls[0].pattern, "*.ksm");

    chooser.answer.reset();
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder));
}

TEST_F (MixFilesTest, SavingCreatesTheFolderAndGivesTheNameKsm)
{
    chooser.answer = mixFolder.getChildFile ("live set.txt");
    EXPECT_EQ (MixFiles::chooseFileToSave (chooser, mixFolder), mixFolder.getChildFile ("live set.ksm"));
    EXPECT_TRUE (mixFolder.isDirectory());
    ASSERT_EQ (chooser.calls.size(), 1u);
    EXPECT_TRUE (chooser.calls[0].save);
    EXPECT_EQ (chooser.calls[0].title, "Please select the Mix file you want to save...");
    EXPECT_EQ (chooser.calls[0].folder, mixFolder);
    EXPECT_EQ (chooser.calls[0].pattern, "*.ksm");

    chooser.answer.reset();
    EXPECT_FALSE (MixFiles::chooseFileToSave (chooser, mixFolder));
}

TEST_F (MixFilesTest, SavingStopsWhenTheFolderCannotBeMade)
{
    ASSERT_TRUE (mixFolder.getParentDirectory().createDirectory());
    ASSERT_TRUE (mixFolder.replaceWithText ("a file in the folder's place"));
    chooser.answer = mixFolder.getChildFile ("x.ksm");
    EXPECT_FALSE (MixFiles::chooseFileToSave (chooser, mixFolder));
    EXPECT_TRUE (chooser.calls.empty());
}

TEST_F (MixFilesTest, SavedMixLoadsBackAndKeepsForeignKeys)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto target = mixFolder.getChildFile ("live set.ksm");
    {
        MixerPropertyFile existing (target);
        ASSERT_TRUE (existing.setString ("Comment", "keep me"));
    }

    MixerState state;
    state.labels[3] = "Drums";
    state.outputSelection = 2;
    state.pairs[0].leftLevel = 100;
    int collected = 0;
    chooser.answer = mixFolder.getChildFile ("live set.txt");
    EXPECT_TRUE (MixFiles::saveMix (chooser, mixFolder,
                                    [&]
                                    {
                                        ++collected;
                                        return state;
                                    }));
    EXPECT_EQ (collected, 1);
    EXPECT_FALSE (mixFolder.getChildFile ("live set.txt").exists());

    const MixerPropertyFile written (target);
    EXPECT_EQ (written.getEntries().size(), 44u);
    EXPECT_EQ (written.getEntries().getEntries().front(), (PropertyList::Entry { "Comment", "keep me" }));

    const auto before = target.getLastModificationTime();
    chooser.answer = target;
    StateSink sink;
    EXPECT_TRUE (MixFiles::loadMix (chooser, mixFolder, sink));
    EXPECT_EQ (sink.calls, 44); // one per key, and the mute restore
    EXPECT_EQ (sink.label3, "Drums");
    EXPECT_EQ (sink.output, 2);
    EXPECT_EQ (sink.leftLevel0, 100.0);
    EXPECT_EQ (target.getLastModificationTime(), before) << "loading writes nothing";
    EXPECT_EQ (MixerPropertyFile (target).getEntries().size(), 44u);
}

TEST_F (MixFilesTest, CancelledOrImpossibleActionsTouchNothing)
{
    StateSink sink;
    chooser.answer = mixFolder.getChildFile ("x.ksm");
    EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink)) << "no mix folder yet";
    EXPECT_EQ (sink.calls, 0);

    ASSERT_TRUE (mixFolder.createDirectory());
    chooser.answer.reset();
    EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink));
    EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder,
                                     []
                                     {
                                         ADD_FAILURE() << "collected";
                                         return MixerState();
                                     }));
    EXPECT_EQ (sink.calls, 0);
    EXPECT_TRUE (mixFolder.findChildFiles (juce::File::findFiles, false).isEmpty());

    // A picked file that is not a property file loads as the defaults.
    const auto foreign = mixFolder.getChildFile ("notes.txt");
    ASSERT_TRUE (foreign.replaceWithText ("hello"));
    chooser.answer = foreign;
    EXPECT_TRUE (MixFiles::loadMix (chooser, mixFolder, sink));
    EXPECT_EQ (sink.output, 5);
    EXPECT_EQ (sink.leftLevel0, 228.0);
    EXPECT_EQ (foreign.loadFileAsString(), "hello");
}
