/*
 * Shows the program's icon in the desktop's notification area and turns clicks on it into the tray
 * menu, or that menu's first command, for the application's main window. AddToTray creates a
 * hidden popup window, fills m_tnd and adds the icon. RemoveFromTray, which the destructor also
 * runs, deletes the icon through the same m_tnd, so its hWnd and uID must stay as they were when
 * the icon was added. WindowProc passes the callback message kept in m_tnd to HandleTrayMessage.
 * That handler loads the menu whose resource id is the icon id and checks the entry for the
 * driver's current CPU setting.
 */
#include "SystemTray.h"

#include <KstDeviceGen2.h>

#include <cstring>

IMPLEMENT_DYNAMIC(CSystemTray, CWnd)

BEGIN_MESSAGE_MAP(CSystemTray, CWnd)
END_MESSAGE_MAP()

CSystemTray::CSystemTray() : m_bEnabled(FALSE) { std::memset(&m_tnd, 0, sizeof m_tnd); }

CSystemTray::~CSystemTray()
{
    RemoveFromTray();
    DestroyWindow();
}

BOOL CSystemTray::AddToTray(CWnd* pParent, UINT uCallbackMessage, LPCSTR szTip, HICON hIcon, UINT uID)
{
    // The notification area came with system version 4.
    if (LOBYTE(LOWORD(::GetVersion())) < 4) {
        m_bEnabled = FALSE;
        return FALSE;
    }
    // The window is never made visible; it receives the icon's notifications when pParent has no
    // window.
    CreateEx(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);

    std::memset(&m_tnd, 0, sizeof m_tnd);
    m_tnd.cbSize = sizeof(NOTIFYICONDATAA);
    m_tnd.hWnd = (pParent && pParent->GetSafeHwnd()) ? pParent->GetSafeHwnd() : m_hWnd;
    m_tnd.uID = uID;
    m_tnd.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_tnd.uCallbackMessage = uCallbackMessage;
    m_tnd.hIcon = hIcon;
    // At most sizeof szTip - 1 characters are copied; the last byte stays zero from the memset, so
    // a long tip is cut short but still terminated.
    if (szTip) std::strncpy(m_tnd.szTip, szTip, sizeof m_tnd.szTip - 1);

    // Set from the shell's answer, so RemoveFromTray deletes only an icon the shell accepted.
    m_bEnabled = ::Shell_NotifyIconA(NIM_ADD, &m_tnd);
    return m_bEnabled;
}

void CSystemTray::RemoveFromTray()
{
    if (!m_bEnabled) return;
    // NIM_DELETE needs only hWnd and uID to find the icon.
    m_tnd.uFlags = 0;
    ::Shell_NotifyIconA(NIM_DELETE, &m_tnd);
    m_bEnabled = FALSE;
}

LRESULT CSystemTray::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == m_tnd.uCallbackMessage) return HandleTrayMessage(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

CMenu* CSystemTray::LoadTrayMenu(CMenu& menu)
{
    if (!menu.LoadMenu(m_tnd.uID)) return nullptr;
    CMenu* pSubMenu = menu.GetSubMenu(0);
    if (!pSubMenu) menu.DestroyMenu();
    return pSubMenu;
}

LRESULT CSystemTray::HandleTrayMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != m_tnd.uID) return 0;

    CWinThread* pThread = AfxGetThread();
    CWnd* pTarget = pThread ? pThread->GetMainWnd() : nullptr;
    // The menu and its commands belong to the main window; without one there is nothing to show.
    if (!pTarget || !pTarget->GetSafeHwnd()) return 0;

    if (LOWORD(lParam) == WM_RBUTTONUP) {
        CMenu menu;
        CMenu* pSubMenu = LoadTrayMenu(menu);
        if (!pSubMenu) return 0;
        // By position, so the first item is shown bold; it is the same item a double-click runs.
        pSubMenu->SetDefaultItem(0, TRUE);
        UINT nCpuItem = GetCpuMenuItem();
        for (UINT nID : {ID_CPU_LOW, ID_CPU_MEDIUM, ID_CPU_HIGH})
            pSubMenu->CheckMenuItem(nID, MF_BYCOMMAND | (nID == nCpuItem ? MF_CHECKED : MF_UNCHECKED));

        CPoint pos;
        ::GetCursorPos(&pos);
        pTarget->SetForegroundWindow();
        ::TrackPopupMenu(pSubMenu->GetSafeHmenu(), 0, pos.x, pos.y, 0, pTarget->GetSafeHwnd(), nullptr);
        // Lets the menu close properly when the user clicks elsewhere.
        pTarget->PostMessage(WM_NULL, 0, 0);
        menu.DestroyMenu();
        return 1;
    }

    if (LOWORD(lParam) == WM_LBUTTONDBLCLK) {
        pTarget->SetForegroundWindow();
        CMenu menu;
        CMenu* pSubMenu = LoadTrayMenu(menu);
        if (!pSubMenu) return 0;
        UINT nID = pSubMenu->GetMenuItemID(0);
        pTarget->SendMessage(WM_COMMAND, nID, 0);
        menu.DestroyMenu();
        return 1;
    }
    return 1;
}

UINT CSystemTray::GetCpuMenuItem()
{
    _KST_CPU_SETTINGS settings;
    std::memset(&settings, 0, sizeof settings);
    if (g_Drv.GetCpuSettings(&settings) != 0) return 0;
    switch (settings.dwCpuSetting) {
    case KST_CPU_HIGH: return ID_CPU_HIGH;
    case KST_CPU_MEDIUM: return ID_CPU_MEDIUM;
    case KST_CPU_LOW: return ID_CPU_LOW;
    default: return 0;
    }
}
