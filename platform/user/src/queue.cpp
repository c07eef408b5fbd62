// The user-interface thread's message queue: posted messages (FIFO), sent messages from other
// threads, the JUCE wake-up, and the loops.
#include "internal.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>

#include <kst/kernel.h>
#include <kst/wire.h>

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace kst::user {
void installXlibHandlers();      // xlib.cpp
bool openToolkitDisplay();       // xlib.cpp
bool displayLost();              // xlib.cpp
void wakeForReadAheadXEvents();  // xqueue.cpp
void destroyTrayIcons();         // tray.cpp
namespace {

struct SentItem {
    std::function<LRESULT()> fn;
    LRESULT result = 0;
    bool done = false;
    std::exception_ptr error;
};

struct Queue {
    std::mutex lock;
    std::condition_variable doneCv;
    std::deque<MSG> posted;
    std::deque<SentItem*> sent;
    bool quit = false;
    int quitCode = 0;
    int fd = -1;
    bool ready = false;
    bool ownsToolkit = false;  // JUCE was initialised here, and is shut down here
    int inSend = 0;
};
Queue& q()
{
    static Queue* queue = new Queue;
    return *queue;
}

void wake()
{
    uint64_t one = 1;
    if (q().fd >= 0) (void)!::write(q().fd, &one, sizeof one);
}

void drain()
{
    uint64_t v;
    while (q().fd >= 0 && ::read(q().fd, &v, sizeof v) > 0) {
    }
}

bool isInputMessage(UINT m)
{
    return m == KST_WM_CLICK || m == KST_WM_SELECT || m == KST_WM_DBLCLK || m == WM_KEYDOWN || m == WM_CHAR ||
           m == KST_WM_SYSMENU || (m == WM_SYSCOMMAND);
}

BOOL postToQueue(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (h && !isOwnWindow(h)) {
        if (!isLocalHandle(h)) {
            LRESULT r = 0;
            if (remoteCall(h, RemoteOp::Post, msg, wp, lp, r) && r) return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Queue& qu = q();
    {
        std::lock_guard<std::mutex> g(qu.lock);
        if (!qu.ready) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        MSG m{};
        m.hwnd = h;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        m.time = GetTickCount();
        qu.posted.push_back(m);
    }
    wake();
    return TRUE;
}

BOOL CALLBACK postHandler(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return postToQueue(h, msg, wp, lp); }

bool takePosted(MSG* out, HWND filter, UINT lo, UINT hi, bool remove)
{
    Queue& qu = q();
    std::lock_guard<std::mutex> g(qu.lock);
    for (auto it = qu.posted.begin(); it != qu.posted.end(); ++it) {
        if (filter && it->hwnd != filter && !IsChild(filter, it->hwnd)) continue;
        if ((lo || hi) && (it->message < lo || it->message > hi)) continue;
        *out = *it;
        if (remove) qu.posted.erase(it);
        return true;
    }
    if (qu.quit && !filter) {
        MSG m{};
        m.message = WM_QUIT;
        m.wParam = static_cast<WPARAM>(qu.quitCode);
        *out = m;
        // With the display gone every loop ends, also one that takes WM_QUIT for itself.
        if (remove && !displayLost()) qu.quit = false;
        return true;
    }
    return false;
}

}  // namespace

int wakeFd() { return q().fd; }

void quitLoops(int code) { PostQuitMessage(code); }

void postInternal(HWND h, UINT msg, WPARAM wp, LPARAM lp) { postToQueue(h, msg, wp, lp); }

bool processSentMessages()
{
    Queue& qu = q();
    bool any = false;
    for (;;) {
        SentItem* item = nullptr;
        {
            std::lock_guard<std::mutex> g(qu.lock);
            if (qu.sent.empty()) break;
            item = qu.sent.front();
            qu.sent.pop_front();
        }
        any = true;
        ++qu.inSend;
        try {
            item->result = item->fn();
        } catch (...) {
            item->error = std::current_exception();
        }
        --qu.inSend;
        {
            std::lock_guard<std::mutex> g(qu.lock);
            item->done = true;
        }
        qu.doneCv.notify_all();
    }
    return any;
}

LRESULT runOnUiThread(const std::function<LRESULT()>& fn)
{
    if (onUiThread()) return fn();
    Queue& qu = q();
    SentItem item;
    item.fn = fn;
    {
        std::unique_lock<std::mutex> g(qu.lock);
        if (!qu.ready) return 0;
        qu.sent.push_back(&item);
    }
    wake();
    std::unique_lock<std::mutex> g(qu.lock);
    qu.doneCv.wait(g, [&] { return item.done; });
    if (item.error) std::rethrow_exception(item.error);
    return item.result;
}

void waitForWork()
{
    Queue& qu = q();
    {
        std::lock_guard<std::mutex> g(qu.lock);
        if (!qu.posted.empty() || !qu.sent.empty() || qu.quit) return;
    }
    wakeForReadAheadXEvents();
    juce::dispatchNextMessageOnSystemQueue(false);
}

// A negative code is the key with Shift (only Shift+Tab matters to the dialog manager): lParam 2.
void postKey(HWND h, int vk)
{
    if (vk < 0)
        postToQueue(h, WM_KEYDOWN, static_cast<WPARAM>(-vk), 2);
    else
        postToQueue(h, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
}

int vkFromKeyPress(const juce::KeyPress& k)
{
    int code = k.getKeyCode();
    if (code == juce::KeyPress::returnKey) return VK_RETURN;
    if (code == juce::KeyPress::escapeKey) return VK_ESCAPE;
    if (code == juce::KeyPress::tabKey) return k.getModifiers().isShiftDown() ? -VK_TAB : VK_TAB;
    if (code == juce::KeyPress::spaceKey) return VK_SPACE;
    if (code == juce::KeyPress::upKey) return VK_UP;
    if (code == juce::KeyPress::downKey) return VK_DOWN;
    if (code == juce::KeyPress::leftKey) return VK_LEFT;
    if (code == juce::KeyPress::rightKey) return VK_RIGHT;
    if (code == juce::KeyPress::F4Key && k.getModifiers().isAltDown()) return VK_F4;
    return 0;
}

}  // namespace kst::user

using namespace kst::user;

BOOL KstUserInit()
{
    Queue& qu = q();
    {
        std::lock_guard<std::mutex> g(qu.lock);
        if (qu.ready) return TRUE;
    }
    // Named objects, registered messages and the window channel live in the runtime folder.
    std::string problem;
    if (kst::wire::usableRuntimeDir(&problem).empty()) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, problem.c_str());
        return FALSE;
    }
    // JUCE sets up Xlib only for its own application runner; without it, an X protocol error
    // (a focus request on a window the server has not mapped yet) would end the process.
    installXlibHandlers();
    if (!juce::MessageManager::getInstanceWithoutCreating()) {
        juce::initialiseJuce_GUI();
        qu.ownsToolkit = true;
    }
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    if (!openToolkitDisplay()) return FALSE;
    setUiThread();
    registerBuiltinClasses();
    qu.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    juce::LinuxEventLoop::registerFdCallback(qu.fd, [](int) { drain(); });
    {
        std::lock_guard<std::mutex> g(qu.lock);
        qu.ready = true;
    }
    KstSetPostMessageHandler(postHandler);
    // Without the channel a later start of the program could not find this one.
    if (!startChannel(&problem)) {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, problem.c_str());
        return FALSE;
    }
    return TRUE;
}

