// Named mutexes and mappings, within one process and across processes (a helper binary).
#include <windows.h>

#include <kst/test/ScopedEnv.h>
#include <kst/test/TempDir.h>
#include <kst/wire.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A helper process with its stdin and stdout on pipes.
class Child {
public:
    // If a pipe cannot be made, the fork never happens and every descriptor stays -1.
    explicit Child(std::vector<std::string> args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        // In the child, the pipe ends are copied onto stdin and stdout; dup2 copies don't carry
        // O_CLOEXEC, so only they survive execv.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            // KST_KERNEL_HELPER is the helper binary's path, set at build time.
            static std::string helper = KST_KERNEL_HELPER;
            argv.push_back(helper.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(helper.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child()
    {
        // A helper not yet reaped is killed and waited for, so none keeps running or lingers as a
        // zombie.
        if (toChild_ >= 0) ::close(toChild_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }

    // Next line of output, or "" when none came within the time.
    std::string line(int timeoutMs = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Output is buffered, and only whole lines are returned; a partial line stays in buf_
            // for the next call.
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{fromChild_, POLLIN, 0};
            // A poll that times out or is interrupted loops back and checks the deadline again.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char tmp[256];
            ssize_t n = ::read(fromChild_, tmp, sizeof tmp);
            // End of output or a read error also yields "".
            if (n <= 0) return "";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }
    void send(const std::string& s)
    {
        std::string l = s + "\n";
        (void)!::write(toChild_, l.data(), l.size());
    }
    // The helper sees the end of stdin, so its getline returns and it exits normally.
    void closeInput()
    {
        ::close(toChild_);
        toChild_ = -1;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // Waits for the process to end (bounded); true when it did.
    bool reap(int timeoutMs = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // Checks about once a millisecond without blocking; reaped_ keeps the destructor from
            // killing a process that already ended.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                reaped_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    bool reaped_ = false;
    std::string buf_;
};

// For example lineOf("created", ERROR_SUCCESS) gives "created 0", matching the helper's say lines.
std::string lineOf(const char* word, DWORD v) { return std::string(word) + " " + std::to_string(v); }

// ---- mutexes ------------------------------------------------------------------------------

TEST(NamedMutex, SecondCreateOpensTheSameMutex)
{
    HANDLE a = CreateMutexA(nullptr, FALSE, "kst test mutex");
    ASSERT_NE(a, nullptr);
    // A name used for the first time reports ERROR_SUCCESS even though a handle is returned.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateMutexA(nullptr, FALSE, "kst test mutex");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, "kst test mutex");
    ASSERT_NE(c, nullptr);
    // One mutex behind all three handles: owning it through one is owning it through all.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    // Releasing through c works because the wait through a made this thread owner of that one
    // mutex.
    EXPECT_TRUE(ReleaseMutex(c));
    // Fails because the single ownership was already given back through c.
    EXPECT_FALSE(ReleaseMutex(b));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    for (HANDLE h : {a, b, c}) CloseHandle(h);
    // With every handle gone, the name is free again.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "kst test mutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE d = CreateMutexA(nullptr, FALSE, "kst test mutex");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(d);
}

TEST(NamedMutex, OwnerRecursesOthersWait)
{
    // The TRUE initial owner counts as one ownership, and each successful wait adds another.
    HANDLE m = CreateMutexA(nullptr, TRUE, "kst recursion");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owned three times now
    // Waits on another thread and releases at once if it gets the mutex, so that thread does not
    // end while owning it and leave it abandoned.
    auto otherGets = [&](DWORD timeout) {
        DWORD r = 0;
        std::thread t([&] {
            r = WaitForSingleObject(m, timeout);
            if (r == WAIT_OBJECT_0) ReleaseMutex(m);
        });
        t.join();
        return r;
    };
    EXPECT_EQ(otherGets(0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // After two of the three releases this thread still owns it once, so even a 20 ms wait
    // elsewhere times out.
    EXPECT_EQ(otherGets(20), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    // A fourth release has no ownership left to give back.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(otherGets(1000), WAIT_OBJECT_0);
    CloseHandle(m);
}

TEST(NamedMutex, WaiterGetsTheMutexWhenTheOwnerThreadReleases)
{
    HANDLE m = CreateMutexA(nullptr, FALSE, "kst handover");
    // Manual-reset events keep the two threads in step: held says the owner has the mutex, release
    // lets it let go.
    HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        WaitForSingleObject(m, INFINITE);
        SetEvent(held);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(m);
    });
    ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    // A short wait shows the mutex is blocked while another thread owns it.
    EXPECT_EQ(WaitForSingleObject(m, 30), WAIT_TIMEOUT);
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    owner.join();
    for (HANDLE h : {m, held, release}) CloseHandle(h);
}

TEST(NamedMutex, ThreadEndingWhileOwningAbandonsIt)
{
    HANDLE m = CreateMutexA(nullptr, FALSE, "kst abandoned in process");
    // The thread ends while still owning the mutex.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0); }).join();
    // The next waiter gets the mutex, reported as abandoned, and now owns it.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    // Once released, the mutex is ordinary again.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedMutex, UnnamedMutexWorksInProcess)
{
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    ASSERT_NE(m, nullptr);
    DWORD r = 0;
    // The main thread owns the mutex from creation, so another thread times out.
    std::thread t([&] { r = WaitForSingleObject(m, 20); });
    t.join();
    EXPECT_EQ(r, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    // This thread acquires it and ends holding it, which is why the next wait on the main thread
    // reports abandoned.
    std::thread t2([&] { r = WaitForSingleObject(m, 1000); });
    t2.join();
    EXPECT_EQ(r, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED) << "its owner thread ended holding it";
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedMutex, MutexIsNotWaitedForTogetherWithOthers)
{
    HANDLE m = CreateMutexA(nullptr, FALSE, "kst multi");
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE hs[2] = {e, m};
    // The layer under test is expected to refuse a mutex in a multi-object wait with
    // ERROR_NOT_SUPPORTED instead of waiting.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    CloseHandle(m);
    CloseHandle(e);
}

TEST(NamedMutexAcrossProcesses, HolderBlocksOthersUntilItReleases)
{
    Child holder({"hold-mutex", "KESTRUN App"});
    // The helper made the name fresh and owns the mutex.
    ASSERT_EQ(holder.line(), lineOf("created", ERROR_SUCCESS));
    ASSERT_EQ(holder.line(), lineOf("locked", WAIT_OBJECT_0));
    HANDLE m = CreateMutexA(nullptr, FALSE, "KESTRUN App");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Both the zero and the 40 ms wait time out while the helper owns it.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(m, 40), WAIT_TIMEOUT);
    holder.send("release");
    EXPECT_EQ(holder.line(), "released");
    EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
    // Now this process owns it: another one times out.
    Child waiter({"wait-mutex", "KESTRUN App", "30"});
    // The helper's 30 ms wait times out while this process owns the mutex.
    EXPECT_EQ(waiter.line(), lineOf("wait", WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(m));
    Child again({"wait-mutex", "KESTRUN App", "5000"});
    EXPECT_EQ(again.line(), lineOf("wait", WAIT_OBJECT_0));
    CloseHandle(m);
}

TEST(NamedMutexAcrossProcesses, KilledHolderLeavesItAbandonedToTheNextWaiter)
{
    HANDLE m = CreateMutexA(nullptr, FALSE, "KESTRUN App");
    ASSERT_NE(m, nullptr);
    Child holder({"hold-mutex", "KESTRUN App"});
    // This process made the name first, so the helper opens the existing mutex.
    ASSERT_EQ(holder.line(), lineOf("created", ERROR_ALREADY_EXISTS));
    ASSERT_EQ(holder.line(), lineOf("locked", WAIT_OBJECT_0));
    DWORD result = 0;
    std::thread waiter([&] {
        // Runs on its own thread because the helper is only killed after the wait has started.
        result = WaitForSingleObject(m, INFINITE);  // blocks until the holder dies
        EXPECT_TRUE(ReleaseMutex(m));
    });
    // SIGKILL ends the helper without a release, which leaves the mutex abandoned.
    holder.kill();
    ASSERT_TRUE(holder.reap());
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED);
    // Released cleanly, the next owner, in another process, sees an ordinary mutex.
    Child next({"wait-mutex", "KESTRUN App", "5000"});
    EXPECT_EQ(next.line(), lineOf("wait", WAIT_OBJECT_0));
    CloseHandle(m);
}

TEST(NamedMutexAcrossProcesses, TimedWaitSeesTheHolderDie)
{
    Child holder({"hold-mutex", "kst timed"});
    ASSERT_EQ(holder.line(), lineOf("created", ERROR_SUCCESS));
    ASSERT_EQ(holder.line(), lineOf("locked", WAIT_OBJECT_0));
    // The name exists only because the helper made it.
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "kst timed");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 30), WAIT_TIMEOUT);
    DWORD result = 0;
    std::thread waiter([&] {
        result = WaitForSingleObject(m, 5000);
        // Releases only the ownership it got as abandoned; a timeout leaves nothing to release.
        if (result == WAIT_ABANDONED) ReleaseMutex(m);
    });
    holder.kill();
    ASSERT_TRUE(holder.reap());
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED);
    // Once released, the mutex is ordinary again.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedMutexAcrossProcesses, NameLivesWhileAnyProcessHoldsIt)
{
    {
        Child holder({"hold-mutex", "kst lifetime"});
        ASSERT_EQ(holder.line(), lineOf("created", ERROR_SUCCESS));
        ASSERT_EQ(holder.line(), lineOf("locked", WAIT_OBJECT_0));
        // The create-mutex helper exits right after printing; the Child destructors at the end of
        // the scope reap it.
        Child other({"create-mutex", "kst lifetime"});
        EXPECT_EQ(other.line(), lineOf("created", ERROR_ALREADY_EXISTS));
        holder.kill();
        ASSERT_TRUE(holder.reap());
    }
    // With no process left holding a handle, the name no longer exists.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "kst lifetime"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Made anew, it is a fresh mutex, not an abandoned one.
    HANDLE m = CreateMutexA(nullptr, FALSE, "kst lifetime");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

// ---- mappings -----------------------------------------------------------------------------

const char* kMapping = "CInstanceChecker_MMF_KESTRUN App";

TEST(NamedMapping, OpenOfAnAbsentNameFails)
{
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "kst no such mapping"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(NamedMapping, ContentsStartZeroAndAreSharedByAllHandles)
{
    // INVALID_HANDLE_VALUE makes a 4-byte mapping backed by no file, whose fresh contents must be
    // zero.
    HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMapping);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* pa = static_cast<uint32_t*>(MapViewOfFile(a, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(*pa, 0u);
    *pa = 0x1234;
    HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMapping);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE c = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMapping);
    ASSERT_NE(c, nullptr);
    // A size of 0 maps the whole mapping.
    auto* pc = static_cast<uint32_t*>(MapViewOfFile(c, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(*pc, 0x1234u);
    EXPECT_TRUE(UnmapViewOfFile(pa));
    EXPECT_TRUE(UnmapViewOfFile(pc));
    // A view that is already unmapped cannot be unmapped again.
    EXPECT_FALSE(UnmapViewOfFile(pc));
    for (HANDLE h : {a, b, c}) CloseHandle(h);
    // With every view and handle gone, the name is gone too.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMapping), nullptr);
}

TEST(NamedMapping, BadArguments)
{
    // A zero-size mapping backed by no file is refused.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "kst zero"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // An event handle is not a mapping.
    EXPECT_EQ(MapViewOfFile(e, FILE_MAP_READ, 0, 0, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, "kst small");
    // A view of 8 bytes exceeds the 4-byte mapping.
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4, nullptr);
    // A read-only mapping cannot give a write view.
    EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // An address that is not a view's start is refused.
    EXPECT_FALSE(UnmapViewOfFile(&e));
    for (HANDLE h : {e, m, ro}) CloseHandle(h);
}

TEST(NamedMapping, ViewKeepsTheNameAfterItsHandleCloses)
{
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMapping);
    auto* p = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    ASSERT_NE(p, nullptr);
    *p = 4242;
    // The view alone must keep the mapping, and its name, alive.
    CloseHandle(h);
    {
        Child reader({"read-mapping", kMapping});
        EXPECT_EQ(reader.line(), "value 4242");
    }
    // After the last view is unmapped, no handle or view is left, so the name disappears.
    EXPECT_TRUE(UnmapViewOfFile(p));
    Child reader({"read-mapping", kMapping});
    EXPECT_EQ(reader.line(), lineOf("absent", ERROR_FILE_NOT_FOUND));
}

// name becomes the test's suffix; kill chooses SIGKILL over closing the helper's stdin.
struct EndCase {
    const char* name;
    bool kill;
};

class MappingEndTest : public ::testing::TestWithParam<EndCase> {};

// The mapping that another process made is seen here, and is gone once that process has
// ended, however it ended; a new one then starts from zeros.
TEST_P(MappingEndTest, VisibleWhileHeldGoneAfterTheHolderEnds)
{
    Child holder({"hold-mapping", kMapping, "0x5eed"});
    // Error 0 and old value 0: the helper made a fresh mapping, then wrote 0x5eed into it.
    ASSERT_EQ(holder.line(), "created 0 0");
    ASSERT_EQ(holder.line(), "ready");
    HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMapping);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0x5eedu);
    UnmapViewOfFile(p);
    CloseHandle(h);
    // Either end must free the mapping: SIGKILL, or closing stdin, which lets the helper's getline
    // return and the process exit normally.
    if (GetParam().kill)
        holder.kill();
    else
        holder.closeInput();
    ASSERT_TRUE(holder.reap());
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kMapping), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE fresh = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMapping);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* q = static_cast<uint32_t*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(*q, 0u);
    UnmapViewOfFile(q);
    CloseHandle(fresh);
}

// The lambda names the instances after EndCase::name, as
// Ends/MappingEndTest.VisibleWhileHeldGoneAfterTheHolderEnds/Exit and /Killed.
INSTANTIATE_TEST_SUITE_P(Ends, MappingEndTest, ::testing::Values(EndCase{"Exit", false}, EndCase{"Killed", true}),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST(NamedMapping, WritesAreSharedAcrossProcesses)
{
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMapping);
    auto* p = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    *p = 77;
    Child holder({"hold-mapping", kMapping, "88"});
    // 183 is ERROR_ALREADY_EXISTS.
    EXPECT_EQ(holder.line(), "created 183 77");  // opened the existing one and saw our value
    ASSERT_EQ(holder.line(), "ready");
    // The helper's write of 88 shows up here through this process's own view.
    EXPECT_EQ(*p, 88u);
    UnmapViewOfFile(p);
    CloseHandle(h);
}

// ---- names --------------------------------------------------------------------------------

TEST(ObjectNames, AnyTextStaysInsideTheRuntimeFolder)
{
    // A folder of its own, so that only this test's objects are in it.
    kst::test::TempDir runtime("kst-names");
    // Objects are placed under XDG_RUNTIME_DIR, so pointing it at the temporary folder isolates
    // them.
    kst::test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
    std::string dir = kst::wire::runtimeDir();
    // The runtime folder is XDG_RUNTIME_DIR with "kestrun" appended.
    ASSERT_EQ(dir, runtime.file("kestrun"));
    // The names cover parent and current directory parts, separators, an absolute path, a space, a
    // backslash prefix, a name longer than a file name may be, and bytes that are not valid UTF-8.
    const std::vector<std::string> names = {
        "../escape",           "..",      ".", "a/b/c", "/etc/passwd", "with space", "Local\\KESTRUN",
        std::string(300, 'n'), "\xff\x01"};
    std::vector<HANDLE> hs;
    for (auto& n : names) {
        HANDLE m = CreateMutexA(nullptr, FALSE, n.c_str());
        ASSERT_NE(m, nullptr) << n;
        // Each distinct name must give a distinct object, so none may report ERROR_ALREADY_EXISTS.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << n << " collided with another name";
        hs.push_back(m);
        HANDLE f = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, n.c_str());
        ASSERT_NE(f, nullptr) << n;
        hs.push_back(f);
    }
    struct stat st {};
    // "../escape" must not have made a file beside the runtime folder.
    EXPECT_NE(::stat((dir + "/../escape").c_str(), &st), 0);
    // Everything made is a plain file directly in the folder.
    DIR* d = ::opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // lstat does not follow links, so a symlink fails the regular-file check instead of
        // passing as its target.
        ASSERT_EQ(::lstat((dir + "/" + n).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << n;
        // 255 bytes is the usual limit on a file name, so the 300-character name must have been
        // shortened.
        EXPECT_LE(n.size(), 255u);
        ++files;
    }
    ::closedir(d);
    // One file per mutex and one per mapping: 9 names give 18 files.
    EXPECT_EQ(files, static_cast<int>(2 * names.size()));
    for (HANDLE h : hs) CloseHandle(h);
}

}  // namespace
