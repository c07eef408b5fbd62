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

namespace kstuser {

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
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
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
    bool painting = false;
    // dialog
    bool isDialog = false;
    DLGPROC dlgProc = nullptr;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    HWND focus = nullptr;
    bool* endFlag = nullptr;
    int defId = 0;
    std::unique_ptr<ControlState> control;
    std::unique_ptr<juce::Component> comp;  // top-level: the frame; child: the control's component

    bool isChild() const { return (style & WS_CHILD) != 0; }
};

// ---- windows (UI thread) ----
Wnd* find(HWND h);
bool isOwnWindow(HWND h);  // any thread
bool isLocalHandle(HWND h);  // handle belongs to this process (live or not)
uint32_t handleValue(HWND h);
HWND topLevelOf(HWND h);
juce::Component* clientComponent(Wnd* w);  // where children's components go
void syncBounds(Wnd* w);                    // rect -> component bounds
RECT clientRectOf(Wnd* w);
int captionHeight(DWORD style);
int frameWidth(DWORD style, DWORD exStyle);
void registerBuiltinClasses();
bool onUiThread();
void setUiThread();
void ensurePeer(Wnd* w);
void setIconic(Wnd* w, bool iconic);
LRESULT callProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// ---- queue ----
void postInternal(HWND h, UINT msg, WPARAM wp = 0, LPARAM lp = 0);
// Runs fn on the UI thread and waits for it (directly when already there).
LRESULT runOnUiThread(const std::function<LRESULT()>& fn);
// Dispatches the sent messages waiting for the UI thread; true if any ran.
bool processSentMessages();
// Blocks the UI thread until JUCE or the queue has something.
void waitForWork();
int wakeFd();

// ---- cross-process ----
void startChannel();
void stopChannel();
// Calls into the process that owns h. op: see xproc.cpp. Returns false when the peer is gone.
enum class RemoteOp : uint32_t { Send = 1, Post = 2, Show = 3, Foreground = 4, LastPopup = 5, IsWindow = 6, IsVisible = 7, IsIconic = 8 };
bool remoteCall(HWND h, RemoteOp op, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

// ---- dialogs ----
void setFocusWnd(HWND h);

// ---- menus ----
void showSystemMenu(HWND h, int x, int y);
int trackMenu(HMENU menu, int x, int y, HWND owner);  // chosen id or 0

// ---- controls ----
LRESULT CALLBACK buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK listViewProc(HWND, UINT, WPARAM, LPARAM);
juce::Font fontOf(Wnd* w);
void postKey(HWND h, int vk);
int vkFromKeyPress(const juce::KeyPress& k);

juce::String toJuce(const std::string& s);  // 8-bit text (Latin-1) -> JUCE
std::string fromJuce(const juce::String& s);

}  // namespace kstuser

// Internal messages (below the control range the programs use).
#define KST_WM_CALL 0x03E5     // lParam: std::function<LRESULT()>* to run on the UI thread
