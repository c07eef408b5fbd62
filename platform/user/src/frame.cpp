// The non-client area of top-level windows: our own frame (border, caption, system-menu icon,
// minimise and close boxes) drawn by a JUCE component, its metrics, and what derives from them.
#include "internal.h"

#include <kst/IdlePeer.h>

#include <algorithm>

namespace kst::user {
namespace {

// Frame metrics in pixels; GetSystemMetrics and AdjustWindowRectEx report the same values, so
// sizes computed by callers match what Frame lays out.
constexpr int kCaptionHeight = 20;
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kMenuHeight = 19;
const juce::Colour kCaptionEnd(0xFFA6CAF0);

// The client area of a top-level window: what the window's procedure painted, under the
// components of its children.
class ClientArea : public juce::Component {
public:
    explicit ClientArea(HWND h) : hwnd(h) {}
    void paint(juce::Graphics& g) override { drawPaintLayer(g, hwnd); }
    HWND hwnd;
};

// The frame of a top-level window: our own border, caption, system-menu icon, minimise and close
// boxes. The window's client area is `client`, where its children's components live.
class Frame : public juce::Component {
public:
    // The client area lets clicks through to its children but takes none itself; the frame wants
    // keyboard focus so keys reach keyPressed.
    explicit Frame(HWND h) : hwnd(h), client(h)
    {
        setOpaque(true);
        addAndMakeVisible(client);
        client.setInterceptsMouseClicks(false, true);
        setWantsKeyboardFocus(true);
    }

    HWND hwnd;
    ClientArea client;

    // A still window does not wake the process: its peer paints only when there is something
    // to paint.
    juce::ComponentPeer* createNewPeer(int styleFlags, void* native) override
    {
        return kst::createIdlePeer(*this, styleFlags, native);
    }

    // Fills the face, draws a two-tone outline when there is any frame, then the gradient caption
    // with icon or placeholder, the bold title clipped before the caption boxes, and the boxes.
    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        auto r = getLocalBounds();
        g.fillAll(kFace);
        int fw = frameWidth(w->style, w->exStyle);
        if (fw > 0) {
            g.setColour(juce::Colours::white);
            g.drawRect(r.reduced(1), 1);
            g.setColour(kDark);
            g.drawRect(r, 1);
        }
        int cap = captionHeight(w->style);
        if (cap > 0) {
            auto c = captionArea(w);
            g.setGradientFill(
                juce::ColourGradient(kHighlight, float(c.getX()), 0, kCaptionEnd, float(c.getRight()), 0, false));
            g.fillRect(c);
            int x = c.getX() + 2;
            if (w->style & WS_SYSMENU) {
                auto ir = sysMenuBox(w);
                // The small icon is preferred, the big one is the fallback; with neither, a small
                // white window outline is drawn.
                juce::Image icon = kst::gdi::iconImage(w->iconSmall ? w->iconSmall : w->iconBig);
                if (icon.isValid())
                    g.drawImage(icon, ir.toFloat(), juce::RectanglePlacement::centred);
                else {
                    g.setColour(juce::Colours::white);
                    g.drawRect(ir.reduced(2), 1);
                    g.fillRect(ir.reduced(2).removeFromTop(4));
                }
                x = ir.getRight() + 3;
            }
            g.setColour(juce::Colours::white);
            g.setFont(kst::gdi::faceFont("Liberation Sans", 13.0f, juce::Font::bold));
            int right = c.getRight() - 2;
            if (w->style & WS_SYSMENU) right = closeBox(w).getX() - 2;
            // The minimise box lies left of the close box, so when both exist its edge, checked
            // last, ends the title.
            if (w->style & WS_MINIMIZEBOX) right = minBox(w).getX() - 2;
            g.drawText(toJuce(w->text), x, c.getY(), std::max(0, right - x), c.getHeight(),
                       juce::Justification::centredLeft, true);
            if (w->style & WS_SYSMENU) drawBox(g, closeBox(w), pressed == 2, true);
            if (w->style & WS_MINIMIZEBOX) drawBox(g, minBox(w), pressed == 1, false);
        }
    }

