// A notification-area icon in the desktop's system tray (freedesktop System Tray protocol
// with XEmbed, on Xlib).
//
// Each icon has its own X connection (DISPLAY) and one thread that blocks on that connection
// and a wake pipe. The icon window carries _XEMBED_INFO (version 0, mapped) and asks the
// owner of _NET_SYSTEM_TRAY_S<screen> to dock it; when no tray is running it docks as soon as
// one announces itself (MANAGER on the root window), and by default it docks again when the
// tray is replaced. The window uses the tray's _NET_SYSTEM_TRAY_VISUAL (true transparency
// with a 32-bit visual; otherwise drawn over the tray's background) and draws the icon
// scaled to the square the tray gives it. Mouse events go to the callback, on the icon's
// thread, with screen positions; callers hand them on to their own thread (post, never wait
// there for a thread that may call destroy(): destroy() waits for the callback to return).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kst {

// Pixels as 0xAARRGGBB, not premultiplied, rows from top to bottom.
struct TrayImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};

enum class TrayButton { NoButton, Left, Middle, Right };

struct TrayEvent {
    enum Kind {
        Move,  // the pointer moved over the icon
        ButtonDown,
        ButtonUp,
        DoubleClick,  // the second press of a double click, in place of its ButtonDown
    };
    Kind kind = Move;
    TrayButton button = TrayButton::NoButton;
    int x = 0;  // screen position of the pointer
    int y = 0;
    uint32_t time = 0;  // the X server's time stamp, milliseconds
};

class TrayIcon {
public:
    using Callback = std::function<void(const TrayEvent&)>;

    struct Options {
        bool redock = true;            // dock again in a tray that replaces the first one
        uint32_t doubleClickMs = 500;  // the second press counts within this time ...
        int doubleClickDistance = 4;   // ... and this many pixels in each direction
        uint32_t tooltipDelayMs = 600;
    };

    // Opens the display and starts the icon's thread. Null (with a reason) when no display can
    // be opened or the icon is empty. The icon is shown once a tray has docked it.
    static std::unique_ptr<TrayIcon> create(const TrayImage& icon, Callback callback, const std::string& tip = {},
                                            std::string* error = nullptr);
    static std::unique_ptr<TrayIcon> create(const TrayImage& icon, Callback callback, const std::string& tip,
                                            const Options& options, std::string* error = nullptr);

    ~TrayIcon();  // destroy()
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void setIcon(const TrayImage& icon);  // an empty image is ignored
    void setTip(const std::string& tip);  // shown after the pointer rests on the icon; "" for none
    // Removes the icon from the tray and ends the thread (waiting for it, unless called from
    // the callback). No callback runs after it returns. Idempotent.
    void destroy();

    bool isDocked() const;
    // Blocks until a tray has embedded the icon, or the time is up.
    bool waitDocked(std::chrono::milliseconds timeout) const;
    // The icon's X window id, for inspection.
    unsigned long windowId() const;

    struct Impl;

private:
    explicit TrayIcon(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace kst
