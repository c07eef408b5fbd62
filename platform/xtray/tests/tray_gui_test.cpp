// Tray icon on a real desktop (scripts/with-desktop.sh: Xvfb, openbox, tint2 with a tray).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kst/test/XDesktop.h"  // after gtest: Xlib's macros (None, Bool) would clash
#include "kst/tray.h"

using kst::TrayButton;
using kst::TrayEvent;
using kst::TrayIcon;
using kst::TrayImage;
using namespace std::chrono_literals;

namespace {

// A disc of `colour` on a transparent square.
TrayImage disc(uint32_t colour, int size = 32)
{
    TrayImage img;
    img.width = img.height = size;
    img.argb.resize(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
            img.argb[static_cast<size_t>(y) * size + x] =
                dx * dx + dy * dy <= size * size * 3 / 4 ? colour : 0x00000000u;
        }
    return img;
}

class Recorder {
public:
    void push(const TrayEvent& e)
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(e);
        cv_.notify_all();
    }
    // The button events (moves left out) once `n` have arrived, or what came within the time.
    std::vector<TrayEvent> buttons(size_t n, std::chrono::milliseconds timeout = 3000ms)
    {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait_for(lock, timeout, [&] { return filtered().size() >= n; });
        return filtered();
    }
    size_t moves()
    {
        std::lock_guard<std::mutex> lock(m_);
        size_t n = 0;
        for (const TrayEvent& e : events_) n += e.kind == TrayEvent::Move;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_);
        events_.clear();
    }

private:
    std::vector<TrayEvent> filtered() const
    {
        std::vector<TrayEvent> out;
        for (const TrayEvent& e : events_)
            if (e.kind != TrayEvent::Move) out.push_back(e);
        return out;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<TrayEvent> events_;
};

void run(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

using kst::test::eventually;
using kst::test::ScreenRect;

class TrayDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desk_ = new kst::test::XDesktop;
        ASSERT_TRUE(desk_->ok()) << "run under scripts/with-desktop.sh";
        dpy_ = desk_->display();
        icon_ = TrayIcon::create(
                    disc(0xFFE02020u), [](const TrayEvent& e) { recorder_.push(e); }, "KESTRUN")
                    .release();
        ASSERT_NE(icon_, nullptr);
        ASSERT_TRUE(icon_->waitDocked(10s)) << "tint2 did not embed the icon";
    }
    static void TearDownTestSuite()
    {
        delete icon_;
        icon_ = nullptr;
        delete desk_;
        desk_ = nullptr;
        dpy_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(icon_, nullptr);
        ASSERT_TRUE(icon_->waitDocked(10s));
        recorder_.clear();
    }

    static ScreenRect screenRect(Window w) { return desk_->rect(w); }
    static uint32_t screenPixel(int x, int y) { return desk_->pixel(x, y); }
    static Window tint2Ancestor() { return desk_->trayAncestor(icon_->windowId()); }
    static void clickAt(int x, int y, const std::string& clicks)
    {
        run("xdotool mousemove --sync 0 0 mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " " +
            clicks);
    }

    static kst::test::XDesktop* desk_;
    static Display* dpy_;
    static TrayIcon* icon_;
    static Recorder recorder_;
};

kst::test::XDesktop* TrayDesktop::desk_ = nullptr;
Display* TrayDesktop::dpy_ = nullptr;
TrayIcon* TrayDesktop::icon_ = nullptr;
Recorder TrayDesktop::recorder_;

bool reddish(uint32_t p) { return (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x50 && (p & 0xFF) < 0x50; }
bool bluish(uint32_t p) { return (p & 0xFF) > 0xC0 && (p >> 16) < 0x50 && ((p >> 8) & 0xFF) < 0x50; }

}  // namespace

TEST_F(TrayDesktop, EmbeddedInTint2AtTraySize)
{
    Window w = icon_->windowId();
    ASSERT_NE(w, 0u);
    EXPECT_NE(tint2Ancestor(), 0u) << "the icon's parents do not lead into tint2";
    ScreenRect r = screenRect(w);
    EXPECT_EQ(r.w, r.h);
    EXPECT_GE(r.w, 16);
    EXPECT_LE(r.w, 24);
    // xwininfo sees the same window mapped inside the panel.
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "xwininfo -id 0x%lx | grep -q IsViewable", w);
    run(cmd);
    std::snprintf(cmd, sizeof cmd, "xwininfo -root -tree | grep -qi '0x%lx'", w);
    run(cmd);
}

