// Window records, classes, the window tree, geometry and default processing.
#include "internal.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace kstuser {
namespace {

struct ClassRec {
    WNDCLASSA wc{};
    std::string name;
};

struct State {
    std::recursive_mutex lock;  // guards the maps; window contents belong to the UI thread
    std::map<uint32_t, std::unique_ptr<Wnd>> windows;
    std::vector<HWND> topLevels;  // creation order
    std::map<std::string, ClassRec> classes;  // lower-case names
    uint32_t nextSlot = 1;
    uint32_t pidKey = 0;
    HWND foreground = nullptr;
};
State& st()
{
    static State* s = new State;
    return *s;
}

std::string lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string className(LPCSTR name)
{
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

const juce::Colour kFace(0xFFD4D0C8);
const juce::Colour kCaption(0xFF0A246A);
const juce::Colour kCaptionEnd(0xFFA6CAF0);

// The frame of a top-level window: our own border, caption, system-menu icon, minimise and close
// boxes. The window's client area is `client`, where its children's components live.
class Frame : public juce::Component {
public:
    explicit Frame(HWND h) : hwnd(h)
    {
        setOpaque(true);
        addAndMakeVisible(client);
        client.setInterceptsMouseClicks(false, true);
        setWantsKeyboardFocus(true);
    }

    HWND hwnd;
    juce::Component client;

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
            g.setColour(juce::Colour(0xFF404040));
            g.drawRect(r, 1);
        }
        int cap = captionHeight(w->style);
        if (cap > 0) {
            auto c = captionArea(w);
            g.setGradientFill(juce::ColourGradient(kCaption, float(c.getX()), 0, kCaptionEnd, float(c.getRight()), 0, false));
            g.fillRect(c);
            int x = c.getX() + 2;
            if (w->style & WS_SYSMENU) {
                auto ir = sysMenuBox(w);
                juce::Image icon = kstgdi::iconImage(w->iconSmall ? w->iconSmall : w->iconBig);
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
            g.setFont(juce::Font("Liberation Sans", 13.0f, juce::Font::bold));
            int right = c.getRight() - 2;
            if (w->style & WS_SYSMENU) right = closeBox(w).getX() - 2;
            if (w->style & WS_MINIMIZEBOX) right = minBox(w).getX() - 2;
            g.drawText(toJuce(w->text), x, c.getY(), std::max(0, right - x), c.getHeight(), juce::Justification::centredLeft, true);
            if (w->style & WS_SYSMENU) drawBox(g, closeBox(w), pressed == 2, true);
            if (w->style & WS_MINIMIZEBOX) drawBox(g, minBox(w), pressed == 1, false);
        }
    }

    void resized() override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        int fw = frameWidth(w->style, w->exStyle), cap = captionHeight(w->style);
        client.setBounds(fw, fw + cap, std::max(0, getWidth() - 2 * fw), std::max(0, getHeight() - 2 * fw - cap));
    }

    void moved() override
    {
        if (Wnd* w = find(hwnd)) {
            auto b = getBounds();
            w->rect = RECT{b.getX(), b.getY(), b.getRight(), b.getBottom()};
        }
    }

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

    bool keyPressed(const juce::KeyPress& k) override
    {
        int vk = vkFromKeyPress(k);
        if (vk == 0) return false;
        Wnd* w = find(hwnd);
        HWND target = (w && w->focus && find(w->focus)) ? w->focus : hwnd;
        postKey(target, vk);
        return true;
    }

