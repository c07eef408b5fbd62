// The test program's dialog, tray window and application classes, built on the class library
// the way the control panel is.
#pragma once

#include <afxcmn.h>
#include <afxmt.h>
#include <afxwin.h>

#include "res/testapp_ids.h"

#include <functional>
#include <string>
#include <vector>

// What the handlers saw, in order ("selchange 1", "cpu 138" ...); also appended to the file
// named by KST_UI_LOG when it is set.
std::vector<std::string>& UiLog();
void UiRecord(const std::string& line);

class CTrayWnd : public CWnd {
    DECLARE_DYNAMIC(CTrayWnd)

public:
    CTrayWnd() = default;
    ~CTrayWnd() override;
    BOOL AddToTray(UINT callbackMessage, LPCSTR tip, HICON icon, UINT id);
    void RemoveFromTray();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleTrayMessage(WPARAM wParam, LPARAM lParam);

    BOOL m_bPresent = FALSE;
    NOTIFYICONDATAA m_nid{};

    DECLARE_MESSAGE_MAP()
};

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(CWnd* pParent = nullptr);
    ~CTestDlg() override;
    BOOL DestroyWindow() override;

    // Steps run one by one from the dialog's own queue once it is initialised.
    std::vector<std::function<void(CTestDlg&)>> m_script;
    bool m_bWithTray = false;
    bool m_bThrowOnDone = false;

    CButton m_btnUp;
    CListCtrl m_list;
    CComboBox m_rate;
    BOOL m_bBoost = FALSE;
    CString m_strName;
    HICON m_hIcon = nullptr;
    UINT m_nTrayMessage = 0;
    CTrayWnd* m_pTray = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnRestore();
    afx_msg void OnExit();
    afx_msg LRESULT OnAppNotify(WPARAM, LPARAM);
    afx_msg LRESULT OnDeviceChange(WPARAM, LPARAM);
    afx_msg LRESULT OnScript(WPARAM, LPARAM);
    afx_msg void OnSelchangeRate();
    afx_msg void OnBoost();
    afx_msg void OnItemchangedList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblclkList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnCpu(UINT nID);
    afx_msg void OnDone();

    size_t m_nextStep = 0;
    DECLARE_MESSAGE_MAP()
};

#define WM_TEST_SCRIPT (WM_APP + 9)
