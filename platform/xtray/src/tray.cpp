// System-tray icon: freedesktop System Tray protocol and XEmbed on Xlib, one thread per icon.
#include "kst/tray.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kst {

namespace {

// SYSTEM_TRAY_REQUEST_DOCK opcode of the system tray protocol, sent in data.l[1].
constexpr long kSystemTrayRequestDock = 0;
// XEMBED_EMBEDDED_NOTIFY, the XEmbed message the embedder sends once it has taken the window.
constexpr long kXembedEmbeddedNotify = 0;
// The XEMBED_MAPPED flag in the second word of _XEMBED_INFO, asking the embedder to map the
// window.
constexpr unsigned long kXembedMapped = 1;
// Side in pixels of a new window until the tray gives it a size.
constexpr int kInitialSize = 22;

// X errors on our own connections (a tray window that vanished under a request, a window not
// viewable for a read-back) are expected and ignored; errors on other connections go to the
// handler that was installed before ours.
std::mutex g_displaysMutex;
// The icons' connections, shared by every icon and read by errorHandler under g_displaysMutex.
std::set<Display*> g_displays;
// The process's error handler from before the first icon. Errors on other connections are passed
// on to it.
XErrorHandler g_previousHandler = nullptr;

// Xlib has a single error handler per process. Errors on an icon's display are dropped, and
// returning 0 lets Xlib carry on. Other errors go to the earlier handler, or are dropped when
// there was none.
int errorHandler(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> lock(g_displaysMutex);
        if (g_displays.count(display)) return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

void registerDisplay(Display* display)
{
    static std::once_flag once;
    // Installed once per process and never removed, so every later error passes through
    // errorHandler.
    std::call_once(once, [] { g_previousHandler = XSetErrorHandler(errorHandler); });
    std::lock_guard<std::mutex> lock(g_displaysMutex);
    g_displays.insert(display);
}

void unregisterDisplay(Display* display)
{
    std::lock_guard<std::mutex> lock(g_displaysMutex);
    // Removed before the display is closed; otherwise a display opened later at the same address
    // would be taken for an icon's.
    g_displays.erase(display);
}

// Channel layout of a TrueColor visual: each channel's mask, lowest bit (shift) and width (bits).
// It is used to pack and unpack 8-bit channels.
struct Masks {
    unsigned long r = 0, g = 0, b = 0, a = 0;
    int rs = 0, gs = 0, bs = 0, as = 0;
    int rbits = 0, gbits = 0, bbits = 0, abits = 0;

    // For example, mask 0xFF0000 gives shift 16 and 8 bits. An empty mask gives 0 and 0.
    static void split(unsigned long m, int& shift, int& bits)
    {
        shift = bits = 0;
        if (!m) return;
        while (!((m >> shift) & 1ul)) ++shift;
        while ((m >> (shift + bits)) & 1ul) ++bits;
    }
    Masks(const Visual* v, int depth)
    {
        r = v->red_mask;
        g = v->green_mask;
        b = v->blue_mask;
        // At depth 32, alpha is taken to be the bits no colour mask uses: 0xFF000000 with the
        // usual 0xFF0000, 0xFF00 and 0xFF masks. Other depths get no alpha.
        if (depth == 32) a = 0xFFFFFFFFul & ~(r | g | b);
        split(r, rs, rbits);
        split(g, gs, gbits);
        split(b, bs, bbits);
        split(a, as, abits);
    }
    static unsigned long put(uint32_t v8, int shift, int bits)
    {
        if (!bits) return 0;
        // Fits an 8-bit value to the channel's width. A 5-bit channel keeps the top 5 bits (255 >>
        // 3 = 31); a 10-bit channel shifts the value up by 2.
        unsigned long v = bits >= 8 ? static_cast<unsigned long>(v8) << (bits - 8) : v8 >> (8 - bits);
        return v << shift;
    }
    static uint32_t get(unsigned long pixel, unsigned long mask, int shift, int bits)
    {
        if (!bits) return 0;
        unsigned long v = (pixel & mask) >> shift;
        // Back to 8 bits. Wider channels drop their low bits, and narrower ones are rescaled, e.g.
        // a 5-bit 31 becomes 31 * 255 / 31 = 255.
        return bits >= 8 ? static_cast<uint32_t>(v >> (bits - 8))
                         : static_cast<uint32_t>(v * 255 / ((1ul << bits) - 1));
    }
    unsigned long pixel(uint32_t a8, uint32_t r8, uint32_t g8, uint32_t b8) const
    {
        // A channel the visual lacks (0 bits) contributes nothing.
        return put(a8, as, abits) | put(r8, rs, rbits) | put(g8, gs, gbits) | put(b8, bs, bbits);
    }
};

// Scales to size x size with 4 x 4 samples per pixel, averaging premultiplied colour.
std::vector<uint32_t> scalePremultiplied(const TrayImage& src, int size)
{
    // The output stays fully transparent for an empty source.
    std::vector<uint32_t> out(static_cast<size_t>(size) * size, 0);
    if (src.width <= 0 || src.height <= 0) return out;
    constexpr int kSamples = 4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i) {
                    // Sample i of output column x sits at (x + (i + 0.5) / 4) * width / size in
                    // the source. Scaling width 32 to 16, x = 0 samples 0.25, 0.75, 1.25 and 1.75,
                    // which are columns 0, 0, 1 and 1.
                    int sx = static_cast<int>((x + (i + 0.5) / kSamples) * src.width / size);
                    int sy = static_cast<int>((y + (j + 0.5) / kSamples) * src.height / size);
                    sx = std::min(std::max(sx, 0), src.width - 1);
                    sy = std::min(std::max(sy, 0), src.height - 1);
                    uint32_t p = src.argb[static_cast<size_t>(sy) * src.width + sx];
                    uint32_t a = p >> 24;
                    sa += a;
                    // Colour is multiplied by alpha before averaging, so transparent samples do
                    // not darken edges. The result stays premultiplied.
                    sr += ((p >> 16) & 0xFF) * a / 255;
                    sg += ((p >> 8) & 0xFF) * a / 255;
                    sb += (p & 0xFF) * a / 255;
                }
            constexpr uint32_t n = kSamples * kSamples;
            // Each channel is the integer mean of its 16 samples.
            out[static_cast<size_t>(y) * size + x] = ((sa / n) << 24) | ((sr / n) << 16) | ((sg / n) << 8) | (sb / n);
        }
    return out;
}

