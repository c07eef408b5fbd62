/*
 * Tests MixFiles, which picks, saves and loads mix files through a MixFileChooser and applies
 * loaded values to a MixerStateControls. StateSink counts every value a load hands over and keeps
 * a few of them. FakeChooser returns a preset answer and records each dialog, failure report and
 * replace question. The fixture gives each test a fresh scratch folder with a mix folder path
 * inside that does not exist yet. Cases cover missing or unmakeable folders, the forced "ksm"
 * extension, round trips that keep foreign keys, refusing what is not a whole mix file without
 * opening it, defaults for absent keys, failed writes that keep the old file, and the replace
 * question.
 */
#include "state/MixFiles.h"

#include "state/PropertyFileFormat.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// Records the values a load hands over.
struct StateSink : MixerStateControls
{
    // Counts every setter call; a load of a whole file is expected to make 44.
    int calls = 0;
    juce::String label3;
    // The -1 starting values tell "never set" apart from real values such as 0.
    int output = -1;
    double leftLevel0 = -1;
    void setPairLinked (int, bool) override { ++calls; }
    void setPairLeftLevel (int p, double v) override
    {
        ++calls;
        // Only pair 0's left level is kept, as the one level value the tests check.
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

// Gives the same answer to open and save dialogs; resetting the answer to empty models a cancelled
// dialog.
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
    // An empty optional means the user cancelled.
    std::optional<juce::File> answer;
    std::vector<std::pair<juce::String, juce::String>> failures; // title, message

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

    void showFailure (const juce::String& title, const juce::String& message) override
    {
        failures.emplace_back (title, message);
    }

    // Defaults to true, so saves over existing files go ahead unless a test says otherwise.
    bool replace = true; // the answer to the question before a file is replaced
    std::vector<std::pair<juce::String, juce::String>> questions; // title, message
    bool confirmReplace (const juce::String& title, const juce::String& message) override
    {
        questions.emplace_back (title, message);
        return replace;
    }
};

// Not juce::File::existsAsFile, which is true for a FIFO too (reading one would block).
bool isRegularFile (const juce::File& file)
{
    struct stat info = {};
    // stat follows symbolic links, so a link to a FIFO also counts as not regular; a missing file
    // fails stat and gives false.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    // An empty or missing file yields an empty block, and so an empty string.
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

class MixFilesTest : public ::testing::Test
{
protected:
    kst::test::TempDir scratch { "kst-mix-files" };
    juce::File base { scratch.path() };
    // The mix folder sits two levels below the scratch folder and is never created here, so each
    // test decides whether it exists.
    juce::File mixFolder = base.getChildFile ("config").getChildFile ("Kestrun Mixer");
    FakeChooser chooser;
};
} // namespace

TEST_F (MixFilesTest, LoadingBeforeTheFolderExistsShowsNoDialog)
{
    chooser.answer = mixFolder.getChildFile ("a.ksm");
    // With no folder, the call returns nothing before any dialog, and it does not create the
    // folder either.
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder));
    EXPECT_TRUE (chooser.calls.empty());
    EXPECT_FALSE (mixFolder.exists());
}

TEST_F (MixFilesTest, LoadingOffersTheMixFolderAndReturnsThePick)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    // The pick is returned as it stands: neither its folder, its extension nor its existence is
    // checked.
    const auto picked = base.getChildFile ("elsewhere.txt"); // whatever the user picks, even a missing file
    chooser.answer = picked;

    EXPECT_EQ (MixFiles::chooseFileToLoad (chooser, mixFolder), picked);
    ASSERT_EQ (chooser.calls.size(), 1u);
    EXPECT_FALSE (chooser.calls[0].save);
    EXPECT_EQ (chooser.calls[0].title, "Please select the Mix file you want to load...");
    EXPECT_EQ (chooser.calls[0].folder, mixFolder);
    EXPECT_EQ (chooser.calls[0].pattern, "*.ksm");

    chooser.answer.reset();
    // A cancelled dialog gives an empty result.
    EXPECT_FALSE (MixFiles::chooseFileToLoad (chooser, mixFolder));
}

