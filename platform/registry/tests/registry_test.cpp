// Registry store: persistence across processes, damaged files, atomic replacement, locking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kst/registry.h"

#include <kst/test/Sanitizer.h>
#include <kst/test/ScopedEnv.h>
#include <kst/test/TempDir.h>

using kst::reg::Profile;
using kst::reg::Store;

namespace {

const char* const kKey = "Software\\Orvandel\\KESTRUNv2\\KESTRUN";

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The names in `dir`, sorted.
std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process and returns its exit status.
template <typename F>
int inChild(F body)
{
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RegistryTest : public ::testing::Test {
protected:
    kst::test::TempDir root_{"kst-registry"};
    kst::test::ScopedEnv configHome_{"XDG_CONFIG_HOME", root_.path()};
    std::string dir_ = root_.file("kestrun");
    std::string path_ = dir_ + "/registry";
};

}  // namespace

TEST_F(RegistryTest, StoreLivesUnderXdgConfigHome)
{
    EXPECT_EQ(kst::reg::defaultStorePath(), path_);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty() && home[0] == '/') {
        EXPECT_EQ(kst::reg::defaultStorePath(), home + "/.config/kestrun/registry");
        unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(kst::reg::defaultStorePath(), home + "/.config/kestrun/registry");
    }
    configHome_.set(root_.path().c_str());

    Store store;
    ASSERT_TRUE(store.writeDword(kKey, "SPDIFSync", 1)) << store.lastError();
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, ProfileIntegersWithDefaults)
{
    Profile profile("Orvandel", "KESTRUNv2");
    EXPECT_EQ(profile.getInt("KESTRUN", "SPDIFSync", 0), 0u);  // no file yet
    EXPECT_EQ(profile.getInt("KESTRUN", "SPDIFSync", 7), 7u);
    EXPECT_EQ(profile.getInt("KESTRUN", "SPDIFSync", -1), 0xFFFFFFFFu);

    struct Case {
        const char* entry;
        int value;
    };
    const Case cases[] = {{"SPDIFSync", 3}, {"Ch1Boost", 1}, {"Ch2Boost", 0}, {"Negative", -5}, {"Max", 0x7FFFFFFF}};
    for (const Case& c : cases) ASSERT_TRUE(profile.writeInt("KESTRUN", c.entry, c.value)) << c.entry;
    for (const Case& c : cases)
        EXPECT_EQ(profile.getInt("KESTRUN", c.entry, 99), static_cast<uint32_t>(c.value)) << c.entry;
    EXPECT_EQ(profile.getInt("KESTRUN", "Ch3Boost", 42), 42u);
    EXPECT_EQ(profile.getInt("OTHER", "SPDIFSync", 42), 42u);                         // other section
    EXPECT_EQ(Profile("Orvandel", "Other").getInt("KESTRUN", "SPDIFSync", 42), 42u);  // other application

    // The profile's values sit where the class library puts them.
    EXPECT_EQ(Store().readDword("Software\\Orvandel\\KESTRUNv2\\KESTRUN", "SPDIFSync"), 3u);
    EXPECT_EQ(Profile::keyPath("Orvandel", "KESTRUNv2", "KESTRUN"), kKey);
}

TEST_F(RegistryTest, NamesAndKeysIgnoreCaseAndKeepFirstSpelling)
{
    Store store;
    ASSERT_TRUE(store.writeDword(kKey, "SPDIFSync", 1));
    ASSERT_TRUE(store.writeDword("software\\ORVANDEL\\kestrunv2\\kestrun", "spdifsync", 2));
    EXPECT_EQ(store.readDword(kKey, "SPDIFSYNC"), 2u);
    EXPECT_EQ(store.readDword("\\Software\\\\Orvandel\\KESTRUNv2\\KESTRUN\\", "SpdifSync"), 2u);
    std::string text = readFile(path_);
    EXPECT_NE(text.find("\"SPDIFSync\""), std::string::npos) << text;
    EXPECT_EQ(text.find("spdifsync"), std::string::npos) << text;
    EXPECT_EQ(text.find("kestrunv2"), std::string::npos) << text;
}

