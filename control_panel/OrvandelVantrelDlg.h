// The control panel's main dialog: opens the device objects for the program's run, sits hidden
// behind its tray icon, and shows and sets the driver's sample rate, latency and clock source.
#pragma once

#include "StdAfx.h"

#include "InstanceChecker.h"
#include "ListCtrlEx.h"

#include <KstDeviceGen2.h>

class CSystemTray;

class COrvandelVantrelDlg : public CDialog {
public:
    explicit COrvandelVantrelDlg(CWnd* pParent = nullptr);
    ~COrvandelVantrelDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    BOOL DestroyWindow() override;

    HICON m_hIcon;
    HDEVNOTIFY m_hDevNotify;
    CKst1394Notificator m_notificator;
    _KST_BUFFER_SETTINGS m_bufferSettings;
    CWnd* m_pComboSampleRate;
    CWnd* m_pComboClockSource;
    CWnd* m_pComboLatency;
    CWnd* m_pCheckBoost1;
    CWnd* m_pCheckBoost2;
    CWnd* m_pCheckBoost3;
    CWnd* m_pCheckBoost4;
    CButton m_btnMoveUp;
    CButton m_btnMoveDown;
    CButton m_btnEditName;
    CListCtrlEx m_deviceList;
    CButton m_btnDeviceFlag;
    BOOL m_bDeviceFlag;
    int m_nClockSource;
    int m_nDeviceCount;
    HICON m_hTrayIcon;
    bool m_bMinimized;
    CSystemTray* m_pTray;
    UINT m_nTrayMessage;
    CInstanceChecker m_instanceChecker;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    // Creates the tray icon when there is none, removes it otherwise.
    void ToggleTrayIcon();
    // Shows or hides the window as m_bMinimized says.
    void UpdateWindowVisibility();

    // Brings the sample-rate, clock-source and latency lists up to date from the driver and
    // the registry.
    void RefreshControls();
    // The clock-source index last chosen ("SPDIFSync"), 0 when none was saved.
    int GetSavedClockSource();
    // Makes one unit the clock master as m_nClockSource names it and every other unit follow
    // it; FALSE when the units or their sync modes cannot be read or there is no unit.
    BOOL ApplyClockSource();

    BOOL RegisterForDeviceNotifications(const GUID& interfaceGuid);
    // Rebuilds the unit list from the driver, keeping the selected row.
    void FillDeviceList();
    // Enables "Edit name...", "Up" and "Down" as the selected row allows.
    void UpdateButtons();

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnRestore();
    afx_msg void OnExit();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnSelchangeSampleRate();
    afx_msg void OnSelchangeClockSource();
    afx_msg void OnSelchangeLatency();
    afx_msg void OnDone();

    DECLARE_MESSAGE_MAP()
};
