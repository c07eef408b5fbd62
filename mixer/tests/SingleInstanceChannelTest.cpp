// The hand-over from a second start to the running instance.
#include "app/SingleInstanceChannel.h"
#include "WindowTestSupport.h"

#include <kst/test/ScopedEnv.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace WindowTest;

namespace
{
// Each test gets a fresh temporary folder with XDG_RUNTIME_DIR pointing at it, so the channels of
// different tests never meet. runtimeFolder is declared first because runtime reads its path.
class SingleInstanceChannelTest : public ::testing::Test
{
protected:
    kst::test::TempDir runtimeFolder { "kst-instance-test" };
    kst::test::ScopedEnv runtime { "XDG_RUNTIME_DIR", runtimeFolder.path() };
    juce::File runtimeRoot { runtimeFolder.path() };
};
} // namespace

TEST_F (SingleInstanceChannelTest, SocketLivesInThePrivateRuntimeFolder)
{
    SingleInstanceChannel channel ("Orvadnel Kestrun Mixer");
    const auto file = channel.getSocketFile();
    // The socket sits in a kestrun subfolder of the runtime folder. The spaces in the name become
    // underscores in its file name.
    EXPECT_EQ (file.getParentDirectory(), runtimeRoot.getChildFile ("kestrun"));
    EXPECT_EQ (file.getFileName(), "Orvadnel_Kestrun_Mixer.instance");

    struct stat st = {};
    ASSERT_EQ (stat (file.getParentDirectory().getFullPathName().toRawUTF8(), &st), 0);
    // Only the owner may enter the kestrun folder: its permission bits are 0700.
    EXPECT_EQ (st.st_mode & 0777, 0700u);
}

TEST_F (SingleInstanceChannelTest, DeliversAMessageOnTheMessageThread)
{
    SingleInstanceChannel server ("App");
    juce::StringArray received;
    ASSERT_TRUE (server.listen ([&] (const juce::String& m) { received.add (m); }));
    EXPECT_TRUE (server.getSocketFile().exists());

    bool sent = false;
    // send blocks until the message is delivered or its timeout ends, so it runs on another thread
    // while this one pumps the messages that reach the callback. The non-ASCII UTF-8 text must
    // arrive unchanged.
    std::thread client (
        [&] { sent = SingleInstanceChannel ("App").send (juce::String::fromUTF8 ("App/--x \xc3\xa9"), 2000); });
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    client.join();
    EXPECT_TRUE (sent);
    EXPECT_EQ (received[0], juce::String::fromUTF8 ("App/--x \xc3\xa9"));

    server.stop();
    EXPECT_FALSE (server.getSocketFile().exists()) << "its own socket is removed";
}

TEST_F (SingleInstanceChannelTest, SecondStartWaitsForAnInstanceStillStarting)
{
    SingleInstanceChannel server ("App");
    juce::StringArray received;
    bool sent = false;
    std::thread client ([&] { sent = SingleInstanceChannel ("App").send ("App/", 3000); });
    // The client starts 150 ms before anyone listens, so its send has to keep trying within its
    // 3000 ms timeout.
    pump (150);
    ASSERT_TRUE (server.listen ([&] (const juce::String& m) { received.add (m); }));
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }, 3000));
    client.join();
    EXPECT_TRUE (sent);
}

TEST_F (SingleInstanceChannelTest, NoRunningInstanceGivesUpAfterTheTimeout)
{
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (SingleInstanceChannel ("Nobody").send ("Nobody/", 200));
    const auto took = juce::Time::getMillisecondCounter() - start;
    // Failing took at least 150 ms and under 2000 ms, so the send waited about its 200 ms timeout
    // before giving up.
    EXPECT_GE (took, 150u);
    EXPECT_LT (took, 2000u);
}

