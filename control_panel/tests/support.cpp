/*
 * Implements the test helpers. Script runs its steps through a hidden one-pixel popup window that
 * posts itself a private message, so each step runs from whatever message loop is pumping,
 * including a dialog's modal loop. The other helpers find visible dialogs by caption, turn control
 * rectangles into the parent's client coordinates and list a window's children. They also load the
 * program's RT_DIALOG resources either as a live dialog or as a parsed template.
 */
#include "support.h"

namespace cptest {

namespace {
// A private message above WM_APP, so it cannot clash with system messages; each delivery of it
// runs exactly one step.
const UINT kRunStep = WM_APP + 41;
}

Script::Script(std::vector<std::function<void()>> steps) : m_steps(std::move(steps))
{
    // The class is registered once per process; if RegisterClassA fails, the flag stays false and
    // the next Script tries again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "KstCpTestScript";
        registered = ::RegisterClassA(&wc) != 0;
    }
    // The this pointer goes into the window's user data right after creation and Proc reads it
    // back, so a Script must stay at one address while its window lives.
    m_hWnd = ::CreateWindowExA(0, "KstCpTestScript", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Script::~Script() { ::DestroyWindow(m_hWnd); }

void Script::Start() { ::PostMessageA(m_hWnd, kRunStep, 0, 0); }

LRESULT CALLBACK Script::Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kRunStep) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    auto* self = reinterpret_cast<Script*>(::GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    // A kRunStep that arrives before the user data is set, or after the last step, does nothing.
    if (!self || self->Finished()) return 0;
    // The next step is queued behind what this one posts: a modal loop that a posted message
    // opens runs the next step from inside it.
    self->m_steps[self->m_next++]();
    // The next step is posted only after the current one returns, so steps never overlap; three
    // steps take three posts in all, the first made by Start.
    if (!self->Finished()) ::PostMessageA(hWnd, kRunStep, 0, 0);
    return 0;
}

HWND FindDialog(const char* caption)
{
    HWND h = ::FindWindowA("#32770", caption);
    return h && ::IsWindowVisible(h) ? h : nullptr;
}

RECT ChildRect(HWND hCtrl)
{
    RECT r{};
    ::GetWindowRect(hCtrl, &r);
    HWND parent = ::GetParent(hCtrl);
    ::ScreenToClient(parent, reinterpret_cast<LPPOINT>(&r.left));
    ::ScreenToClient(parent, reinterpret_cast<LPPOINT>(&r.right));
    return r;
}

std::vector<HWND> Children(HWND hWnd)
{
    std::vector<HWND> out;
    for (HWND h = ::GetWindow(hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

HWND CreateTestDialog(UINT id)
{
    HRSRC r = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(id), RT_DIALOG);
    if (!r) return nullptr;
    return ::CreateDialogIndirectParamA(
        AfxGetInstanceHandle(), ::LockResource(::LoadResource(AfxGetInstanceHandle(), r)), nullptr,
        [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
}

HFONT FontHandle(HWND hWnd) { return reinterpret_cast<HFONT>(::SendMessageA(hWnd, WM_GETFONT, 0, 0)); }

LOGFONTA FontOf(HWND hWnd)
{
    LOGFONTA lf{};
    ::GetObjectA(FontHandle(hWnd), sizeof lf, &lf);
    return lf;
}

kst::res::DialogTemplate Template(UINT id)
{
    kst::res::DialogTemplate t;
    HRSRC r = ::FindResourceA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(id), RT_DIALOG);
    // Without the resource, the default-constructed template is returned unchanged.
    if (r)
        kst::res::parseDialog(::LockResource(::LoadResource(AfxGetInstanceHandle(), r)),
                              ::SizeofResource(AfxGetInstanceHandle(), r), t);
    return t;
}

}  // namespace cptest
