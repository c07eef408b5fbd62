// The notification area on a desktop with a tray (tint2), through Shell_NotifyIconA: the icon
// of a program that shows no window at all, its menu, and the tray restarting under it.
#include "support.h"

#include <shellapi.h>

#include <kst/gdi.h>

#include <gtest/gtest.h>

#include "popup.h"  // after gtest: Xlib's macros (None, Bool) would clash

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using kst::test::ScreenRect;
using kst::test::XDesktop;
using kst::test::pumpUntil;

namespace {

constexpr UINT kIconId = 135;

// A program like the control panel when it sits in the tray: one hidden window that owns the
// icon and, on a right-click, opens the tray menu at the pointer the way the tray object does.
class HiddenTrayProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSA wc{};
        wc.lpszClassName = "KstTrayTestWindow";
        wc.lpfnWndProc = proc;
        RegisterClassA(&wc);
        callback_ = RegisterWindowMessageA("KESTRUN tray notification");
        window_ =
            CreateWindowExA(0, "KstTrayTestWindow", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        std::vector<uint32_t> px(32 * 32, 0xFFE02020u);
        NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window_;
        nid.uID = kIconId;
        nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        nid.uCallbackMessage = callback_;
        nid.hIcon = KstCreateIconFromArgb(32, 32, px.data());
        std::snprintf(nid.szTip, sizeof nid.szTip, "%s", "KESTRUN");
        added_ = Shell_NotifyIconA(NIM_ADD, &nid) != FALSE;
    }
    static void TearDownTestSuite()
    {
        NOTIFYICONDATAA nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window_;
        nid.uID = kIconId;
        Shell_NotifyIconA(NIM_DELETE, &nid);
        DestroyWindow(window_);
    }
    void SetUp() override
    {
        ASSERT_TRUE(added_);
        ASSERT_FALSE(IsWindowVisible(window_));
        commands_.clear();
        menusShown_ = 0;
    }

    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == callback_ && wp == kIconId && LOWORD(lp) == WM_RBUTTONUP) {
            HMENU bar = kst::test::trayMenu();
            HMENU sub = GetSubMenu(bar, 0);
            SetMenuDefaultItem(sub, 0, TRUE);
            POINT pt;
            GetCursorPos(&pt);
            SetForegroundWindow(h);
            TrackPopupMenu(sub, 0, pt.x, pt.y, 0, h, nullptr);
            PostMessageA(h, WM_NULL, 0, 0);
            DestroyMenu(bar);
            ++menusShown_;
            return 1;
        }
        if (msg == WM_COMMAND) commands_.push_back(LOWORD(wp));
        return DefWindowProcA(h, msg, wp, lp);
    }

    static Window iconWindow() { return KstTrayIconWindow(window_, kIconId); }

    // Runs the user's part on another thread while this one handles the program's messages,
    // until the user is done and the menu's loop has returned.
    static bool runUser(const std::function<bool(XDesktop&)>& user, int menus)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread t([&] {
            XDesktop desk;
            ok = desk.ok() && user(desk);
            if (!desk.waitPopupsGone("menu", std::chrono::milliseconds(3000))) kst::test::xdotool("key Escape");
            done = true;
            PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the pump to see it
        });
        bool pumped = pumpUntil([&] { return done && menusShown_ >= menus; }, 20000);
        t.join();
        kst::test::drain();
        return ok && pumped;
    }

    // Right-clicks the docked icon and waits for the menu: its place on the screen, and where
    // the pointer was.
    static bool openMenu(XDesktop& desk, ScreenRect& menu, int& px, int& py)
    {
        Window icon = iconWindow();
        if (!kst::test::eventually([&] { return desk.viewable(icon) && desk.trayAncestor(icon) != 0; },
                                   std::chrono::milliseconds(10000)))
            return false;
        ScreenRect r;
        // A tray that has just started may still be laying out its icons.
        kst::test::eventually([&] {
            ScreenRect now = desk.rect(icon);
            bool still = now.x == r.x && now.y == r.y;
            r = now;
            return still;
        });
        px = r.cx();
        py = r.cy();
        if (!kst::test::clickAt(px, py, 3)) return false;
        Window w = desk.waitForPopup("menu");
        const auto seen = std::chrono::steady_clock::now();
        if (!w) return false;
        menu = desk.rect(w);
        return kst::test::waitMenuReady(desk, menu, 3, seen);
    }

    // The menu opens at the pointer: its left edge there (moved left as far as the screen's
    // edge needs: JUCE keeps a menu 6 pixels inside it), its top just below the pointer or, with
    // no room below (the tray is at the bottom), its bottom just above.
    static void expectAtPointer(const ScreenRect& m, int px, int py)
    {
        XDesktop desk;
        const int screenRight = desk.rect(desk.root()).right();
        EXPECT_NEAR(m.x, std::min(px, screenRight - m.w - 6), 2)
            << "menu " << m.x << " to " << m.right() << ", pointer " << px << ", screen to " << screenRight;
        EXPECT_TRUE(std::abs(m.y - py) <= 2 || std::abs(m.bottom() - py) <= 2)
            << "menu " << m.x << "," << m.y << " " << m.w << "x" << m.h << ", pointer " << px << "," << py;
    }

    static HWND window_;
    static UINT callback_;
    static bool added_;
    static std::vector<UINT> commands_;
    static int menusShown_;
};

