// The window-class registry: registered classes by lower-case name, the built-in classes and
// the class ordinals of dialog templates.
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace kst::user {
namespace {

// The registered WNDCLASSA with its class-name pointer cleared, together with the name in the case
// it was registered with, which GetClassNameA gives back.
struct ClassRec {
    WNDCLASSA wc{};
    std::string name;  // as registered
};

struct Registry {
    std::mutex lock;
    // Keys are lower-cased, so every lookup, registration and unregistration ignores case.
    std::map<std::string, ClassRec> classes;  // lower-case names
};
Registry& reg()
{
    // Created once with new and never deleted, so every caller shares the same registry.
    static Registry* r = new Registry;
    return *r;
}

std::string className(LPCSTR name)
{
    // An integer atom becomes "#" and its number, e.g. MAKEINTRESOURCE(32770) gives "#32770", the
    // name under which the dialog class is registered below.
    if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    return name;
}

}  // namespace

void registerBuiltinClasses()
{
    // Registers only on the first call; later calls return at once. A name the program registered
    // first keeps its own class, since RegisterClassA refuses a duplicate.
    static bool done = false;
    if (done) return;
    done = true;
    struct B {
        const char* name;
        WNDPROC proc;
    } builtins[] = {{"Button", buttonProc},  {"Static", staticProc},          {"Edit", editProc},
                    {"ComboBox", comboProc}, {"SysListView32", listViewProc}, {"#32770", DefDlgProcA}};
    for (auto& b : builtins) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = b.proc;
        wc.lpszClassName = b.name;
        RegisterClassA(&wc);
    }
}

bool lookupClass(LPCSTR name, std::string& key, WNDCLASSA& wc)
{
    // The caller gets back the key actually used: "#128" from a dialog template becomes "button",
    // a name such as "Button" becomes "button".
    key = lowerCase(className(name));
    // Class ordinals of dialog templates.
    static const std::map<std::string, std::string> ordinals = {
        {"#128", "button"}, {"#129", "edit"}, {"#130", "static"}, {"#133", "combobox"}};
    auto o = ordinals.find(key);
    if (o != ordinals.end()) key = o->second;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.classes.find(key);
    // On a miss, wc is left untouched.
    if (it == r.classes.end()) return false;
    wc = it->second.wc;
    return true;
}

}  // namespace kst::user

using namespace kst::user;

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc || !wc->lpszClassName) return 0;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    std::string key = lowerCase(className(wc->lpszClassName));
    // Duplicates are checked case-insensitively: "Button" after "BUTTON" fails with
    // ERROR_CLASS_ALREADY_EXISTS.
    if (r.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ClassRec rec;
    rec.wc = *wc;
    rec.name = className(wc->lpszClassName);
    // The stored copy keeps no pointer into the caller's string; rec.name holds the name instead.
    rec.wc.lpszClassName = nullptr;
    r.classes[key] = rec;
    // The atom is 0xC000 plus the number of classes after the insert, e.g. 0xC003 for the third
    // class.
    return static_cast<ATOM>(0xC000 + r.classes.size());
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE)
{
    if (!name) return FALSE;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.classes.erase(lowerCase(className(name))) ? TRUE : FALSE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* wc)
{
    // Built-in classes are registered first, so "Edit" is found even before InitCommonControls has
    // run.
    registerBuiltinClasses();
    if (!name) return FALSE;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.classes.find(lowerCase(className(name)));
    if (it == r.classes.end()) return FALSE;
    if (wc) {
        *wc = it->second.wc;
        // The stored copy has no name pointer, so the caller's own string is handed back.
        wc->lpszClassName = name;
    }
    return TRUE;
}

int GetClassNameA(HWND h, LPSTR name, int max)
{
    Wnd* w = find(h);
    if (!w || !name || max <= 0) return 0;
    Registry& r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.classes.find(w->cls);
    // w->cls is looked up as a key; when no class has that key any more, the key itself is
    // reported.
    std::string n = it == r.classes.end() ? w->cls : it->second.name;
    std::snprintf(name, static_cast<size_t>(max), "%s", n.c_str());
    // Returns the length copied without its terminator: "Button" with max 4 gives "But" and 3.
    return static_cast<int>(std::min<size_t>(n.size(), static_cast<size_t>(max - 1)));
}

void InitCommonControls() { registerBuiltinClasses(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    registerBuiltinClasses();
    return TRUE;
}