TEST_F (MixFilesTest, SavingCreatesTheFolderAndGivesTheNameKsm)
{
    // The chosen extension is replaced: "live set.txt" comes back as "live set.ksm".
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
    // A regular file at the folder's path makes creating the folder fail.
    ASSERT_TRUE (mixFolder.replaceWithText ("a file in the folder's place"));
    chooser.answer = mixFolder.getChildFile ("x.ksm");
    EXPECT_FALSE (MixFiles::chooseFileToSave (chooser, mixFolder));
    EXPECT_TRUE (chooser.calls.empty());
    ASSERT_EQ (chooser.failures.size(), 1u) << "a failed save";
    EXPECT_EQ (chooser.failures[0].first, "Mix not saved");
    // The message quotes the full path, and the closing quote is followed by the reason.
    EXPECT_TRUE (chooser.failures[0].second.contains (mixFolder.getFullPathName() + "\" cannot be made"))
        << chooser.failures[0].second;

    // No folder at all (no home folder).
    chooser.failures.clear();
    // A default juce::File has an empty path, the case with no folder at all.
    EXPECT_FALSE (MixFiles::chooseFileToSave (chooser, juce::File()));
    EXPECT_TRUE (chooser.calls.empty());
    ASSERT_EQ (chooser.failures.size(), 1u);
    EXPECT_TRUE (chooser.failures[0].second.contains ("no folder for mix files")) << chooser.failures[0].second;
}

TEST_F (MixFilesTest, SavedMixLoadsBackAndKeepsForeignKeys)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto target = mixFolder.getChildFile ("live set.ksm");
    {
        // The inner scope ends this MixerPropertyFile before the save touches the same file.
        MixerPropertyFile existing (target);
        ASSERT_TRUE (existing.setString ("Comment", "keep me"));
    }

    MixerState state;
    state.labels[3] = "Drums";
    state.outputSelection = 2;
    state.pairs[0].leftLevel = 100;
    int collected = 0;
    chooser.answer = mixFolder.getChildFile ("live set.txt");
    // saveMix calls the collector only after a file is chosen; collected counts that it ran once.
    EXPECT_TRUE (MixFiles::saveMix (chooser, mixFolder,
                                    [&]
                                    {
                                        ++collected;
                                        return state;
                                    }));
    EXPECT_EQ (collected, 1);
    // Only the ".ksm" name is written.
    EXPECT_FALSE (mixFolder.getChildFile ("live set.txt").exists());

    const MixerPropertyFile written (target);
    // The 44 sink calls below are the keys plus the mute restore, so 43 keys; the file holds those
    // plus the foreign "Comment", which makes 44 entries.
    EXPECT_EQ (written.getEntries().size(), 44u);
    // The foreign key keeps its place at the front.
    EXPECT_EQ (written.getEntries().getEntries().front(), (PropertyList::Entry { "Comment", "keep me" }));

    const auto before = target.getLastModificationTime();
    chooser.answer = target;
    StateSink sink;
    EXPECT_TRUE (MixFiles::loadMix (chooser, mixFolder, sink));
    EXPECT_EQ (sink.calls, 44); // one per key, and the mute restore
    EXPECT_EQ (sink.label3, "Drums");
    EXPECT_EQ (sink.output, 2);
    EXPECT_EQ (sink.leftLevel0, 100.0);
    // Comparing modification times shows that the load did not write.
    EXPECT_EQ (target.getLastModificationTime(), before) << "loading writes nothing";
    EXPECT_EQ (MixerPropertyFile (target).getEntries().size(), 44u);
}

TEST_F (MixFilesTest, CancelledOrImpossibleActionsTouchNothing)
{
    StateSink sink;
    chooser.answer = mixFolder.getChildFile ("x.ksm");
    // Without the folder, loadMix fails before any dialog and touches no control.
    EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink)) << "no mix folder yet";
    EXPECT_EQ (sink.calls, 0);

    ASSERT_TRUE (mixFolder.createDirectory());
    chooser.answer.reset();
    EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink));
    // The collector fails the test if it runs, because a cancelled save must not gather state.
    EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder,
                                     []
                                     {
                                         ADD_FAILURE() << "collected";
                                         return MixerState();
                                     }));
    EXPECT_EQ (sink.calls, 0);
    // Neither cancel left a file in the folder.
    EXPECT_TRUE (mixFolder.findChildFiles (juce::File::findFiles, false).isEmpty());
    EXPECT_TRUE (chooser.failures.empty()) << "a cancelled dialog says nothing";
}

