// The test program as a class-library application: the dialog runs modally with its tray icon.
#include "testdlg.h"

namespace {

class CTestApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        UiRecord(std::string("cmdline ") + m_lpCmdLine);
        InitCommonControls();
        SetRegistryKey("KestrunUiTest");
        CTestDlg dlg;
        dlg.m_bWithTray = true;
        m_pMainWnd = &dlg;
        INT_PTR r = dlg.DoModal();
        UiRecord("result " + std::to_string(r));
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

CTestApp theApp;

}  // namespace
