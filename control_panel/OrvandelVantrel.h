// The control panel's application object.
#pragma once

#include "StdAfx.h"

class COrvandelVantrelApp : public CWinApp {
public:
    COrvandelVantrelApp();

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern COrvandelVantrelApp g_App;
