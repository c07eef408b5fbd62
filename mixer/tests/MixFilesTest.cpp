#include "MixFiles.h"

#include <gtest/gtest.h>

namespace
{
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

    std::optional<juce::File> browseForFileToOpen (const juce::String& t, const juce::File& f, const juce::String& p) override
    {
        calls.push_back ({ false, t, f, p });
        return answer;
    }

    std::optional<juce::File> browseForFileToSave (const juce::String& t, const juce::File& f, const juce::String& p) override
    {
        calls.push_back ({ true, t, f, p });
        return answer;
    }
};

class MixFilesTest : public ::testing::Test
{
protected:
    juce::TemporaryFile holder;
    juce::File base = holder.getFile();
    juce::File mixFolder = base.getChildFile ("config").getChildFile ("Kestrun Mixer");
    FakeChooser chooser;

    void TearDown() override { base.deleteRecursively(); }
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
