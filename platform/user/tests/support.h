// Helpers for the user-layer tests: a bounded message pump and a recording window class.
#pragma once

#include <commctrl.h>
#include <winuser.h>

#include <kst/dlgtemplate.h>
#include <kst/user.h>

#include "x11_clients.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kst::test {

// True when the window manager lists a top-level window with this title (x11_clients.cpp).
bool windowManagerListsWindowNamed(const std::string& name);
// The same, with the window's place on the screen as the X server has it.
bool managedWindowOrigin(const std::string& name, int* x, int* y);
// The place of a viewable window with this title, managed or not.
bool viewableWindowOrigin(const std::string& name, int* x, int* y);
// That window's X id, or 0 when there is none.
unsigned long viewableWindowNamed(const std::string& name);

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

inline HWND topOf(HWND h)
{
    while (h && (GetWindowLongA(h, GWL_STYLE) & WS_CHILD)) h = GetParent(h);
    return h;
}

inline bool isDialog(HWND h)
{
    char cls[32] = {};
    return h && GetClassNameA(h, cls, sizeof cls) > 0 && std::strcmp(cls, "#32770") == 0;
}

// Pumps messages (through the dialog manager for dialogs) until pred() holds or the time is
// up; true when it held. A watchdog thread wakes the loop at the deadline.
inline bool pumpUntil(const std::function<bool()>& pred, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::mutex lock;
    std::condition_variable cv;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> g(lock);
        if (!cv.wait_until(g, end, [&] { return finished; })) PostThreadMessageA(0, WM_NULL, 0, 0);
    });
    MSG m;
    bool ok = true;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            HWND top = topOf(m.hwnd);
            if (isDialog(top) && IsDialogMessageA(top, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        } else
            WaitMessage();
    }
    {
        std::lock_guard<std::mutex> g(lock);
        finished = true;
    }
    cv.notify_all();
    watchdog.join();
    return ok;
}

// Runs the queue until it is empty (what was posted so far has been handled).
inline void drain()
{
    bool marker = false;
    struct Ctx {
        bool* flag;
    };
    static bool* g_flag = nullptr;
    g_flag = &marker;
    WNDCLASSA wc{};
    wc.lpszClassName = "KstTestDrain";
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_APP + 77 && g_flag) *g_flag = true;
        return DefWindowProcA(h, msg, wp, lp);
    };
    static bool registered = RegisterClassA(&wc) != 0;
    (void)registered;
    HWND h = CreateWindowExA(0, "KstTestDrain", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(h, WM_APP + 77, 0, 0);
    pumpUntil([&] { return marker; }, 5000);
    DestroyWindow(h);
    g_flag = nullptr;
}

// The tray menu's shape: a container popup with Restore, a CPU submenu and Exit.
inline HMENU trayMenu()
{
    HMENU bar = CreateMenu(), popup = CreatePopupMenu(), cpu = CreatePopupMenu();
    AppendMenuA(cpu, MF_STRING, 139, "High");
    AppendMenuA(cpu, MF_STRING, 138, "Medium");
    AppendMenuA(cpu, MF_STRING, 137, "Low");
    AppendMenuA(popup, MF_STRING, 32771, "&Restore");
    AppendMenuA(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(cpu), "CPU");
    AppendMenuA(popup, MF_STRING, 32772, "E&xit");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "POPUP");
    return bar;
}

// A window class that records what reaches it and answers from a table.
struct Recorder {
    static std::vector<Seen>& log()
    {
        static std::vector<Seen> v;
        return v;
    }
    static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)>& handler()
    {
        static std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> f;
        return f;
    }
    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg >= WM_APP || msg == WM_COMMAND || msg == WM_NOTIFY || msg == WM_CLOSE || msg == WM_COPYDATA ||
            msg == WM_SYSCOMMAND || msg == WM_USER + 5)
            log().push_back({h, msg, wp, lp});
        if (handler()) {
            bool handled = false;
            LRESULT r = handler()(h, msg, wp, lp, handled);
            if (handled) return r;
        }
        return DefWindowProcA(h, msg, wp, lp);
    }
    static void registerOnce()
    {
        static bool done = false;
        if (done) return;
        done = true;
        WNDCLASSA wc{};
        wc.lpszClassName = "KstTestRecorder";
        wc.lpfnWndProc = proc;
        RegisterClassA(&wc);
    }
    static HWND create(DWORD style = WS_POPUP, HWND owner = nullptr, const char* title = "recorder")
    {
        registerOnce();
        return CreateWindowExA(0, "KstTestRecorder", title, style, 10, 10, 200, 150, owner, nullptr, nullptr, nullptr);
    }
    static void reset()
    {
        log().clear();
        handler() = nullptr;
    }
};

}  // namespace kst::test
