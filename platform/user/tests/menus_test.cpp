#include "support.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "popup.h"  // after gtest: Xlib's macros (None, Bool) would clash

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>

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

// What became of a menu tracked while the user acted on it.
struct Tracked {
    bool seen = false, acted = false, closed = false;
    ScreenRect menu;
    uint32_t face = 0;
    BOOL result = 0;
    std::vector<WPARAM> commands;  // WM_COMMAND that reached the owner
};

// Tracks the tray menu's popup at (x, y) while the user does `a` from another thread once it is
// up; a menu left open is closed with Escape (or the loop ended) after a while.
Tracked trackAsUser(HMENU sub, HWND owner, int x, int y, const UserAction& a)
{
    Tracked t;
    Recorder::log().clear();
    if (!kst::test::moveTo(5, 5)) return t;
    std::thread user([&] {
        XDesktop desk;
        if (Window w = desk.waitForPopup("menu")) {
            const auto shown = std::chrono::steady_clock::now();
            t.seen = true;
            t.menu = desk.rect(w);
            kst::test::waitMenuReady(desk, t.menu, 3, shown);
            t.face = desk.pixel(t.menu.right() - 4, rowY(t.menu, 0, 3));
            t.acted = a.act(desk, t.menu);
        }
        t.closed = desk.waitPopupsGone("menu");
        if (!t.seen || !t.closed) {
            kst::test::xdotool("key Escape");
            if (!desk.waitPopupsGone("menu", std::chrono::milliseconds(2000))) PostQuitMessage(0);  // ends the loop
        }
    });
    t.result = TrackPopupMenu(sub, a.flags, x, y, 0, owner, nullptr);
    user.join();
    kst::test::drain();
    for (const auto& s : Recorder::log())
        if (s.msg == WM_COMMAND) t.commands.push_back(s.wp);
    return t;
}

// The tray menu's popup with a hidden owner, as a tray icon's is: no window of the program is
// shown or active.
class PopupMenuWithNoWindowShown : public ::testing::Test {
protected:
    void SetUp() override
    {
        Recorder::reset();
        owner = Recorder::create(WS_POPUP);
        bar = trayMenu();
        sub = GetSubMenu(bar, 0);
    }
    void TearDown() override
    {
        DestroyMenu(bar);
        DestroyWindow(owner);
        Recorder::reset();
    }
    HWND owner = nullptr;
    HMENU bar = nullptr, sub = nullptr;
};

// The user acts from another thread while TrackPopupMenu runs its loop.
TEST_F(PopupMenuWithNoWindowShown, OpensAtThePointTakesMouseAndKeysAndReturnsTheChoice)
{
    ASSERT_FALSE(IsWindowVisible(owner));
    SetMenuDefaultItem(sub, 0, TRUE);
    const int x = 300, y = 200;
    for (const UserAction& a : kActions) {
        const Tracked t = trackAsUser(sub, owner, x, y, a);
        ASSERT_TRUE(t.seen) << a.name << ": no menu on the screen";
        EXPECT_TRUE(t.acted) << a.name;
        EXPECT_TRUE(t.closed) << a.name;
        EXPECT_NEAR(t.menu.x, x, 2) << a.name;
        EXPECT_NEAR(t.menu.y, y, 2) << a.name;
        EXPECT_EQ(t.face, kst::test::kMenuFace) << a.name << ": " << std::hex << t.face;
        if (a.flags & TPM_RETURNCMD) {
            EXPECT_EQ(t.result, static_cast<BOOL>(a.command)) << a.name;
            EXPECT_TRUE(t.commands.empty()) << a.name;
        } else {
            EXPECT_EQ(t.result, TRUE) << a.name;
            EXPECT_EQ(t.commands, std::vector<WPARAM>{MAKEWPARAM(a.command, 0)}) << a.name;
        }
    }
}