// Non-empty, at most 1024 pixels on each side, and exactly width * height pixels, so indexing in
// scalePremultiplied stays inside argb.
bool validImage(const TrayImage& icon)
{
    return icon.width > 0 && icon.height > 0 && icon.width <= 1024 && icon.height <= 1024 &&
           icon.argb.size() == static_cast<size_t>(icon.width) * icon.height;
}

}  // namespace

// Shared by the TrayIcon and the icon's thread. In the first group, the requests, stopRequested
// and docked are guarded by mutex. The second group belongs to the icon's thread once setUp has
// run on the creating thread.
struct TrayIcon::Impl {
    // Shared with callers.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Pending changes from setIcon and setTip. run swaps them out under mutex and applies them on
    // the icon's thread.
    std::optional<TrayImage> newIcon;
    std::optional<std::string> newTip;
    bool stopRequested = false;
    // Written only in setDocked, which notifies changed. Callers read it through isDocked and
    // waitDocked.
    bool docked = false;
    std::atomic<unsigned long> windowId{0};
    // Callers write a byte to the pipe to wake the poll in run, which drains the read end.
    int wake[2] = {-1, -1};
    std::thread thread;
    // destroy compares it with the calling thread to tell a call from the callback apart from
    // other calls.
    std::thread::id threadId;
    // Serialises destroy, so the join or detach happens once.
    std::mutex destroyMutex;
    bool destroyed = false;

    // The icon's thread only, after create().
    Display* dpy = nullptr;
    // Set from Xlib's I/O error exit handler. run checks it before and after each poll.
    std::atomic<bool> displayLost{false};
    int screen = 0;
    Window root = 0;
    Window win = 0;
    Window manager = 0;
    // root until the tray reparents the window. When the tray ends, DestroyNotify uses it to tell
    // whether the icon is still held.
    Window parent = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    int width = kInitialSize;
    int height = kInitialSize;
    // Once set, with redock off, a new tray's MANAGER announcement is ignored.
    bool everDocked = false;
    TrayImage icon;
    std::string tip;
    Callback callback;
    Options options;
    // width * height pixels of the tray behind the icon, used for blending when the visual has no
    // alpha. backgroundValid is cleared on a resize, a reparent or a new window.
    std::vector<unsigned long> background;  // captured tray background (no 32-bit visual)
    bool backgroundValid = false;

    // Interned in setUp on the icon's own display.
    Atom selection = 0, atomManager = 0, atomOpcode = 0, atomVisual = 0, atomXembed = 0, atomXembedInfo = 0,
         atomNetWmName = 0, atomUtf8 = 0, atomNetWmPid = 0;

