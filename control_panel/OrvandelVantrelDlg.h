// The control panel's main dialog: opens the device objects for the program's run and makes
// its window the one later starts find.
#pragma once

#include "StdAfx.h"

#include "InstanceChecker.h"

class COrvandelVantrelDlg : public CDialog {
public:
    explicit COrvandelVantrelDlg(CWnd* pParent = nullptr);
    ~COrvandelVantrelDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    HICON m_hIcon;
    CInstanceChecker m_instanceChecker;

protected:
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};
