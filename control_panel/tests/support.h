// Helpers of the control panel's tests: steps run from inside a modal loop, templates read
// from the program's resources, and window geometry in a dialog's client coordinates.
#pragma once

#include "StdAfx.h"

#include <kst/user.h>

#include <functional>
#include <string>
#include <vector>

namespace cptest {

// Steps that run one by one from the message loop, each after what the one before it posted.
// Started just before DoModal, they run inside the dialog's modal loop.
class Script {
public:
    explicit Script(std::vector<std::function<void()>> steps);
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    void Start();
    bool Finished() const { return m_next >= m_steps.size(); }

private:
    static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
};

// The visible dialog with this caption, or null.
HWND FindDialog(const char* caption);
// A control's rectangle in its dialog's client coordinates.
RECT ChildRect(HWND hCtrl);
// The children of a window in GW_CHILD / GW_HWNDNEXT order.
std::vector<HWND> Children(HWND hWnd);
// A hidden modeless dialog from the program's template `id`, with a dialog procedure that
// answers nothing itself.
HWND CreateTestDialog(UINT id);
LOGFONTA FontOf(HWND hWnd);
HFONT FontHandle(HWND hWnd);

// The program's template `id`, parsed.
kst::res::DialogTemplate Template(UINT id);

}  // namespace cptest