// A slow click beside the menu: the press closes it and the release comes 0.3 s later, with
// the menu gone. The menu opened again must still close at a click beside it.
TEST_F(PopupMenuWithNoWindowShown, ASlowClickBesideItLeavesTheNextMenuClosingAtAClickBesideIt)
{
    const UserAction steps[] = {
        {"a slow click beside the menu", TPM_RETURNCMD,
         [](XDesktop&, const ScreenRect& m) {
             return kst::test::moveTo(m.x - 120, m.y + 10) && kst::test::xdotool("mousedown 1 sleep 0.3 mouseup 1");
         },
         0},
        {"then a click beside the menu opened again", TPM_RETURNCMD,
         [](XDesktop&, const ScreenRect& m) { return kst::test::clickAt(m.x - 120, m.y + 10); }, 0},
    };
    for (const UserAction& a : steps) {
        const Tracked t = trackAsUser(sub, owner, 300, 200, a);
        ASSERT_TRUE(t.seen) << a.name << ": no menu on the screen";
        EXPECT_TRUE(t.acted) << a.name;
        EXPECT_TRUE(t.closed) << a.name << ": the menu stayed open";
        EXPECT_EQ(t.result, 0) << a.name;
        EXPECT_TRUE(t.commands.empty()) << a.name;
    }
}

// A press beside the menu closes it, and the program opens it again while the button is still
// held: the menu that comes up holds the pointer from then on, the release included, and a click
// beside it, over another program's window, closes it and never reaches that window.
TEST_F(PopupMenuWithNoWindowShown, OpenedAgainWhileThePressThatClosedItIsHeldItClosesAtAClickBesideIt)
{
    ASSERT_TRUE(kst::test::moveTo(5, 5));
    bool acted = false, closed = false, reached = true;
    std::thread user([&] {
        XDesktop desk;
        // The other program's window, under the place beside the menu where the user clicks.
        XSetWindowAttributes wa{};
        wa.override_redirect = True;
        wa.event_mask = ButtonPressMask;
        Window other = XCreateWindow(desk.display(), desk.root(), 100, 150, 140, 120, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWEventMask, &wa);
        XMapRaised(desk.display(), other);
        XSync(desk.display(), False);
        if (Window first = desk.waitForPopup("menu")) {
            ScreenRect m = desk.rect(first);
            kst::test::waitMenuReady(desk, m, 3, std::chrono::steady_clock::now());
            Window again = 0;
            acted = kst::test::moveTo(m.x - 120, m.y + 10) && kst::test::xdotool("mousedown 1") &&
                    kst::test::eventually([&] {
                        auto up = desk.popups("menu");
                        again = up.empty() || up.back() == first ? 0 : up.back();
                        return again != 0;
                    }) &&
                    kst::test::xdotool("mouseup 1");
            if (acted) {
                m = desk.rect(again);
                kst::test::waitMenuReady(desk, m, 3, std::chrono::steady_clock::now());
                acted = kst::test::clickAt(m.x - 120, m.y + 10);
            }
        }
        closed = desk.waitPopupsGone("menu");
        XEvent e;
        XSync(desk.display(), False);
        reached = XCheckWindowEvent(desk.display(), other, ButtonPressMask, &e) != False;
        XDestroyWindow(desk.display(), other);
        XSync(desk.display(), False);
        if (!closed) {
            kst::test::xdotool("mouseup 1 key Escape");
            if (!desk.waitPopupsGone("menu", std::chrono::milliseconds(2000))) PostQuitMessage(0);
        }
    });
    EXPECT_EQ(TrackPopupMenu(sub, TPM_RETURNCMD, 300, 200, 0, owner, nullptr), 0) << "the first menu";
    EXPECT_EQ(TrackPopupMenu(sub, TPM_RETURNCMD, 300, 200, 0, owner, nullptr), 0) << "the second menu";
    user.join();
    EXPECT_TRUE(acted);
    EXPECT_TRUE(closed) << "the second menu stayed open";
    EXPECT_FALSE(reached) << "a press beside the menu reached the window under it";
}

// What became of a press beside the menu held past the menu's hold on the pointer.
struct Hold {
    bool pressed = false;  // the press beside the menu closed it
    bool freed = false;    // another client could grab the pointer while the button was still down
};