    // The last button press, used to detect double clicks. wasDouble stops a third quick press
    // from counting as another double click.
    struct Press {
        TrayButton button = TrayButton::NoButton;
        Time time = 0;
        int x = 0, y = 0;
        bool wasDouble = false;
    } lastPress;

    // Tooltip.
    bool pointerInside = false;
    int pointerX = 0, pointerY = 0;
    // When the tooltip becomes due after the pointer enters. tipPending says whether it still has
    // to be shown.
    std::chrono::steady_clock::time_point tipDue{};
    bool tipPending = false;
    Window tipWindow = 0;
    XFontStruct* font = nullptr;

    // The pipe outlives the thread because the thread holds its own shared reference to Impl.
    ~Impl()
    {
        // Closed only here, when no caller can write to the pipe any more.
        for (int fd : wake)
            if (fd >= 0) close(fd);
    }

    bool setUp(std::string* error);
    void run();
    void tearDown();

    void findManager();
    void dock();
    Visual* trayVisual(int& depthOut);
    void createWindow();
    void setDocked(bool value);
    void handle(XEvent& ev);
    void draw();
    void setNames();
    void report(TrayEvent::Kind kind, TrayButton button, int x, int y, Time time);
    void showTip();
    void hideTip();
};

// Runs on the creating thread before the icon's thread starts. If the wake pipe fails, tearDown
// releases the display and windows already made.
bool TrayIcon::Impl::setUp(std::string* error)
{
    // Several threads use Xlib (each icon's own, and the program's toolkit).
    static std::once_flag threads;
    // XInitThreads is called once per process, before this icon opens its display.
    std::call_once(threads, [] { XInitThreads(); });
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        if (error) *error = "cannot open the X display";
        return false;
    }
    registerDisplay(dpy);
    // A lost server ends this thread's loop (its calls then return at once); Xlib's default
    // would exit() from here while the program's other threads still run.
    XSetIOErrorExitHandler(
        dpy, [](Display*, void* self) { static_cast<Impl*>(self)->displayLost = true; }, this);
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    std::string sel = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    selection = XInternAtom(dpy, sel.c_str(), False);
    atomManager = XInternAtom(dpy, "MANAGER", False);
    atomOpcode = XInternAtom(dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
    atomVisual = XInternAtom(dpy, "_NET_SYSTEM_TRAY_VISUAL", False);
    atomXembed = XInternAtom(dpy, "_XEMBED", False);
    atomXembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
    atomNetWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    atomUtf8 = XInternAtom(dpy, "UTF8_STRING", False);
    atomNetWmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    // The core font "fixed". When it is missing (null), showTip uses fixed metrics instead.
    font = XLoadQueryFont(dpy, "fixed");

    // New tray managers announce themselves to the root window.
    XSelectInput(dpy, root, StructureNotifyMask);
    // The grab keeps a tray from appearing or ending between reading the selection owner and
    // selecting StructureNotify on it, so its DestroyNotify cannot be missed.
    XGrabServer(dpy);
    findManager();
    XUngrabServer(dpy);
    // Created after findManager, so the window can take the tray's visual.
    createWindow();
    // With no tray running, docking waits for a MANAGER message on the root window, which handle
    // processes.
    if (manager) dock();
    XFlush(dpy);

    // Non-blocking, so a caller's write never blocks and the drain loop in run stops once the pipe
    // is empty.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = std::string("cannot create wake pipe: ") + std::strerror(errno);
        tearDown();
        return false;
    }
    return true;
}

void TrayIcon::Impl::findManager()
{
    // The owner of _NET_SYSTEM_TRAY_S<screen>, or 0 when no tray runs.
    manager = XGetSelectionOwner(dpy, selection);
    // Watch the tray so that its end is noticed.
    if (manager) XSelectInput(dpy, manager, StructureNotifyMask);
}