TEST_F(TrayDesktop, DrawsTheIconScaledOverTheTrayBackground)
{
    ScreenRect r = screenRect(icon_->windowId());
    ASSERT_TRUE(eventually([&] { return reddish(screenPixel(r.cx(), r.cy())); }))
        << std::hex << screenPixel(r.cx(), r.cy());
    // The transparent corner shows the panel beside the icon, not the icon colour.
    uint32_t corner = screenPixel(r.x, r.y);
    EXPECT_FALSE(reddish(corner)) << std::hex << corner;
    EXPECT_EQ(corner, screenPixel(r.x - 2, r.y)) << std::hex << corner;
    // The disc's rim is blended with the panel: neither the panel nor the full colour.
    bool blended = false;
    for (int x = r.x; x < r.cx() && !blended; ++x) {
        uint32_t p = screenPixel(x, r.cy());
        blended = p != corner && !reddish(p) && (p >> 16) > (corner >> 16);
    }
    EXPECT_TRUE(blended);

    icon_->setIcon(disc(0xFF2020E0u, 48));
    EXPECT_TRUE(eventually([&] { return bluish(screenPixel(r.cx(), r.cy())); }))
        << std::hex << screenPixel(r.cx(), r.cy());
    icon_->setIcon(disc(0xFFE02020u));
    EXPECT_TRUE(eventually([&] { return reddish(screenPixel(r.cx(), r.cy())); }));

    run("import -window root tray-screenshot.png");
}

TEST_F(TrayDesktop, RightClickReachesTheCallback)
{
    ScreenRect r = screenRect(icon_->windowId());
    clickAt(r.cx(), r.cy(), "click 3");
    std::vector<TrayEvent> ev = recorder_.buttons(2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, TrayEvent::ButtonDown);
    EXPECT_EQ(ev[0].button, TrayButton::Right);
    EXPECT_EQ(ev[1].kind, TrayEvent::ButtonUp);
    EXPECT_EQ(ev[1].button, TrayButton::Right);
    EXPECT_EQ(ev[1].x, r.cx());
    EXPECT_EQ(ev[1].y, r.cy());
    EXPECT_GT(recorder_.moves(), 0u);  // moving onto the icon was reported too
}

TEST_F(TrayDesktop, DoubleClickIsReportedOnce)
{
    ScreenRect r = screenRect(icon_->windowId());
    clickAt(r.cx(), r.cy(), "click --repeat 2 --delay 80 1");
    std::vector<TrayEvent> ev = recorder_.buttons(4);
    ASSERT_EQ(ev.size(), 4u);
    const TrayEvent::Kind kinds[] = {TrayEvent::ButtonDown, TrayEvent::ButtonUp, TrayEvent::DoubleClick,
                                     TrayEvent::ButtonUp};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ev[i].kind, kinds[i]) << i;
        EXPECT_EQ(ev[i].button, TrayButton::Left) << i;
    }
    // A third click right after starts a new pair instead of another double click.
    recorder_.clear();
    run("xdotool click 1");
    ev = recorder_.buttons(2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, TrayEvent::ButtonDown);
}

TEST_F(TrayDesktop, SlowOrDistantSecondClickIsNoDoubleClick)
{
    ScreenRect r = screenRect(icon_->windowId());
    clickAt(r.cx(), r.cy(), "click --repeat 2 --delay 700 1");
    std::vector<TrayEvent> ev = recorder_.buttons(4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, TrayEvent::ButtonDown);

    // A second press in time but moved: at most 4 pixels in each direction.
    struct Move {
        const char* name;
        int x0, y0, x1, y1;  // from the icon's centre
        bool isDouble;
    };
    const Move moves[] = {{"8 pixels along x", -4, 0, 4, 0, false},
                          {"8 pixels along y", 0, -4, 0, 4, false},
                          {"4 pixels along each", -2, -2, 2, 2, true}};
    for (const Move& m : moves) {
        std::this_thread::sleep_for(600ms);  // let the double-click time of the last click pass
        recorder_.clear();
        clickAt(r.cx() + m.x0, r.cy() + m.y0,
                "click 1 mousemove --sync " + std::to_string(r.cx() + m.x1) + " " + std::to_string(r.cy() + m.y1) +
                    " click 1");
        ev = recorder_.buttons(4);
        ASSERT_EQ(ev.size(), 4u) << m.name;
        EXPECT_LE(ev[2].time - ev[0].time, 500u) << m.name << ": pressed too far apart to tell";
        EXPECT_EQ(ev[2].kind, m.isDouble ? TrayEvent::DoubleClick : TrayEvent::ButtonDown) << m.name;
        EXPECT_EQ(ev[2].x, r.cx() + m.x1) << m.name;
        EXPECT_EQ(ev[2].y, r.cy() + m.y1) << m.name;
    }
}