// What is not a whole mix file is refused with a message naming it and why; nothing reaches the
// controls, and nothing is opened that is not a regular file (a FIFO without a writer would
// block, a device could act on its opening).
TEST_F (MixFilesTest, LoadingRefusesWhatIsNotAMixFile)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    // The fixed seed 23 gives the same noise on every run.
    juce::Random random (23);
    std::string noise (4096, '\0');
    for (auto& c : noise)
        c = (char) random.nextInt (256);
    // With 'X' first, the noise cannot begin with either magic.
    noise[0] = 'X'; // never a magic by chance

    const auto whole = PropertyFileFormat::serialise ([]
                                                      {
                                                          PropertyList l;
                                                          l.set ("TRKlabel3", "Drums");
                                                          l.set ("OutSwitch", "2");
                                                          return l;
                                                      }());
    struct Case
    {
        const char* what;
        const char* name;
        std::function<void (const juce::File&)> make; // none: the name does not exist
        const char* why;
    };
    const auto bytes = [] (std::string b)
    {
        return [b] (const juce::File& f)
        {
            ASSERT_TRUE (f.create()); // replaceWithData deletes the file for no bytes
            // For no bytes the short-circuit stops at the empty file create made, since
            // replaceWithData would delete it.
            ASSERT_TRUE (b.empty() || f.replaceWithData (b.data(), b.size()));
        };
    };
    const Case cases[] = {
        { "random bytes", "noise.ksm", bytes (noise), "does not begin with \"PROP\" or \"CPRP\"" },
        { "text", "notes.txt", bytes ("hello"), "does not begin with \"PROP\" or \"CPRP\"" },
        { "empty", "empty.ksm", bytes (""), "does not begin with \"PROP\" or \"CPRP\"" },
        { "shorter than the magic", "pro.ksm", bytes ("PRO"), "does not begin with \"PROP\" or \"CPRP\"" },
        { "cut short", "cut.ksm", bytes (whole.substr (0, whole.size() - 4)), "damaged" },
        { "bytes after the entries", "tail.ksm", bytes (whole + "junk"), "damaged" },
        { "larger than the reader takes", "huge.ksm",
          [&whole] (const juce::File& f)
          {
              ASSERT_TRUE (f.replaceWithData (whole.data(), whole.size()));
              // truncate grows the file with zero bytes to one past the reader's limit, so the
              // size alone must cause the refusal.
              ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) MixerPropertyFile::maxFileBytes + 1), 0);
          },
          "larger than a mix file can be" },
        { "a FIFO", "pipe.ksm",
          [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); },
          "not a regular file" },
        { "a folder", "folder.ksm", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, "is a folder" },
        { "a name typed that does not exist", "typed.ksm", {}, "does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = mixFolder.getChildFile (c.name);
        if (c.make)
            c.make (file);
        // Contents are read beforehand only from regular files; reading a FIFO would block.
        const auto before = isRegularFile (file) ? bytesOf (file) : std::string();
        chooser.failures.clear();
        chooser.answer = file;
        StateSink sink;

        EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink));
        EXPECT_EQ (sink.calls, 0) << "the controls are left alone";
        ASSERT_EQ (chooser.failures.size(), 1u);
        EXPECT_EQ (chooser.failures[0].first, "Mix not loaded");
        EXPECT_TRUE (chooser.failures[0].second.contains (file.getFullPathName())) << chooser.failures[0].second;
        EXPECT_TRUE (chooser.failures[0].second.contains (c.why)) << chooser.failures[0].second;
        // Only regular files can be compared; the folder, the FIFO and the missing name are
        // skipped.
        if (isRegularFile (file))
        {
            EXPECT_TRUE (bytesOf (file) == before) << "loading writes nothing";
        }
    }

    // A device is not opened either.
    chooser.failures.clear();
    // /dev/zero is a character device, so it must be refused as not regular before any read.
    chooser.answer = juce::File ("/dev/zero");
    StateSink sink;
    EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink));
    EXPECT_EQ (sink.calls, 0);
    ASSERT_EQ (chooser.failures.size(), 1u);
    EXPECT_TRUE (chooser.failures[0].second.contains ("not a regular file")) << chooser.failures[0].second;
}