// The visual named in the tray's _NET_SYSTEM_TRAY_VISUAL when it is TrueColor and on this screen,
// with its depth in depthOut. Otherwise the screen's default visual and depth are used.
Visual* TrayIcon::Impl::trayVisual(int& depthOut)
{
    depthOut = DefaultDepth(dpy, screen);
    Visual* fallback = DefaultVisual(dpy, screen);
    if (!manager) return fallback;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, manager, atomVisual, 0, 1, False, XA_VISUALID, &type, &format, &count, &after, &data) !=
        Success)
        return fallback;
    VisualID id = 0;
    if (data && type == XA_VISUALID && format == 32 && count == 1)
        id = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (!id) return fallback;
    XVisualInfo tmpl{};
    tmpl.visualid = id;
    tmpl.screen = screen;
    int n = 0;
    XVisualInfo* info = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &tmpl, &n);
    if (!info || n < 1) {
        if (info) XFree(info);
        return fallback;
    }
    Visual* v = info[0].visual;
    depthOut = info[0].depth;
    XFree(info);
    // A tray visual that is not TrueColor falls back, and depthOut is reset to the default depth.
    return (v->c_class == TrueColor) ? v : (depthOut = DefaultDepth(dpy, screen), fallback);
}

void TrayIcon::Impl::createWindow()
{
    int d = 0;
    Visual* v = trayVisual(d);
    // With the same visual and depth, the existing window is kept, so docking again in a similar
    // tray reuses it.
    if (win && v == visual && d == depth) return;
    // Otherwise the old window and its resources are released first. Its later DestroyNotify no
    // longer matches win, which by then names the new window.
    if (win) {
        if (gc) XFreeGC(dpy, gc);
        gc = nullptr;
        XDestroyWindow(dpy, win);
        if (colormap) XFreeColormap(dpy, colormap);
        colormap = 0;
        win = 0;
    }
    visual = v;
    depth = d;
    XSetWindowAttributes attrs{};
    unsigned long mask = CWEventMask;
    attrs.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       EnterWindowMask | LeaveWindowMask;
    // A visual other than the root's needs its own colormap and explicit border and background
    // pixels, or XCreateWindow fails with BadMatch. The 32-bit case starts fully transparent (0).
    if (depth == 32) {
        colormap = XCreateColormap(dpy, root, visual, AllocNone);
        attrs.colormap = colormap;
        attrs.border_pixel = 0;
        attrs.background_pixel = 0;
        mask |= CWColormap | CWBorderPixel | CWBackPixel;
    } else if (visual == DefaultVisual(dpy, screen)) {
        // ParentRelative shows the tray's background through the window; draw captures it to blend
        // over.
        attrs.background_pixmap = ParentRelative;
        mask |= CWBackPixmap;
    } else {
        colormap = XCreateColormap(dpy, root, visual, AllocNone);
        attrs.colormap = colormap;
        attrs.border_pixel = 0;
        attrs.background_pixel = 0;
        mask |= CWColormap | CWBorderPixel | CWBackPixel;
    }
    // Every new window starts at the initial size until the tray configures it.
    width = height = kInitialSize;
    win = XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, depth,
                        InputOutput, visual, mask, &attrs);
    gc = XCreateGC(dpy, win, 0, nullptr);
    // parent starts as root, and the tray's reparent changes it.
    parent = root;
    backgroundValid = false;

    // Version 0 with the mapped flag, so the embedder maps the window itself.
    unsigned long info[2] = {0, kXembedMapped};  // XEmbed version 0, map me
    XChangeProperty(dpy, win, atomXembedInfo, atomXembedInfo, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(info), 2);
    XClassHint cls;
    char resName[] = "kestrun-tray";
    char resClass[] = "KestrunTray";
    cls.res_name = resName;
    cls.res_class = resClass;
    XSetClassHint(dpy, win, &cls);
    XSizeHints hints{};
    // At least 16 pixels on each side, with the initial size as the base.
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.min_height = 16;
    hints.base_width = hints.base_height = kInitialSize;
    XSetWMNormalHints(dpy, win, &hints);
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, win, atomNetWmPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                    1);
    setNames();
    // Published through the atomic for windowId() on other threads.
    windowId = win;
}

// The tooltip text also serves as the window's name, in WM_NAME and as UTF-8 in _NET_WM_NAME. An
// empty tip clears both.
void TrayIcon::Impl::setNames()
{
    if (!win) return;
    XStoreName(dpy, win, tip.c_str());
    XChangeProperty(dpy, win, atomNetWmName, atomUtf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tip.data()), static_cast<int>(tip.size()));
}