TEST_F(RegistryTest, StringsAndTypeMismatch)
{
    Store store;
    ASSERT_TRUE(store.writeString(kKey, "Name", "Studio \"A\" \xC3\xA9"));
    EXPECT_EQ(store.readString(kKey, "name"), std::string("Studio \"A\" \xC3\xA9"));
    EXPECT_EQ(store.readDword(kKey, "Name"), std::nullopt);  // a string is no integer
    Profile profile("Orvandel", "KESTRUNv2");
    EXPECT_EQ(profile.getInt("KESTRUN", "Name", 5), 5u);
    EXPECT_EQ(profile.getString("KESTRUN", "Missing", "dflt"), "dflt");
    ASSERT_TRUE(store.writeDword(kKey, "Name", 9));  // the type changes with the write
    EXPECT_EQ(store.readDword(kKey, "Name"), 9u);
    EXPECT_EQ(store.readString(kKey, "Name"), std::nullopt);
}

TEST_F(RegistryTest, ValuesSurviveIntoOtherProcesses)
{
    // Written by one process, read by the next.
    ASSERT_EQ(inChild([] { return Profile("Orvandel", "KESTRUNv2").writeInt("KESTRUN", "SPDIFSync", 4) ? 0 : 1; }), 0);
    EXPECT_EQ(Profile("Orvandel", "KESTRUNv2").getInt("KESTRUN", "SPDIFSync", 0), 4u);

    ASSERT_TRUE(Profile("Orvandel", "KESTRUNv2").writeInt("KESTRUN", "Ch4Boost", 1));
    EXPECT_EQ(
        inChild([] { return static_cast<int>(Profile("Orvandel", "KESTRUNv2").getInt("KESTRUN", "Ch4Boost", 77)); }),
        1);
}

TEST_F(RegistryTest, DamagedOrForeignStoreReadsEmptyAndIsKeptAside)
{
    const std::string goodStore = [&] {
        Store s;
        s.writeDword(kKey, "SPDIFSync", 2);
        return readFile(path_);
    }();
    ASSERT_FALSE(goodStore.empty());
    const std::vector<std::string> damaged = {
        std::string("\x00\x01\x02garbage\xFF", 11),
        goodStore.substr(0, goodStore.size() / 2),  // cut short
        "[1, 2, 3]",
        "{\"format\": \"something-else\", \"version\": 1, \"HKEY_CURRENT_USER\": {}}",
        "{\"format\": \"kestrun-registry\", \"version\": 2, \"HKEY_CURRENT_USER\": {}}",
        "{\"format\": \"kestrun-registry\", \"version\": 1}",
        "{\"format\": \"kestrun-registry\", \"version\": 1, \"HKEY_CURRENT_USER\": [{\"K\": {}}]}",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        std::string cmd = "rm -rf '" + dir_ + "' && mkdir -m 700 '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        writeFile(path_, text);

        Store store;
        EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), std::nullopt);
        EXPECT_FALSE(store.lastError().empty());
        EXPECT_EQ(Profile("Orvandel", "KESTRUNv2").getInt("KESTRUN", "SPDIFSync", 11), 11u);
        EXPECT_EQ(readFile(path_), text);  // reading changes nothing

        ASSERT_TRUE(store.writeDword(kKey, "Ch1Boost", 1)) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "Ch1Boost"), 1u);
        EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), std::nullopt);
        // The damaged file is kept, byte for byte, beside the new store.
        int asides = 0;
        for (const std::string& name : listDir(dir_))
            if (name.rfind("registry.damaged-", 0) == 0) {
                ++asides;
                EXPECT_EQ(readFile(dir_ + "/" + name), text);
            }
        EXPECT_EQ(asides, 1);
    }
}