namespace
{
// A writer blocked in opening a FIFO for writing, as it stays until some reader opens the FIFO.
// Going, it opens the FIFO for reading itself, so that the writer returns.
class BlockedFifoWriter
{
public:
    // The thread records its kernel thread id, then blocks in a write-only open until a reader
    // appears; the open's result travels through the promise.
    explicit BlockedFifoWriter (std::string fifoPath)
        : path (std::move (fifoPath)), opened (openedPromise.get_future().share())
    {
        thread = std::thread (
            [this]
            {
                // /proc/self/task is keyed by kernel thread id, which std::thread does not expose,
                // hence the raw gettid call.
                tid = (pid_t) ::syscall (SYS_gettid);
                openedPromise.set_value (::open (path.c_str(), O_WRONLY | O_CLOEXEC));
            });
    }

    ~BlockedFifoWriter()
    {
        // A non-blocking read-only open returns at once even without a writer, and it releases the
        // writer's blocked open.
        const int reader = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Joined first, so that the opened.get() calls below find a value that is already set.
        thread.join();
        // A shared_future can be read more than once; a failed open gave -1 and has nothing to
        // close.
        if (opened.get() >= 0)
            ::close (opened.get());
        if (reader >= 0)
            ::close (reader);
    }

    // Whether the writer is asleep in its open of the FIFO within the time.
    bool asleepInOpenWithin (std::chrono::milliseconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        do
        {
            // The id stays 0 until the thread has started, so the check waits.
            if (const pid_t id = tid.load(); id != 0)
            {
                const auto task = "/proc/self/task/" + std::to_string (id);
                // The system call a thread that is not running is in comes first.
                std::ifstream syscallFile (task + "/syscall");
                std::string call;
                // For a blocked thread, the first field of this file is the number of the system
                // call it waits in.
                syscallFile >> call;
                // The state follows the name in brackets: 'S' asleep, 'R' running or about to.
                std::ifstream statFile (task + "/stat");
                const std::string stat ((std::istreambuf_iterator<char> (statFile)), std::istreambuf_iterator<char>());
                // rfind finds the last ')', because the command name in brackets may itself hold
                // ')' or spaces.
                const auto nameEnd = stat.rfind (')');
                // For a line such as "1234 (mixer_tests) S …", the three characters from the last
                // ')' are ") S".
                const bool asleep = nameEnd != std::string::npos && stat.compare (nameEnd, 3, ") S") == 0;
                // Both numbers are accepted, since the C library's open may use either system
                // call.
                if (asleep && (call == std::to_string (SYS_openat) || call == std::to_string (SYS_open)))
                    return true;
            }
            // Polls every 5 ms until the limit has passed, then gives up with false.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    bool openReturnedWithin (std::chrono::milliseconds limit) const
    {
        // Ready only once the open has returned, which happens only after some reader has opened
        // the FIFO.
        return opened.wait_for (limit) == std::future_status::ready;
    }

private:
    std::string path;
    std::promise<int> openedPromise;
    std::shared_future<int> opened;
    // Atomic, because the writer thread stores the id while the test thread reads it.
    std::atomic<pid_t> tid { 0 };
    std::thread thread;
};
} // namespace

// A FIFO is refused before anything opens it: an open, even a non-blocking one, would let a
// writer waiting on it go on. Picked itself or through a link.
TEST_F (MixFilesTest, AFifoIsRefusedWithoutBeingOpened)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto fifo = mixFolder.getChildFile ("pipe.ksm");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = mixFolder.getChildFile ("link.ksm");
    // The link points at the FIFO, so the load must look through it rather than at the link
    // itself.
    ASSERT_TRUE (fifo.createSymbolicLink (link, false));