TEST_F (SingleInstanceChannelTest, StaleSocketIsReplaced)
{
    SingleInstanceChannel first ("App");
    const auto path = first.getSocketFile().getFullPathName();

    // A socket file left by a crashed instance: bound, never listening.
    const int stale = socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    // bind creates the socket file at the channel's path. Closing without unlinking leaves the
    // file with no listener, and listen must still succeed.
    ASSERT_EQ (bind (stale, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    close (stale);

    juce::StringArray received;
    ASSERT_TRUE (first.listen ([&] (const juce::String& m) { received.add (m); }));
    std::thread client ([&] { SingleInstanceChannel ("App").send ("App/again", 2000); });
    EXPECT_TRUE (pumpUntil ([&] { return received.size() == 1; }));
    client.join();
}

TEST_F (SingleInstanceChannelTest, OversizedMessageIsDropped)
{
    SingleInstanceChannel server ("App");
    juce::StringArray received;
    ASSERT_TRUE (server.listen ([&] (const juce::String& m) { received.add (m); }));
    std::thread client (
        [&]
        {
            // This message is ten bytes over maxMessageBytes. The server drops it but still
            // accepts the next one, so only "App/small" arrives.
            SingleInstanceChannel ("App").send (
                juce::String::repeatedString ("x", (int) SingleInstanceChannel::maxMessageBytes + 10), 2000);
            SingleInstanceChannel ("App").send ("App/small", 2000);
        });
    EXPECT_TRUE (pumpUntil ([&] { return received.contains ("App/small"); }));
    client.join();
    EXPECT_EQ (received, juce::StringArray ({ "App/small" }));
}

TEST_F (SingleInstanceChannelTest, RefusesARuntimeFolderOthersCanEnter)
{
    const auto folder = runtimeRoot.getChildFile ("kestrun");
    ASSERT_TRUE (folder.createDirectory());
    // A kestrun folder that already exists with mode 0777 is rejected. There is no socket path,
    // listen and send fail, and claiming reports unavailable with a reason.
    chmod (folder.getFullPathName().toRawUTF8(), 0777);
    SingleInstanceChannel channel ("App");
    EXPECT_EQ (channel.getSocketFile(), juce::File());
    EXPECT_FALSE (channel.listen ([] (const juce::String&) {}));
    EXPECT_FALSE (channel.send ("App/", 100));

    juce::String why;
    EXPECT_EQ (channel.claimInstance (&why), SingleInstanceChannel::Claim::unavailable);
    EXPECT_TRUE (why.contains ("runtime folder")) << why;
}

// One instance per runtime folder (logon session): the lock is taken once there, is free in
// another session's folder, and is given back when its holder ends, however it ends.
TEST_F (SingleInstanceChannelTest, OneInstancePerSession)
{
    using Claim = SingleInstanceChannel::Claim;
    auto first = std::make_unique<SingleInstanceChannel> ("App");
    // The lock file is App.lock, in the same kestrun folder as the socket.
    EXPECT_EQ (first->getLockFile(), runtimeRoot.getChildFile ("kestrun").getChildFile ("App.lock"));
    ASSERT_EQ (first->claimInstance(), Claim::claimed);
    EXPECT_EQ (first->claimInstance(), Claim::claimed) << "asking again keeps it";
    // Each temporary here is destroyed at the end of its statement. A second object for "App"
    // finds the lock taken while first holds it, and a different name claims freely.
    EXPECT_EQ (SingleInstanceChannel ("App").claimInstance(), Claim::taken);
    EXPECT_EQ (SingleInstanceChannel ("Other App").claimInstance(), Claim::claimed);

    // Another session: its own runtime folder.
    const kst::test::TempDir otherRoot { "kst-instance-other" };
    // Setting the variable directly moves the next channel to another session's folder. It is set
    // back to runtimeRoot before the checks that follow.
    setenv ("XDG_RUNTIME_DIR", otherRoot.path().c_str(), 1);
    EXPECT_EQ (SingleInstanceChannel ("App").claimInstance(), Claim::claimed);
    setenv ("XDG_RUNTIME_DIR", runtimeRoot.getFullPathName().toRawUTF8(), 1);

    first.reset();
    EXPECT_EQ (SingleInstanceChannel ("App").claimInstance(), Claim::claimed) << "given back by its holder";

    // A holder that is killed gives it back too.
    int ready[2];
    ASSERT_EQ (pipe (ready), 0);
    // The child claims the lock, reports 'y' or 'n' through the pipe, and blocks in pause() until
    // it is killed. _exit keeps the child from running the exit handlers it inherited from the
    // test process.
    const pid_t pid = fork();
    if (pid == 0)
    {
        SingleInstanceChannel holder ("App");
        const char c = holder.claimInstance() == Claim::claimed ? 'y' : 'n';
        (void) write (ready[1], &c, 1);
        pause();
        _exit (0);
    }
    char c = 0;
    // Reading one byte waits until the child has tried to claim, so the next check sees the
    // child's lock.
    ASSERT_EQ (read (ready[0], &c, 1), 1);
    EXPECT_EQ (c, 'y');
    EXPECT_EQ (SingleInstanceChannel ("App").claimInstance(), Claim::taken);
    kill (pid, SIGKILL);
    // waitpid makes sure the killed child is gone before the test checks that its lock was freed.
    waitpid (pid, nullptr, 0);
    close (ready[0]);
    close (ready[1]);
    EXPECT_EQ (SingleInstanceChannel ("App").claimInstance(), Claim::claimed);
}
