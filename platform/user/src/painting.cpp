// Painting: invalidation, WM_PAINT, and the paint and window device contexts.
//
// The built-in controls and the frame are drawn by their JUCE components. What a window's own
// procedure paints in WM_PAINT goes into the window's paint layer, a picture of its client area
// that its component draws under its children: top-level windows and child windows of the
// program's own classes keep one. A window becomes invalid when it is shown, resized or
// invalidated; the message loop then hands it WM_PAINT when no posted message is waiting.
// BeginPaint validates it and clears its layer; EndPaint shows what was painted.
#include "internal.h"

#include <cstring>

namespace kst::user {
namespace {

// The graphics of the paint contexts that are open, by context.
std::map<HDC, std::unique_ptr<juce::Graphics>>& openPaints()
{
    static auto* m = new std::map<HDC, std::unique_ptr<juce::Graphics>>;
    return *m;
}

HDC windowContext(Wnd* w)
{
    HDC dc = kst::gdi::createContext(nullptr);
    if (w && w->font) SelectObject(dc, w->font);
    return dc;
}

// The component that draws a child window of the program's own class: its paint layer.
class LayerComponent : public juce::Component {
public:
    explicit LayerComponent(HWND h) : hwnd(h) {}
    void paint(juce::Graphics& g) override { drawPaintLayer(g, hwnd); }
    HWND hwnd;
};

bool wantsPaint(Wnd* w, HWND filter)
{
    if (!w->needsPaint || !IsWindowVisible(w->h)) return false;
    return !filter || w->h == filter || IsChild(filter, w->h);
}

}  // namespace

std::unique_ptr<juce::Component> createLayerComponent(HWND h)
{
    if (Wnd* w = find(h)) w->keepsLayer = true;
    return std::make_unique<LayerComponent>(h);
}

void drawPaintLayer(juce::Graphics& g, HWND h)
{
    Wnd* w = find(h);
    if (w && w->paintLayer.isValid()) g.drawImageAt(w->paintLayer, 0, 0);
}

void invalidateTree(Wnd* w)
{
    w->needsPaint = true;
    for (HWND c : w->children)
        if (Wnd* k = find(c)) invalidateTree(k);
}

bool takePaint(MSG* out, HWND filter, bool remove)
{
    // Parents before their children, top-level windows in creation order.
    std::function<Wnd*(Wnd*)> search = [&](Wnd* w) -> Wnd* {
        if (wantsPaint(w, filter)) return w;
        for (HWND c : w->children)
            if (Wnd* k = find(c))
                if (Wnd* hit = search(k)) return hit;
        return nullptr;
    };
    for (HWND t : topLevelWindows()) {
        Wnd* w = find(t);
        Wnd* hit = w ? search(w) : nullptr;
        if (!hit) continue;
        MSG m{};
        m.hwnd = hit->h;
        m.message = WM_PAINT;
        m.time = GetTickCount();
        *out = m;
        // Taken is as good as painted: a loop that drops the message is not asked again.
        if (remove) hit->needsPaint = false;
        return true;
    }
    return false;
}

}  // namespace kst::user

using namespace kst::user;

BOOL UpdateWindow(HWND h)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    if (w->needsPaint && IsWindowVisible(h)) {
        w->needsPaint = false;
        callProc(h, WM_PAINT, 0, 0);
    }
    if ((w = find(h))) repaintWindow(w);
    return TRUE;
}

BOOL InvalidateRect(HWND h, const RECT*, BOOL)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    w->needsPaint = true;
    repaintWindow(w);
    return TRUE;
}

BOOL ValidateRect(HWND h, const RECT*)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    w->needsPaint = false;
    return TRUE;
}

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps)
{
    Wnd* w = find(h);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    ps->fErase = w->needsPaint ? TRUE : FALSE;
    w->needsPaint = false;
    ps->rcPaint = clientRectOf(w);
    int width = ps->rcPaint.right, height = ps->rcPaint.bottom;
    if (!w->keepsLayer || width <= 0 || height <= 0) {
        ps->hdc = windowContext(w);
        return ps->hdc;
    }
    if (!w->paintLayer.isValid() || w->paintLayer.getWidth() != width || w->paintLayer.getHeight() != height)
        w->paintLayer = juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    else
        w->paintLayer.clear(w->paintLayer.getBounds());
    auto g = std::make_unique<juce::Graphics>(w->paintLayer);
    ps->hdc = kst::gdi::createContext(g.get());
    if (w->font) SelectObject(ps->hdc, w->font);
    openPaints()[ps->hdc] = std::move(g);
    return ps->hdc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps)
{
    if (!ps) return FALSE;
    DeleteDC(ps->hdc);
    if (openPaints().erase(ps->hdc))
        if (Wnd* w = find(h)) {
            if (juce::Component* c = clientComponent(w)) c->repaint();
        }
    return TRUE;
}

HDC GetDC(HWND h) { return windowContext(find(h)); }

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

BOOL PrintWindow(HWND h, HDC dc, UINT flags)
{
    Wnd* w = find(h);
    juce::Image target = kst::gdi::bitmapImage(kst::gdi::selectedBitmap(dc));
    juce::Component* c = w ? ((flags & PW_CLIENTONLY) ? clientComponent(w) : w->comp.get()) : nullptr;
    if (!c || !target.isValid() || c->getWidth() <= 0 || c->getHeight() <= 0) return FALSE;
    juce::Image picture = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
    juce::Graphics g(target);
    g.drawImageAt(picture, 0, 0);
    return TRUE;
}