    void userTriedToCloseWindow() override { postInternal(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

    void minimisationStateChanged(bool nowMinimised) override
    {
        Wnd* w = find(hwnd);
        if (!w || !isVisible()) return;
        // Reports that come before the window manager confirmed our own request are stale.
        if (w->awaitingIconic != -1) {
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
        if (Wnd* w = find(hwnd))
            if (w->owner)
                if (Wnd* o = find(w->owner)) o->lastActivePopup = hwnd;
        st().foreground = hwnd;
    }

private:
    juce::Rectangle<int> captionArea(Wnd* w) const
    {
        int fw = frameWidth(w->style, w->exStyle);
        return {fw, fw, getWidth() - 2 * fw, captionHeight(w->style) - 1};
    }
    juce::Rectangle<int> sysMenuBox(Wnd* w) const
    {
        auto c = captionArea(w);
        return {c.getX() + 2, c.getY() + (c.getHeight() - 16) / 2, 16, 16};
    }
    juce::Rectangle<int> closeBox(Wnd* w) const
    {
        auto c = captionArea(w);
        return {c.getRight() - 2 - 16, c.getY() + (c.getHeight() - 14) / 2, 16, 14};
    }
    juce::Rectangle<int> minBox(Wnd* w) const
    {
        auto c = closeBox(w);
        return c.translated(-18, 0);
    }
    static void drawBox(juce::Graphics& g, juce::Rectangle<int> b, bool down, bool close)
    {
        g.setColour(kFace);
        g.fillRect(b);
        g.setColour(down ? juce::Colour(0xFF404040) : juce::Colours::white);
        g.drawLine(float(b.getX()), float(b.getY()) + 0.5f, float(b.getRight()), float(b.getY()) + 0.5f);
        g.drawLine(float(b.getX()) + 0.5f, float(b.getY()), float(b.getX()) + 0.5f, float(b.getBottom()));
        g.setColour(down ? juce::Colours::white : juce::Colour(0xFF404040));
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

std::atomic<std::thread::id> g_uiThread{};
KstCreateHook g_createHook = nullptr;

}  // namespace

bool onUiThread() { return std::this_thread::get_id() == g_uiThread.load(); }
void setUiThread() { g_uiThread = std::this_thread::get_id(); }

uint32_t handleValue(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }

static uint32_t pidKey()
{
    State& s = st();
    if (!s.pidKey) s.pidKey = static_cast<uint32_t>(::getpid()) & 0x3FFFFFu;
    return s.pidKey;
}

bool isLocalHandle(HWND h)
{
    uint32_t v = handleValue(h);
    return v != 0 && (v >> 10) == pidKey();
}

Wnd* find(HWND h)
{
    State& s = st();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    auto it = s.windows.find(handleValue(h));
    return it == s.windows.end() ? nullptr : it->second.get();
}

bool isOwnWindow(HWND h) { return find(h) != nullptr; }

HWND topLevelOf(HWND h)
{
    Wnd* w = find(h);
    while (w && w->isChild() && w->parent) {
        h = w->parent;
        w = find(h);
    }
    return w ? h : nullptr;
}

int captionHeight(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION ? 20 : 0; }

int frameWidth(DWORD style, DWORD exStyle)
{
    if (style & WS_THICKFRAME) return 4;
    if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return 3;
    if (style & WS_BORDER) return 1;
    return 0;
}

juce::Component* clientComponent(Wnd* w)
{
    if (!w) return nullptr;
    if (!w->isChild()) return &static_cast<Frame*>(w->comp.get())->client;
    return w->comp.get();
}

RECT clientRectOf(Wnd* w)
{
    int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!w->isChild()) {
        int fw = frameWidth(w->style, w->exStyle), cap = captionHeight(w->style);
        width -= 2 * fw;
        height -= 2 * fw + cap;
    }
    return RECT{0, 0, std::max(0, width), std::max(0, height)};
}

void syncBounds(Wnd* w)
{
    if (!w->comp) return;
    juce::Rectangle<int> b(w->rect.left, w->rect.top, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    if (w->isChild() && w->cls == "combobox") {
        // A drop-down list shows its selection field; the rest of its height is the list's.
        TEXTMETRICA tm{};
        const kstgdi::FontInfo* fi = kstgdi::fontInfo(w->font ? w->font : kstgdi::defaultGuiFont());
        int field = (fi ? fi->ascent + fi->descent : 13) + 8;
        (void)tm;
        b.setHeight(std::min(b.getHeight(), field));
    }
    w->comp->setBounds(b);
}

void ensurePeer(Wnd* w)
{
    if (w->isChild() || !w->comp || w->comp->isOnDesktop()) return;
    int flags = 0;
    bool owned = w->owner != nullptr;
    if (!(w->exStyle & WS_EX_TOOLWINDOW) && (!owned || (w->exStyle & WS_EX_APPWINDOW)))
        flags |= juce::ComponentPeer::windowAppearsOnTaskbar;
    w->comp->addToDesktop(flags);
    w->comp->setName(toJuce(w->text));
    if (auto* peer = w->comp->getPeer()) {
        juce::Image icon = kstgdi::iconImage(w->iconBig ? w->iconBig : w->iconSmall);
        if (icon.isValid()) peer->setIcon(icon);
    }
}

void setIconic(Wnd* w, bool iconic)
{
    w->iconic = iconic;
    if (w->comp && w->comp->getPeer()) w->awaitingIconic = iconic ? 1 : 0;
    if (auto* peer = w->comp ? w->comp->getPeer() : nullptr) {
        peer->setMinimised(iconic);
        (void)peer->isMinimised();  // a round trip, so the request reaches the server now
    }
}

LRESULT callProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w || !w->proc) return 0;
    return w->proc(h, msg, wp, lp);
}

static HWND allocHandle()
{
    State& s = st();
    for (int tries = 0; tries < 1023; ++tries) {
        uint32_t slot = s.nextSlot;
        s.nextSlot = s.nextSlot >= 1023 ? 1 : s.nextSlot + 1;
        uint32_t v = (pidKey() << 10) | slot;
        if (!s.windows.count(v)) return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
    }
    return nullptr;
}

void registerBuiltinClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    struct B {
        const char* name;
        WNDPROC proc;
    } builtins[] = {{"Button", buttonProc},
                    {"Static", staticProc},
                    {"Edit", editProc},
                    {"ComboBox", comboProc},
                    {"SysListView32", listViewProc},
                    {"#32770", DefDlgProcA}};
    for (auto& b : builtins) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = b.proc;
        wc.lpszClassName = b.name;
        RegisterClassA(&wc);
    }
}

