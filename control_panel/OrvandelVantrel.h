// The control panel's application object.
#pragma once

#include "StdAfx.h"

class COrvandelVantrelApp : public CWinApp {
public:
    COrvandelVantrelApp();

    BOOL InitInstance() override;
    // 1 when a start could not hand over to the running instance, else the library's result.
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()

private:
    BOOL m_bHandOverFailed = FALSE;
};

extern COrvandelVantrelApp g_App;
