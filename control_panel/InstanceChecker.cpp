#include "InstanceChecker.h"

#include <cstdio>

namespace {
// The whole hand-over to the running instance ends within this. It is longer than the longest
// time the instance's own user-interface thread is busy: the 5 s wait after a clock-source
// choice, with the requests of that choice.
constexpr DWORD kHandOverTimeoutMs = 15000;
// How often a start looks whether an instance found ending has gone.
constexpr DWORD kGonePollMs = 50;

enum class Reach { answered, timedOut, unreachable };

// Milliseconds left until the tick count dwDeadline, 0 once it has passed.
DWORD MsLeft(DWORD dwDeadline)
{
    const DWORD dwLeft = dwDeadline - ::GetTickCount();
    return dwLeft <= kHandOverTimeoutMs ? dwLeft : 0;
}

// Sends and waits until the deadline at most.
Reach SendToRunningInstance(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, DWORD dwDeadline)
{
    const DWORD dwLeft = MsLeft(dwDeadline);
    if (dwLeft == 0) return Reach::timedOut;
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutA(hWnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, dwLeft, &result)) return Reach::answered;
    return ::GetLastError() == ERROR_TIMEOUT ? Reach::timedOut : Reach::unreachable;
}

// The line on stderr that names the running instance this start gave up on.
void ReportHandOverFailure(HWND hWnd, Reach reach)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hWnd, &pid);
    if (reach == Reach::timedOut)
        std::fprintf(stderr, "%s: the running control panel (process %lu) did not answer within %u s; giving up\n",
                     AfxGetAppName(), static_cast<unsigned long>(pid), kHandOverTimeoutMs / 1000);
    else
        std::fprintf(stderr, "%s: cannot reach the running control panel (process %lu)\n", AfxGetAppName(),
                     static_cast<unsigned long>(pid));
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
      m_bHandOverFailed(FALSE),
      m_bRunningInstanceGone(FALSE)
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

BOOL CInstanceChecker::WaitUntilMappingGone(DWORD dwDeadline)
{
    for (;;) {
        if (!FindRunningInstance()) return TRUE;
        const DWORD dwLeft = MsLeft(dwDeadline);
        if (dwLeft == 0) return FALSE;
        ::Sleep(dwLeft < kGonePollMs ? dwLeft : kGonePollMs);
    }
}

HWND CInstanceChecker::RaiseRunningInstance(LPCSTR lpszCommandLine, DWORD dwData)
{
    HANDLE hMapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, GetMappingName());
    if (!hMapping) {
        // The instance ended since it was found; the start-up lock stays held.
        m_bRunningInstanceGone = TRUE;
        return nullptr;
    }
    auto* pView = static_cast<DWORD*>(::MapViewOfFile(hMapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (!pView) {
        ::CloseHandle(hMapping);
        UnlockStartup();
        return nullptr;
    }
    HWND hWnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(*pView));
    const DWORD dwDeadline = ::GetTickCount() + kHandOverTimeoutMs;
    Reach reach = Reach::answered;
    if (hWnd) {
        // A stopped or hung instance would keep this start, and every start behind it, waiting.
        // A window that answers but is gone belongs to an instance that is ending.
        reach = SendToRunningInstance(hWnd, WM_NULL, 0, 0, dwDeadline);
        if (reach == Reach::answered && !::IsWindow(hWnd)) reach = Reach::unreachable;
    }
    if (hWnd && reach == Reach::answered) {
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
                reach = SendToRunningInstance(hWnd, WM_CLOSE, wParam, reinterpret_cast<LPARAM>(&cds), dwDeadline);
            // The running dialog ignores it; it may already be gone after WM_CLOSE.
            if (reach == Reach::answered)
                SendToRunningInstance(hWnd, WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&cds), dwDeadline);
            delete[] pCopy;
        }
    }
    ::UnmapViewOfFile(pView);
    ::CloseHandle(hMapping);
    if (reach == Reach::unreachable && WaitUntilMappingGone(dwDeadline)) {
        // Nothing is left to hand over to: the start-up lock stays held for this start.
        m_bRunningInstanceGone = TRUE;
        return hWnd;
    }
    if (reach != Reach::answered) {
        m_bHandOverFailed = TRUE;
        ReportHandOverFailure(hWnd, reach);
    }
    UnlockStartup();
    return hWnd;
}