juce::String toJuce(const std::string& s)
{
    juce::String out;
    out.preallocateBytes(s.size());
    for (unsigned char c : s) out += static_cast<juce::juce_wchar>(c);
    return out;
}

std::string fromJuce(const juce::String& s)
{
    std::string out;
    for (auto p = s.getCharPointer(); !p.isEmpty();) {
        juce::juce_wchar c = p.getAndAdvance();
        out += c < 0x100 ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace kstuser

using namespace kstuser;

KstCreateHook KstSetCreateHook(KstCreateHook hook)
{
    KstCreateHook prev = g_createHook;
    g_createHook = hook;
    return prev;
}

// ---- classes --------------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc || !wc->lpszClassName) return 0;
    State& s = st();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    std::string key = lower(className(wc->lpszClassName));
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassRec rec;
    rec.wc = *wc;
    rec.name = className(wc->lpszClassName);
    rec.wc.lpszClassName = nullptr;
    s.classes[key] = rec;
    return static_cast<ATOM>(0xC000 + s.classes.size());
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    if (!name) return FALSE;
    State& s = st();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.classes.erase(lower(className(name))) ? TRUE : FALSE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc)
{
    registerBuiltinClasses();
    if (!name) return FALSE;
    State& s = st();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    auto it = s.classes.find(lower(className(name)));
    if (it == s.classes.end()) return FALSE;
    if (wc) {
        *wc = it->second.wc;
        wc->lpszClassName = name;
    }
    return TRUE;
}

// ---- creation and destruction ---------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR clsName, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    KstUserInit();
    if (!onUiThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    registerBuiltinClasses();
    State& s = st();
    WNDCLASSA wc{};
    std::string key;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (!clsName) return nullptr;
        key = lower(className(clsName));
        // Class ordinals of dialog templates.
        static const std::map<std::string, std::string> ordinals = {
            {"#128", "button"}, {"#129", "edit"}, {"#130", "static"}, {"#133", "combobox"}};
        auto o = ordinals.find(key);
        if (o != ordinals.end()) key = o->second;
        auto it = s.classes.find(key);
        if (it == s.classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        wc = it->second.wc;
    }
    Wnd* pw = nullptr;
    if (style & WS_CHILD) {
        pw = find(parent);
        if (!pw) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    } else if (parent) {
        // The owner of a top-level window is the top-level window of the given one.
        parent = topLevelOf(parent);
    }
    auto wnd = std::make_unique<Wnd>();
    Wnd* w = wnd.get();
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        w->h = allocHandle();
        if (!w->h) return nullptr;
        s.windows[handleValue(w->h)] = std::move(wnd);
        if (!(style & WS_CHILD)) s.topLevels.push_back(w->h);
    }
    HWND h = w->h;
    w->cls = key;
    w->proc = wc.lpfnWndProc ? wc.lpfnWndProc : DefWindowProcA;
    w->style = style;
    w->exStyle = exStyle;
    w->text = windowName ? windowName : "";
    w->instance = instance;
    w->iconBig = wc.hIcon;
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
        pw->children.push_back(h);
    } else {
        w->owner = parent;
        w->menu = menu;
        w->comp = std::make_unique<Frame>(h);
    }
    if (x == CW_USEDEFAULT) x = y = 100;
    if (width == CW_USEDEFAULT) width = height = 300;
    w->rect = RECT{x, y, x + width, y + height};

    if (KstCreateHook hook = g_createHook) hook(h);
    CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, clsName, exStyle};
    if (!callProc(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(h);
        return nullptr;
    }
    if (callProc(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    w = find(h);
    if (!w) return nullptr;
    if (w->isChild()) {
        if (!w->comp) w->comp = std::make_unique<juce::Component>();
        if (Wnd* p = find(w->parent)) clientComponent(p)->addChildComponent(w->comp.get());
        w->comp->setEnabled(!(w->style & WS_DISABLED));
    }
    syncBounds(w);
    if (w->style & WS_VISIBLE) {
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        ShowWindow(h, SW_SHOW);
    }
    return h;
}

BOOL DestroyWindow(HWND h)
{
    Wnd* w = find(h);
    if (!w) {
        if (h && !isLocalHandle(h)) SetLastError(ERROR_ACCESS_DENIED);
        else SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->destroying) return TRUE;
    w->destroying = true;
    if (w->endFlag) *w->endFlag = true;  // a modal loop on this window ends with it
    State& s = st();
    if (w->comp && !w->isChild()) w->comp->setVisible(false);
    callProc(h, WM_DESTROY, 0, 0);
    // Children, then owned windows.
    if ((w = find(h))) {
        std::vector<HWND> kids = w->children;
        for (HWND c : kids) DestroyWindow(c);
    }
    std::vector<HWND> owned;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        for (HWND t : s.topLevels)
            if (Wnd* o = find(t))
                if (o->owner == h) owned.push_back(t);
    }
    for (HWND o : owned) DestroyWindow(o);
    callProc(h, WM_NCDESTROY, 0, 0);
    w = find(h);
    if (!w) return TRUE;
    if (Wnd* p = find(w->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), h), v.end());
        if (p->focus == h) p->focus = nullptr;
    }
    if (w->sysMenu) DestroyMenu(w->sysMenu);
    std::unique_ptr<Wnd> dead;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        auto it = s.windows.find(handleValue(h));
        dead = std::move(it->second);
        s.windows.erase(it);
        s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), h), s.topLevels.end());
        if (s.foreground == h) s.foreground = nullptr;
        for (auto& kv : s.windows) {
            if (kv.second->lastActivePopup == h) kv.second->lastActivePopup = nullptr;
            if (kv.second->focus == h) kv.second->focus = nullptr;
        }
    }
    dead->comp.reset();
    dead->control.reset();
    return TRUE;
}