// Asks the current tray to embed win with a SYSTEM_TRAY_REQUEST_DOCK client message sent to the
// manager window. The tray answers with a ReparentNotify or an XEmbed notify, which handle turns
// into setDocked(true).
void TrayIcon::Impl::dock()
{
    XClientMessageEvent ev{};
    ev.type = ClientMessage;
    ev.window = manager;
    ev.message_type = atomOpcode;
    ev.format = 32;
    ev.data.l[0] = CurrentTime;
    ev.data.l[1] = kSystemTrayRequestDock;
    ev.data.l[2] = static_cast<long>(win);
    XSendEvent(dpy, manager, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
    XFlush(dpy);
}

// Takes mutex, so it must not be called while mutex is held. Every change wakes the waitDocked
// callers.
void TrayIcon::Impl::setDocked(bool value)
{
    std::lock_guard<std::mutex> lock(mutex);
    docked = value;
    if (value) everDocked = true;
    changed.notify_all();
}

// Runs on the icon's thread; destroy from another thread waits for the callback to return.
void TrayIcon::Impl::report(TrayEvent::Kind kind, TrayButton button, int x, int y, Time time)
{
    if (!callback) return;
    TrayEvent ev;
    ev.kind = kind;
    ev.button = button;
    ev.x = x;
    ev.y = y;
    ev.time = static_cast<uint32_t>(time);
    callback(ev);
}

void TrayIcon::Impl::handle(XEvent& ev)
{
    switch (ev.type) {
    case ClientMessage:
        // A MANAGER message carries the selection atom in data.l[1] and the new owner in
        // data.l[2]. Only this screen's tray selection counts.
        if (ev.xclient.window == root && ev.xclient.message_type == atomManager &&
            static_cast<Atom>(ev.xclient.data.l[1]) == selection) {
            // A tray (re)appeared.
            bool wasDocked;
            {
                std::lock_guard<std::mutex> lock(mutex);
                wasDocked = docked;
            }
            // The announcement is ignored while docked, and also when the icon was docked before
            // and redock is off.
            if (wasDocked || (everDocked && !options.redock)) break;
            manager = static_cast<Window>(ev.xclient.data.l[2]);
            XSelectInput(dpy, manager, StructureNotifyMask);
            createWindow();  // the new tray may ask for another visual
            dock();
        } else if (ev.xclient.window == win && ev.xclient.message_type == atomXembed &&
                   ev.xclient.data.l[1] == kXembedEmbeddedNotify) {
            setDocked(true);
        }
        break;
    // win's DestroyNotify comes from the window's own StructureNotify mask; the manager's comes
    // from the mask findManager selects.
    case DestroyNotify:
        if (ev.xdestroywindow.window == win) {
            // Destroyed with the tray's container: start over with a new window.
            if (gc) XFreeGC(dpy, gc);
            gc = nullptr;
            win = 0;
            windowId = 0;
            hideTip();
            setDocked(false);
            if (options.redock) {
                findManager();
                createWindow();
                if (manager) dock();
            }
        } else if (ev.xdestroywindow.window == manager) {
            manager = 0;
            // While the icon is still in the tray's container, its docked state is left to the
            // ReparentNotify or DestroyNotify that follows.
            if (parent == root) setDocked(false);
        }
        break;
    case ReparentNotify:
        if (ev.xreparent.window != win) break;
        parent = ev.xreparent.parent;
        backgroundValid = false;
        if (parent == root) {
            // The tray let go of the icon (it ended or was replaced): keep it off the desktop,
            // and dock in the tray that holds the selection now, if any.
            XUnmapWindow(dpy, win);
            hideTip();
            setDocked(false);
            if (options.redock) {
                findManager();
                // With no tray holding the selection, the next MANAGER message docks the icon.
                if (manager) {
                    createWindow();
                    dock();
                }
            }
        } else {
            // Any parent other than root counts as docked, even without an XEmbed notify.
            setDocked(true);
        }
        break;
    case ConfigureNotify:
        // Only a change of size redraws; a move alone keeps the image. The background is captured
        // again at the new size.
        if (ev.xconfigure.window == win && (ev.xconfigure.width != width || ev.xconfigure.height != height)) {
            width = ev.xconfigure.width;
            height = ev.xconfigure.height;
            backgroundValid = false;
            draw();
        }
        break;
    case Expose:
        // count 0 marks the last Expose of a series, so one redraw covers the whole series.
        if (ev.xexpose.window == win && ev.xexpose.count == 0) draw();
        // showTip reuses the existing tipWindow and only repaints its text.
        if (ev.xexpose.window == tipWindow && tipWindow && ev.xexpose.count == 0) showTip();
        break;
    case ButtonPress:
    case ButtonRelease: {
        if (ev.xbutton.window != win) break;
        TrayButton b = ev.xbutton.button == Button1   ? TrayButton::Left
                       : ev.xbutton.button == Button2 ? TrayButton::Middle
                       : ev.xbutton.button == Button3 ? TrayButton::Right
                                                      : TrayButton::NoButton;
        // Button numbers above 3, such as the wheel, are not reported.
        if (b == TrayButton::NoButton) break;  // wheel
        hideTip();
        // Any press or release cancels a tooltip that is still due.
        tipPending = false;
        int x = ev.xbutton.x_root, y = ev.xbutton.y_root;
        if (ev.type == ButtonRelease) {
            report(TrayEvent::ButtonUp, b, x, y, ev.xbutton.time);
            break;
        }
        Press& last = lastPress;
        // With the defaults, a Left press 300 ms after and 2 pixels from an earlier Left press
        // that was not itself a double counts as one. A third quick press is then a ButtonDown
        // again. The unsigned difference also copes with the server's time stamp wrapping.
        bool isDouble = last.button == b && !last.wasDouble &&
                        static_cast<uint32_t>(ev.xbutton.time - last.time) <= options.doubleClickMs &&
                        std::abs(x - last.x) <= options.doubleClickDistance &&
                        std::abs(y - last.y) <= options.doubleClickDistance;
        last = Press{b, ev.xbutton.time, x, y, isDouble};
        report(isDouble ? TrayEvent::DoubleClick : TrayEvent::ButtonDown, b, x, y, ev.xbutton.time);
        break;
    }
    case MotionNotify: {
        if (ev.xmotion.window != win) break;
        XEvent next;
        while (XCheckTypedWindowEvent(dpy, win, MotionNotify, &next)) ev = next;  // only the latest
        // Root coordinates, because TrayEvent carries screen positions.
        pointerX = ev.xmotion.x_root;
        pointerY = ev.xmotion.y_root;
        report(TrayEvent::Move, TrayButton::NoButton, pointerX, pointerY, ev.xmotion.time);
        break;
    }
    case EnterNotify:
        if (ev.xcrossing.window != win) break;
        pointerInside = true;
        pointerX = ev.xcrossing.x_root;
        pointerY = ev.xcrossing.y_root;
        // The tooltip is armed only when there is text. The poll timeout in run fires it at
        // tipDue.
        tipPending = !tip.empty();
        tipDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.tooltipDelayMs);
        break;
    case LeaveNotify:
        if (ev.xcrossing.window != win) break;
        pointerInside = false;
        tipPending = false;
        hideTip();
        break;
    default: break;
    }
}

