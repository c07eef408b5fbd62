// The unit list: one record per connected unit, read from the driver and written back whole.
// The lists own their records; every refresh rebuilds its list from scratch.
#pragma once

#include <Kst1394Driver.h>
#include <KstIoctl.h>
#include <afxcoll.h>

namespace kst::gen2 {

// Generation 2 (control panel): the unit list is also the control device of every typed
// request, and holds the records the control panel fills before it sends them.
class CDrv : public CKst1394Driver {
public:
    CDrv();
    ~CDrv() override;

    // Rebuilds m_Devices from the unit-id list: units whose record cannot be read are left
    // out; the result is the first failure (KST_E_NOT_OPEN while closed), or 0.
    DWORD RefreshDevices();
    // SetDeviceProperties for every record, in list order; the first failure's code, or 0.
    DWORD ApplyDeviceProperties();
    // Rebuilds m_SyncModes as RefreshDevices does m_Devices.
    DWORD RefreshSyncModes();
    // SetSyncMode for every record, in list order, with its unit id and the type and value of
    // its current mode; the first failure's code, or 0.
    DWORD ApplySyncModes();

    void ClearDevices();
    void ClearSyncModes();
    void ClearChannels(CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*>& list);

    DWORD m_dwDeviceFlag;
    _KST_SYNC_MASTER m_SyncMaster;
    CTypedPtrArray<CPtrArray, _KST_DEVICE_PROPERTIES*> m_Devices;
    CTypedPtrArray<CPtrArray, _KST_DEVICE_SYNCH_MODE_INFO*> m_SyncModes;
    CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*> m_ChannelList1;
    CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*> m_ChannelList2;
    DWORD m_dwSyncOption;
    _KST_CLOCK_INFO m_ClockInfo;
};

}  // namespace kst::gen2

namespace kst::gen1 {

// Generation 1 (mixer): its own control-device handle on the fixed path, no lock, no version
// check and no Close; the handle stays open until the process ends.
class CDrv {
public:
    CDrv();
    virtual ~CDrv();
    CDrv(const CDrv&) = delete;
    CDrv& operator=(const CDrv&) = delete;

    // Opens the control device; 0 at once when open, KST_E_FAILED when it does not open.
    DWORD Open();
    BOOL IsOpen() const { return m_hDevice != nullptr; }
    // One synchronous request; KST_E_FAILED while closed (pdwBytesReturned untouched).
    DWORD IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                    DWORD nOutBufferSize, LPDWORD pdwBytesReturned = nullptr);

    // KST_E_FAILED before Open (the list is kept); otherwise rebuilds m_Devices from the
    // unit-id list, leaving out units whose record cannot be read, and returns 0, or the
    // unit-id request's failure.
    DWORD RefreshDevices();

    void ClearDevices();
    void ClearChannels(CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*>& list);

    CTypedPtrArray<CPtrArray, _KST_DEVICE_PROPERTIES_V1*> m_Devices;
    CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*> m_ChannelList1;
    CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*> m_ChannelList2;
    _KST_DEVICE_ID_LIST m_DeviceIds;  // the unit-id list of the last refresh

protected:
    HANDLE m_hDevice;
};

}  // namespace kst::gen1
