// Internal state of the user layer: window records, the queue, JUCE glue.
#pragma once

#include <commctrl.h>
#include <winuser.h>

#include <kst/gdi.h>
#include <kst/gdiobj.h>
#include <kst/user.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kst::user {

struct Wnd;

// Class-specific behaviour behind a built-in control class, owned by the window.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Wnd {
    HWND h = nullptr;
    std::string cls;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    HWND parent = nullptr;       // child windows
    HWND owner = nullptr;        // top-level windows
    std::vector<HWND> children;  // in creation (Z) order
    int id = 0;
    std::string text;
    RECT rect{};  // child: in the parent's client coordinates; top-level: screen
    HFONT font = nullptr;
    LONG_PTR userData = 0;
    std::map<int, LONG_PTR> extra;  // DWLP_* and other extra words
    HMENU sysMenu = nullptr;
    HMENU menu = nullptr;
    HICON iconBig = nullptr, iconSmall = nullptr;
    HINSTANCE instance = nullptr;
    bool destroying = false;
    bool iconic = false;
    int awaitingIconic = -1;  // our own minimise/restore request not yet confirmed by the window manager
    HWND lastActivePopup = nullptr;
    // dialog
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    HWND focus = nullptr;
    bool* endFlag = nullptr;
    int defId = 0;
    // painting
    bool needsPaint = false;  // invalid: WM_PAINT is due
    bool keepsLayer = false;  // what its procedure paints is kept in paintLayer and shown
    juce::Image paintLayer;   // the client area as the procedure last painted it
    std::unique_ptr<ControlState> control;
    std::unique_ptr<juce::Component> comp;  // top-level: the frame; child: the control's component

    bool isChild() const { return (style & WS_CHILD) != 0; }
};

// One message to a window procedure of ours, as its named handlers take it.
struct Message {
    HWND h;
    Wnd* w;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// ---- windows (window.cpp; UI thread) ----
Wnd* find(HWND h);
bool isOwnWindow(HWND h);    // any thread
bool isLocalHandle(HWND h);  // handle belongs to this process (live or not)
uint32_t handleValue(HWND h);
HWND topLevelOf(HWND h);
bool onUiThread();
void setUiThread();
LRESULT callProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
HWND foregroundWindow();
void setForegroundHandle(HWND h);
std::vector<HWND> topLevelWindows();  // in creation order

// ---- classes (class.cpp) ----
void registerBuiltinClasses();
// The class a window of this name is created with (dialog-template ordinals included): its
// registry key and record; false when no such class is registered.
bool lookupClass(LPCSTR name, std::string& key, WNDCLASSA& wc);

// ---- the frame of top-level windows (frame.cpp) ----
std::unique_ptr<juce::Component> createFrame(HWND h);
juce::Component* clientComponent(Wnd* w);  // where children's components go
int captionHeight(DWORD style);
int frameWidth(DWORD style, DWORD exStyle);

// ---- position, showing and activation (winpos.cpp) ----
void syncBounds(Wnd* w);  // rect -> component bounds
RECT clientRectOf(Wnd* w);
void ensurePeer(Wnd* w);
void setIconic(Wnd* w, bool iconic);
// The window became its owner's last active popup (when it has an owner).
void noteActivePopup(Wnd* w);
// Orders the components of a window's children as the system paints siblings: from the top of
// the Z order down, a WS_EX_TRANSPARENT window only after the siblings beneath it.
void stackChildren(Wnd* parent);

// ---- painting (painting.cpp) ----
// The component of a child window of the program's own class: it shows the window's paint layer.
std::unique_ptr<juce::Component> createLayerComponent(HWND h);
void drawPaintLayer(juce::Graphics& g, HWND h);
void invalidateTree(Wnd* w);  // the window and its descendants
// A WM_PAINT for the first invalid visible window (of `filter` and its descendants when given).
bool takePaint(MSG* out, HWND filter, bool remove);

// ---- default processing (defwnd.cpp) ----
LRESULT defaultProc(const Message& m);  // DefWindowProcA with the message's own arguments

// ---- queue (queue.cpp) ----
void postInternal(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
// Runs fn on the UI thread and waits for it (directly when already there).
LRESULT runOnUiThread(const std::function<LRESULT()>& fn);
// Dispatches the sent messages waiting for the UI thread; true if any ran.
bool processSentMessages();
// Blocks the UI thread until JUCE or the queue has something.
void waitForWork();
int wakeFd();
void postKey(HWND h, int vk);
int vkFromKeyPress(const juce::KeyPress& k);

// ---- cross-process (xproc.cpp) ----
// Listens for other processes; false with the reason in `problem` when it cannot.
bool startChannel(std::string* problem);
void stopChannel();
// Calls into the process that owns h. op: see xproc.cpp. Returns false when the peer is gone
// (ERROR_INVALID_WINDOW_HANDLE) or did not answer within timeoutMs (ERROR_TIMEOUT). A negative
// timeoutMs: a sent message waits for its answer as long as it takes, every other call 5 s.
enum class RemoteOp : uint32_t {
    Send = 1,
    Post = 2,
    Show = 3,
    Foreground = 4,
    LastPopup = 5,
    IsWindow = 6,
    IsVisible = 7,
    IsIconic = 8
};
bool remoteCall(HWND h, RemoteOp op, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, int timeoutMs = -1);

// ---- dialogs (dialog.cpp) ----
void setFocusWnd(HWND h);

// ---- menus (menu.cpp) ----
void showSystemMenu(HWND h, int x, int y);
int trackMenu(HMENU menu, int x, int y, HWND owner);  // chosen id or 0

// ---- controls: one file each, and what they share (controls.cpp) ----
LRESULT CALLBACK buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listViewProc(HWND, UINT, WPARAM, LPARAM);
int comboFieldHeight(Wnd* w);  // the selection field a drop-down list shows of its height

template <class State>
State* controlState(Wnd* w)
{
    return static_cast<State*>(w->control.get());
}
juce::Font fontOf(Wnd* w);
void repaintWindow(Wnd* w);
void noteFocus(HWND h);  // the control has the focus of its top-level window
// WM_COMMAND with the control's id and the code, to the parent.
void notifyParent(HWND h, WORD code);
// WM_NOTIFY with hdr, filled in with the control's handle, id and the code, to the parent; its
// answer (0 without a parent).
LRESULT sendNotify(Wnd* w, NMHDR& hdr, UINT code);
LRESULT setControlFont(const Message& m);  // WM_SETFONT
LRESULT getControlFont(const Message& m);  // WM_GETFONT
LRESULT enableControl(const Message& m);   // WM_ENABLE: drawn again in the new state

// The look shared by the frame and the controls.
inline const juce::Colour kFace{0xFFD4D0C8};
inline const juce::Colour kShadow{0xFF808080};
inline const juce::Colour kDark{0xFF404040};
inline const juce::Colour kHighlight{0xFF0A246A};  // selection and the active caption

// ---- text (text.cpp) ----
juce::String toJuce(const std::string& s);  // 8-bit text (Latin-1) -> JUCE
std::string fromJuce(const juce::String& s);
std::string lowerCase(std::string s);
std::string stripMnemonic(const std::string& s);  // "&File" -> "File", "&&" -> "&"
std::string textArg(LPARAM lp);                   // the string lParam of WM_SETTEXT and the like ("" for none)

}  // namespace kst::user

// Internal messages (below the control range the programs use).
#define KST_WM_CALL 0x03E5  // lParam: std::function<LRESULT()>* to run on the UI thread
