// The notification area: Shell_NotifyIconA over the shell layer's tray icons. Mouse input on an
// icon is posted to its window as the icon's callback message (wParam = icon id, lParam = the
// mouse message), so it is handled on the user-interface thread.
#include "internal.h"

#include <shellapi.h>

#include <kst/tray.h>

namespace kst::user {
namespace {

struct Icon {
    std::unique_ptr<kst::TrayIcon> tray;
    UINT callback = 0;
    UINT flags = 0;
};

std::mutex g_lock;
std::map<std::pair<uint32_t, UINT>, Icon>& icons()
{
    static auto* m = new std::map<std::pair<uint32_t, UINT>, Icon>;
    return *m;
}

kst::TrayImage trayImage(HICON icon)
{
    kst::TrayImage out;
    juce::Image img = kst::gdi::iconImage(icon);
    if (!img.isValid()) return out;
    out.width = img.getWidth();
    out.height = img.getHeight();
    out.argb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.argb[static_cast<size_t>(y * out.width + x)] = img.getPixelAt(x, y).getARGB();
    return out;
}

std::string tipOf(const NOTIFYICONDATAA& d) { return std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip)); }

UINT mouseMessage(const kst::TrayEvent& e)
{
    bool left = e.button == kst::TrayButton::Left, right = e.button == kst::TrayButton::Right;
    switch (e.kind) {
    case kst::TrayEvent::Move: return WM_MOUSEMOVE;
    case kst::TrayEvent::ButtonDown: return left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
    case kst::TrayEvent::ButtonUp: return left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : WM_MBUTTONUP;
    case kst::TrayEvent::DoubleClick: return left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDBLCLK : WM_MBUTTONDOWN;
    }
    return WM_MOUSEMOVE;
}

}  // namespace
}  // namespace kst::user

using namespace kst::user;

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA d)
{
    if (!d || d->cbSize != sizeof(NOTIFYICONDATAA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND h = d->hWnd;
    auto key = std::make_pair(handleValue(h), d->uID);
    std::unique_ptr<kst::TrayIcon> gone;
    std::lock_guard<std::mutex> g(g_lock);
    auto it = icons().find(key);
    switch (message) {
    case NIM_ADD: {
        if (it != icons().end() || !IsWindow(h) || !(d->uFlags & NIF_ICON)) return FALSE;
        kst::TrayImage img = trayImage(d->hIcon);
        if (img.argb.empty()) return FALSE;
        UINT cb = (d->uFlags & NIF_MESSAGE) ? d->uCallbackMessage : 0;
        UINT id = d->uID;
        auto callback = [h, cb, id](const kst::TrayEvent& e) {
            if (cb) PostMessageA(h, cb, id, static_cast<LPARAM>(mouseMessage(e)));
        };
        std::string error;
        kst::TrayIcon::Options options;
        options.redock = true;  // back in a restarted tray: the icon may be all the program shows
        auto tray =
            kst::TrayIcon::create(img, callback, (d->uFlags & NIF_TIP) ? tipOf(*d) : std::string(), options, &error);
        if (!tray) return FALSE;
        icons()[key] = Icon{std::move(tray), cb, d->uFlags};
        return TRUE;
    }
    case NIM_MODIFY: {
        if (it == icons().end()) return FALSE;
        if (d->uFlags & NIF_ICON) it->second.tray->setIcon(trayImage(d->hIcon));
        if (d->uFlags & NIF_TIP) it->second.tray->setTip(tipOf(*d));
        return TRUE;
    }
    case NIM_DELETE: {
        if (it == icons().end()) return FALSE;
        gone = std::move(it->second.tray);
        icons().erase(it);
        gone->destroy();
        return TRUE;
    }
    default: return FALSE;
    }
}

namespace kst::user {
// The icons still shown at the end: their threads stop before the toolkit does.
void destroyTrayIcons()
{
    std::map<std::pair<uint32_t, UINT>, Icon> gone;
    {
        std::lock_guard<std::mutex> g(g_lock);
        gone.swap(icons());
    }
    for (auto& kv : gone) kv.second.tray->destroy();
}
}  // namespace kst::user

// Test access: the X window of an icon, 0 when there is none.
unsigned long KstTrayIconWindow(HWND hwnd, UINT id)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = icons().find(std::make_pair(handleValue(hwnd), id));
    return it == icons().end() ? 0 : it->second.tray->windowId();
}
