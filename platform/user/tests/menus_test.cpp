#include "support.h"

#include <gtest/gtest.h>

using kst::test::Recorder;
using kst::test::pumpUntil;

namespace {

// The tray menu's shape: a container popup with Restore, a CPU submenu and Exit.
HMENU trayMenu()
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
    for (UINT id : {137u, 138u, 139u}) EXPECT_EQ(CheckMenuItem(sub, id, MF_BYCOMMAND | (id == 138 ? MF_CHECKED : MF_UNCHECKED)), 0u);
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

}  // namespace