// ---- queries --------------------------------------------------------------------------------

static bool remoteBool(HWND h, RemoteOp op)
{
    LRESULT r = 0;
    return remoteCall(h, op, 0, 0, 0, r) && r != 0;
}

BOOL IsWindow(HWND h)
{
    if (!h) return FALSE;
    if (isLocalHandle(h)) return find(h) ? TRUE : FALSE;
    return remoteBool(h, RemoteOp::IsWindow) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND h)
{
    if (!isLocalHandle(h)) return remoteBool(h, RemoteOp::IsVisible) ? TRUE : FALSE;
    for (Wnd* w = find(h); w; w = w->isChild() ? find(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->isChild()) return TRUE;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND h)
{
    Wnd* w = find(h);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND h)
{
    if (!isLocalHandle(h)) return remoteBool(h, RemoteOp::IsIconic) ? TRUE : FALSE;
    Wnd* w = find(h);
    return w && w->iconic ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND h)
{
    for (Wnd* w = find(h); w && w->isChild(); w = find(w->parent))
        if (w->parent == parent) return TRUE;
    return FALSE;
}

HWND GetParent(HWND h)
{
    Wnd* w = find(h);
    if (!w) return nullptr;
    return w->isChild() ? w->parent : w->owner;
}

HWND GetWindow(HWND h, UINT cmd)
{
    Wnd* w = find(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->isChild() ? nullptr : w->owner;
    std::vector<HWND> siblings;
    if (w->isChild()) {
        if (Wnd* p = find(w->parent)) siblings = p->children;
    } else {
        std::lock_guard<std::recursive_mutex> g(st().lock);
        siblings = st().topLevels;
    }
    auto it = std::find(siblings.begin(), siblings.end(), h);
    if (it == siblings.end()) return nullptr;
    switch (cmd) {
    case GW_HWNDFIRST: return siblings.front();
    case GW_HWNDLAST: return siblings.back();
    case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetDesktopWindow() { return nullptr; }

HWND FindWindowA(LPCSTR cls, LPCSTR name)
{
    std::lock_guard<std::recursive_mutex> g(st().lock);
    for (HWND t : st().topLevels) {
        Wnd* w = find(t);
        if (!w) continue;
        if (cls && !IS_INTRESOURCE(cls) && lower(cls) != w->cls) continue;
        if (name && w->text != name) continue;
        return t;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD pid)
{
    if (!h) return 0;
    if (pid) *pid = handleValue(h) >> 10;
    return isLocalHandle(h) ? GetCurrentThreadId() : 0;
}

LONG_PTR GetWindowLongPtrA(HWND h, int index)
{
    Wnd* w = find(h);
    if (!w) return 0;
    switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: {
        auto it = w->extra.find(index);
        return it == w->extra.end() ? 0 : it->second;
    }
    }
}

LONG_PTR SetWindowLongPtrA(HWND h, int index, LONG_PTR value)
{
    Wnd* w = find(h);
    if (!w) return 0;
    LONG_PTR prev = GetWindowLongPtrA(h, index);
    switch (index) {
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: w->id = static_cast<int>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    default: w->extra[index] = value;
    }
    return prev;
}

LONG GetWindowLongA(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrA(h, index)); }
LONG SetWindowLongA(HWND h, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrA(h, index, value)); }

int GetWindowTextA(HWND h, LPSTR text, int max)
{
    if (!text || max <= 0) return 0;
    return static_cast<int>(SendMessageA(h, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthA(HWND h) { return static_cast<int>(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextA(HWND h, LPCSTR text) { return SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE; }

int GetClassNameA(HWND h, LPSTR name, int max)
{
    Wnd* w = find(h);
    if (!w || !name || max <= 0) return 0;
    std::lock_guard<std::recursive_mutex> g(st().lock);
    auto it = st().classes.find(w->cls);
    std::string n = it == st().classes.end() ? w->cls : it->second.name;
    std::snprintf(name, static_cast<size_t>(max), "%s", n.c_str());
    return static_cast<int>(std::min<size_t>(n.size(), static_cast<size_t>(max - 1)));
}

// ---- state changes --------------------------------------------------------------------------

BOOL EnableWindow(HWND h, BOOL enable)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
    // A disabled top-level window keeps its look; its input is dropped by the dispatcher.
    if (w->isChild() && w->comp) w->comp->setEnabled(enable != FALSE);
    if (wasDisabled != (enable ? FALSE : TRUE)) callProc(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL ShowWindow(HWND h, int cmd)
{
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        remoteCall(h, RemoteOp::Show, static_cast<UINT>(cmd), 0, 0, r);
        return r ? TRUE : FALSE;
    }
    Wnd* w = find(h);
    if (!w) return FALSE;
    if (!onUiThread()) return static_cast<BOOL>(runOnUiThread([=] { return static_cast<LRESULT>(ShowWindow(h, cmd)); }));
    BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    bool show = cmd != SW_HIDE;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (w->isChild()) {
        if (w->comp) w->comp->setVisible(show);
        return wasVisible;
    }
    if (!show) {
        w->comp->setVisible(false);
        return wasVisible;
    }
    ensurePeer(w);
    w->comp->setVisible(true);
    switch (cmd) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: setIconic(w, true); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
        if (w->iconic) setIconic(w, false);
        w->comp->toFront(true);
        break;
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE: break;
    default:
        if (!w->iconic) w->comp->toFront(true);
        break;
    }
    if (w->owner && !w->iconic)
        if (Wnd* o = find(w->owner)) o->lastActivePopup = h;
    return wasVisible;
}

BOOL UpdateWindow(HWND h)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    if (w->comp) w->comp->repaint();
    return TRUE;
}

BOOL InvalidateRect(HWND h, const RECT*, BOOL)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    if (w->comp) w->comp->repaint();
    return TRUE;
}

BOOL SetForegroundWindow(HWND h)
{
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        return remoteCall(h, RemoteOp::Foreground, 0, 0, 0, r) && r ? TRUE : FALSE;
    }
    if (!onUiThread()) return static_cast<BOOL>(runOnUiThread([=] { return static_cast<LRESULT>(SetForegroundWindow(h)); }));
    HWND top = topLevelOf(h);
    Wnd* w = find(top);
    if (!w) return FALSE;
    st().foreground = top;
    if (w->comp && w->comp->isVisible() && !w->iconic) w->comp->toFront(true);
    if (w->owner)
        if (Wnd* o = find(w->owner)) o->lastActivePopup = top;
    return TRUE;
}

HWND GetForegroundWindow() { return st().foreground; }
HWND GetActiveWindow() { return st().foreground; }
HWND SetActiveWindow(HWND h)
{
    HWND prev = st().foreground;
    SetForegroundWindow(h);
    return prev;
}

HWND GetLastActivePopup(HWND h)
{
    if (h && !isLocalHandle(h)) {
        LRESULT r = 0;
        if (!remoteCall(h, RemoteOp::LastPopup, 0, 0, 0, r)) return nullptr;
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(r)));
    }
    Wnd* w = find(h);
    if (!w) return nullptr;
    Wnd* p = find(w->lastActivePopup);
    if (p && p->owner == h && (p->style & WS_VISIBLE) && !(p->style & WS_DISABLED)) return p->h;
    return h;
}

// ---- geometry -------------------------------------------------------------------------------

BOOL MoveWindow(HWND h, int x, int y, int width, int height, BOOL)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    syncBounds(w);
    RECT c = clientRectOf(w);
    callProc(h, WM_SIZE, 0, MAKELPARAM(c.right, c.bottom));
    return TRUE;
}

