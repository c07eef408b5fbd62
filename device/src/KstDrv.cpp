/*
 * Keeps in-memory copies of per-unit records read from the driver: device properties, sync-mode
 * information and two channel lists. Each list is a class-library pointer array that owns its heap
 * records. Generation 2 CDrv calls the driver request methods on itself. Each Refresh frees a list
 * and rebuilds it with one record per unit id, and each Apply writes the stored records back one
 * by one. Generation 1 CDrv opens the older control device with its own synchronous IoControl and
 * keeps the last id list it fetched.
 */
#include <KstDrv.h>

#include "KstInternal.h"

#include <cstring>
#include <memory>

namespace {

template <class T>
void FreeAll(CTypedPtrArray<CPtrArray, T*>& list)
{
    // Deletes every pointer the array holds and then empties it, so only records from NewRecord
    // may be added.
    for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list.GetAt(i);
    list.RemoveAll();
}

// A zero-filled record for the driver to fill.
template <class T>
std::unique_ptr<T> NewRecord()
{
    // new T() value-initializes, so a plain record starts all zero.
    return std::unique_ptr<T>(new T());
}

// Appends a filled record; the list owns it from then on.
template <class T>
void Append(CTypedPtrArray<CPtrArray, T*>& list, std::unique_ptr<T>& record)
{
    // If Add throws, release is never reached and the unique_ptr still frees the record.
    list.Add(record.get());
    record.release();
}

// Rebuilds one per-unit list from the driver's unit-id list: one record per id, in order. A unit
// whose record cannot be read is left out; the first such failure is the result.
template <class Driver, class T, class Read>
DWORD RefreshPerUnit(Driver& driver, CTypedPtrArray<CPtrArray, T*>& list, Read read)
{
    _KST_DEVICE_ID_LIST ids;
    std::memset(&ids, 0, sizeof ids);
    DWORD result = driver.GetDeviceIds(&ids);
    // When the id query fails, the list stays as the caller left it; both callers clear it first.
    if (result != 0) return result;

    DWORD firstFailure = 0;
    // For example, with ids 5, 7 and 9 where 7 fails, the list holds the records for 5 and 9, and
    // the function returns 7's error.
    for (DWORD i = 0; i < ids.dwCount; ++i) {
        auto record = NewRecord<T>();
        DWORD code = read(&ids.dwDeviceIds[i], record.get());
        if (code == 0)
            Append(list, record);
        else if (firstFailure == 0)
            firstFailure = code;
    }
    // The result is 0 when every read succeeded, including when the id count was 0 and the list
    // stays empty.
    return firstFailure;
}

}  // namespace

namespace kst::gen2 {

CDrv::CDrv() : m_dwDeviceFlag(0), m_SyncMaster(), m_dwSyncOption(0), m_ClockInfo() {}

CDrv::~CDrv()
{
    ClearChannels(m_ChannelList1);
    ClearChannels(m_ChannelList2);
    ClearDevices();
    ClearSyncModes();
}

void CDrv::ClearDevices() { FreeAll(m_Devices); }
void CDrv::ClearSyncModes() { FreeAll(m_SyncModes); }
void CDrv::ClearChannels(CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*>& list) { FreeAll(list); }

DWORD CDrv::RefreshDevices()
{
    // Old records are freed before any request, so after a failure the list is empty rather than
    // stale.
    ClearDevices();
    return RefreshPerUnit(*this, m_Devices, [this](DWORD* id, _KST_DEVICE_PROPERTIES* record) {
        return GetDeviceProperties(id, record);
    });
}

DWORD CDrv::RefreshSyncModes()
{
    ClearSyncModes();
    return RefreshPerUnit(*this, m_SyncModes, [this](DWORD* id, _KST_DEVICE_SYNCH_MODE_INFO* record) {
        return GetSyncModeInfo(id, record);
    });
}

// Every stored record is sent even after a failure, and only the first error is returned.
DWORD CDrv::ApplyDeviceProperties()
{
    DWORD firstFailure = 0;
    for (INT_PTR i = 0; i < m_Devices.GetSize(); ++i) {
        DWORD code = SetDeviceProperties(m_Devices.GetAt(i));
        if (code != 0 && firstFailure == 0) firstFailure = code;
    }
    return firstFailure;
}

DWORD CDrv::ApplySyncModes()
{
    DWORD firstFailure = 0;
    for (INT_PTR i = 0; i < m_SyncModes.GetSize(); ++i) {
        const _KST_DEVICE_SYNCH_MODE_INFO* info = m_SyncModes.GetAt(i);
        // Only the current mode is written back, paired with the record's unit id.
        _KST_SYNC_MODE mode{info->dwDeviceId, info->CurrentMode.dwType, info->CurrentMode.dwValue};
        DWORD code = SetSyncMode(&mode);
        if (code != 0 && firstFailure == 0) firstFailure = code;
    }
    return firstFailure;
}

}  // namespace kst::gen2

namespace kst::gen1 {

CDrv::CDrv() : m_hDevice(nullptr) { std::memset(&m_DeviceIds, 0, sizeof m_DeviceIds); }

CDrv::~CDrv()
{
    // The handle is left open: it closes when the process ends.
    ClearDevices();
    ClearChannels(m_ChannelList1);
    ClearChannels(m_ChannelList2);
}

DWORD CDrv::Open()
{
    // A repeated Open keeps the existing handle.
    if (m_hDevice) return 0;
    HANDLE h = CreateFileA(KST_CONTROL_DEVICE_PATH_V1, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    // Unlike generation 2, the Win32 error is dropped and KST_E_FAILED is returned.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return KST_E_FAILED;
    m_hDevice = h;
    return 0;
}

DWORD CDrv::IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                      DWORD nOutBufferSize, LPDWORD pdwBytesReturned)
{
    if (!m_hDevice) return KST_E_FAILED;
    DWORD bytes = 0;
    DWORD result = 0;
    if (!DeviceIoControl(m_hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &bytes,
                         nullptr))
        result = LastFailure();
    if (pdwBytesReturned) *pdwBytesReturned = bytes;
    return result;
}

void CDrv::ClearDevices() { FreeAll(m_Devices); }
void CDrv::ClearChannels(CTypedPtrArray<CPtrArray, _KST_CHANNEL_PROPERTIES*>& list) { FreeAll(list); }

DWORD CDrv::RefreshDevices()
{
    // This check comes before clearing, so without an open handle the old records remain.
    if (!m_hDevice) return KST_E_FAILED;
    ClearDevices();
    std::memset(&m_DeviceIds, 0, sizeof m_DeviceIds);
    DWORD result = IoControl(IOCTL_KST_GET_DEVICE_IDS_V1, nullptr, 0, &m_DeviceIds, sizeof m_DeviceIds);
    if (result != 0) return result;
    ClampReply(m_DeviceIds);

    for (DWORD i = 0; i < m_DeviceIds.dwCount; ++i) {
        auto record = NewRecord<_KST_DEVICE_PROPERTIES_V1>();
        // A unit whose properties cannot be read is skipped silently, and the result stays 0.
        if (IoControl(IOCTL_KST_GET_DEVICE_PROPERTIES_V1, &m_DeviceIds.dwDeviceIds[i], sizeof(DWORD), record.get(),
                      sizeof *record) == 0)
            Append(m_Devices, record);
    }
    return 0;
}

}  // namespace kst::gen1
