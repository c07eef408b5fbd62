/*
 * Checks that AtomicFile saves either fully replace the target or leave it as it was, by watching
 * the target's bytes and the folder listing in a fresh scratch folder per test. A save writes a
 * numbered sibling and then renames it over the target, and a hook runs between the two. Crash
 * cases fork a child that saves, and the child is killed or blocked in that hook or at a random
 * moment. The parent then checks what is left: the target, which siblings remain, and which files
 * that only look like siblings stay untouched. Other tests cover siblingName, permissions, failed
 * writes and keepAside.
 */
#include "state/AtomicFile.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace
{
// Each test gets its own scratch folder, so leftovers from one test never show up in another
// test's listing.
class AtomicFileTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so scratch must come first: folder and target are
    // built from its path.
    kst::test::TempDir scratch { "kst-atomic-file" };
    juce::File folder { scratch.path() };
    juce::File target = folder.getChildFile ("KestrunMixer.poo");

    std::string path() const { return target.getFullPathName().toStdString(); }

    bool write (const std::string& content)
    {
        return AtomicFile::replaceContents (path(), content.data(), content.size());
    }

    // Reads raw bytes rather than text, so empty content and exact lengths compare byte for byte.
    std::string read() const
    {
        juce::MemoryBlock block;
        target.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // The sort is case-sensitive, so listings come out in one fixed order that can be compared
    // with literal arrays (uppercase names before "elsewhere").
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
        // The child ends with _exit so it never returns into the parent's test runner or runs its
        // exit handlers a second time.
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

    // A save killed after its sibling is complete, just before the rename.
    void killedSave (const std::string& content)
    {
        // The child kills itself with SIGKILL inside the hook, so its save never reaches the
        // rename; WIFSIGNALED shows the hook really ran, because a child that returned normally
        // would exit with 0.
        const int status = inChild (
            [&]
            {
                AtomicFile::replaceContents (path(), content.data(), content.size(),
                                             [] (const std::string&) { ::kill (::getpid(), SIGKILL); });
            });
        ASSERT_TRUE (WIFSIGNALED (status));
    }

    // Makes "to" a copy of "from" as cp -a would: content, mode and extended attributes.
    static void copyWithAttributes (const juce::File& from, const juce::File& to)
    {
        // The mode is set with chmod from stat, masked to the permission, setuid, setgid and
        // sticky bits. Extended attribute names come from listxattr as one buffer of
        // zero-terminated names, walked by strlen + 1. A name list or value longer than 4096 bytes
        // makes the call fail, and the assertion ends the copy there.
        ASSERT_TRUE (from.copyFileTo (to));
        const auto src = from.getFullPathName().toStdString(), dst = to.getFullPathName().toStdString();
        struct stat info = {};
        ASSERT_EQ (::stat (src.c_str(), &info), 0);
        ASSERT_EQ (::chmod (dst.c_str(), info.st_mode & 07777), 0);

        std::vector<char> names (4096);
        const auto length = ::listxattr (src.c_str(), names.data(), names.size());
        ASSERT_GE (length, 0);
        for (const char* name = names.data(); name < names.data() + length; name += std::strlen (name) + 1)
        {
            std::vector<char> value (4096);
            const auto size = ::getxattr (src.c_str(), name, value.data(), value.size());
            ASSERT_GE (size, 0);
            ASSERT_EQ (::setxattr (dst.c_str(), name, value.data(), (size_t) size, 0), 0);
        }
    }
};
} // namespace

TEST_F (AtomicFileTest, SiblingNamesCarryANumberBeforeTheExtension)
{
    // The number goes before the last extension of the file name only: a dot in a folder name or a
    // leading dot does not count as an extension.
    EXPECT_EQ (AtomicFile::siblingName ("/a/KestrunMixer.poo", 2), "/a/KestrunMixer2.poo");
    EXPECT_EQ (AtomicFile::siblingName ("/a/live set.ksm", 3), "/a/live set3.ksm");
    EXPECT_EQ (AtomicFile::siblingName ("/a.b/KestrunMixer", 2), "/a.b/KestrunMixer2");
    EXPECT_EQ (AtomicFile::siblingName ("/a/x.tar.gz", 2), "/a/x.tar2.gz");
    EXPECT_EQ (AtomicFile::siblingName ("/a/.hidden", 2), "/a/.hidden2");
}

// Empty content is saved like any other, and after each save only the target is listed, so the
// sibling was renamed and not left behind.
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