// In this order: no other process reaches us, no window or icon of ours is left, no thread
// waits for this one, and then the toolkit (its timer thread, its display) ends, before the
// static objects that outlive main go.
void KstUserShutdown()
{
    stopChannel();
    Queue& qu = q();
    if (onUiThread()) {
        for (HWND h : topLevelWindows())
            if (IsWindow(h)) DestroyWindow(h);
        destroyTrayIcons();
        bool wasReady;
        {
            std::lock_guard<std::mutex> g(qu.lock);
            wasReady = qu.ready;
            qu.ready = false;  // posts and sends from now on fail at once
        }
        processSentMessages();
        if (wasReady) juce::LinuxEventLoop::unregisterFdCallback(qu.fd);
    }
    if (qu.ownsToolkit) {
        qu.ownsToolkit = false;
        juce::shutdownJuce_GUI();
    }
}

BOOL KstUserDisplayLost() { return displayLost() ? TRUE : FALSE; }

LRESULT SendMessageA(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (!h) return 0;
    if (!isLocalHandle(h)) {
        LRESULT r = 0;
        remoteCall(h, RemoteOp::Send, msg, wp, lp, r);
        return r;
    }
    if (onUiThread()) return callProc(h, msg, wp, lp);
    if (!isOwnWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return runOnUiThread([=] { return callProc(h, msg, wp, lp); });
}

LRESULT SendMessageTimeoutA(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeoutMs, DWORD_PTR* result)
{
    if (result) *result = 0;
    if (!h) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!isLocalHandle(h)) {
        LRESULT r = 0;
        int ms = static_cast<int>(std::min<UINT>(timeoutMs, 1u << 30));
        if (!remoteCall(h, RemoteOp::Send, msg, wp, lp, r, ms)) return FALSE;
        if (result) *result = static_cast<DWORD_PTR>(r);
        return TRUE;
    }
    // This process's own windows: its user-interface thread answers as for SendMessageA.
    if (!isOwnWindow(h)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    LRESULT r = SendMessageA(h, msg, wp, lp);
    if (result) *result = static_cast<DWORD_PTR>(r);
    return TRUE;
}

BOOL InSendMessage() { return q().inSend > 0 ? TRUE : FALSE; }
BOOL ReplyMessage(LRESULT) { return FALSE; }

BOOL PostThreadMessageA(DWORD, UINT msg, WPARAM wp, LPARAM lp) { return postToQueue(nullptr, msg, wp, lp); }

void PostQuitMessage(int code)
{
    {
        std::lock_guard<std::mutex> g(q().lock);
        q().quit = true;
        q().quitCode = code;
    }
    wake();
}

// A posted message, else WM_QUIT, else a WM_PAINT that is due.
static bool takeMessage(MSG* msg, HWND h, UINT lo, UINT hi, bool remove)
{
    if (takePosted(msg, h, lo, hi, remove)) return true;
    return ((!lo && !hi) || (lo <= WM_PAINT && WM_PAINT <= hi)) && takePaint(msg, h, remove);
}

BOOL PeekMessageA(LPMSG msg, HWND h, UINT lo, UINT hi, UINT remove)
{
    if (!msg) return FALSE;
    processSentMessages();
    return takeMessage(msg, h, lo, hi, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND h, UINT lo, UINT hi)
{
    if (!msg) return -1;
    for (;;) {
        processSentMessages();
        if (takeMessage(msg, h, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        waitForWork();
    }
}

BOOL WaitMessage()
{
    waitForWork();
    return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* m)
{
    if (!m || !m->hwnd) return 0;
    Wnd* w = find(m->hwnd);
    if (m->message == KST_WM_CALL) {
        // A call posted to a window runs if the window still exists; it is freed either way.
        std::unique_ptr<std::function<LRESULT()>> fn(reinterpret_cast<std::function<LRESULT()>*>(m->lParam));
        return w && fn ? (*fn)() : 0;
    }
    if (!w) return 0;
    // Input for a disabled window, or one inside a disabled top-level window, is dropped.
    if (isInputMessage(m->message) && m->message != WM_SYSCOMMAND) {
        Wnd* top = find(topLevelOf(m->hwnd));
        if ((w->style & WS_DISABLED) || (top && (top->style & WS_DISABLED))) return 0;
    }
    return callProc(m->hwnd, m->message, m->wParam, m->lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    return proc ? proc(h, msg, wp, lp) : 0;
}

void KstRunModalLoop(const bool* done)
{
    MSG m;
    while (!*done) {
        if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (*done) break;
            waitForWork();
            continue;
        }
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));  // leave it for the outer loop
            break;
        }
        Wnd* top = find(topLevelOf(m.hwnd));
        if (top && top->isDialog && IsDialogMessageA(top->h, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// ---- registered messages ----------------------------------------------------------------------
// One table per user session in the runtime folder: "number name" lines, under an exclusive
// lock while a new name is added. A name gets a number hashed into 0xC000-0xFFFF; a taken number
// moves on to the next free one, so every process that reads the table agrees.
UINT RegisterWindowMessageA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = lowerCase(name);
    if (key.size() > 255 || key.find('\n') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::mutex lock;
    static std::map<std::string, UINT> cache;
    std::lock_guard<std::mutex> g(lock);
    auto c = cache.find(key);
    if (c != cache.end()) return c->second;

    std::string dir = kst::wire::runtimeDir();
    if (dir.empty()) return 0;
    std::string path = dir + "/messages";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    ::flock(fd, LOCK_EX);
    std::string content;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) content.append(buf, static_cast<size_t>(n));
    std::map<UINT, std::string> used;
    UINT found = 0;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        if (sp == std::string::npos) continue;
        UINT num = static_cast<UINT>(std::strtoul(line.substr(0, sp).c_str(), nullptr, 16));
        std::string nm = line.substr(sp + 1);
        if (num < 0xC000 || num > 0xFFFF) continue;
        used[num] = nm;
        if (nm == key) found = num;
    }
    if (!found) {
        uint32_t hash = 2166136261u;  // FNV-1a
        for (unsigned char ch : key) hash = (hash ^ ch) * 16777619u;
        UINT num = 0xC000 + hash % 0x4000;
        for (int i = 0; i < 0x4000 && used.count(num); ++i) num = num == 0xFFFF ? 0xC000 : num + 1;
        if (!used.count(num)) {
            char rec[300];
            int len = std::snprintf(rec, sizeof rec, "%04X %s\n", num, key.c_str());
            ::lseek(fd, 0, SEEK_END);
            if (len > 0 && ::write(fd, rec, static_cast<size_t>(len)) == len) found = num;
        }
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (found) cache[key] = found;
    return found;
}
