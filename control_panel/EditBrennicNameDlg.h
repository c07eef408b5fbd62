// Edits the name field of one unit's property record.
#pragma once

#include "StdAfx.h"

#include <KstIoctl.h>

class CEditBrennicNameDlg : public CDialog {
public:
    // pProperties: the caller's record; only OnOK writes into its name field.
    explicit CEditBrennicNameDlg(_KST_DEVICE_PROPERTIES* pProperties, CWnd* pParent = nullptr);
    ~CEditBrennicNameDlg() override;

    enum { IDD = IDD_EDIT_NAME };

    CString m_strName;
    _KST_DEVICE_PROPERTIES* m_pProperties;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

    DECLARE_MESSAGE_MAP()
};