    // The client is inset by the frame on every side and by the caption at the top: a 300 x 200
    // window with a thick frame and caption puts it at (4, 24), 292 x 172. No menu height is taken
    // here.
    void resized() override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        int fw = frameWidth(w->style, w->exStyle), cap = captionHeight(w->style);
        client.setBounds(fw, fw + cap, std::max(0, getWidth() - 2 * fw), std::max(0, getHeight() - 2 * fw - cap));
    }

    // The window's rect follows the component's bounds after every move.
    void moved() override
    {
        if (Wnd* w = find(hwnd)) {
            auto b = getBounds();
            w->rect = RECT{b.getX(), b.getY(), b.getRight(), b.getBottom()};
        }
    }

    // pressed is 1 for the minimise box and 2 for the close box; a click on the icon posts
    // KST_WM_SYSMENU with the screen point at the icon's left edge and the caption's bottom;
    // elsewhere in the caption a drag starts. Disabled windows ignore clicks.
    void mouseDown(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        if (!w || (w->style & WS_DISABLED)) return;
        auto p = e.getPosition();
        pressed = 0;
        dragging = false;
        if ((w->style & WS_MINIMIZEBOX) && minBox(w).contains(p))
            pressed = 1;
        else if ((w->style & WS_SYSMENU) && closeBox(w).contains(p))
            pressed = 2;
        else if ((w->style & WS_SYSMENU) && sysMenuBox(w).contains(p)) {
            auto s = localPointToGlobal(juce::Point<int>(sysMenuBox(w).getX(), captionArea(w).getBottom()));
            postInternal(hwnd, KST_WM_SYSMENU, static_cast<WPARAM>(s.x), s.y);
        } else if (captionArea(w).contains(p)) {
            dragging = true;
            dragger.startDraggingComponent(this, e);
        }
        repaint();
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (dragging) dragger.dragComponent(this, e, nullptr);
    }
    // The command is posted only if the button is released inside the same box it went down in;
    // releasing elsewhere cancels.
    void mouseUp(const juce::MouseEvent& e) override
    {
        Wnd* w = find(hwnd);
        int was = pressed;
        pressed = 0;
        dragging = false;
        repaint();
        if (!w) return;
        if (was == 1 && minBox(w).contains(e.getPosition())) postInternal(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (was == 2 && closeBox(w).contains(e.getPosition())) postInternal(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

    // Keys go to the focus recorded on this window if it still exists, else to the window; keys
    // with no virtual-key code are left to JUCE.
    bool keyPressed(const juce::KeyPress& k) override
    {
        int vk = vkFromKeyPress(k);
        if (vk == 0) return false;
        Wnd* w = find(hwnd);
        HWND target = (w && w->focus && find(w->focus)) ? w->focus : hwnd;
        postKey(target, vk);
        return true;
    }

    // Closing through the native decoration takes the same path as the close box.
    void userTriedToCloseWindow() override { postInternal(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

    void minimisationStateChanged(bool nowMinimised) override
    {
        Wnd* w = find(hwnd);
        if (!w || !isVisible()) return;
        // Reports that come before the window manager confirmed our own request are stale.
        if (w->awaitingIconic != -1) {
            // -1 means nothing pending and 1 a pending minimise; any other value waits for a
            // restore. The matching report clears it, mismatched reports are dropped.
            if ((w->awaitingIconic == 1) == nowMinimised) w->awaitingIconic = -1;
            return;
        }
        // The window manager or the taskbar changed the state: tell the window like the
        // system does, through its system commands.
        if (nowMinimised && !w->iconic) postInternal(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!nowMinimised && w->iconic) postInternal(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    }

    void focusGained(FocusChangeType) override
    {
        if (Wnd* w = find(hwnd)) noteActivePopup(w);
        setForegroundHandle(hwnd);
    }

private:
    juce::Rectangle<int> captionArea(Wnd* w) const
    {
        int fw = frameWidth(w->style, w->exStyle);
        // The height is one less than the caption height, leaving a line below the caption.
        return {fw, fw, getWidth() - 2 * fw, captionHeight(w->style) - 1};
    }
    juce::Rectangle<int> sysMenuBox(Wnd* w) const
    {
        auto c = captionArea(w);
        // A 16 x 16 icon, 2 pixels in and centred vertically: in a 19-pixel caption it sits 1
        // pixel below the caption's top.
        return {c.getX() + 2, c.getY() + (c.getHeight() - 16) / 2, 16, 16};
    }
    juce::Rectangle<int> closeBox(Wnd* w) const
    {
        auto c = captionArea(w);
        // The close box is 16 x 14, 2 pixels from the caption's right edge; the minimise box sits
        // 18 pixels left of it, leaving a 2-pixel gap.
        return {c.getRight() - 2 - 16, c.getY() + (c.getHeight() - 14) / 2, 16, 14};
    }
    juce::Rectangle<int> minBox(Wnd* w) const
    {
        auto c = closeBox(w);
        return c.translated(-18, 0);
    }
    // A bevel with white top and left, dark bottom and right, swapped while pressed, then a cross
    // for close or a low bar for minimise.
    static void drawBox(juce::Graphics& g, juce::Rectangle<int> b, bool down, bool close)
    {
        g.setColour(kFace);
        g.fillRect(b);
        g.setColour(down ? kDark : juce::Colours::white);
        g.drawLine(float(b.getX()), float(b.getY()) + 0.5f, float(b.getRight()), float(b.getY()) + 0.5f);
        g.drawLine(float(b.getX()) + 0.5f, float(b.getY()), float(b.getX()) + 0.5f, float(b.getBottom()));
        g.setColour(down ? juce::Colours::white : kDark);
        g.drawLine(float(b.getX()), float(b.getBottom()) - 0.5f, float(b.getRight()), float(b.getBottom()) - 0.5f);
        g.drawLine(float(b.getRight()) - 0.5f, float(b.getY()), float(b.getRight()) - 0.5f, float(b.getBottom()));
        g.setColour(juce::Colours::black);
        auto in = b.reduced(4, 3).toFloat();
        if (close) {
            g.drawLine(in.getX(), in.getY(), in.getRight(), in.getBottom(), 1.6f);
            g.drawLine(in.getRight(), in.getY(), in.getX(), in.getBottom(), 1.6f);
        } else
            g.fillRect(in.getX(), in.getBottom() - 2.0f, in.getWidth() * 0.7f, 2.0f);
    }

    juce::ComponentDragger dragger;
    int pressed = 0;
    bool dragging = false;
};

}  // namespace

// Both WS_CAPTION bits must be set; WS_BORDER alone gives no caption.
int captionHeight(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0; }

// The first match wins: thick frame, then dialog frame (style or extended style), then plain
// border.
int frameWidth(DWORD style, DWORD exStyle)
{
    if (style & WS_THICKFRAME) return kThickFrame;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return kDialogFrame;
    if (style & WS_BORDER) return kBorder;
    return 0;
}

std::unique_ptr<juce::Component> createFrame(HWND h)
{
    if (Wnd* w = find(h)) w->keepsLayer = true;
    return std::make_unique<Frame>(h);
}

juce::Component* clientComponent(Wnd* w)
{
    if (!w) return nullptr;
    // A top-level window's comp is taken to be a Frame, and its children live in the frame's
    // client; a child's own component is its client.
    if (!w->isChild()) return &static_cast<Frame*>(w->comp.get())->client;
    return w->comp.get();
}

}  // namespace kst::user

using namespace kst::user;

// Child styles leave the rectangle unchanged and return TRUE. Otherwise the frame is added on
// every side and caption and menu on top: a 300 x 163 client with dialog frame and caption becomes
// 306 x 189.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect) return FALSE;
    if (style & WS_CHILD) return TRUE;
    int fw = frameWidth(style, exStyle), cap = captionHeight(style);
    rect->left -= fw;
    rect->right += fw;
    rect->top -= fw + cap + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    rect->bottom += fw;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        // 1024 x 768 stands when no JUCE message manager exists yet, so early calls get a size
        // without creating JUCE's desktop.
        juce::Rectangle<int> area(0, 0, 1024, 768);
        if (juce::MessageManager::getInstanceWithoutCreating())
            if (auto* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) area = d->totalArea;
        return index == SM_CXSCREEN ? area.getWidth() : area.getHeight();
    }
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kThickFrame;
    case SM_CYMENU: return kMenuHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    // Unlisted metrics report 0.
    default: return 0;
    }
}
