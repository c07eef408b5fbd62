// Pieces shared by the device classes.
#pragma once

#include <KstIoctl.h>

namespace kst {

// Scoped hold of a critical section: entered on construction, left when the scope ends,
// also when an exception leaves it.
class CKstLock {
public:
    explicit CKstLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CKstLock() { LeaveCriticalSection(&m_cs); }
    CKstLock(const CKstLock&) = delete;
    CKstLock& operator=(const CKstLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// The Win32 error of the call that just failed. A failure must never read as success, so a
// missing error code becomes ERROR_GEN_FAILURE.
inline DWORD LastFailure()
{
    DWORD code = GetLastError();
    return code ? code : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// Replies that count more entries than their record holds lie outside the protocol; the
// library uses the entries the record holds and never reads past it.
inline void ClampReply(_KST_DEVICE_ID_LIST& list)
{
    if (list.dwCount > KST_MAX_DEVICES) list.dwCount = KST_MAX_DEVICES;
}

inline void ClampReply(_KST_DEVICE_SYNCH_MODE_INFO& info)
{
    if (info.dwModeCount > KST_MAX_SYNC_MODES) info.dwModeCount = KST_MAX_SYNC_MODES;
}

// The driver versions generation 2 accepts: major 2, minor 13 or more (unsigned bytes).
inline bool IsSupportedDriverVersion(const _KST_DRIVER_VERSION& version)
{
    return version.bMajor == 2 && version.bMinor >= 13;
}

}  // namespace kst
