/*
 * Wraps the generation-2 control device in a class that runs every driver request under one
 * critical section. Open builds the device path from a format and the interface text, opens it for
 * synchronous use, and keeps the handle only if the driver reports a version that
 * IsSupportedDriverVersion accepts. Each getter and setter calls IoControl with a fixed control
 * code and passes its record as either the output or the input. Replies that carry a count are
 * clamped so callers never index past the record. Open must succeed first; until then every
 * request returns KST_E_NOT_OPEN.
 */
#include <Kst1394Driver.h>

#include "KstInternal.h"

#include <cstdio>

namespace kst::gen2 {

// The critical section exists from construction to destruction, so Open, Close and IoControl may
// be called from several threads in between.
CKst1394Driver::CKst1394Driver() : m_hDevice(nullptr) { InitializeCriticalSection(&m_cs); }

CKst1394Driver::~CKst1394Driver()
{
    // Close runs before the critical section is deleted because Close enters that section itself.
    Close();
    DeleteCriticalSection(&m_cs);
}

DWORD CKst1394Driver::Open()
{
    CKstLock lock(m_cs);
    // A second Open while a handle is held returns success without reopening and without checking
    // the version again.
    if (m_hDevice) return 0;

    char path[64];
    std::snprintf(path, sizeof path, KST_CONTROL_DEVICE_FORMAT, KST_INTERFACE_V2_TEXT);
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // Both invalid handle values are tested. On failure m_hDevice stays null and a nonzero Win32
    // error is returned.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return LastFailure();
    // The handle must be stored before the version query, because GetDriverVersion goes through
    // IoControl, which refuses to run without it.
    m_hDevice = h;

    _KST_DRIVER_VERSION version{};
    // Windows critical sections are recursive, so this nested entry through IoControl on the same
    // thread does not deadlock.
    DWORD result = GetDriverVersion(&version);
    if (result != 0) {
        Close();
        return result;
    }
    // A driver that answers with, for example, version 2.12 is closed again and reported as
    // KST_E_DRIVER_VERSION.
    if (!IsSupportedDriverVersion(version)) {
        Close();
        return KST_E_DRIVER_VERSION;
    }
    return 0;
}

void CKst1394Driver::Close()
{
    CKstLock lock(m_cs);
    if (m_hDevice) {
        CloseHandle(m_hDevice);
        m_hDevice = nullptr;
    }
}

// The request is synchronous (no OVERLAPPED) and holds the lock for its whole run, so requests
// from different threads never interleave.
DWORD CKst1394Driver::IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                                DWORD nOutBufferSize, LPDWORD pdwBytesReturned)
{
    CKstLock lock(m_cs);
    if (!m_hDevice) return KST_E_NOT_OPEN;

    DWORD bytes = 0;
    DWORD result = 0;
    if (!DeviceIoControl(m_hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &bytes,
                         nullptr))
        result = LastFailure();
    // The byte count is optional and is written on failure too; the request methods below pass
    // none and rely on the result code.
    if (pdwBytesReturned) *pdwBytesReturned = bytes;
    return result;
}

// The driver only reads the input buffers of set requests.
#define KST_IN(p) const_cast<void*>(static_cast<const void*>(p))

DWORD CKst1394Driver::GetDriverVersion(_KST_DRIVER_VERSION* pVersion)
{
    return IoControl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, pVersion, sizeof *pVersion);
}

DWORD CKst1394Driver::GetDeviceFlag(DWORD* pdwFlag)
{
    return IoControl(IOCTL_KST_GET_DEVICE_FLAG, nullptr, 0, pdwFlag, sizeof *pdwFlag);
}

DWORD CKst1394Driver::SetDeviceFlag(const DWORD* pdwFlag)
{
    return IoControl(IOCTL_KST_SET_DEVICE_FLAG, KST_IN(pdwFlag), sizeof *pdwFlag, nullptr, 0);
}

DWORD CKst1394Driver::RegisterEvent(HANDLE hEvent)
{
    // The driver takes the handle as a 32-bit value; the kernel layer's handles fit.
    DWORD value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hEvent));
    return IoControl(IOCTL_KST_REGISTER_EVENT, &value, sizeof value, nullptr, 0);
}

DWORD CKst1394Driver::GetNotification(_KST_NOTIFICATION* pNotification)
{
    return IoControl(IOCTL_KST_GET_NOTIFICATION, nullptr, 0, pNotification, sizeof *pNotification);
}