    for (const auto& picked : { fifo, link })
    {
        SCOPED_TRACE (picked.getFileName());
        // Every open of the FIFO that succeeds is reported here.
        const int opens = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE (opens, 0);
        // Closes the descriptor on every way out of the loop body, including a failed ASSERT.
        const juce::ScopeGuard closeOpens { [opens] { ::close (opens); } };
        ASSERT_GE (::inotify_add_watch (opens, fifo.getFullPathName().toRawUTF8(), IN_OPEN), 0);
        {
            BlockedFifoWriter writer (fifo.getFullPathName().toStdString());
            // Waiting until the writer sleeps in its open means any open the load made would
            // release it.
            ASSERT_TRUE (writer.asleepInOpenWithin (std::chrono::seconds (10)));

            chooser.failures.clear();
            chooser.answer = picked;
            StateSink sink;
            EXPECT_FALSE (MixFiles::loadMix (chooser, mixFolder, sink));
            EXPECT_EQ (sink.calls, 0);
            ASSERT_EQ (chooser.failures.size(), 1u);
            EXPECT_TRUE (chooser.failures[0].second.contains ("not a regular file")) << chooser.failures[0].second;

            alignas (inotify_event) char events[1024];
            // With no events queued, a non-blocking read returns -1; any bytes read mean some open
            // happened.
            EXPECT_LT (::read (opens, events, sizeof events), 0) << "the load opened the FIFO";
            // The writer is still blocked after 500 ms, so nothing opened the FIFO for reading;
            // the writer's destructor at the end of this block releases it.
            EXPECT_FALSE (writer.openReturnedWithin (std::chrono::milliseconds (500)))
                << "the writer went on: the FIFO had a reader";
        }
    }
}

// A whole mix file loads, in both layouts, with the defaults for every key it lacks.
TEST_F (MixFilesTest, AWholeMixFileLackingKeysLoadsWithTheirDefaults)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    PropertyList some;
    some.set ("TRKlabel3", "Drums");
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* label3;
    };
    // Plain, compressed, and a file with no entries at all, each of them whole.
    const Case cases[] = {
        { "plain", PropertyFileFormat::serialise (some), "Drums" },
        { "compressed", PropertyFileFormat::serialiseCompressed (some), "Drums" },
        { "no entries", PropertyFileFormat::serialise ({}), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = mixFolder.getChildFile ("some.ksm");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        chooser.answer = file;
        StateSink sink;
        EXPECT_TRUE (MixFiles::loadMix (chooser, mixFolder, sink));
        // Still 44 calls: every key the file lacks is set to its default.
        EXPECT_EQ (sink.calls, 44);
        EXPECT_EQ (sink.label3, c.label3);
        EXPECT_EQ (sink.output, 5) << "Bypass, the default";
        // 228 is the default left level for pair 0, just as 5 is the default output.
        EXPECT_EQ (sink.leftLevel0, 228.0);
        EXPECT_TRUE (chooser.failures.empty());
    }
}

