// Tray icon docked in a compositing tray: a stand-in tray manager in the test takes the tray
// selection, asks for a 32-bit visual and embeds the icon in a redirected container, so that
// the icon's own pixels (with alpha) can be read back.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include "kst/tray.h"

using kst::TrayIcon;
using kst::TrayImage;
using namespace std::chrono_literals;

namespace {

// Builds a size×size image that holds colour inside a centred circle and 0 outside. The test uses
// doubled coordinates measured from pixel centres. For size 32, pixel (0,0) gives dx = dy = -31,
// and 961 + 961 = 1922 exceeds 32*32*3/4 = 768, so the pixel is transparent. Pixel (16,16) gives
// dx = dy = 1, and 2 ≤ 768, so it takes colour.
TrayImage disc(uint32_t colour, int size)
{
    TrayImage img;
    img.width = img.height = size;
    img.argb.resize(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
            img.argb[static_cast<size_t>(y) * size + x] = dx * dx + dy * dy <= size * size * 3 / 4 ? colour : 0u;
        }
    return img;
}

// Plays the tray manager on its own display connection and tracks at most one container at a time.
// Construction can stop early with dpy null or haveVisual false, and every other method assumes
// that neither happened, which is what owns() checks.
class FakeTray {
public:
    FakeTray()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy) return;
        // Returning 0 makes Xlib ignore X errors on this connection, such as requests naming an
        // icon window that has already been destroyed, instead of exiting.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        root = DefaultRootWindow(dpy);
        selection = XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False);
        opcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
        xembed = XInternAtom(dpy, "_XEMBED", False);
        xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
        haveVisual = XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &argb) != 0;
        if (!haveVisual) return;
        colormap = XCreateColormap(dpy, root, argb.visual, AllocNone);
        // The off-screen 1×1 manager window is never mapped. It only owns the selection, carries
        // the visual property and receives dock requests.
        manager = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        unsigned long vid = argb.visualid;
        XChangeProperty(dpy, manager, XInternAtom(dpy, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&vid), 1);
        // The selection is taken before the MANAGER broadcast, so a client that reacts to the
        // broadcast already finds this window as owner.
        XSetSelectionOwner(dpy, selection, manager, CurrentTime);
        XClientMessageEvent ev{};
        ev.type = ClientMessage;
        ev.window = root;
        ev.message_type = XInternAtom(dpy, "MANAGER", False);
        ev.format = 32;
        ev.data.l[0] = CurrentTime;
        ev.data.l[1] = static_cast<long>(selection);
        ev.data.l[2] = static_cast<long>(manager);
        // data.l[1] is the selection atom and data.l[2] the owning window. StructureNotifyMask
        // reaches clients that listen on the root window for a new tray.
        XSendEvent(dpy, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&ev));
        // Syncing makes the selection and the visual property exist on the server before owns() or
        // the icon looks them up.
        XSync(dpy, False);
    }
    ~FakeTray()
    {
        if (!dpy) return;
        if (container) XDestroyWindow(dpy, container);
        if (manager) XDestroyWindow(dpy, manager);
        XCloseDisplay(dpy);
    }
    // The selection is queried live, so this turns false if another tray has taken it over.
    bool owns() const { return dpy && haveVisual && XGetSelectionOwner(dpy, selection) == manager; }

    // The window of the next dock request, or 0 when none came in time.
    Window waitDockRequest(std::chrono::milliseconds timeout)
    {
        // Drains queued events, discarding everything except opcode messages on manager whose
        // data.l[1] is 0 (a dock request). Between drains it polls the socket for up to 50 ms, so
        // the wait can run past the deadline by about that much.
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type == ClientMessage && ev.xclient.window == manager && ev.xclient.message_type == opcode &&
                    ev.xclient.data.l[1] == 0)
                    return static_cast<Window>(ev.xclient.data.l[2]);
            }
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 50);
        }
        return 0;
    }

    // The container uses the tray's 32-bit visual and colormap, so the icon's alpha is kept.
    // Manual redirection of its subwindows sends the icon's drawing to an offscreen pixmap that
    // pixel() reads and the server never paints. The save set returns the icon to root if this
    // connection closes while the icon is still inside.
    void embed(Window icon, int size)
    {
        XSetWindowAttributes a{};
        a.colormap = colormap;
        a.border_pixel = 0;
        a.background_pixel = 0;
        a.override_redirect = True;
        container =
            XCreateWindow(dpy, root, 100, 100, static_cast<unsigned>(size), static_cast<unsigned>(size), 0, 32,
                          InputOutput, argb.visual, CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect, &a);
        XCompositeRedirectSubwindows(dpy, container, CompositeRedirectManual);
        XAddToSaveSet(dpy, icon);
        XReparentWindow(dpy, icon, container, 0, 0);
        XResizeWindow(dpy, icon, static_cast<unsigned>(size), static_cast<unsigned>(size));
        XMapWindow(dpy, icon);
        XMapWindow(dpy, container);
        XClientMessageEvent ev{};
        ev.type = ClientMessage;
        ev.window = icon;
        ev.message_type = xembed;
        ev.format = 32;
        ev.data.l[0] = CurrentTime;
        ev.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        // In XEMBED messages data.l[3] carries the embedder window; data.l[4], the protocol
        // version, stays 0.
        ev.data.l[3] = static_cast<long>(container);
        XSendEvent(dpy, icon, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
        XSync(dpy, False);
    }

    // The icon's own pixel (premultiplied ARGB), read from its redirected pixmap.
    uint32_t pixel(Window icon, int x, int y)
    {
        // A pixmap is named and freed on each call because it only reflects the window's contents
        // at naming time. On a 32-bit visual, ZPixmap values read as 0xAARRGGBB. When the image
        // read fails, the result is a sentinel that no check expects.
        Pixmap pm = XCompositeNameWindowPixmap(dpy, icon);
        XSync(dpy, False);
        XImage* img = XGetImage(dpy, pm, x, y, 1, 1, AllPlanes, ZPixmap);
        uint32_t p = img ? static_cast<uint32_t>(XGetPixel(img, 0, 0)) : 0xDEADBEEFu;
        if (img) XDestroyImage(img);
        XFreePixmap(dpy, pm);
        return p;
    }

    // Gives the icon back to the root window, as a tray does when it ends.
    void release(Window icon)
    {
        // Unmapping before reparenting keeps the icon from flashing onto the desktop. The
        // container is empty by the time it is destroyed, so the icon survives, and clearing the
        // field stops the destructor from destroying it again.
        XUnmapWindow(dpy, icon);
        XReparentWindow(dpy, icon, root, 0, 0);
        XRemoveFromSaveSet(dpy, icon);
        XDestroyWindow(dpy, container);
        container = 0;
        XSync(dpy, False);
    }
    // Destroys the container with the icon still inside.
    void destroyContainer()
    {
        // The icon window is destroyed along with its parent; the save set only matters when the
        // connection closes.
        XDestroyWindow(dpy, container);
        container = 0;
        XSync(dpy, False);
    }

    Display* dpy = nullptr;
    Window root = 0, manager = 0, container = 0;
    Atom selection = 0, opcode = 0, xembed = 0, xembedInfo = 0;
    XVisualInfo argb{};
    bool haveVisual = false;
    Colormap colormap = 0;
};

