#include "InstanceChecker.h"

#include <cstdio>

namespace {
// How long a start waits for the running instance to answer.
constexpr UINT kHandOverTimeoutMs = 5000;

// Sends and waits at most kHandOverTimeoutMs; FALSE, with a line on stderr naming the running
// instance's process, when it cannot be reached or does not answer.
BOOL SendToRunningInstance(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutA(hWnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, kHandOverTimeoutMs, &result)) return TRUE;
    const DWORD error = ::GetLastError();
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    if (error == ERROR_TIMEOUT)
        std::fprintf(stderr, "%s: the running control panel (process %lu) did not answer within %u s; giving up\n",
                     AfxGetAppName(), static_cast<unsigned long>(pid), kHandOverTimeoutMs / 1000);
    else
        std::fprintf(stderr, "%s: cannot reach the running control panel (process %lu)\n", AfxGetAppName(),
                     static_cast<unsigned long>(pid));
    return FALSE;
}
}  // namespace

BOOL IsExitCommandLine(LPCSTR lpszCommandLine)
{
    return lpszCommandLine && lpszCommandLine[0] != '\0' && lpszCommandLine[1] == 'e';
}

CInstanceChecker::CInstanceChecker()
    : m_startupMutex(FALSE, KESTRUN_INSTANCE_NAME),
      m_pStartupLock(nullptr),
      m_strInstanceName(KESTRUN_INSTANCE_NAME),
      m_bHandOverFailed(FALSE)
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
    // A stopped or hung instance would keep this start, and every start behind it, waiting.
    if (hWnd && !SendToRunningInstance(hWnd, WM_NULL, 0, 0)) m_bHandOverFailed = TRUE;
    if (hWnd && !m_bHandOverFailed) {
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
            if (IsExitCommandLine(lpszCommandLine) &&
                !SendToRunningInstance(hWnd, WM_CLOSE, wParam, reinterpret_cast<LPARAM>(&cds)))
                m_bHandOverFailed = TRUE;
            // The running dialog ignores it; it may already be gone after WM_CLOSE.
            DWORD_PTR ignored = 0;
            if (!m_bHandOverFailed)
                ::SendMessageTimeoutA(hWnd, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG,
                                      kHandOverTimeoutMs, &ignored);
            delete[] pCopy;
        }
    }
    ::UnmapViewOfFile(pView);
    ::CloseHandle(hMapping);
    UnlockStartup();
    return hWnd;
}