// A "KestrunMixer2.poo" the save did not make is neither used nor removed; the save picks another
// sibling name and renames it away.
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
    // With execute bits, which no umask gives a new file: only a copied mode has them.
    ASSERT_TRUE (write ("a"));
    // 0751 has execute bits, so the later check can only pass if the save copied the mode.
    ASSERT_EQ (::chmod (path().c_str(), 0751), 0);
    ASSERT_TRUE (write ("b"));
    struct stat info = {};
    ASSERT_EQ (::stat (path().c_str(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0751u);
}

// A folder at the target path makes the save fail and leaves the folder in place; a missing parent
// folder is not created.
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
    const int status = inChild (
        [this]
        {
            ::signal (SIGXFSZ, SIG_IGN);
            // A 16-byte limit on 4096 bytes of content means the write must fail. Exit code 0
            // means replaceContents returned false, and 1 means it claimed success.
            struct rlimit limit = { 16, 16 };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            const std::string big (4096, 'n');
            ::_exit (AtomicFile::replaceContents (path(), big.data(), big.size()) ? 1 : 0);
        });

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write reported success";
    EXPECT_EQ (read(), "old content");
    // The failed save also removed its own sibling, so only the target is listed.
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo"));

    // A first save that fails leaves no file (not an empty one), and says why.
    ASSERT_TRUE (target.deleteFile());
    const int first = inChild (
        [this]
        {
            ::signal (SIGXFSZ, SIG_IGN);
            struct rlimit limit = { 16, 16 };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            const std::string big (4096, 'n');
            std::string error;
            const bool ok = AtomicFile::replaceContents (path(), big.data(), big.size(), {}, &error);
            ::_exit (ok ? 1 : error.find ("cannot write") != std::string::npos ? 0 : 2);
        });
    ASSERT_TRUE (WIFEXITED (first));
    EXPECT_EQ (WEXITSTATUS (first), 0);
    EXPECT_TRUE (namesInFolder().isEmpty());
}

TEST_F (AtomicFileTest, AKillBeforeTheRenameLeavesTheOldFile)
{
    ASSERT_TRUE (write ("old content"));
    // 100000 bytes is long enough that the sibling's full size, checked below, shows the kill came
    // after the whole write.
    const std::string next (100000, 'n');

    killedSave (next);
    EXPECT_EQ (read(), "old content");
    // The complete sibling stays behind until the next save, which removes it.
    EXPECT_EQ (folder.getChildFile ("KestrunMixer2.poo").getSize(), (juce::int64) next.size());
    ASSERT_TRUE (write ("new"));
    EXPECT_EQ (read(), "new");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo"));
}

// Saves killed again and again never pile up siblings, and no number of leftovers stops a save.
TEST_F (AtomicFileTest, LeftoversOfKilledSavesAreRemovedAndNeverStopASave)
{
    ASSERT_TRUE (write ("old content"));
    // After each kill the listing holds exactly the target and sibling 2, so each save removed the
    // previous leftover instead of moving on to a new number.
    for (int kill = 0; kill < 20; ++kill)
    {
        killedSave ("killed " + std::to_string (kill));
        ASSERT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo", "KestrunMixer2.poo")) << kill;
    }

    // 2,000 leftovers such as killed saves leave (copies of a real one), and beside them files
    // that only look like siblings: a user's own file, a symbolic link, a folder.
    const auto leftover = folder.getChildFile ("KestrunMixer2.poo");
    // Numbers 3 to 2001 give 1999 copies, which with sibling 2 make 2000 leftovers; each copy has
    // the leftover's content, mode and extended attributes, so only its name differs.
    for (int n = 3; n <= 2001; ++n)
        copyWithAttributes (leftover, folder.getChildFile ("KestrunMixer" + juce::String (n) + ".poo"));
    ASSERT_TRUE (folder.getChildFile ("KestrunMixer2002.poo").replaceWithText ("the user's own"));
    const auto linkedTo = folder.getChildFile ("elsewhere");
    copyWithAttributes (leftover, linkedTo);
    // The link "KestrunMixer2003.poo" points at "elsewhere", itself a copy of a leftover; the save
    // must keep both the link and its target.
    ASSERT_TRUE (linkedTo.createSymbolicLink (folder.getChildFile ("KestrunMixer2003.poo"), false));
    ASSERT_TRUE (folder.getChildFile ("KestrunMixer2004.poo").createDirectory());
    // A number with a leading zero does not count as a sibling number, so this copy must stay.
    copyWithAttributes (leftover, folder.getChildFile ("KestrunMixer02.poo"));

    std::string error;
    ASSERT_TRUE (AtomicFile::replaceContents (path(), "saved", 5, {}, &error)) << error;
    EXPECT_EQ (read(), "saved");
    // Every real leftover from 2 to 2001 is gone; the user's file, the link, the folder, the
    // zero-padded name and "elsewhere" remain.
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo", "KestrunMixer02.poo", "KestrunMixer2002.poo",
                                                   "KestrunMixer2003.poo", "KestrunMixer2004.poo", "elsewhere"));
    EXPECT_EQ (folder.getChildFile ("KestrunMixer2002.poo").loadFileAsString(), "the user's own");
    EXPECT_TRUE (linkedTo.existsAsFile());
}

