// Single instance of the control panel for the logged-on user: a named start-up mutex that
// serialises the starts, and a named 4-byte mapping that holds the running instance's main
// window handle.
#pragma once

#include "StdAfx.h"

#define KESTRUN_INSTANCE_NAME "KESTRUN App"

// Holds the handle of the mapping the first instance creates; the handle is closed when the
// holder goes away at the end of the process.
class CInstanceMappingHolder {
public:
    CInstanceMappingHolder() = default;
    ~CInstanceMappingHolder()
    {
        if (m_hMapping) ::CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
    CInstanceMappingHolder(const CInstanceMappingHolder&) = delete;
    CInstanceMappingHolder& operator=(const CInstanceMappingHolder&) = delete;

    CInstanceMappingHolder& operator=(HANDLE hMapping)
    {
        m_hMapping = hMapping;
        return *this;
    }
    operator HANDLE() const { return m_hMapping; }

private:
    HANDLE m_hMapping = nullptr;
};

extern CInstanceMappingHolder g_InstanceMapping;

// True when the command line's second character is a lower-case 'e' (the close request).
BOOL IsExitCommandLine(LPCSTR lpszCommandLine);

class CInstanceChecker : public CObject {
public:
    CInstanceChecker();
    ~CInstanceChecker() override;

    // Waits without a time limit until this process owns the start-up mutex (every start that
    // holds it ends its hand-over within a bounded time).
    void LockStartup();
    // Gives the start-up mutex back if this process holds it.
    void UnlockStartup();
    // TRUE when a running instance has published its window.
    BOOL FindRunningInstance();
    // Publishes this process's main window and gives the start-up mutex back.
    BOOL PublishMainWindow();
    // Restores and raises the running instance's window, closes it when the command line asks
    // for that, passes the command line on; the window handle read, or null. The whole hand-over
    // ends within 15 s: an instance still there that cannot be reached or does not answer by
    // then is left alone and named on stderr. One found gone or ending (its window destroyed,
    // its channel closed, its process ended, its mapping gone) is waited for until its mapping
    // is gone; the start-up lock then stays held, so that this start can run as the first one.
    HWND RaiseRunningInstance(LPCSTR lpszCommandLine, DWORD dwData);
    // TRUE when RaiseRunningInstance found a running instance it could not reach.
    BOOL HandOverFailed() const { return m_bHandOverFailed; }
    // TRUE when RaiseRunningInstance found the running instance gone or ending.
    BOOL RunningInstanceGone() const { return m_bRunningInstanceGone; }

    virtual CString GetMappingName() const;
    virtual HWND GetMainWindowHandle() const;

protected:
    CMutex m_startupMutex;
    CSingleLock* m_pStartupLock;
    CString m_strInstanceName;
    BOOL m_bHandOverFailed;
    BOOL m_bRunningInstanceGone;

private:
    // Waits until the mapping is gone, at most until the tick count dwDeadline; TRUE when it is.
    BOOL WaitUntilMappingGone(DWORD dwDeadline);
};