// A save that fails says so, naming the file or folder and why; an old file keeps its content.
TEST_F (MixFilesTest, AFailedSaveIsShownAndKeepsTheOldFile)
{
    MixerState state;
    state.outputSelection = 2;
    const auto collect = [&] { return state; };
    const auto expectFailure = [&] (const juce::String& names, const char* why)
    {
        ASSERT_EQ (chooser.failures.size(), 1u);
        EXPECT_EQ (chooser.failures[0].first, "Mix not saved");
        EXPECT_TRUE (chooser.failures[0].second.contains (names)) << chooser.failures[0].second;
        EXPECT_TRUE (chooser.failures[0].second.contains (why)) << chooser.failures[0].second;
        chooser.failures.clear();
    };

    // A full disk: the write fails midway.
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto old = mixFolder.getChildFile ("live.ksm");
    const auto oldBytes = PropertyFileFormat::serialise ([]
                                                         {
                                                             PropertyList l;
                                                             l.set ("OutSwitch", "3");
                                                             return l;
                                                         }());
    ASSERT_TRUE (old.replaceWithData (oldBytes.data(), oldBytes.size()));
    chooser.answer = old;
    {
        // Writes past 64 bytes fail while this object lives; the error text "File too large" below
        // is the system's message for that failure.
        const FileSizeLimit full (64);
        EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder, collect));
    }
    expectFailure (old.getFullPathName(), "File too large");
    EXPECT_TRUE (bytesOf (old) == oldBytes) << "the old file stays intact";
    // Only the old file remains: the failed save left no partial or extra file beside it.
    EXPECT_EQ (mixFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no sibling left";

    // A folder standing where the file should go.
    const auto folderInPlace = mixFolder.getChildFile ("taken.ksm");
    ASSERT_TRUE (folderInPlace.createDirectory());
    chooser.answer = folderInPlace;
    EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder, collect));
    expectFailure (folderInPlace.getFullPathName(), "is a folder");
    EXPECT_TRUE (folderInPlace.isDirectory());
}

// Save over an existing file asks first, naming the file the save would write (the chosen name
// with "ksm"): Cancel leaves every file as it was, Replace writes it. A new name, and a folder
// in the file's place (the write then fails), are not asked about.
TEST_F (MixFilesTest, SavingOverAnExistingFileAsksFirst)
{
    ASSERT_TRUE (mixFolder.createDirectory());
    const auto existing = mixFolder.getChildFile ("Show 2.ksm");
    const std::string oldBytes = std::string ("PROP\1\0\0\0", 8) + std::string ("Comment\0old show\0", 17);
    ASSERT_TRUE (existing.replaceWithData (oldBytes.data(), oldBytes.size()));
    MixerState state;
    state.outputSelection = 1;
    int collected = 0;
    const auto collect = [&]
    {
        ++collected;
        return state;
    };

    // The ".5" is taken as the extension and replaced, so the save targets the existing "Show
    // 2.ksm" and the question is asked.
    chooser.answer = mixFolder.getChildFile ("Show 2.5"); // written as "Show 2.ksm"
    chooser.replace = false;
    EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder, collect));
    ASSERT_EQ (chooser.questions.size(), 1u);
    EXPECT_EQ (chooser.questions[0].first, "Replace the mix file?");
    EXPECT_TRUE (chooser.questions[0].second.contains ("\"" + existing.getFullPathName() + "\""))
        << chooser.questions[0].second;
    EXPECT_TRUE (bytesOf (existing) == oldBytes) << "Cancel leaves the file byte for byte";
    EXPECT_EQ (mixFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "and nothing beside it";
    // The state is not collected when the user declines.
    EXPECT_EQ (collected, 0);
    EXPECT_TRUE (chooser.failures.empty()) << "a cancel is no failure";

    chooser.replace = true;
    EXPECT_TRUE (MixFiles::saveMix (chooser, mixFolder, collect));
    // The Replace run asks again, bringing the count to two.
    EXPECT_EQ (chooser.questions.size(), 2u);
    EXPECT_EQ (MixerPropertyFile (existing).getString ("OutSwitch"), "1");
    EXPECT_EQ (MixerPropertyFile (existing).getString ("Comment"), "old show") << "its other keys are kept";

    chooser.questions.clear();
    chooser.answer = mixFolder.getChildFile ("new show.ksm");
    EXPECT_TRUE (MixFiles::saveMix (chooser, mixFolder, collect));
    ASSERT_TRUE (mixFolder.getChildFile ("taken.ksm").createDirectory());
    chooser.answer = mixFolder.getChildFile ("taken.ksm");
    // A folder in the file's place fails the save without any question, and the failure is
    // reported.
    EXPECT_FALSE (MixFiles::saveMix (chooser, mixFolder, collect));
    EXPECT_TRUE (chooser.questions.empty());
    EXPECT_EQ (chooser.failures.size(), 1u) << "the folder is reported as a failed save";
}