// A sibling still being written belongs to a live save: another save leaves it alone.
TEST_F (AtomicFileTest, ASiblingBeingWrittenIsNotTakenForALeftover)
{
    ASSERT_TRUE (write ("old content"));
    // The child's hook writes to ready once its sibling is complete, then blocks on go until the
    // parent lets it rename.
    int ready[2], go[2];
    ASSERT_EQ (::pipe (ready), 0);
    ASSERT_EQ (::pipe (go), 0);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const bool ok = AtomicFile::replaceContents (path(), "slow writer", 11,
                                                     [&] (const std::string&)
                                                     {
                                                         char c = 'r';
                                                         (void) ::write (ready[1], &c, 1);
                                                         (void) ::read (go[0], &c, 1);
                                                     });
        ::_exit (ok ? 0 : 1);
    }

    char c = 0;
    ASSERT_EQ (::read (ready[0], &c, 1), 1);
    // This save runs while the child's sibling 2 is complete but not yet renamed; it must use
    // another sibling and leave sibling 2 in place.
    ASSERT_TRUE (write ("fast writer"));
    EXPECT_EQ (read(), "fast writer");
    EXPECT_TRUE (folder.getChildFile ("KestrunMixer2.poo").existsAsFile());

    ASSERT_EQ (::write (go[1], &c, 1), 1);
    int status = 0;
    ::waitpid (pid, &status, 0);
    // Closed only after waitpid, so the child never hits a closed pipe while it still waits on go.
    for (int fd : { ready[0], ready[1], go[0], go[1] })
        ::close (fd);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    // The released child's rename lands last, so its content wins and its sibling is gone.
    EXPECT_EQ (read(), "slow writer");
    EXPECT_EQ (namesInFolder(), juce::StringArray ("KestrunMixer.poo"));
}

TEST_F (AtomicFileTest, KeepsAFileAsideWithoutReplacingAnother)
{
    ASSERT_TRUE (write ("unread content"));
    std::string first, second, error;
    // Each call leaves a file with the target's content under a new name starting with path +
    // ".bad-", and two calls give two names.
    ASSERT_TRUE (AtomicFile::keepAside (path(), first, &error)) << error;
    ASSERT_TRUE (AtomicFile::keepAside (path(), second, &error)) << error;

    EXPECT_NE (first, second);
    EXPECT_EQ (first.rfind (path() + ".bad-", 0), 0u) << first;
    for (const auto& kept : { first, second })
        EXPECT_EQ (juce::File (kept).loadFileAsString(), "unread content") << kept;
    EXPECT_EQ (read(), "unread content") << "the file keeps its name until it is replaced";

    // A save removes its own leftovers only: files kept aside stay.
    ASSERT_TRUE (write ("new"));
    // Target plus the two kept files: the save removed neither kept file.
    EXPECT_EQ (namesInFolder().size(), 3);

    EXPECT_FALSE (
        AtomicFile::keepAside (folder.getChildFile ("missing").getFullPathName().toStdString(), first, &error));
    // For a missing file, keepAside fails and the error text names the file.
    EXPECT_NE (error.find ("missing"), std::string::npos) << error;
}

TEST_F (AtomicFileTest, KillsAtRandomMomentsLeaveOldOrNewContent)
{
    const std::string oldContent (200000, 'o');
    const std::string newContent (300000, 'N');
    // A fixed seed makes the kill times the same on every run.
    std::mt19937 random (7);
    int sawOld = 0, sawNew = 0;

    for (int round = 0; round < 25; ++round)
    {
        ASSERT_TRUE (write (oldContent));
        // Sibling files left by earlier rounds are deleted, so each round starts with only the
        // target.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            if (f != target)
                f.deleteFile();

        const pid_t pid = ::fork();
        if (pid == 0)
        {
            // The child saves in a loop until killed, so the kill can land anywhere inside a save,
            // including between saves.
            for (;;)
                AtomicFile::replaceContents (path(), newContent.data(), newContent.size());
        }

        ::usleep ((useconds_t) (random() % 3000));
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);

        const auto now = read();
        // Old and new content differ in size (200000 and 300000 bytes), so any partial file shows
        // a size that matches neither.
        ASSERT_TRUE (now == oldContent || now == newContent) << "round " << round << ": " << now.size() << " bytes";
        (now == oldContent ? sawOld : sawNew)++;
    }

    EXPECT_EQ (sawOld + sawNew, 25);
}