// Checks every 20 ms and once more after the deadline, so a condition that turns true right at the
// end still passes.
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

}  // namespace

TEST(TrayArgb, UsesTheTraysVisualAndDrawsPremultipliedAlpha)
{
    FakeTray tray;
    ASSERT_NE(tray.dpy, nullptr) << "run under scripts/with-desktop.sh";
    if (!tray.haveVisual) GTEST_SKIP() << "no 32-bit visual on this display";
    ASSERT_TRUE(tray.owns());

    // A half-transparent red disc.
    auto icon = TrayIcon::create(disc(0x80FF0000u, 32), nullptr, "KESTRUN");
    ASSERT_NE(icon, nullptr);
    Window w = tray.waitDockRequest(5000ms);
    // The dock request must name the icon's own window.
    ASSERT_EQ(w, icon->windowId());

    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(tray.dpy, w, &wa));
    // The icon must have created its window in the visual the tray advertised.
    EXPECT_EQ(wa.depth, 32);
    EXPECT_EQ(XVisualIDFromVisual(wa.visual), tray.argb.visualid);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(tray.dpy, w, tray.xembedInfo, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                 &after, &data),
              Success);
    // Xlib returns format-32 property items as unsigned long, hence the casts below.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[0], 0u);  // version
    EXPECT_EQ(reinterpret_cast<unsigned long*>(data)[1], 1u);  // XEMBED_MAPPED
    XFree(data);

    // A 20-pixel container for a 32-pixel image forces the icon to scale. For the centre pixel,
    // premultiplying gives red 0xFF × 0x80 / 0xFF = 0x80, so the pixel reads 0x80800000.
    tray.embed(w, 20);
    ASSERT_TRUE(icon->waitDocked(5s));
    // Premultiplied: half of 0xFF red under alpha 0x80; the corner is fully transparent.
    EXPECT_TRUE(eventually([&] { return tray.pixel(w, 10, 10) == 0x80800000u; })) << std::hex << tray.pixel(w, 10, 10);
    EXPECT_EQ(tray.pixel(w, 0, 0), 0u) << std::hex << tray.pixel(w, 0, 0);

    // An opaque colour is unchanged by premultiplying, so the expected pixel equals the input.
    icon->setIcon(disc(0xFF0000FFu, 16));
    EXPECT_TRUE(eventually([&] { return tray.pixel(w, 10, 10) == 0xFF0000FFu; })) << std::hex << tray.pixel(w, 10, 10);

    // The tray lets go of the icon: it stays off the desktop and asks the current tray again.
    tray.release(w);
    EXPECT_TRUE(eventually([&] { return !icon->isDocked(); }));
    // The selection is still owned, so the icon asks again with the same window.
    Window again = tray.waitDockRequest(5000ms);
    EXPECT_EQ(again, w);
    ASSERT_TRUE(XGetWindowAttributes(tray.dpy, w, &wa));
    EXPECT_NE(wa.map_state, IsViewable);

    // The tray destroys its container with the icon inside: a new icon window docks.
    tray.embed(w, 20);
    ASSERT_TRUE(eventually([&] { return icon->isDocked(); }));
    // The icon's window dies with the container, so the icon must dock a new window, report it
    // through windowId() and stay undocked until it is embedded.
    tray.destroyContainer();
    Window fresh = tray.waitDockRequest(5000ms);
    ASSERT_NE(fresh, 0u);
    EXPECT_NE(fresh, w);
    EXPECT_EQ(fresh, icon->windowId());
    EXPECT_FALSE(icon->isDocked());
    tray.embed(fresh, 22);
    ASSERT_TRUE(icon->waitDocked(5s));
    // With a 22-pixel container the centre is (11,11).
    EXPECT_TRUE(eventually([&] { return tray.pixel(fresh, 11, 11) == 0xFF0000FFu; }))
        << std::hex << tray.pixel(fresh, 11, 11);
}
