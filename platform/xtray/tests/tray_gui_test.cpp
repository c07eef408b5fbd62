// Tray icon on a real desktop (scripts/with-desktop.sh: Xvfb, openbox, tint2 with a tray).
#include <gtest/gtest.h>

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

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
            img.argb[static_cast<size_t>(y) * size + x] = dx * dx + dy * dy <= size * size * 3 / 4 ? colour : 0x00000000u;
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

// Waits, boundedly, for a condition that another process brings about.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = 5000ms)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class TrayDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dpy_ = XOpenDisplay(nullptr);
        // Windows of other clients may vanish while the tests look at them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        ASSERT_NE(dpy_, nullptr) << "run under scripts/with-desktop.sh";
        icon_ = TrayIcon::create(disc(0xFFE02020u), [](const TrayEvent& e) { recorder_.push(e); }, "KESTRUN").release();
        ASSERT_NE(icon_, nullptr);
        ASSERT_TRUE(icon_->waitDocked(10s)) << "tint2 did not embed the icon";
    }
    static void TearDownTestSuite()
    {
        delete icon_;
        icon_ = nullptr;
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(icon_, nullptr);
        ASSERT_TRUE(icon_->waitDocked(10s));
        recorder_.clear();
    }

    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        int cx() const { return x + w / 2; }
        int cy() const { return y + h / 2; }
    };
    static Rect screenRect(Window w)
    {
        XWindowAttributes wa;
        Rect r;
        if (!XGetWindowAttributes(dpy_, w, &wa)) return r;
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &r.x, &r.y, &child);
        r.w = wa.width;
        r.h = wa.height;
        return r;
    }
    static uint32_t screenPixel(int x, int y)
    {
        XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0;
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return static_cast<uint32_t>(p & 0xFFFFFF);  // 24-bit TrueColor: 0xRRGGBB
    }
    static std::string className(Window w)
    {
        XClassHint hint{};
        if (!XGetClassHint(dpy_, w, &hint)) return {};
        std::string s = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return s;
    }
    static std::vector<Window> ancestors(Window w)
    {
        std::vector<Window> chain;
        for (;;) {
            Window rootRet, parent;
            Window* children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &rootRet, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (!parent || parent == rootRet) break;
            chain.push_back(parent);
            w = parent;
        }
        return chain;
    }
    static Window tint2Ancestor()
    {
        for (Window a : ancestors(icon_->windowId()))
            if (className(a).find("tint2") != std::string::npos) return a;
        return 0;
    }
    static void clickAt(int x, int y, const std::string& clicks)
    {
        run("xdotool mousemove --sync 0 0 mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " " + clicks);
    }

    static Display* dpy_;
    static TrayIcon* icon_;
    static Recorder recorder_;
};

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
    Rect r = screenRect(w);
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
    Rect r = screenRect(icon_->windowId());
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
    Rect r = screenRect(icon_->windowId());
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
    Rect r = screenRect(icon_->windowId());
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
    Rect r = screenRect(icon_->windowId());
    clickAt(r.cx(), r.cy(), "click --repeat 2 --delay 700 1");
    std::vector<TrayEvent> ev = recorder_.buttons(4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, TrayEvent::ButtonDown);

    std::this_thread::sleep_for(600ms);  // let the double-click time of the last click pass
    recorder_.clear();
    clickAt(r.cx() - 4, r.cy(), "click 1 mousemove --sync " + std::to_string(r.cx() + 4) + " " +
                                   std::to_string(r.cy()) + " click 1");
    ev = recorder_.buttons(4);
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[2].kind, TrayEvent::ButtonDown) << "8 pixels apart is no double click";
    EXPECT_EQ(ev[2].x, r.cx() + 4);
}

TEST_F(TrayDesktop, TooltipShowsTheTip)
{
    auto findTip = [&](const char* text) {
        Window rootRet, parent;
        Window* children = nullptr;
        unsigned n = 0;
        bool found = false;
        if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &rootRet, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                XWindowAttributes wa;
                char* name = nullptr;
                if (XGetWindowAttributes(dpy_, children[i], &wa) && wa.override_redirect && wa.map_state == IsViewable &&
                    XFetchName(dpy_, children[i], &name) && name) {
                    found = std::string(name) == text;
                }
                if (name) XFree(name);
            }
            if (children) XFree(children);
        }
        return found;
    };
    Rect r = screenRect(icon_->windowId());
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
    Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    for (Window w = panel; w && !pid;) {
        if (XGetWindowProperty(dpy_, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success && data && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        data = nullptr;
        std::vector<Window> up = ancestors(w);
        w = up.empty() ? 0 : up.front();
    }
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
    })) << "map state " << wa.map_state;

    // An icon made while no tray runs docks once one starts.
    auto late = TrayIcon::create(disc(0xFF2020E0u), nullptr, "late");
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->isDocked());

    pid_t tray = fork();
    if (tray == 0) {
        execlp("tint2", "tint2", "-c", KST_TINT2RC, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(tray, 0);
    EXPECT_TRUE(icon_->waitDocked(10s));
    EXPECT_TRUE(late->waitDocked(10s));
    EXPECT_NE(tint2Ancestor(), 0u);
    std::this_thread::sleep_for(300ms);  // time for a wrong re-dock to show
    EXPECT_FALSE(stay->isDocked());
    // The new tray may still be laying out its icons: take the place once the icon shows there.
    Rect r;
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