BOOL SetWindowPos(HWND h, HWND, int x, int y, int cx, int cy, UINT flags)
{
    Wnd* w = find(h);
    if (!w) return FALSE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + cx;
        r.bottom = r.top + cy;
    }
    MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    if (flags & SWP_SHOWWINDOW) ShowWindow(h, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(h, SW_HIDE);
    return TRUE;
}

BOOL GetClientRect(HWND h, LPRECT rect)
{
    Wnd* w = find(h);
    if (!w || !rect) return FALSE;
    *rect = clientRectOf(w);
    return TRUE;
}

static POINT clientOrigin(Wnd* w)
{
    if (!w->isChild()) {
        int fw = frameWidth(w->style, w->exStyle);
        return POINT{w->rect.left + fw, w->rect.top + fw + captionHeight(w->style)};
    }
    Wnd* p = find(w->parent);
    POINT o = p ? clientOrigin(p) : POINT{0, 0};
    return POINT{o.x + w->rect.left, o.y + w->rect.top};
}

BOOL GetWindowRect(HWND h, LPRECT rect)
{
    Wnd* w = find(h);
    if (!w || !rect) return FALSE;
    if (!w->isChild()) {
        *rect = w->rect;
        return TRUE;
    }
    POINT o = clientOrigin(w);
    *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
    return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT pt)
{
    Wnd* w = find(h);
    if (!w || !pt) return FALSE;
    POINT o = clientOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT pt)
{
    Wnd* w = find(h);
    if (!w || !pt) return FALSE;
    POINT o = clientOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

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

BOOL GetCursorPos(LPPOINT pt)
{
    if (!pt) return FALSE;
    auto p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    pt->x = p.x;
    pt->y = p.y;
    return TRUE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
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
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CYMENU: return 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    default: return 0;
    }
}

