// Synchronisation objects of the class library over the kernel layer's named objects.
#pragma once

#include <afxwin.h>

class CSyncObject : public CObject {
public:
    explicit CSyncObject(LPCSTR) {}
    ~CSyncObject() override
    {
        if (m_hObject) ::CloseHandle(m_hObject);
    }
    HANDLE m_hObject = nullptr;
    // WAIT_OBJECT_0 and WAIT_ABANDONED both give the object to the caller.
    virtual BOOL Lock(DWORD dwTimeout = INFINITE)
    {
        DWORD r = ::WaitForSingleObject(m_hObject, dwTimeout);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED ? TRUE : FALSE;
    }
    virtual BOOL Unlock() = 0;
    operator HANDLE() const { return m_hObject; }
};

class CMutex : public CSyncObject {
public:
    // Creates the named mutex, or opens it when it exists; raises the resource exception on failure.
    explicit CMutex(BOOL bInitiallyOwn = FALSE, LPCSTR lpszName = nullptr,
                    LPSECURITY_ATTRIBUTES lpsaAttribute = nullptr)
        : CSyncObject(lpszName)
    {
        m_hObject = ::CreateMutexA(lpsaAttribute, bInitiallyOwn, lpszName);
        if (!m_hObject) AfxThrowResourceException();
    }
    BOOL Unlock() override { return ::ReleaseMutex(m_hObject); }
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE) : m_pObject(pObject)
    {
        if (bInitialLock) Lock();
    }
    ~CSingleLock() { Unlock(); }
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    BOOL Lock(DWORD dwTimeOut = INFINITE)
    {
        if (!m_bAcquired && m_pObject) m_bAcquired = m_pObject->Lock(dwTimeOut);
        return m_bAcquired;
    }
    BOOL Unlock()
    {
        if (m_bAcquired && m_pObject) m_bAcquired = !m_pObject->Unlock();
        return !m_bAcquired;
    }
    BOOL IsLocked() const { return m_bAcquired; }

private:
    CSyncObject* m_pObject;
    BOOL m_bAcquired = FALSE;
};
