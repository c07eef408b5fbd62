#include "InstanceChecker.h"

BOOL IsExitCommandLine(LPCSTR lpszCommandLine)
{
    return lpszCommandLine && lpszCommandLine[0] != '\0' && lpszCommandLine[1] == 'e';
}

CInstanceChecker::CInstanceChecker()
    : m_startupMutex(FALSE, KESTRUN_INSTANCE_NAME), m_pStartupLock(nullptr), m_strInstanceName(KESTRUN_INSTANCE_NAME)
{
}

CInstanceChecker::~CInstanceChecker() { UnlockStartup(); }

void CInstanceChecker::LockStartup() { m_pStartupLock = new CSingleLock(&m_startupMutex, TRUE); }

void CInstanceChecker::UnlockStartup()
{
    if (!m_pStartupLock) return;
    m_pStartupLock->Unlock();
    delete m_pStartupLock;
    m_pStartupLock = nullptr;
}

CString CInstanceChecker::GetMappingName() const { return CString("CInstanceChecker_MMF_") + m_strInstanceName; }

HWND CInstanceChecker::GetMainWindowHandle() const
{
    CWinThread* pThread = AfxGetThread();
    if (!pThread) return nullptr;
    CWnd* pMainWnd = pThread->GetMainWnd();
    return pMainWnd ? pMainWnd->GetSafeHwnd() : nullptr;
}

BOOL CInstanceChecker::FindRunningInstance()
{
    HANDLE hMapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, GetMappingName());
    if (!hMapping) return FALSE;
    ::CloseHandle(hMapping);
    return TRUE;
}

BOOL CInstanceChecker::PublishMainWindow()
{
    if (FindRunningInstance()) {
        UnlockStartup();
        return FALSE;
    }
    g_InstanceMapping =
        ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), GetMappingName());
    if (!g_InstanceMapping) {
        UnlockStartup();
        return FALSE;
    }
    auto* pView =
        static_cast<DWORD*>(::MapViewOfFile(g_InstanceMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (!pView) {
        ::CloseHandle(g_InstanceMapping);
        g_InstanceMapping = nullptr;
        UnlockStartup();
        return FALSE;
    }
    *pView = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(GetMainWindowHandle()));
    ::UnmapViewOfFile(pView);
    UnlockStartup();
    return TRUE;
}

HWND CInstanceChecker::RaiseRunningInstance(LPCSTR lpszCommandLine, DWORD dwData)
{
    HANDLE hMapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, GetMappingName());
    if (!hMapping) return nullptr;
    auto* pView = static_cast<DWORD*>(::MapViewOfFile(hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (!pView) {
        ::CloseHandle(hMapping);
        UnlockStartup();
        return nullptr;
    }
    HWND hWnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*pView));
    if (hWnd) {
        ::ShowWindow(hWnd, SW_RESTORE);
        HWND hPopup = ::GetLastActivePopup(hWnd);
        ::SetForegroundWindow(hPopup ? hPopup : hWnd);
        if (lpszCommandLine) {
            COPYDATASTRUCT cds;
            cds.dwData = dwData;
            cds.cbData = static_cast<DWORD>(lstrlenA(lpszCommandLine) + 1);
            char* pCopy = new char[cds.cbData];
            CopyMemory(pCopy, lpszCommandLine, cds.cbData);
            cds.lpData = pCopy;
            WPARAM wParam = reinterpret_cast<WPARAM>(GetMainWindowHandle());
            if (IsExitCommandLine(lpszCommandLine))
                ::SendMessageA(hWnd, WM_CLOSE, wParam, reinterpret_cast<LPARAM>(&cds));
            ::SendMessageA(hWnd, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds));
            delete[] pCopy;
        }
    }
    ::UnmapViewOfFile(pView);
    ::CloseHandle(hMapping);
    UnlockStartup();
    return hWnd;
}