TEST_F(TrayDesktop, TooltipShowsTheTip)
{
    auto findTip = [&](const char* text) { return !desk_->popups(text).empty(); };
    ScreenRect r = screenRect(icon_->windowId());
    clickAt(r.cx(), r.cy(), "");
    EXPECT_TRUE(eventually([&] { return findTip("KESTRUN"); }, 3000ms));
    icon_->setTip("Orvandel KESTRUN");
    EXPECT_TRUE(eventually([&] { return findTip("Orvandel KESTRUN"); }, 3000ms));
    run("import -window root tray-tooltip.png");
    run("xdotool mousemove --sync 300 300");
    EXPECT_TRUE(eventually([&] { return !findTip("Orvandel KESTRUN"); }, 3000ms));
    icon_->setTip("KESTRUN");
}

// Last: replaces the desktop's tray.
TEST_F(TrayDesktop, DocksAgainInANewTrayUnlessToldNotTo)
{
    TrayIcon::Options once;
    once.redock = false;
    auto stay = TrayIcon::create(disc(0xFF20E020u), nullptr, "once", once);
    ASSERT_NE(stay, nullptr);
    ASSERT_TRUE(stay->waitDocked(10s));

    // End the tray by the pid it announces, then start a new one.
    Window panel = tint2Ancestor();
    ASSERT_NE(panel, 0u);
    pid_t pid = desk_->pidOf(panel);
    ASSERT_GT(pid, 0) << "tint2 announces no _NET_WM_PID";
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Each icon notices the loss in its own time.
    ASSERT_TRUE(eventually([&] { return !icon_->isDocked(); }));
    EXPECT_TRUE(eventually([&] { return !stay->isDocked(); }));
    // Undocked icons stay off the desktop (the X server puts a window whose embedder died back
    // on the root, mapped; the icon then unmaps it).
    XWindowAttributes wa{};
    EXPECT_TRUE(eventually([&] {
        return XGetWindowAttributes(dpy_, icon_->windowId(), &wa) && wa.map_state != IsViewable;
    })) << "map state "
        << wa.map_state;

    // An icon made while no tray runs docks once one starts.
    auto late = TrayIcon::create(disc(0xFF2020E0u), nullptr, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->isDocked());

    const auto trayStarted = std::chrono::steady_clock::now();
    pid_t tray = fork();
    if (tray == 0) {
        execlp("tint2", "tint2", "-c", KST_TINT2RC, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(tray, 0);
    EXPECT_TRUE(icon_->waitDocked(10s));
    EXPECT_TRUE(late->waitDocked(10s));
    EXPECT_NE(tint2Ancestor(), 0u);
    // A wrong re-dock would answer the same announcement of the new tray that docked the other
    // two: as long again as they took (at least 300 ms) is time enough for it to show, also on a
    // loaded machine, which slows both alike.
    const auto docking =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - trayStarted);
    EXPECT_FALSE(stay->waitDocked(std::max<std::chrono::milliseconds>(300ms, docking)));
    // The new tray may still be laying out its icons: take the place once the icon shows there.
    ScreenRect r;
    EXPECT_TRUE(eventually([&] {
        r = screenRect(icon_->windowId());
        return reddish(screenPixel(r.cx(), r.cy()));
    }));
    run("import -window root tray-redocked.png");

    // A right click still arrives in the new tray.
    recorder_.clear();
    clickAt(r.cx(), r.cy(), "click 3");
    EXPECT_EQ(recorder_.buttons(2).size(), 2u);

    stay.reset();
    late.reset();
    kill(tray, SIGTERM);
    waitpid(tray, nullptr, 0);
}
