// The control panel's main dialog: opens the device objects for the program's run, sits hidden
// behind its tray icon, shows and sets the driver's sample rate, latency and clock source, the
// input boost, the "CPU" setting and the device flag, lists the units for renaming and
// reordering, and follows driver events and device arrivals and removals.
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
    // The last choice, when the registry could not store it; said once on stderr.
    bool m_bClockSourceUnsaved = false;
    int m_nUnsavedClockSource = 0;
    bool m_bToldClockSourceUnsaved = false;
    // false while the units may not follow the clock source the list shows: after an apply that
    // did not go through and after a device change. A choice of that entry is then applied too.
    bool m_bClockSourceInForce = true;
    // The notifier has no handle on the driver that runs now (it did not start, or the driver
    // went away): it is started again once the control device opens.
    bool m_bRestartNotifier = false;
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
    // The latency list's part of it: read the driver's buffer settings and show them.
    void RefreshLatency();
    // Selects the clock-source entry the units follow as g_Drv last read them; none when they
    // follow no entry of the list.
    void ShowClockSourceInForce();
    // The clock-source index last chosen ("SPDIFSync"), 0 when none was saved.
    int GetSavedClockSource();
    // Writes m_nClockSource to "SPDIFSync"; when that fails, keeps it for GetSavedClockSource.
    void SaveClockSource();
    // Makes one unit the clock master as m_nClockSource names it and every other unit follow
    // it; FALSE when the units or their sync modes cannot be read or there is no unit.
    BOOL ApplyClockSource();

    // Driver events and device changes.
    BOOL RegisterForDeviceNotifications(const GUID& interfaceGuid);
    // Reopens the unit list object after an interface came or went, and the interface transport
    // if it has no unit, then refreshes every list.
    void ReopenDevices();
    // Opens the interface transport g_KstCtrl on the first unit present, if there is one.
    void OpenInterfaceTransport();
    // Stops the notifier and starts it on a handle of its own again.
    void RestartNotifier();

    // Input boost, "CPU" setting and device flag.
    // +12 dB (bOn) or 0 dB on input nInput (0 .. 3) of the unit.
    void SetInputBoost(int nInput, BOOL bOn);
    // A boost box was clicked: its state goes to the unit and the registry.
    void OnBoost(int nInput, CWnd* pCheck);
    // Sends the driver's CPU setting, then suspends and resumes it.
    void SetCpuSetting(DWORD dwSetting);

    // Unit list.
    // Rebuilds the unit list from the driver, keeping the selected row.
    void FillDeviceList();
    // Enables "Edit name...", "Up" and "Down" as the selected row allows.
    void UpdateButtons();
    // Lets the user rename unit nDevice of g_Drv's unit list and writes the new name.
    void EditDeviceName(INT_PTR nDevice);
    // Moves row nRow one place up or down and writes the new order.
    void MoveDevice(int nRow, BOOL bUp);
    // Writes every row's index into its unit's order and rebuilds the list.
    void ApplyDeviceOrder();
    // Row nRow with the unit's number, name and serial number; its item data is nDevice.
    void InsertDeviceRow(int nRow, const _KST_DEVICE_PROPERTIES& device, INT_PTR nDevice);

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnRestore();
    afx_msg void OnExit();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnSelchangeSampleRate();
    afx_msg void OnSelchangeClockSource();
    afx_msg void OnSelchangeLatency();
    afx_msg LRESULT OnKstNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDeviceChange(WPARAM wParam, LPARAM lParam);
    afx_msg void OnBoost1();
    afx_msg void OnBoost2();
    afx_msg void OnBoost3();
    afx_msg void OnBoost4();
    afx_msg void OnCpuSetting(UINT nID);
    afx_msg void OnDeviceFlag();
    afx_msg void OnEditName();
    afx_msg void OnMoveUp();
    afx_msg void OnMoveDown();
    afx_msg void OnItemchangedDeviceList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblclkDeviceList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDone();

    DECLARE_MESSAGE_MAP()
};