BOOL SetRect(LPRECT rect, int l, int t, int r, int b)
{
    if (!rect) return FALSE;
    *rect = RECT{l, t, r, b};
    return TRUE;
}

// ---- painting -------------------------------------------------------------------------------

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps)
{
    Wnd* w = find(h);
    if (!w || !ps) return nullptr;
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = kstgdi::createContext(nullptr);
    if (w->font) SelectObject(ps->hdc, reinterpret_cast<HGDIOBJ>(w->font));
    ps->rcPaint = clientRectOf(w);
    return ps->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps)
{
    if (!ps) return FALSE;
    DeleteDC(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND h)
{
    HDC dc = kstgdi::createContext(nullptr);
    if (Wnd* w = find(h))
        if (w->font) SelectObject(dc, reinterpret_cast<HGDIOBJ>(w->font));
    return dc;
}

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

// ---- default processing ---------------------------------------------------------------------

LRESULT DefWindowProcA(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
        w->text = lp ? reinterpret_cast<const char*>(lp) : "";
        if (w->comp) {
            if (!w->isChild()) w->comp->setName(toJuce(w->text));
            w->comp->repaint();
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        if (wp == 0 || !lp) return 0;
        size_t n = std::min(w->text.size(), static_cast<size_t>(wp) - 1);
        std::memcpy(reinterpret_cast<char*>(lp), w->text.data(), n);
        reinterpret_cast<char*>(lp)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETICON: {
        HICON prev = wp == ICON_BIG ? w->iconBig : w->iconSmall;
        (wp == ICON_BIG ? w->iconBig : w->iconSmall) = reinterpret_cast<HICON>(lp);
        if (w->comp) {
            if (auto* peer = w->comp->getPeer()) {
                juce::Image img = kstgdi::iconImage(w->iconBig ? w->iconBig : w->iconSmall);
                if (img.isValid()) peer->setIcon(img);
            }
            w->comp->repaint();
        }
        return reinterpret_cast<LRESULT>(prev);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wp == ICON_BIG ? w->iconBig : w->iconSmall);
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_SYSCOMMAND:
        switch (wp & 0xFFF0) {
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
        case SC_CLOSE: SendMessageA(h, WM_CLOSE, 0, 0); return 0;
        default: return 0;
        }
    case KST_WM_SYSMENU: showSystemMenu(h, static_cast<int>(wp), static_cast<int>(lp)); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_DEVICECHANGE: return TRUE;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(w->iconBig);
    case WM_KEYDOWN:
        // Keys a control does not use go to its parent (the dialog manager's turn).
        if (w->isChild() && w->parent) return SendMessageA(w->parent, msg, wp, lp);
        return 0;
    default: return 0;
    }
}
