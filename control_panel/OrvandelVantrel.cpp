#include "OrvandelVantrel.h"

#include "InstanceChecker.h"
#include "OrvandelVantrelDlg.h"

#include <KstDeviceGen2.h>

BEGIN_MESSAGE_MAP(COrvandelVantrelApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// The process-wide objects, built in this order before the program's entry runs and destroyed
// in the reverse order after it returns.
COrvandelVantrelApp g_App;
KST_DEFINE_DEVICE_OBJECTS_GEN2();
CInstanceMappingHolder g_InstanceMapping;

COrvandelVantrelApp::COrvandelVantrelApp() = default;

BOOL COrvandelVantrelApp::InitInstance()
{
    INITCOMMONCONTROLSEX InitCtrls;
    InitCtrls.dwSize = sizeof InitCtrls;
    InitCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&InitCtrls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("Orvandel");

    {
        // Built before the start-up lock: every start opens the device objects.
        COrvandelVantrelDlg dlg;
        m_pMainWnd = &dlg;
        dlg.m_instanceChecker.LockStartup();
        BOOL bRun = !IsExitCommandLine(m_lpCmdLine);
        if (dlg.m_instanceChecker.FindRunningInstance()) {
            dlg.m_instanceChecker.RaiseRunningInstance(m_lpCmdLine, 0);
            m_bHandOverFailed = dlg.m_instanceChecker.HandOverFailed();
            // An instance found gone or ending leaves this start to run as the first one; it
            // still holds the start-up lock.
            bRun = bRun && dlg.m_instanceChecker.RunningInstanceGone();
        }
        if (bRun) dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // No message loop of our own: the library ends the program.
    return FALSE;
}

int COrvandelVantrelApp::ExitInstance() { return m_bHandOverFailed ? 1 : CWinApp::ExitInstance(); }
