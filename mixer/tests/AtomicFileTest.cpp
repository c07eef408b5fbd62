#include "state/AtomicFile.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    kst::test::TempDir scratch { "kst-atomic-file" };
    juce::File folder { scratch.path() };
    juce::File target = folder.getChildFile ("KestrunMixer.poo");


    std::string path() const { return target.getFullPathName().toStdString(); }

    bool write (const std::string& content)
    {
        return AtomicFile::replaceContents (path(), content.data(), content.size());
    }

    std::string read() const
    {
        juce::MemoryBlock block;
        target.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    juce::StringArray namesInFolder() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    // Runs body in a child process and returns its wait status.
    static int inChild (const std::function<void()>& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            body();
            ::_exit (0);
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        return status;
    }
};
} // namespace

TEST_F (AtomicFileTest, SiblingNamesCarryANumberBeforeTheExtension)
{
    EXPECT_EQ (AtomicFile::siblingName ("/a/KestrunMixer.poo", 2), "/a/KestrunMixer2.poo");
    EXPECT_EQ (AtomicFile::siblingName ("/a/live set.ksm", 3), "/a/live set3.ksm");
    EXPECT_EQ (AtomicFile::siblingName ("/a.b/KestrunMixer", 2), "/a.b/KestrunMixer2");
    EXPECT_EQ (AtomicFile::siblingName ("/a/x.tar.gz", 2), "/a/x.tar2.gz");
    EXPECT_EQ (AtomicFile::siblingName ("/a/.hidden", 2), "/a/.hidden2");
}

TEST_F (AtomicFileTest, WritesNewAndReplacesExistingLeavingNoSibling)
{
    ASSERT_TRUE (write ("first"));
    EXPECT_EQ (read(), "first");
    ASSERT_TRUE (write ("second, longer"));
    EXPECT_EQ (read(), "second, longer");
    ASSERT_TRUE (write (""));
    EXPECT_EQ (read(), "");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo"));
}

TEST_F (AtomicFileTest, SkipsSiblingsThatExistAndKeepsThem)
{
    ASSERT_TRUE (folder.getChildFile ("KestrunMixer2.poo").replaceWithText ("not ours"));
    ASSERT_TRUE (write ("content"));
    EXPECT_EQ (read(), "content");
    EXPECT_EQ (folder.getChildFile ("KestrunMixer2.poo").loadFileAsString(), "not ours");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo", "KestrunMixer2.poo"));
}

TEST_F (AtomicFileTest, KeepsTheTargetsPermissions)
{
    ASSERT_TRUE (write ("a"));
    ASSERT_EQ (::chmod (path().c_str(), 0600), 0);
    ASSERT_TRUE (write ("b"));
    struct stat info {};
    ASSERT_EQ (::stat (path().c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST_F (AtomicFileTest, RefusesAFolderAndAMissingFolder)
{
    ASSERT_TRUE (target.createDirectory());
    EXPECT_FALSE (write ("x"));
    EXPECT_TRUE (target.isDirectory());

    const auto missing = folder.getChildFile ("no such folder").getChildFile ("f.poo").getFullPathName().toStdString();
    EXPECT_FALSE (AtomicFile::replaceContents (missing, "x", 1));
    EXPECT_FALSE (folder.getChildFile ("no such folder").exists());
}

TEST_F (AtomicFileTest, AFailedWriteLeavesTheOldFile)
{
    ASSERT_TRUE (write ("old content"));

    // A file-size limit makes write(2) fail with EFBIG, also for root.
    const int status = inChild ([this] {
        ::signal (SIGXFSZ, SIG_IGN);
        struct rlimit limit { 16, 16 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const std::string big (4096, 'n');
        ::_exit (AtomicFile::replaceContents (path(), big.data(), big.size()) ? 1 : 0);
    });

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write reported success";
    EXPECT_EQ (read(), "old content");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo"));
}

TEST_F (AtomicFileTest, AKillBeforeTheRenameLeavesTheOldFile)
{
    ASSERT_TRUE (write ("old content"));
    const std::string next (100000, 'n');

    const int status = inChild ([&] {
        AtomicFile::replaceContents (path(), next.data(), next.size(), [] (const std::string&) { ::kill (::getpid(), SIGKILL); });
    });

    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (read(), "old content");
    // The complete sibling stays behind; the next save takes the next free name.
    EXPECT_EQ (folder.getChildFile ("KestrunMixer2.poo").getSize(), (juce::int64) next.size());
    ASSERT_TRUE (write ("new"));
    EXPECT_EQ (read(), "new");
}

TEST_F (AtomicFileTest, KillsAtRandomMomentsLeaveOldOrNewContent)
{
    const std::string oldContent (200000, 'o');
    const std::string newContent (300000, 'N');
    std::mt19937 random (7);
    int sawOld = 0, sawNew = 0;

    for (int round = 0; round < 25; ++round)
    {
        ASSERT_TRUE (write (oldContent));
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            if (f != target)
                f.deleteFile();

        const pid_t pid = ::fork();
        if (pid == 0)
        {
            for (;;)
                AtomicFile::replaceContents (path(), newContent.data(), newContent.size());
        }

        ::usleep ((useconds_t) (random() % 3000));
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);

        const auto now = read();
        ASSERT_TRUE (now == oldContent || now == newContent) << "round " << round << ": " << now.size() << " bytes";
        (now == oldContent ? sawOld : sawNew)++;
    }

    EXPECT_EQ (sawOld + sawNew, 25);
}