// A value the store cannot read hides nothing else: it reads as missing by itself, and writes of
// other values keep it exactly as it stood, in a store that stays where it is.
TEST_F(RegistryTest, UnreadableValueReadsAsMissingOnItsOwn)
{
    const char* const unreadable[] = {
        R"({"type": "dword", "value": -5})",
        R"({"type": "dword", "value": 4294967296})",
        R"({"type": "dword", "value": 18446744073709551616})",  // beyond 64 bits
        R"({"type": "dword", "value": 1.50})",
        R"({"type": "dword", "value": "12"})",
        R"({"type": "dword"})",
        R"({ "type" : "binary" , "value" : "AAEC\/\u0000" })",
        R"([1, {"type": "dword", "value": 1}])",
        "5",
    };
    for (const char* raw : unreadable) {
        SCOPED_TRACE(raw);
        std::string cmd = "rm -rf '" + dir_ + "' && mkdir -m 700 '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string text = std::string(R"({"format": "kestrun-registry", "version": 1, "HKEY_CURRENT_USER": {)") +
                                 R"("Software\\Orvandel\\KESTRUNv2\\KESTRUN": {"Ch2Boost": )" + raw +
                                 R"(, "SPDIFSync": {"type": "dword", "value": 2}}}})";
        writeFile(path_, text);

        Store store;
        EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 2u) << store.lastError();
        EXPECT_TRUE(store.lastError().empty()) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "Ch2Boost"), std::nullopt);
        EXPECT_NE(store.lastError().find("Ch2Boost"), std::string::npos) << store.lastError();
        EXPECT_EQ(store.readString(kKey, "Ch2Boost"), std::nullopt);
        EXPECT_EQ(Profile("Orvandel", "KESTRUNv2").getInt("KESTRUN", "Ch2Boost", 7), 7u);
        EXPECT_EQ(readFile(path_), text);  // reading changes nothing

        ASSERT_TRUE(store.writeDword(kKey, "Ch1Boost", 1)) << store.lastError();
        ASSERT_TRUE(Profile("Orvandel", "KESTRUNv2").writeInt("KESTRUN", "SPDIFSync", 3));
        const std::string written = readFile(path_);
        EXPECT_NE(written.find(std::string("\"Ch2Boost\": ") + raw), std::string::npos) << written;
        EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 3u) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "Ch1Boost"), 1u) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "Ch2Boost"), std::nullopt);
        EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"registry", "registry.lock"}))
            << "something was moved aside or left behind";

        // Writing the value itself replaces it.
        ASSERT_TRUE(store.writeDword(kKey, "Ch2Boost", 1)) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "Ch2Boost"), 1u) << store.lastError();
        EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 3u) << store.lastError();
    }
}

// A key that is not an object hides only its own values; nothing can be written into it (that
// would lose it), while writes elsewhere keep it as it stood.
TEST_F(RegistryTest, KeyThatIsNoObjectIsKeptAndNotWrittenInto)
{
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    const std::string other = "Software\\Orvandel\\Other";
    const std::string text =
        R"({"format": "kestrun-registry", "version": 1, "HKEY_CURRENT_USER": {)"
        R"("Software\\Orvandel\\KESTRUNv2\\KESTRUN": {"SPDIFSync": {"type": "dword", "value": 2}},)"
        R"("Software\\Orvandel\\Other": [ 7,  "x" ]}})";
    writeFile(path_, text);

    Store store;
    EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 2u) << store.lastError();
    EXPECT_EQ(store.readDword(other, "SPDIFSync"), std::nullopt);
    EXPECT_NE(store.lastError().find("Other"), std::string::npos) << store.lastError();

    EXPECT_FALSE(store.writeDword(other, "A", 1));
    EXPECT_NE(store.lastError().find("Other"), std::string::npos) << store.lastError();
    EXPECT_EQ(readFile(path_), text);

    ASSERT_TRUE(store.writeDword(kKey, "Ch1Boost", 1)) << store.lastError();
    EXPECT_NE(readFile(path_).find(R"("Software\\Orvandel\\Other": [ 7,  "x" ])"), std::string::npos)
        << readFile(path_);
    EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 2u) << store.lastError();
    EXPECT_EQ(store.readDword(kKey, "Ch1Boost"), 1u) << store.lastError();
    EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"registry", "registry.lock"}));
}

