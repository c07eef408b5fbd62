// The about box: the about picture with its OK button.
#pragma once

#include "StdAfx.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

    enum { IDD = IDD_ABOUTBOX };

protected:
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
