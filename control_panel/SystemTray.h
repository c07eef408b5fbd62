// The control panel's icon in the desktop's notification area: a hidden window of its own
// receives the icon's mouse notifications and shows the tray menu for the main window.
#pragma once

#include "StdAfx.h"

class CSystemTray : public CWnd {
    DECLARE_DYNAMIC(CSystemTray)

public:
    CSystemTray();
    ~CSystemTray() override;

    // Creates the hidden window and adds the icon; TRUE when the shell took the icon. The
    // notifications go to pParent's window when it has one, else to the hidden window.
    BOOL AddToTray(CWnd* pParent, UINT uCallbackMessage, LPCSTR szTip, HICON hIcon, UINT uID);
    // Takes the icon out of the notification area if it is there.
    void RemoveFromTray();
    // The tray menu's command of the driver's current CPU setting, or 0.
    UINT GetCpuMenuItem();

    // wParam: the icon id; the low word of lParam: the mouse message.
    virtual LRESULT HandleTrayMessage(WPARAM wParam, LPARAM lParam);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Loads the menu named by the icon's id into `menu`; its first submenu, the popup shown, or
    // null (with nothing left loaded).
    CMenu* LoadTrayMenu(CMenu& menu);

    BOOL m_bEnabled;  // the icon is in the notification area
    NOTIFYICONDATAA m_tnd;

    DECLARE_MESSAGE_MAP()
};
