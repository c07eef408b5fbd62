#include "support.h"

#include <gtest/gtest.h>

#include "popup.h"  // after gtest: Xlib's macros (None, Bool) would clash

#include <thread>

using kst::test::Recorder;
using kst::test::pumpUntil;
using kst::test::trayMenu;

namespace {

HMENU g_seenMenu = nullptr;
UINT chooseMedium(HMENU m)
{
    g_seenMenu = m;
    return 138;
}
UINT chooseNothing(HMENU) { return 0; }

TEST(Menus, ItemsSubmenusChecksAndDefault)
{
    HMENU bar = trayMenu();
    HMENU sub = GetSubMenu(bar, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetSubMenu(bar, 1), nullptr);
    EXPECT_EQ(GetMenuItemCount(sub), 3);
    EXPECT_EQ(GetMenuItemID(sub, 0), 32771u);
    EXPECT_EQ(GetMenuItemID(sub, 1), 0xFFFFFFFFu);  // a submenu
    EXPECT_TRUE(SetMenuDefaultItem(sub, 0, TRUE));
    EXPECT_EQ(GetMenuDefaultItem(sub, FALSE, 0), 32771u);
    EXPECT_NE(GetMenuState(sub, 0, MF_BYPOSITION) & MF_DEFAULT, 0u);
    // By command, the lookup reaches into the CPU submenu.
    for (UINT id : {137u, 138u, 139u})
        EXPECT_EQ(CheckMenuItem(sub, id, MF_BYCOMMAND | (id == 138 ? MF_CHECKED : MF_UNCHECKED)), 0u);
    HMENU cpu = GetSubMenu(sub, 1);
    EXPECT_EQ(GetMenuState(cpu, 1, MF_BYPOSITION) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(cpu, 0, MF_BYPOSITION) & MF_CHECKED, 0u);
    EXPECT_EQ(CheckMenuItem(sub, 4242, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
    char text[32];
    GetMenuStringA(sub, 2, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "E&xit");
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_FALSE(IsMenu(cpu));
}

TEST(Menus, TrackPopupMenuPostsTheChosenCommandToTheOwner)
{
    Recorder::reset();
    HWND owner = Recorder::create();
    HMENU bar = trayMenu();
    HMENU sub = GetSubMenu(bar, 0);
    KstSetMenuChooser(chooseMedium);
    EXPECT_TRUE(TrackPopupMenu(sub, 0, 10, 10, 0, owner, nullptr));
    EXPECT_EQ(g_seenMenu, sub);
    KstSetMenuChooser(chooseNothing);
    EXPECT_TRUE(TrackPopupMenu(sub, 0, 10, 10, 0, owner, nullptr));
    KstSetMenuChooser(nullptr);
    ASSERT_TRUE(pumpUntil([] { return !Recorder::log().empty(); }));
    kst::test::drain();
    ASSERT_EQ(Recorder::log().size(), 1u);  // the closed menu sent nothing
    EXPECT_EQ(Recorder::log()[0].msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(Recorder::log()[0].wp, MAKEWPARAM(138, 0));
    EXPECT_EQ(Recorder::log()[0].lp, 0);
    DestroyMenu(bar);
    DestroyWindow(owner);
    Recorder::reset();
}

TEST(Menus, SystemMenuTakesAppendedItemsThatSendSysCommands)
{
    Recorder::reset();
    HWND h = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    HMENU sys = GetSystemMenu(h, FALSE);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetSystemMenu(h, FALSE), sys);
    EXPECT_TRUE(AppendMenuA(sys, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuA(sys, MF_STRING, 0x0010, "&About..."));
    KstSetMenuChooser([](HMENU) -> UINT { return 0x0010; });
    PostMessageA(h, KST_WM_SYSMENU, 5, 5);  // what a click on the caption's icon posts
    ASSERT_TRUE(pumpUntil([] {
        for (auto& s : Recorder::log())
            if (s.msg == WM_SYSCOMMAND) return true;
        return false;
    }));
    KstSetMenuChooser(nullptr);
    EXPECT_EQ(Recorder::log().back().wp & 0xFFF0, 0x0010u);
    HWND plain = Recorder::create(WS_POPUP);
    EXPECT_EQ(GetSystemMenu(plain, FALSE), nullptr);
    DestroyWindow(plain);
    DestroyWindow(h);
    Recorder::reset();
}

// ---- the menu on the desktop, for a program that shows no window ------------------------------

using kst::test::ScreenRect;
using kst::test::XDesktop;
using kst::test::clickRow;
using kst::test::rowY;

struct UserAction {
    const char* name;
    UINT flags;                                      // TrackPopupMenu's
    bool (*act)(XDesktop&, const ScreenRect& menu);  // what the user does once the menu is up
    UINT command;                                    // the choice, 0 for none
};

const UserAction kActions[] = {
    {"a click on E&xit", TPM_RETURNCMD, [](XDesktop& d, const ScreenRect& m) { return clickRow(d, m, 2, 3); }, 32772},
    {"keys into the CPU submenu", TPM_RETURNCMD,
     [](XDesktop&, const ScreenRect&) { return kst::test::xdotool("key Down Down Right Down Return"); }, 138},
    {"Escape", TPM_RETURNCMD, [](XDesktop&, const ScreenRect&) { return kst::test::xdotool("key Escape"); }, 0},
    {"a click beside the menu", TPM_RETURNCMD,
     [](XDesktop&, const ScreenRect& m) { return kst::test::clickAt(m.x - 120, m.y + 10); }, 0},
    // The press closes the menu; its release comes later, and the next click must work as usual.
    {"a press beside the menu, let go after it closed", TPM_RETURNCMD,
     [](XDesktop& d, const ScreenRect& m) {
         return kst::test::moveTo(m.x - 120, m.y + 10) && kst::test::xdotool("mousedown 1") &&
                d.waitPopupsGone("menu") && kst::test::xdotool("sleep 0.3 mouseup 1");
     },
     0},
    {"a click on &Restore, posted to the owner", 0,
     [](XDesktop& d, const ScreenRect& m) { return clickRow(d, m, 0, 3); }, 32771},
};

// The owner is a hidden window, as a tray icon's is: no window of the program is shown or
// active. The user acts from another thread while TrackPopupMenu runs its loop.
TEST(PopupMenuWithNoWindowShown, OpensAtThePointTakesMouseAndKeysAndReturnsTheChoice)
{
    Recorder::reset();
    HWND owner = Recorder::create(WS_POPUP);
    ASSERT_FALSE(IsWindowVisible(owner));
    HMENU bar = trayMenu();
    HMENU sub = GetSubMenu(bar, 0);
    SetMenuDefaultItem(sub, 0, TRUE);
    const int x = 300, y = 200;
    for (const UserAction& a : kActions) {
        Recorder::log().clear();
        ASSERT_TRUE(kst::test::moveTo(5, 5));
        bool seen = false, acted = false, closed = false;
        ScreenRect menu;
        uint32_t face = 0;
        std::thread user([&] {
            XDesktop desk;
            if (Window w = desk.waitForPopup("menu")) {
                const auto shown = std::chrono::steady_clock::now();
                seen = true;
                menu = desk.rect(w);
                kst::test::waitMenuReady(desk, menu, 3, shown);
                face = desk.pixel(menu.right() - 4, rowY(menu, 0, 3));
                acted = a.act(desk, menu);
            }
            closed = desk.waitPopupsGone("menu");
            if (!seen || !closed) {
                kst::test::xdotool("key Escape");
                if (!desk.waitPopupsGone("menu", std::chrono::milliseconds(2000))) PostQuitMessage(0);  // ends the loop
            }
        });
        BOOL result = TrackPopupMenu(sub, a.flags, x, y, 0, owner, nullptr);
        user.join();
        ASSERT_TRUE(seen) << a.name << ": no menu on the screen";
        EXPECT_TRUE(acted) << a.name;
        EXPECT_TRUE(closed) << a.name;
        EXPECT_NEAR(menu.x, x, 2) << a.name;
        EXPECT_NEAR(menu.y, y, 2) << a.name;
        EXPECT_EQ(face, kst::test::kMenuFace) << a.name << ": " << std::hex << face;
        kst::test::drain();
        std::vector<WPARAM> commands;
        for (const auto& s : Recorder::log())
            if (s.msg == WM_COMMAND) commands.push_back(s.wp);
        if (a.flags & TPM_RETURNCMD) {
            EXPECT_EQ(result, static_cast<BOOL>(a.command)) << a.name;
            EXPECT_TRUE(commands.empty()) << a.name;
        } else {
            EXPECT_EQ(result, TRUE) << a.name;
            EXPECT_EQ(commands, std::vector<WPARAM>{MAKEWPARAM(a.command, 0)}) << a.name;
        }
    }
    DestroyMenu(bar);
    DestroyWindow(owner);
    Recorder::reset();
}

}  // namespace