void TrayIcon::Impl::draw()
{
    // Nothing to draw without a window or before the size is positive.
    if (!win || width <= 0 || height <= 0) return;
    // The icon is a centred square the size of the shorter side, e.g. 24 x 20 gives size 20 at
    // offset (2, 0).
    const int size = std::min(width, height);
    const int ox = (width - size) / 2, oy = (height - size) / 2;
    std::vector<uint32_t> scaled = scalePremultiplied(icon, size);
    const Masks m(visual, depth);
    // A visual with alpha bits gets premultiplied ARGB; any other visual is blended over the
    // captured background.
    const bool argbVisual = m.abits > 0;

    if (!argbVisual && !backgroundValid) {
        // Capture what the tray shows behind the icon once per size and place.
        XClearWindow(dpy, win);
        XWindowAttributes wa;
        XImage* bg = nullptr;
        // XGetImage needs a viewable window. Otherwise the background is filled with a fixed
        // opaque colour, and backgroundValid stays false so the next draw tries again.
        if (XGetWindowAttributes(dpy, win, &wa) && wa.map_state == IsViewable)
            bg = XGetImage(dpy, win, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                           ZPixmap);
        background.assign(static_cast<size_t>(width) * height, m.pixel(0xFF, 0x20, 0x24, 0x28));
        if (bg) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) background[static_cast<size_t>(y) * width + x] = XGetPixel(bg, x, y);
            XDestroyImage(bg);
            backgroundValid = true;
        }
    }

    // width * height * 4 zeroed bytes. XDestroyImage frees them together with the image.
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    if (!data) return;
    XImage* img = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!img) {
        std::free(data);
        return;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int ix = x - ox, iy = y - oy;
            // Pixels outside the centred square are transparent (0).
            uint32_t p =
                (ix >= 0 && iy >= 0 && ix < size && iy < size) ? scaled[static_cast<size_t>(iy) * size + ix] : 0;
            uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            unsigned long pixel;
            if (argbVisual) {
                pixel = m.pixel(a, r, g, b);  // premultiplied, as compositors expect
            } else {
                unsigned long under = background[static_cast<size_t>(y) * width + x];
                uint32_t br = Masks::get(under, m.r, m.rs, m.rbits), bgc = Masks::get(under, m.g, m.gs, m.gbits),
                         bb = Masks::get(under, m.b, m.bs, m.bbits);
                // Source-over with premultiplied colour: colour + under * (255 - a) / 255. A
                // premultiplied red of 128 at alpha 128 over a background red of 100 gives 128 +
                // 100 * 127 / 255 = 177.
                pixel = m.pixel(0, r + br * (255 - a) / 255, g + bgc * (255 - a) / 255, b + bb * (255 - a) / 255);
            }
            XPutPixel(img, x, y, pixel);
        }
    XPutImage(dpy, win, gc, img, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XDestroyImage(img);  // frees data
    XFlush(dpy);
}