// A store that opens as a regular file but whose read fails (an I/O error) is not damaged: the
// read and the write fail, and nothing is moved aside. /proc/self/mem is such a file: reading
// it at offset 0 gives EIO.
TEST_F(RegistryTest, StoreWhoseReadFailsIsKept)
{
    {
        int fd = open("/proc/self/mem", O_RDONLY);
        char byte;
        const bool eio = fd >= 0 && read(fd, &byte, 1) < 0 && errno == EIO;
        if (fd >= 0) close(fd);
        if (!eio) GTEST_SKIP() << "/proc/self/mem does not fail its read with EIO here";
    }
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/proc/self/mem", path_.c_str()), 0) << std::strerror(errno);

    Store store;
    EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), std::nullopt);
    EXPECT_NE(store.lastError().find("cannot read"), std::string::npos) << store.lastError();
    EXPECT_FALSE(store.writeDword(kKey, "SPDIFSync", 1));
    EXPECT_NE(store.lastError().find("cannot read"), std::string::npos) << store.lastError();

    char target[64] = {};
    EXPECT_GT(readlink(path_.c_str(), target, sizeof target - 1), 0) << "the store is gone from its place";
    EXPECT_STREQ(target, "/proc/self/mem");
    EXPECT_EQ(listDir(dir_), (std::vector<std::string>{"registry", "registry.lock"}))
        << "something was moved aside or left behind";
}