DWORD CKst1394Driver::GetDeviceIds(_KST_DEVICE_ID_LIST* pList)
{
    DWORD result = IoControl(IOCTL_KST_GET_DEVICE_IDS, nullptr, 0, pList, sizeof *pList);
    // The count is clamped only on success. After a failure the record holds whatever the driver
    // wrote, so callers must check the result first.
    if (result == 0) ClampReply(*pList);
    return result;
}

DWORD CKst1394Driver::GetDeviceProperties(const DWORD* pdwDeviceId, _KST_DEVICE_PROPERTIES* pProperties)
{
    return IoControl(IOCTL_KST_GET_DEVICE_PROPERTIES, KST_IN(pdwDeviceId), sizeof *pdwDeviceId, pProperties,
                     sizeof *pProperties);
}

DWORD CKst1394Driver::SetDeviceProperties(const _KST_DEVICE_PROPERTIES* pProperties)
{
    return IoControl(IOCTL_KST_SET_DEVICE_PROPERTIES, KST_IN(pProperties), sizeof *pProperties, nullptr, 0);
}

DWORD CKst1394Driver::GetCpuSettings(_KST_CPU_SETTINGS* pSettings)
{
    return IoControl(IOCTL_KST_GET_CPU_SETTINGS, nullptr, 0, pSettings, sizeof *pSettings);
}

DWORD CKst1394Driver::SetCpuSettings(const _KST_CPU_SETTINGS* pSettings)
{
    return IoControl(IOCTL_KST_SET_CPU_SETTINGS, KST_IN(pSettings), sizeof *pSettings, nullptr, 0);
}

DWORD CKst1394Driver::GetBufferSettings(_KST_BUFFER_SETTINGS* pSettings)
{
    return IoControl(IOCTL_KST_GET_BUFFER_SETTINGS, nullptr, 0, pSettings, sizeof *pSettings);
}

DWORD CKst1394Driver::SetBufferSettings(const _KST_BUFFER_SETTINGS* pSettings)
{
    return IoControl(IOCTL_KST_SET_BUFFER_SETTINGS, KST_IN(pSettings), sizeof *pSettings, nullptr, 0);
}

DWORD CKst1394Driver::GetClockInfo(_KST_CLOCK_INFO* pClockInfo)
{
    return IoControl(IOCTL_KST_GET_CLOCK_INFO, nullptr, 0, pClockInfo, sizeof *pClockInfo);
}

DWORD CKst1394Driver::SetSampleRate(DWORD dwSampleRate)
{
    // The value travels in the second word of the pair, and the first word is zero.
    _KST_WORD_PAIR words{0, dwSampleRate};
    return IoControl(IOCTL_KST_SET_SAMPLE_RATE, &words, sizeof words, nullptr, 0);
}

DWORD CKst1394Driver::SetSyncOption(DWORD dwSyncOption)
{
    _KST_WORD_PAIR words{0, dwSyncOption};
    return IoControl(IOCTL_KST_SET_SYNC_OPTION, &words, sizeof words, nullptr, 0);
}

DWORD CKst1394Driver::GetSyncModeInfo(const DWORD* pdwDeviceId, _KST_DEVICE_SYNCH_MODE_INFO* pInfo)
{
    DWORD result =
        IoControl(IOCTL_KST_GET_SYNC_MODE_INFO, KST_IN(pdwDeviceId), sizeof *pdwDeviceId, pInfo, sizeof *pInfo);
    if (result == 0) ClampReply(*pInfo);
    return result;
}

DWORD CKst1394Driver::SetSyncMode(const _KST_SYNC_MODE* pSyncMode)
{
    return IoControl(IOCTL_KST_SET_SYNC_MODE, KST_IN(pSyncMode), sizeof *pSyncMode, nullptr, 0);
}

DWORD CKst1394Driver::SetSyncMaster(const _KST_SYNC_MASTER* pSyncMaster)
{
    return IoControl(IOCTL_KST_SET_SYNC_MASTER, KST_IN(pSyncMaster), sizeof *pSyncMaster, nullptr, 0);
}

// Resume and Suspend send no data in either direction and differ only in control code.
DWORD CKst1394Driver::Resume() { return IoControl(IOCTL_KST_RESUME, nullptr, 0, nullptr, 0); }

DWORD CKst1394Driver::Suspend() { return IoControl(IOCTL_KST_SUSPEND, nullptr, 0, nullptr, 0); }

}  // namespace kst::gen2
