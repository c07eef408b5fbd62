// The control-device handle of interface generation 2: one synchronous handle to the driver's
// control device and the typed requests on it, each made under the object's lock.
#pragma once

#include <KstIoctl.h>

namespace kst::gen2 {

class CKst1394Driver {
public:
    CKst1394Driver();
    virtual ~CKst1394Driver();
    CKst1394Driver(const CKst1394Driver&) = delete;
    CKst1394Driver& operator=(const CKst1394Driver&) = delete;

    // Opens the control device and checks the driver version (major 2, minor 13 or more).
    // Succeeds at once, without a request, when already open.
    DWORD Open();
    // Closes the control device if it is open.
    void Close();
    BOOL IsOpen() const { return m_hDevice != nullptr; }

    // One synchronous request. KST_E_NOT_OPEN while closed (pdwBytesReturned untouched);
    // otherwise 0 or the Win32 error, and the driver's byte count is stored in
    // pdwBytesReturned (when given) whether the request succeeded or not.
    DWORD IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                    DWORD nOutBufferSize, LPDWORD pdwBytesReturned = nullptr);

    // The typed requests: one IoControl each, with the request's fixed sizes.
    DWORD GetDriverVersion(_KST_DRIVER_VERSION* pVersion);
    DWORD GetDeviceFlag(DWORD* pdwFlag);
    DWORD SetDeviceFlag(const DWORD* pdwFlag);
    DWORD RegisterEvent(HANDLE hEvent);
    DWORD GetNotification(_KST_NOTIFICATION* pNotification);
    // A reply listing more than KST_MAX_DEVICES ids is cut to the ids the record holds.
    DWORD GetDeviceIds(_KST_DEVICE_ID_LIST* pList);
    DWORD GetDeviceProperties(const DWORD* pdwDeviceId, _KST_DEVICE_PROPERTIES* pProperties);
    DWORD SetDeviceProperties(const _KST_DEVICE_PROPERTIES* pProperties);
    DWORD GetCpuSettings(_KST_CPU_SETTINGS* pSettings);
    DWORD SetCpuSettings(const _KST_CPU_SETTINGS* pSettings);
    DWORD GetBufferSettings(_KST_BUFFER_SETTINGS* pSettings);
    DWORD SetBufferSettings(const _KST_BUFFER_SETTINGS* pSettings);
    DWORD GetClockInfo(_KST_CLOCK_INFO* pClockInfo);
    DWORD SetSampleRate(DWORD dwSampleRate);
    DWORD SetSyncOption(DWORD dwSyncOption);
    // A reply counting more than KST_MAX_SYNC_MODES modes is cut to the modes the record holds.
    DWORD GetSyncModeInfo(const DWORD* pdwDeviceId, _KST_DEVICE_SYNCH_MODE_INFO* pInfo);
    DWORD SetSyncMode(const _KST_SYNC_MODE* pSyncMode);
    DWORD SetSyncMaster(const _KST_SYNC_MASTER* pSyncMaster);
    DWORD Resume();
    DWORD Suspend();

protected:
    CRITICAL_SECTION m_cs;  // re-entrant; serialises Open, Close and every request
    HANDLE m_hDevice;       // the open control device, or null
};

}  // namespace kst::gen2