// Creates the tooltip window near the pointer on the first call, then draws its text. An Expose on
// the tooltip calls it again to repaint.
void TrayIcon::Impl::showTip()
{
    if (tip.empty()) return;
    // Core fonts draw Latin-1 at best; other characters become '?'.
    std::string text;
    for (unsigned char c : tip) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    // Without the font, an ascent of 10, a descent of 3 and 6 pixels per character size the box.
    int ascent = font ? font->ascent : 10, descent = font ? font->descent : 3;
    int textWidth =
        font ? XTextWidth(font, text.data(), static_cast<int>(text.size())) : 6 * static_cast<int>(text.size());
    const int pad = 3;
    int w = textWidth + 2 * pad, h = ascent + descent + 2 * pad;
    if (!tipWindow) {
        int sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
        // Placed 8 pixels right of the pointer, kept on the screen horizontally, and 20 pixels
        // below it.
        int x = std::min(std::max(pointerX + 8, 0), std::max(sw - w, 0));
        int y = pointerY + 20;
        if (y + h > sh) y = pointerY - h - 8;  // above the pointer near the bottom edge
        y = std::max(y, 0);
        XSetWindowAttributes attrs{};
        // override_redirect keeps the window manager from framing or placing the tooltip.
        attrs.override_redirect = True;
        attrs.background_pixel = 0xFFFFE1;
        attrs.border_pixel = BlackPixel(dpy, screen);
        attrs.event_mask = ExposureMask;
        tipWindow = XCreateWindow(dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 1,
                                  DefaultDepth(dpy, screen), InputOutput, DefaultVisual(dpy, screen),
                                  CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
        XStoreName(dpy, tipWindow, tip.c_str());
        XMapRaised(dpy, tipWindow);
    }
    // A temporary GC for this one drawing, freed right after.
    GC tgc = XCreateGC(dpy, tipWindow, 0, nullptr);
    XSetForeground(dpy, tgc, BlackPixel(dpy, screen));
    if (font) XSetFont(dpy, tgc, font->fid);
    XClearWindow(dpy, tipWindow);
    XDrawString(dpy, tipWindow, tgc, pad, pad + ascent, text.data(), static_cast<int>(text.size()));
    XFreeGC(dpy, tgc);
    XFlush(dpy);
}

void TrayIcon::Impl::hideTip()
{
    // Does nothing when no tooltip is shown.
    if (tipWindow) {
        XDestroyWindow(dpy, tipWindow);
        tipWindow = 0;
        XFlush(dpy);
    }
}

// The icon's thread. Each turn applies queued icon and tip changes, handles every queued X event,
// shows a due tooltip, then polls the X connection and the wake pipe. It stops on stopRequested, a
// lost display or a poll error, and tearDown then runs on this thread.
void TrayIcon::Impl::run()
{
    const int xfd = ConnectionNumber(dpy);
    for (;;) {
        std::optional<TrayImage> nextIcon;
        std::optional<std::string> nextTip;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopRequested || displayLost) break;
            // Swapping under the lock takes each request once. A later set replaces an earlier one
            // that was not yet applied.
            nextIcon.swap(newIcon);
            nextTip.swap(newTip);
        }
        if (nextIcon) {
            icon = std::move(*nextIcon);
            draw();
        }
        if (nextTip) {
            tip = std::move(*nextTip);
            setNames();
            // A shown tooltip is rebuilt with the new text and size; an empty tip leaves it
            // hidden.
            if (tipWindow) {
                hideTip();
                if (!tip.empty()) showTip();
            }
        }
        // Events already in Xlib's queue are handled here, because poll only sees new data on the
        // socket.
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handle(ev);
        }
        int timeout = -1;
        if (tipPending) {
            auto now = std::chrono::steady_clock::now();
            if (now >= tipDue) {
                tipPending = false;
                if (pointerInside) showTip();
            } else {
                // duration_cast truncates, so 1 ms is added to wake at or after tipDue rather than
                // a turn early.
                timeout =
                    static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(tipDue - now).count()) + 1;
            }
        }
        XFlush(dpy);
        // Events read into Xlib's queue during the flush would not wake poll, so the loop goes
        // round again.
        if (XPending(dpy)) continue;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        // EINTR only repeats the loop.
        if (n < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            // The pipe is non-blocking, so the drain ends once it is empty. The bytes' values are
            // not used.
            while (read(wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (displayLost || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) break;  // display gone
    }
    tearDown();
}

// Frees the X resources while the display is still open and syncs so the server processes them. It
// unregisters the display before closing it, and setDocked(false) wakes any waitDocked.
void TrayIcon::Impl::tearDown()
{
    if (dpy) {
        hideTip();
        if (gc) XFreeGC(dpy, gc);
        if (win) XDestroyWindow(dpy, win);  // the tray drops the icon with its window
        if (colormap) XFreeColormap(dpy, colormap);
        if (font) XFreeFont(dpy, font);
        XSync(dpy, False);
        unregisterDisplay(dpy);
        XCloseDisplay(dpy);
        dpy = nullptr;
        gc = nullptr;
        win = 0;
        colormap = 0;
        font = nullptr;
    }
    setDocked(false);
}

// ---- TrayIcon -------------------------------------------------------------------------------

TrayIcon::TrayIcon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<TrayIcon> TrayIcon::create(const TrayImage& icon, Callback callback, const std::string& tip,
                                           std::string* error)
{
    // The same as the full form with default Options.
    return create(icon, std::move(callback), tip, Options{}, error);
}

std::unique_ptr<TrayIcon> TrayIcon::create(const TrayImage& icon, Callback callback, const std::string& tip,
                                           const Options& options, std::string* error)
{
    // Rejected before any display is opened.
    if (!validImage(icon)) {
        if (error) *error = "the icon image is empty or inconsistent";
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->icon = icon;
    impl->tip = tip;
    impl->callback = std::move(callback);
    impl->options = options;
    // setUp runs here on the calling thread. On failure no thread is started and Impl is released.
    if (!impl->setUp(error)) return nullptr;
    Impl* raw = impl.get();
    // The thread holds its own reference, so that a destroy() from the callback can detach it.
    impl->thread = std::thread([keep = impl, raw] { raw->run(); });
    // Recorded for destroy's check of which thread is calling it.
    impl->threadId = impl->thread.get_id();
    return std::unique_ptr<TrayIcon>(new TrayIcon(std::move(impl)));
}

// destroy is idempotent, so an earlier explicit call makes this one return at once.
TrayIcon::~TrayIcon() { destroy(); }

void TrayIcon::setIcon(const TrayImage& icon)
{
    if (!validImage(icon)) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->newIcon = icon;
    }
    // The byte wakes run to apply the change without waiting for an X event. If the pipe is full,
    // the write is lost, but the bytes already in the pipe still wake the thread.
    if (impl_->wake[1] >= 0) (void)!write(impl_->wake[1], "i", 1);
}

void TrayIcon::setTip(const std::string& tip)
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->newTip = tip;
    }
    if (impl_->wake[1] >= 0) (void)!write(impl_->wake[1], "t", 1);
}

void TrayIcon::destroy()
{
    // Concurrent calls wait here for the first one, which sets destroyed, so the rest return at
    // once.
    std::lock_guard<std::mutex> guard(impl_->destroyMutex);
    if (impl_->destroyed) return;
    impl_->destroyed = true;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // run checks stopRequested under the same mutex at the start of each turn.
        impl_->stopRequested = true;
    }
    (void)!write(impl_->wake[1], "q", 1);
    // A call from the callback runs on the icon's thread, and joining it there would wait on
    // itself, so the thread is detached. The thread's own shared_ptr keeps Impl alive until run
    // returns.
    if (std::this_thread::get_id() == impl_->threadId)
        impl_->thread.detach();  // from the callback
    else
        impl_->thread.join();
}

bool TrayIcon::isDocked() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->docked;
}

bool TrayIcon::waitDocked(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Returns at once when already docked. The predicate guards against spurious wakeups and gives
    // the docked state when the time runs out.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->docked; });
}

// 0 while no window exists, e.g. after the tray destroyed the window and before the new one is
// created.
unsigned long TrayIcon::windowId() const { return impl_->windowId; }

}  // namespace kst