// Opens `sub` at (300, 200); another client presses beside it, keeps the button down until this
// program has let go of the pointer, then lets go of the button there, over no window.
Hold holdBesideTheMenu(HMENU sub, HWND owner)
{
    std::atomic<bool> done{false};
    Hold hold;
    std::thread user([&] {
        XDesktop desk;
        if (Window w = desk.waitForPopup("menu")) {
            ScreenRect m = desk.rect(w);
            kst::test::waitMenuReady(desk, m, 3, std::chrono::steady_clock::now());
            hold.pressed = kst::test::moveTo(m.x - 120, m.y + 10) && kst::test::xdotool("mousedown 1") &&
                           desk.waitPopupsGone("menu");
        }
        if (!hold.pressed) kst::test::xdotool("key Escape");
        // Another client's grab succeeds once this program has let go.
        hold.freed = kst::test::eventually(
            [&] {
                bool ok = XGrabPointer(desk.display(), desk.root(), False, ButtonPressMask, GrabModeAsync,
                                       GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
                if (ok) XUngrabPointer(desk.display(), CurrentTime);
                XSync(desk.display(), False);
                return ok;
            },
            std::chrono::milliseconds(20000));
        kst::test::xdotool("mouseup 1");
        done = true;
        PostThreadMessageA(0, WM_NULL, 0, 0);  // wakes the pump to see it
    });
    EXPECT_EQ(TrackPopupMenu(sub, TPM_RETURNCMD, 300, 200, 0, owner, nullptr), 0);
    pumpUntil([&] { return done.load(); }, 30000);
    user.join();
    return hold;
}

// A press beside the menu closes it and the button stays down: the pointer, held for the
// release, is let go of after a few seconds, so a release that never comes leaves no grab.
TEST_F(PopupMenuWithNoWindowShown, AButtonHeldAfterThePressBesideItIsLetGoOfWithinSeconds)
{
    ASSERT_TRUE(kst::test::moveTo(5, 5));
    const Hold hold = holdBesideTheMenu(sub, owner);
    EXPECT_TRUE(hold.pressed);
    EXPECT_TRUE(hold.freed) << "the pointer stayed held";
}

// ---- presses after a release the toolkit never saw ----------------------------------------

// A shown window with a caption, apart from the menu at (300, 200) and the place beside it where
// the user presses; its close box, which acts only on a press and a release both on it, tells
// whether a click reached the window as a click.
class LostRelease : public PopupMenuWithNoWindowShown {
protected:
    void SetUp() override
    {
        PopupMenuWithNoWindowShown::SetUp();
        shown = Recorder::create(WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr, title.c_str());
        MoveWindow(shown, 600, 400, 220, 160, TRUE);
        ShowWindow(shown, SW_SHOW);
        auto placed = [&] {
            int x = 0, y = 0;
            RECT w{};
            GetWindowRect(shown, &w);
            return kst::test::viewableWindowOrigin(title, &x, &y) && w.left == x && w.top == y;
        };
        for (int i = 0; i < 300 && !placed(); ++i) pumpUntil([] { return false; }, 50);
        ASSERT_TRUE(placed());
        pumpUntil([] { return false; }, 200);  // drawn, and the window manager's traffic over
        RECT w{}, c{};
        GetWindowRect(shown, &w);
        GetClientRect(shown, &c);
        POINT client{0, 0};
        ClientToScreen(shown, &client);
        const int frame = client.x - w.left, caption = client.y - w.top - frame;
        closeBox = {w.right - frame - 10, w.top + frame + caption / 2};
        clientMiddle = {client.x + c.right / 2, client.y + c.bottom / 2};
    }
    void TearDown() override
    {
        if (IsWindow(shown)) DestroyWindow(shown);
        PopupMenuWithNoWindowShown::TearDown();
    }
    static bool closeAsked()
    {
        for (const auto& s : Recorder::log())
            if (s.msg == WM_SYSCOMMAND && (s.wp & 0xFFF0) == SC_CLOSE) return true;
        return false;
    }
    // Clicks the close box: the window must be asked to close.
    void clickTheCloseBox()
    {
        ASSERT_FALSE(closeAsked());
        ASSERT_TRUE(kst::test::clickAt(closeBox.x, closeBox.y));
        EXPECT_TRUE(pumpUntil(closeAsked, 10000)) << "the click on the close box was lost";
    }
    static int buttonsDownForJuce() { return juce::Desktop::getInstance().getNumDraggingMouseSources(); }

    const std::string title = "lost release " + std::to_string(::getpid());
    HWND shown = nullptr;
    POINT closeBox{}, clientMiddle{};
};

// A press beside the menu closes it, and the button is held past the bound of the menu's hold on
// the pointer, then let go of there, over no window of the program. The toolkit has the release
// when the bound lets go, and the next click in the program is a click.
TEST_F(LostRelease, APressAfterAHoldPastTheMenusBoundReachesItsWindowAsAClick)
{
    ASSERT_TRUE(kst::test::moveTo(5, 5));
    const Hold hold = holdBesideTheMenu(sub, owner);
    ASSERT_TRUE(hold.pressed);
    ASSERT_TRUE(hold.freed) << "the pointer stayed held";
    EXPECT_EQ(buttonsDownForJuce(), 0) << "the toolkit still counts the held button down";
    clickTheCloseBox();
}

// A press on the window whose release never reached the toolkit (made here by a press sent to
// the window alone, as the server sends one): the next press, with the button up for the X
// server, must not be taken for more of it.
TEST_F(LostRelease, APressWhileTheToolkitCountsItsButtonDownReachesItsWindowAsAClick)
{
    XDesktop desk;
    ASSERT_TRUE(desk.ok());
    Window target = kst::test::viewableWindowNamed(title);
    ASSERT_NE(target, 0u);
    ScreenRect r = desk.rect(target);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.display = desk.display();
    press.xbutton.window = target;
    press.xbutton.root = desk.root();
    press.xbutton.time = CurrentTime;
    press.xbutton.x = clientMiddle.x - r.x;
    press.xbutton.y = clientMiddle.y - r.y;
    press.xbutton.x_root = clientMiddle.x;
    press.xbutton.y_root = clientMiddle.y;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    ASSERT_TRUE(XSendEvent(desk.display(), target, False, ButtonPressMask, &press));
    XSync(desk.display(), False);
    ASSERT_TRUE(pumpUntil([] { return buttonsDownForJuce() > 0; })) << "the toolkit never had the press";
    clickTheCloseBox();
}

// Keys typed into the tray menu step by step, and how many menus are open after each step:
// Escape and Left close one level, Right and Enter open a submenu at its first item, Up and Down
// move (from no item to the first or the last), Enter picks.
struct KeyStep {
    const char* keys;  // xdotool's names
    size_t open;       // menus up afterwards
};
struct KeyCase {
    const char* name;
    std::vector<KeyStep> steps;
    UINT command;  // the choice, 0 for none
};

const KeyCase kKeyCases[] = {
    {"Escape in the submenu closes only it, a second closes the menu",
     {{"Down Down Right", 2}, {"Escape", 1}, {"Escape", 0}},
     0},
    {"Left closes the submenu and leaves its item lit",
     {{"Down Down Right", 2}, {"Left", 1}, {"Down Return", 0}},
     32772},
    {"Enter opens the submenu at its first item", {{"Down Down Return", 2}, {"Down Return", 0}}, 138},
    {"Right on an item without a submenu does nothing", {{"Down Right", 1}, {"Return", 0}}, 32771},
    {"Up from no item comes to the last", {{"Up", 1}, {"Return", 0}}, 32772},
    {"Down and Up move one item each", {{"Down Down Down Up Up", 1}, {"Return", 0}}, 32771},
};

std::vector<WORD>& dialogCommands()
{
    static std::vector<WORD> v;
    return v;
}

INT_PTR CALLBACK commandsProc(HWND, UINT msg, WPARAM wp, LPARAM)
{
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        dialogCommands().push_back(LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

// The menu's keys with no window shown (a tray icon's menu) and over a shown, active dialog:
// the keys the menu takes never reach the dialog (Escape there cancels it, Enter chooses OK),
// while an Escape typed after the menu closed does.
TEST(PopupMenuKeys, EscapeAndLeftCloseOneLevelRightAndEnterOpenArrowsMoveEnterPicks)
{
    for (bool shown : {false, true}) {
        HWND owner = nullptr;
        std::vector<uint8_t> bytes;
        if (shown) {
            bytes = kst::dlg::Builder(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 0, 20, 20, 160, 40, "menu keys")
                        .bytes();
            owner = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, commandsProc, 0);
            ASSERT_NE(owner, nullptr);
            pumpUntil([] { return false; }, 300);
            kst::test::xdotool("search --name '^menu keys$' windowactivate --sync");
            dialogCommands().clear();
            ASSERT_TRUE(kst::test::xdotool("key Escape"));
            ASSERT_TRUE(pumpUntil([] { return !dialogCommands().empty(); })) << "typed keys do not reach the dialog";
        } else {
            Recorder::reset();
            owner = Recorder::create(WS_POPUP);
        }
        HMENU bar = trayMenu();
        for (const KeyCase& c : kKeyCases) {
            const std::string what = std::string(shown ? "over a shown dialog, " : "no window shown, ") + c.name;
            ASSERT_TRUE(kst::test::moveTo(5, 5));
            dialogCommands().clear();
            std::vector<size_t> open;
            bool seen = false, typed = true;
            std::atomic<bool> closed{false};  // read by the pumping thread meanwhile
            std::thread user([&] {
                kst::test::XDesktop desk;
                if (desk.waitForPopup("menu")) {
                    seen = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    for (const KeyStep& step : c.steps) {
                        typed = typed && kst::test::xdotool(std::string("key ") + step.keys);
                        kst::test::eventually([&] { return desk.popups("menu").size() == step.open; },
                                              std::chrono::milliseconds(2000));
                        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // and stays so
                        open.push_back(desk.popups("menu").size());
                    }
                }
                closed = desk.waitPopupsGone("menu", std::chrono::milliseconds(2000));
                if (!closed) {
                    kst::test::xdotool("key Escape Escape");
                    if (!desk.waitPopupsGone("menu", std::chrono::milliseconds(2000))) PostQuitMessage(0);
                }
                if (shown) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    kst::test::xdotool("key Escape");
                }
            });
            UINT result =
                static_cast<UINT>(TrackPopupMenu(GetSubMenu(bar, 0), TPM_RETURNCMD, 300, 200, 0, owner, nullptr));
            if (shown) pumpUntil([] { return !dialogCommands().empty(); });
            user.join();
            kst::test::drain();
            ASSERT_TRUE(seen) << what << ": no menu on the screen";
            EXPECT_TRUE(typed) << what;
            EXPECT_TRUE(closed) << what;
            std::vector<size_t> expected;
            for (const KeyStep& step : c.steps) expected.push_back(step.open);
            EXPECT_EQ(open, expected) << what << ": menus open after each step";
            EXPECT_EQ(result, c.command) << what;
            if (shown) {
                EXPECT_EQ(dialogCommands(), std::vector<WORD>{IDCANCEL})
                    << what << ": only the Escape typed after the menu closed is the dialog's";
            }
        }
        DestroyMenu(bar);
        DestroyWindow(owner);
        Recorder::reset();
    }
}

// The system menu of a shown dialog takes the same keys: Escape closes it and reaches the dialog
// no further, Up comes to the last item ("&Close") and Enter picks it.
TEST(PopupMenuKeys, TheSystemMenuOfAShownDialogTakesItsKeys)
{
    struct Case {
        const char* keys;
        std::vector<WORD> commands;  // what reaches the dialog
    } cases[] = {{"Escape", {}}, {"Up Return", {IDCANCEL}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes =
            kst::dlg::Builder(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT, 0, 20, 20,
                              160, 40, "system menu keys")
                .bytes();
        HWND dlg = CreateDialogIndirectParamA(nullptr, bytes.data(), nullptr, commandsProc, 0);
        ASSERT_NE(dlg, nullptr);
        pumpUntil([] { return false; }, 300);
        kst::test::xdotool("search --name '^system menu keys$' windowactivate --sync");
        ASSERT_TRUE(kst::test::moveTo(5, 5));
        dialogCommands().clear();
        bool seen = false;
        std::atomic<bool> closed{false};  // read by the pumping thread meanwhile
        std::thread user([&] {
            kst::test::XDesktop desk;
            if (desk.waitForPopup("menu")) {
                seen = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                kst::test::xdotool(std::string("key ") + c.keys);
            }
            closed = desk.waitPopupsGone("menu", std::chrono::milliseconds(3000));
            if (!closed) PostQuitMessage(0);
        });
        PostMessageA(dlg, KST_WM_SYSMENU, 300, 200);  // what a click on the caption's icon posts
        pumpUntil([&] { return closed.load(); }, 8000);
        user.join();
        pumpUntil([] { return false; }, 500);  // time for a stray key to arrive
        EXPECT_TRUE(seen) << c.keys;
        EXPECT_TRUE(closed) << c.keys;
        EXPECT_EQ(dialogCommands(), c.commands) << c.keys;
        DestroyWindow(dlg);
    }
}

}  // namespace
