// Named kernel objects shared between the user's processes: mutexes and paging-file
// mappings, each a file in the per-user runtime folder.
//
// Every process that holds a handle (or, for mappings, a view) keeps a shared open-file-
// description lock on the file's reference byte, so the kernel drops it when the process ends
// in any way. A name exists exactly while someone holds that lock: a creator that can take it
// exclusively knows the file is new or stale and initialises it before turning its lock into
// a shared one (an atomic conversion). A mutex's owner holds an exclusive lock on the owner
// byte, which the kernel also releases on death; byte 0 of the file records whether the mutex
// is owned, so the next owner can tell an abandoned mutex.
#include "objects.h"

#include <kst/wire.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kst::kernel {
namespace {

constexpr off_t kRefByte = off_t(1) << 40;  // far past any data
constexpr off_t kOwnerByte = kRefByte + 1;
constexpr char kOwned = '1';
constexpr char kFree = '0';

bool setLock(int fd, short type, off_t at, bool block)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// True when another open file description holds any lock on the byte.
bool lockedByOthers(int fd, off_t at)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

uint64_t fnv1a(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Any name text becomes one safe file name: letters, digits, '-' and '_' stay, every other
// byte is written as %XX (so no '/', no "..", no hidden file); long names are cut and carry a
// hash of the whole name.
std::string objectFileName(const char* kind, const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > 180) {
        char buf[20];
        std::snprintf(buf, sizeof buf, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        out = out.substr(0, 120) + buf;
    }
    return std::string(kind) + "." + out;
}

// Process-wide registry of named objects this process holds; also serialises creation and
// opening so that one process never races itself.
std::mutex& namesLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

enum class OpenMode { create, open };

// Opens (creating when asked) the object file and takes the shared reference lock.
// Returns the descriptor and whether this call made the object; -1 with last error set.
// `init` runs while the exclusive lock is held on a new object.
template <class Init>
int attachFile(const char* kind, const std::string& name, OpenMode mode, bool& created, Init init)
{
    created = false;
    std::string dir = kst::wire::runtimeDir();
    if (dir.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    std::string path = dir + "/" + objectFileName(kind, name);
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::create ? O_CREAT : 0);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return -1;
    }
    if (mode == OpenMode::create && setLock(fd, F_WRLCK, kRefByte, false)) {
        // Nobody holds the name: the file is new or left from holders that are gone.
        if (!init(fd)) {
            ::close(fd);
            return -1;
        }
        setLock(fd, F_RDLCK, kRefByte, false);  // converts atomically, cannot conflict
        created = true;
        return fd;
    }
    if (mode == OpenMode::open && !lockedByOthers(fd, kRefByte)) {
        ::close(fd);  // a stale file: the object is gone
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    // Waits only while a creator is initialising the file.
    if (!setLock(fd, F_RDLCK, kRefByte, true)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// ---- mutexes ------------------------------------------------------------------------------

class MutexState;
void noteOwned(const std::shared_ptr<MutexState>& m);
void noteReleased(MutexState* m);

// The process's view of one mutex: which thread owns it and how often. Named mutexes add
// the file that carries ownership across processes.
class MutexState : public std::enable_shared_from_this<MutexState> {
public:
    MutexState(std::string name, std::string path, int refFd)
        : name_(std::move(name)), path_(std::move(path)), refFd_(refFd)
    {
    }
    ~MutexState()
    {
        if (ownerFd_ >= 0) ::close(ownerFd_);
        if (refFd_ >= 0) ::close(refFd_);
    }
    const std::string& name() const { return name_; }
    bool named() const { return refFd_ >= 0; }

    DWORD wait(DWORD ms);
    bool release();
    // The owning thread ended: the mutex becomes abandoned.
    void abandon(DWORD tid);
    // Initial ownership of a mutex this thread just created (no contention possible).
    void takeInitial(int ownerFd)
    {
        std::lock_guard<std::mutex> g(m_);
        owner_ = GetCurrentThreadId();
        count_ = 1;
        ownerFd_ = ownerFd;
    }

private:
    DWORD acquireNamed(const Deadline& d, int& fd);
    void grant(DWORD tid, int fd)
    {
        owner_ = tid;
        count_ = 1;
        ownerFd_ = fd;
    }

    const std::string name_;
    const std::string path_;
    const int refFd_;  // holds the reference lock; -1 for an unnamed mutex

    std::mutex m_;
    std::condition_variable cv_;  // unnamed mutexes: ownership changes
    DWORD owner_ = 0;
    uint32_t count_ = 0;
    int ownerFd_ = -1;
    bool abandoned_ = false;  // unnamed mutexes: the last owner thread ended holding it
};

// One timed attempt on the owner lock, run by a helper thread; the helper releases the lock
// again if the waiter has given up by the time it is granted.
struct Attempt {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool gaveUp = false;
    bool ok = false;
};

DWORD MutexState::acquireNamed(const Deadline& d, int& fdOut)
{
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    if (setLock(fd, F_WRLCK, kOwnerByte, false)) {
        fdOut = fd;
        return WAIT_OBJECT_0;
    }
    if (errno != EAGAIN && errno != EACCES) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    if (d.infinite) {
        if (!setLock(fd, F_WRLCK, kOwnerByte, true)) {
            ::close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return WAIT_FAILED;
        }
        fdOut = fd;
        return WAIT_OBJECT_0;
    }
    if (d.passed()) {
        ::close(fd);
        return WAIT_TIMEOUT;
    }
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread([attempt, fd] {
            bool ok = setLock(fd, F_WRLCK, kOwnerByte, true);
            std::lock_guard<std::mutex> g(attempt->m);
            if (attempt->gaveUp || !ok) {
                ::close(fd);  // releases the lock; the state byte is left as it was
                return;
            }
            attempt->ok = true;
            attempt->done = true;
            attempt->cv.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> l(attempt->m);
    if (!attempt->cv.wait_until(l, d.at, [&] { return attempt->done; })) {
        attempt->gaveUp = true;
        return WAIT_TIMEOUT;
    }
    fdOut = fd;
    return WAIT_OBJECT_0;
}

DWORD MutexState::wait(DWORD ms)
{
    const DWORD tid = GetCurrentThreadId();
    Deadline d(ms);
    {
        std::unique_lock<std::mutex> l(m_);
        if (owner_ == tid) {
            if (count_ == UINT32_MAX) {
                SetLastError(ERROR_NOT_OWNER);
                return WAIT_FAILED;
            }
            ++count_;
            return WAIT_OBJECT_0;
        }
        if (!named()) {
            auto freed = [&] { return owner_ == 0; };
            if (d.infinite)
                cv_.wait(l, freed);
            else if (!cv_.wait_until(l, d.at, freed))
                return WAIT_TIMEOUT;
            grant(tid, -1);
            bool wasAbandoned = abandoned_;
            abandoned_ = false;
            l.unlock();
            noteOwned(shared_from_this());
            return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
        }
    }
    // Named: the owner lock decides among all threads of all processes.
    int fd = -1;
    DWORD r = acquireNamed(d, fd);
    if (r != WAIT_OBJECT_0) return r;
    char state = kFree;
    bool wasAbandoned = ::pread(fd, &state, 1, 0) == 1 && state == kOwned;
    ::pwrite(fd, &kOwned, 1, 0);
    {
        std::lock_guard<std::mutex> g(m_);
        grant(tid, fd);
    }
    noteOwned(shared_from_this());
    return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool MutexState::release()
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        if (owner_ != GetCurrentThreadId() || count_ == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        if (--count_ > 0) return true;
        owner_ = 0;
        fd = ownerFd_;
        ownerFd_ = -1;
        cv_.notify_one();
    }
    noteReleased(this);
    if (fd >= 0) {
        ::pwrite(fd, &kFree, 1, 0);
        ::close(fd);  // drops the owner lock
    }
    return true;
}

void MutexState::abandon(DWORD tid)
{
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(m_);
        if (owner_ != tid) return;
        owner_ = 0;
        count_ = 0;
        fd = ownerFd_;
        ownerFd_ = -1;
        abandoned_ = true;
        cv_.notify_one();
    }
    if (fd >= 0) ::close(fd);  // the state byte still says owned: the next owner sees abandonment
}

// Mutexes the current thread owns, abandoned if the thread ends without releasing them.
struct OwnedMutexes {
    std::vector<std::weak_ptr<MutexState>> list;
    ~OwnedMutexes()
    {
        DWORD tid = GetCurrentThreadId();
        for (auto& w : list)
            if (auto m = w.lock()) m->abandon(tid);
    }
};
thread_local OwnedMutexes t_owned;

void noteOwned(const std::shared_ptr<MutexState>& m) { t_owned.list.push_back(m); }

void noteReleased(MutexState* m)
{
    auto& l = t_owned.list;
    for (auto it = l.begin(); it != l.end(); ++it) {
        auto p = it->lock();
        if (!p || p.get() == m) {
            l.erase(it);
            return;
        }
    }
}

std::map<std::string, std::weak_ptr<MutexState>>& namedMutexes()
{
    static auto* m = new std::map<std::string, std::weak_ptr<MutexState>>;
    return *m;
}

class MutexHandle : public MutexBase {
public:
    explicit MutexHandle(std::shared_ptr<MutexState> s) : state(std::move(s)) {}
    DWORD wait(DWORD ms) override { return state->wait(ms); }
    bool release() override { return state->release(); }
    std::shared_ptr<MutexState> state;
};

HANDLE mutexHandle(std::shared_ptr<MutexState> s)
{
    HANDLE h = insertHandle(std::make_shared<MutexHandle>(std::move(s)));
    if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

// ---- mappings -----------------------------------------------------------------------------

// One mapping object as this process holds it; shared by its handles and views.
class MappingFile {
public:
    MappingFile(int fd, size_t size, bool writable, std::string name)
        : fd(fd), size(size), writable(writable), name(std::move(name))
    {
    }
    ~MappingFile() { ::close(fd); }
    const int fd;
    const size_t size;
    const bool writable;
    const std::string name;
};

class MappingHandle : public KObject {
public:
    MappingHandle(std::shared_ptr<MappingFile> f, bool writeAccess) : file(std::move(f)), write(writeAccess) {}
    std::shared_ptr<MappingFile> file;
    bool write;
};

std::map<std::string, std::weak_ptr<MappingFile>>& namedMappings()
{
    static auto* m = new std::map<std::string, std::weak_ptr<MappingFile>>;
    return *m;
}

struct View {
    std::shared_ptr<MappingFile> file;  // a view keeps its mapping alive
    size_t length;
};

std::mutex& viewsLock()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<const void*, View>& views()
{
    static auto* v = new std::map<const void*, View>;
    return *v;
}

size_t fileSize(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

}  // namespace
}  // namespace kst::kernel

using namespace kst::kernel;

// ---- mutex entry points ---------------------------------------------------------------------
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    if (!name || !*name) {
        auto s = std::make_shared<MutexState>(std::string(), std::string(), -1);
        if (initialOwner) {
            s->takeInitial(-1);
            noteOwned(s);
        }
        HANDLE h = mutexHandle(s);
        if (h) SetLastError(ERROR_SUCCESS);
        return h;
    }
    std::lock_guard<std::mutex> g(namesLock());
    auto& table = namedMutexes();
    if (auto s = table[name].lock()) {
        HANDLE h = mutexHandle(s);
        if (h) SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    bool created = false;
    int ownerFd = -1;
    std::string dir = kst::wire::runtimeDir();
    std::string path = dir + "/" + objectFileName("mutex", name);
    int fd = attachFile("mutex", name, OpenMode::create, created, [&](int f) {
        if (::ftruncate(f, 0) != 0 || ::pwrite(f, initialOwner ? &kOwned : &kFree, 1, 0) != 1) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (initialOwner) {
            // Nobody else can reach the new object yet, so the owner lock is free.
            ownerFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (ownerFd < 0 || !setLock(ownerFd, F_WRLCK, kOwnerByte, false)) {
                if (ownerFd >= 0) ::close(ownerFd);
                ownerFd = -1;
                SetLastError(ERROR_ACCESS_DENIED);
                return false;
            }
        }
        return true;
    });
    if (fd < 0) {
        table.erase(name);
        return nullptr;
    }
    auto s = std::make_shared<MutexState>(name, path, fd);
    if (ownerFd >= 0) {
        s->takeInitial(ownerFd);
        noteOwned(s);
    }
    table[name] = s;
    HANDLE h = mutexHandle(s);
    if (h) SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(namesLock());
    auto& table = namedMutexes();
    auto it = table.find(name);
    if (it != table.end()) {
        if (auto s = it->second.lock()) {
            HANDLE h = mutexHandle(s);
            if (h) SetLastError(ERROR_SUCCESS);
            return h;
        }
    }
    bool created = false;
    int fd = attachFile("mutex", name, OpenMode::open, created, [](int) { return true; });
    if (fd < 0) return nullptr;
    auto s = std::make_shared<MutexState>(name, kst::wire::runtimeDir() + "/" + objectFileName("mutex", name), fd);
    table[name] = s;
    HANDLE h = mutexHandle(s);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL ReleaseMutex(HANDLE h)
{
    auto m = lookupAs<MutexBase>(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return m->release() ? TRUE : FALSE;
}

// ---- mapping entry points -------------------------------------------------------------------
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCSTR name)
{
    if (file != INVALID_HANDLE_VALUE) {
        // Only mappings backed by the paging file exist here.
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (protect != PAGE_READWRITE && protect != PAGE_READONLY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    if (size == 0 || size > (uint64_t(1) << 36)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool writable = protect == PAGE_READWRITE;
    if (!name || !*name) {
        int fd = ::memfd_create("kst-mapping", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0) ::close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        HANDLE h = insertHandle(std::make_shared<MappingHandle>(
            std::make_shared<MappingFile>(fd, static_cast<size_t>(size), writable, std::string()), writable));
        SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
        return h;
    }
    std::lock_guard<std::mutex> g(namesLock());
    auto& table = namedMappings();
    std::shared_ptr<MappingFile> mf = table[name].lock();
    bool created = false;
    if (!mf) {
        int fd = attachFile("mapping", name, OpenMode::create, created, [&](int f) {
            // Contents start as zeros.
            if (::ftruncate(f, 0) != 0 || ::ftruncate(f, static_cast<off_t>(size)) != 0) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return false;
            }
            return true;
        });
        if (fd < 0) {
            table.erase(name);
            return nullptr;
        }
        mf = std::make_shared<MappingFile>(fd, created ? static_cast<size_t>(size) : fileSize(fd), true, name);
        table[name] = mf;
    }
    HANDLE h = insertHandle(std::make_shared<MappingHandle>(mf, writable));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

HANDLE OpenFileMappingA(DWORD access, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    std::lock_guard<std::mutex> g(namesLock());
    auto& table = namedMappings();
    std::shared_ptr<MappingFile> mf;
    auto it = table.find(name);
    if (it != table.end()) mf = it->second.lock();
    if (!mf) {
        bool created = false;
        int fd = attachFile("mapping", name, OpenMode::open, created, [](int) { return true; });
        if (fd < 0) return nullptr;
        mf = std::make_shared<MappingFile>(fd, fileSize(fd), true, name);
        table[name] = mf;
    }
    HANDLE h = insertHandle(std::make_shared<MappingHandle>(mf, write));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto mh = lookupAs<MappingHandle>(mapping);
    if (!mh) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool write = (access & FILE_MAP_WRITE) != 0;
    if (write && (!mh->write || !mh->file->writable)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    if (offset % page != 0 || offset > mh->file->size || (offset == mh->file->size && bytes == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    uint64_t length = bytes ? bytes : mh->file->size - offset;
    if (length > mh->file->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | (write ? PROT_WRITE : 0), MAP_SHARED,
                     mh->file->fd, static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(viewsLock());
    views()[p] = View{mh->file, static_cast<size_t>(length)};
    SetLastError(ERROR_SUCCESS);
    return p;
}

BOOL UnmapViewOfFile(LPCVOID view)
{
    View v;
    {
        std::lock_guard<std::mutex> g(viewsLock());
        auto it = views().find(view);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        v = std::move(it->second);
        views().erase(it);
    }
    ::munmap(const_cast<void*>(view), v.length);
    if (v.file && !v.file->name.empty()) {
        // Forget the name here once the last holder in this process is gone.
        std::lock_guard<std::mutex> g(namesLock());
        std::string name = v.file->name;
        v.file.reset();
        auto& table = namedMappings();
        auto it = table.find(name);
        if (it != table.end() && it->second.expired()) table.erase(it);
    }
    return TRUE;
}