HWND HiddenTrayProgram::window_ = nullptr;
UINT HiddenTrayProgram::callback_ = 0;
bool HiddenTrayProgram::added_ = false;
std::vector<UINT> HiddenTrayProgram::commands_;
int HiddenTrayProgram::menusShown_ = 0;

TEST_F(HiddenTrayProgram, RightClickOpensTheMenuAtThePointerAndItsCommandArrives)
{
    ScreenRect menu;
    int px = 0, py = 0;
    uint32_t face = 0;
    ASSERT_TRUE(runUser(
        [&](XDesktop& desk) {
            if (!openMenu(desk, menu, px, py)) return false;
            face = desk.pixel(menu.right() - 4, kst::test::rowY(menu, 2, 3));
            std::system("import -window root tray-menu-hidden.png");
            return kst::test::clickRow(desk, menu, 2, 3);  // E&xit
        },
        1));
    expectAtPointer(menu, px, py);
    EXPECT_EQ(face, kst::test::kMenuFace) << std::hex << face;
    EXPECT_EQ(commands_, std::vector<UINT>{32772});
    EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(HiddenTrayProgram, EscapeClosesTheMenuWithoutACommand)
{
    ScreenRect menu;
    int px = 0, py = 0;
    ASSERT_TRUE(runUser(
        [&](XDesktop& desk) {
            return openMenu(desk, menu, px, py) && kst::test::xdotool("key Escape") && desk.waitPopupsGone("menu");
        },
        1));
    pumpUntil([] { return false; }, 300);  // time for a stray command to show
    EXPECT_TRUE(commands_.empty());
}

// Last: replaces the desktop's tray.
TEST_F(HiddenTrayProgram, TheIconComesBackWhenTheTrayRestarts)
{
    pid_t tray = 0;
    ScreenRect menu;
    int px = 0, py = 0;
    ASSERT_TRUE(runUser(
        [&](XDesktop& desk) {
            Window icon = iconWindow();
            pid_t old = 0;
            kst::test::eventually([&] { return (old = desk.pidOf(desk.trayAncestor(icon))) > 0; });
            EXPECT_GT(old, 0) << "the tray announces no _NET_WM_PID";
            if (old <= 0 || kill(old, SIGTERM) != 0) return false;
            // Gone with the tray; the icon waits off the desktop.
            EXPECT_TRUE(kst::test::eventually([&] { return !desk.viewable(icon); }));
            tray = fork();
            if (tray == 0) {
                execlp("tint2", "tint2", "-c", KST_TINT2RC, static_cast<char*>(nullptr));
                _exit(127);
            }
            // The icon is back in the new tray and its menu works as before.
            return tray > 0 && openMenu(desk, menu, px, py) && kst::test::clickRow(desk, menu, 0, 3);  // &Restore
        },
        1));
    expectAtPointer(menu, px, py);
    EXPECT_EQ(commands_, std::vector<UINT>{32771});
    std::system("import -window root tray-redocked-hidden.png");

    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = kIconId;
    Window icon = iconWindow();
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    XDesktop desk;
    EXPECT_TRUE(kst::test::eventually([&] { return !desk.viewable(icon); })) << "the deleted icon is still shown";
    if (tray > 0) {
        kill(tray, SIGTERM);
        waitpid(tray, nullptr, 0);
    }
}

}  // namespace