// What stands at the store's path but is not a regular file: read neither blocking nor without
// end, counted as damaged, and moved aside (not written through) by the next write.
TEST_F(RegistryTest, StoreThatIsNoRegularFileIsDamagedAndMovedAside)
{
    struct Case {
        const char* name;
        std::function<int(const std::string&)> make;
        std::function<bool(const struct stat&, const std::string&)> isIt;
    };
    const std::vector<Case> cases = {
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600); },
         [](const struct stat& st, const std::string&) { return S_ISFIFO(st.st_mode); }},
        {"link to /dev/zero", [](const std::string& p) { return symlink("/dev/zero", p.c_str()); },
         [](const struct stat& st, const std::string& p) {
             char target[64] = {};
             return S_ISLNK(st.st_mode) && readlink(p.c_str(), target, sizeof target - 1) > 0 &&
                    std::string(target) == "/dev/zero";
         }},
        {"well-formed store beyond 16 MiB",
         [](const std::string& p) {
             writeFile(p,
                       "{\"format\": \"kestrun-registry\", \"version\": 1, \"HKEY_CURRENT_USER\": "
                       "{\"Software\\\\Orvandel\\\\KESTRUNv2\\\\KESTRUN\": {"
                       "\"SPDIFSync\": {\"type\": \"dword\", \"value\": 2}, \"Pad\": {\"type\": \"sz\", \"value\": \"" +
                           std::string(16u << 20, 'x') + "\"}}}}");
             return 0;
         },
         [](const struct stat& st, const std::string&) { return S_ISREG(st.st_mode) && st.st_size > (16 << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd = "rm -rf '" + dir_ + "' && mkdir -m 700 '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(c.make(path_), 0) << std::strerror(errno);

        // In a child bounded in time and memory, so that a reader that blocks or reads without
        // end fails the case instead of hanging or exhausting the machine. A sanitizer reserves
        // terabytes of address space for its shadow memory, so under one only the time bounds it.
        int status = inChild([] {
            alarm(10);
            if (!kst::test::sanitizer()) {
                rlimit as{512u << 20, 512u << 20};
                setrlimit(RLIMIT_AS, &as);
            }
            try {
                Store store;
                if (store.readDword(kKey, "SPDIFSync") != std::nullopt) return 1;
                if (store.lastError().empty()) return 2;
                if (Profile("Orvandel", "KESTRUNv2").getInt("KESTRUN", "SPDIFSync", 11) != 11u) return 3;
                if (!store.writeDword(kKey, "Ch1Boost", 1)) return 4;
                if (store.readDword(kKey, "Ch1Boost") != 1u) return 5;
                return 0;
            } catch (...) {
                return 6;  // out of memory
            }
        });
        EXPECT_EQ(status, 0);

        struct stat st {};
        ASSERT_EQ(lstat(path_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the new store is a file of its own";
        int asides = 0;
        for (const std::string& name : listDir(dir_))
            if (name.rfind("registry.damaged-", 0) == 0) {
                ++asides;
                struct stat aside {};
                ASSERT_EQ(lstat((dir_ + "/" + name).c_str(), &aside), 0);
                EXPECT_TRUE(c.isIt(aside, dir_ + "/" + name)) << name << " is not what stood there";
            }
        EXPECT_EQ(asides, 1);
    }
}

// A store that cannot be opened for a passing reason (the process is out of descriptors) is
// not damaged: the read and the write fail, and the store stays where it is, byte for byte.
TEST_F(RegistryTest, StoreThatCannotBeOpenedForNowIsKept)
{
    {
        Store store;
        ASSERT_TRUE(store.writeDword(kKey, "SPDIFSync", 2)) << store.lastError();
        ASSERT_TRUE(store.writeDword(kKey, "Ch1Boost", 1)) << store.lastError();
    }
    const std::string before = readFile(path_);
    const std::vector<std::string> namesBefore = listDir(dir_);

    // Descriptors left free when the store is used: none (the lock cannot be opened), one (the
    // lock opens, the store does not).
    for (int freeDescriptors : {0, 1}) {
        SCOPED_TRACE("free descriptors: " + std::to_string(freeDescriptors));
        int status = inChild([freeDescriptors] {
            alarm(10);
            rlimit few{64, 64};
            if (setrlimit(RLIMIT_NOFILE, &few) != 0) return 10;
            std::vector<int> held;
            for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
            if (errno != EMFILE || static_cast<int>(held.size()) < freeDescriptors) return 11;
            for (int i = 0; i < freeDescriptors; ++i) {
                close(held.back());
                held.pop_back();
            }
            Store store;
            if (store.writeDword(kKey, "Ch2Boost", 1)) return 1;
            if (store.lastError().empty()) return 2;
            // A read needs one descriptor.
            const std::optional<uint32_t> read = store.readDword(kKey, "SPDIFSync");
            if (freeDescriptors == 0 && (read || store.lastError().empty())) return 3;
            if (freeDescriptors == 1 && read != 2u) return 4;
            for (int fd : held) close(fd);
            // With descriptors again, everything is still there.
            if (store.readDword(kKey, "SPDIFSync") != 2u) return 5;
            return 0;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(path_), before);
        EXPECT_EQ(listDir(dir_), namesBefore) << "nothing moved aside, no file left behind";
    }
    Store store;
    ASSERT_TRUE(store.writeDword(kKey, "Ch2Boost", 1)) << store.lastError();
    EXPECT_EQ(store.readDword(kKey, "SPDIFSync"), 2u);
    EXPECT_EQ(store.readDword(kKey, "Ch1Boost"), 1u);
}

// A store of exactly the bound is written and read back whole; one byte more is refused.
TEST_F(RegistryTest, WritesUpToTheBoundAndNoFurther)
{
    const size_t bound = 16u << 20;
    Store store;
    ASSERT_TRUE(store.writeDword(kKey, "SPDIFSync", 2));
    ASSERT_TRUE(store.writeString(kKey, "Pad", ""));
    const size_t empty = readFile(path_).size();  // each 'x' of the pad adds one byte
    std::string stored;
    for (const bool beyond : {false, true}) {
        SCOPED_TRACE(beyond ? "one byte beyond the bound" : "exactly the bound");
        const std::string pad(bound - empty + (beyond ? 1 : 0), 'x');
        const std::string before = readFile(path_);
        if (beyond) {
            EXPECT_FALSE(store.writeString(kKey, "Pad", pad));
            EXPECT_FALSE(store.lastError().empty());
            EXPECT_TRUE(readFile(path_) == before) << "the store changed";  // not EXPECT_EQ: 16 MiB in a failure
        } else {
            ASSERT_TRUE(store.writeString(kKey, "Pad", pad)) << store.lastError();
            struct stat st {};
            ASSERT_EQ(stat(path_.c_str(), &st), 0);
            EXPECT_EQ(static_cast<size_t>(st.st_size), bound);
            stored = pad;
        }
        Store reader;  // reads the file anew
        EXPECT_EQ(reader.readDword(kKey, "SPDIFSync"), 2u) << reader.lastError();
        EXPECT_TRUE(reader.readString(kKey, "Pad") == stored) << "the stored pad did not come back";
        EXPECT_TRUE(reader.lastError().empty()) << reader.lastError();
        for (const std::string& name : listDir(dir_)) EXPECT_NE(name.rfind("registry.damaged-", 0), 0u) << name;
    }
}

TEST_F(RegistryTest, WritesReplaceTheFileAtomically)
{
    Store store;
    ASSERT_TRUE(store.writeDword(kKey, "A", 1));
    const std::string before = readFile(path_);
    struct stat st1;
    ASSERT_EQ(stat(path_.c_str(), &st1), 0);
    int old = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);

    // A leftover temporary file of a writer that died does not disturb anything.
    writeFile(path_ + ".tmp-999999", "{ half a store");
    ASSERT_TRUE(store.writeDword(kKey, "B", 2));

    // The old file was replaced, not rewritten in place: a reader that had it open still
    // reads the complete old contents.
    struct stat st2;
    ASSERT_EQ(stat(path_.c_str(), &st2), 0);
    EXPECT_NE(st1.st_ino, st2.st_ino);
    std::string viaOld(before.size() + 16, '\0');
    ssize_t n = read(old, viaOld.data(), viaOld.size());
    close(old);
    ASSERT_GT(n, 0);
    viaOld.resize(static_cast<size_t>(n));
    EXPECT_EQ(viaOld, before);
    EXPECT_EQ(store.readDword(kKey, "A"), 1u);
    EXPECT_EQ(store.readDword(kKey, "B"), 2u);

    // No temporary file of ours is left behind.
    for (const std::string& name : listDir(dir_))
        EXPECT_TRUE(name == "registry" || name == "registry.lock" || name == "registry.tmp-999999") << name;
}

TEST_F(RegistryTest, ConcurrentWritersKeepEachOthersValues)
{
    constexpr int kWriters = 3;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            Store store;
            for (int i = 0; i < kValues; ++i)
                if (!store.writeDword(kKey, "W" + std::to_string(w) + "_" + std::to_string(i),
                                      static_cast<uint32_t>(w * 1000 + i)))
                    _exit(1);
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Store store;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(store.readDword(kKey, "W" + std::to_string(w) + "_" + std::to_string(i)),
                      static_cast<uint32_t>(w * 1000 + i));
}

TEST_F(RegistryTest, UnwritableStoreReportsFailure)
{
    // The store's folder cannot be made: a plain file stands where it would go.
    writeFile(dir_, "not a folder");
    Store store;
    EXPECT_FALSE(store.writeDword(kKey, "A", 1));
    EXPECT_FALSE(store.lastError().empty());
    EXPECT_EQ(store.readDword(kKey, "A"), std::nullopt);
    EXPECT_EQ(readFile(dir_), "not a folder");
}

TEST(RegistryStore, NoPathMeansNoStore)
{
    Store store("");
    EXPECT_FALSE(store.writeDword(kKey, "A", 1));
    EXPECT_EQ(store.readDword(kKey, "A"), std::nullopt);
}
