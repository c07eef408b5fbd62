// Painting: the paint and window device contexts and repaint requests. Windows are drawn by
// their JUCE components; the contexts here measure text in the window's font.
#include "internal.h"

#include <cstring>

namespace kstuser {
namespace {

BOOL repaint(HWND h)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    repaintWindow(w);
    return TRUE;
}

HDC windowContext(Wnd* w)
{
    HDC dc = kstgdi::createContext(nullptr);
    if (w && w->font) SelectObject(dc, reinterpret_cast<HGDIOBJ>(w->font));
    return dc;
}

}  // namespace
}  // namespace kstuser

using namespace kstuser;

BOOL UpdateWindow(HWND h) { return repaint(h); }

BOOL InvalidateRect(HWND h, const RECT*, BOOL) { return repaint(h); }

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps)
{
    Wnd* w = find(h);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = windowContext(w);
    ps->rcPaint = clientRectOf(w);
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps)
{
    if (!ps) return FALSE;
    DeleteDC(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND h) { return windowContext(find(h)); }

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }
