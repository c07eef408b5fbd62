/*
 * Opens a device interface found through SetupAPI and sends it overlapped requests, waiting for
 * each one to complete. CKstCtrlCore enumerates the interface at a given index and keeps the
 * detail record and the device-info record until the next open or destruction. It also owns the
 * handle and the event of its single OVERLAPPED block. Both generations of CKstCtrl open through
 * OpenInterface. Generation 2 then requires an accepted driver version and a successful
 * capabilities query before it keeps the handle. A caller can walk indices from 0 until
 * OpenInterface returns KST_E_NO_MORE_DEVICES.
 */
#include <KstCtrl.h>

#include "KstInternal.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kst {

CKstCtrlCore::CKstCtrlCore() : m_hDevice(nullptr), m_pDevInfoData(nullptr), m_pDetailData(nullptr)
{
    // The overlapped block must start zeroed. Its event is created only once a device handle is
    // open.
    std::memset(&m_Overlapped, 0, sizeof m_Overlapped);
    InitializeCriticalSection(&m_cs);
}

CKstCtrlCore::~CKstCtrlCore()
{
    Close();
    DeleteCriticalSection(&m_cs);
    // The buffers outlive Close, so the stored device path stays readable after Close until the
    // object is destroyed.
    FreeBuffers();
}

void CKstCtrlCore::FreeBuffers()
{
    std::free(m_pDetailData);
    m_pDetailData = nullptr;
    delete m_pDevInfoData;
    m_pDevInfoData = nullptr;
}

HDEVINFO CKstCtrlCore::GetDeviceInfoSet(const GUID* pInterfaceGuid)
{
    HDEVINFO set = SetupDiGetClassDevsA(pInterfaceGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // SetupAPI signals failure with INVALID_HANDLE_VALUE. Mapping it to null lets callers test one
    // value, and OpenInterface rejects null.
    return set == INVALID_HANDLE_VALUE ? nullptr : set;
}

DWORD CKstCtrlCore::OpenInterface(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid)
{
    // An object holds one interface at a time; Close must run before it can open another.
    if (m_hDevice) return KST_E_ALREADY_OPEN;
    if (!hDevInfo || !pInterfaceGuid) return KST_E_INVALID_PARAMETER;
    // Buffers from an earlier open are released here rather than in Close.
    FreeBuffers();

    SP_DEVICE_INTERFACE_DATA interfaceData;
    std::memset(&interfaceData, 0, sizeof interfaceData);
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(hDevInfo, nullptr, pInterfaceGuid, dwIndex, &interfaceData)) {
        DWORD error = LastFailure();
        // Running past the last interface is reported as KST_E_NO_MORE_DEVICES; any other failure
        // passes on its Win32 error.
        return error == ERROR_NO_MORE_ITEMS ? KST_E_NO_MORE_DEVICES : error;
    }

    // The first call only reports the size the detail record needs.
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(hDevInfo, &interfaceData, nullptr, 0, &required, nullptr);

    // Never smaller than the fixed part, so the size field and a terminated path always fit.
    const size_t fixedPart = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // If the size query failed and left required at 0, allocated becomes the fixed part.
    const size_t allocated = required > fixedPart ? required : fixedPart;
    m_pDetailData = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::calloc(1, allocated));
    if (!m_pDetailData) return KST_E_OUT_OF_MEMORY;
    m_pDevInfoData = new (std::nothrow) SP_DEVINFO_DATA;
    if (!m_pDevInfoData) return KST_E_OUT_OF_MEMORY;
    std::memset(m_pDevInfoData, 0, sizeof *m_pDevInfoData);
    m_pDevInfoData->cbSize = sizeof *m_pDevInfoData;
    // cbSize must be the fixed structure size, not the allocation size.
    m_pDetailData->cbSize = fixedPart;

    if (!SetupDiGetDeviceInterfaceDetailA(hDevInfo, &interfaceData, m_pDetailData, required, nullptr, m_pDevInfoData))
        return LastFailure();
    // Forcing the allocation's last byte to zero keeps DevicePath terminated before CreateFileA
    // reads it.
    reinterpret_cast<char*>(m_pDetailData)[allocated - 1] = '\0';

    // FILE_FLAG_OVERLAPPED makes requests asynchronous, which is why IoControl needs m_Overlapped
    // and its event.
    HANDLE h = CreateFileA(m_pDetailData->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return KST_E_OPEN_FAILED;
    m_hDevice = h;

    // The event is auto-reset and starts unsignalled. Without it no request could be waited on, so
    // the open is undone.
    m_Overlapped.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_Overlapped.hEvent) {
        Close();
        return KST_E_NO_EVENT;
    }
    return 0;
}

void CKstCtrlCore::Close()
{
    if (m_hDevice) {
        CloseHandle(m_hDevice);
        m_hDevice = nullptr;
    }
    if (m_Overlapped.hEvent) {
        CloseHandle(m_Overlapped.hEvent);
        m_Overlapped.hEvent = nullptr;
    }
}

// The lock covers both issuing and waiting, because every request shares the one OVERLAPPED block.
// Starting a second request before the first completes would reuse it.
DWORD CKstCtrlCore::IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                              DWORD nOutBufferSize, LPDWORD pdwBytesReturned)
{
    if (!m_hDevice) return KST_E_CTRL_NOT_OPEN;

    DWORD bytes = 0;
    DWORD result = 0;
    {
        CKstLock lock(m_cs);
        if (!DeviceIoControl(m_hDevice, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize, &bytes,
                             &m_Overlapped)) {
            DWORD error = LastFailure();
            if (error == ERROR_IO_PENDING) {
                // TRUE blocks until the driver completes; bytes then holds the real count.
                if (!GetOverlappedResult(m_hDevice, &m_Overlapped, &bytes, TRUE)) result = LastFailure();
            } else {
                result = error;
            }
        }
    }
    if (pdwBytesReturned) *pdwBytesReturned = bytes;
    return result;
}

DWORD CKstCtrlCore::SendAvcCommand(const _KST_AVC_REQUEST* pRequest, _KST_AVC_RESPONSE* pResponse)
{
    // The driver only reads the command block.
    return IoControl(IOCTL_KST_AVC_COMMAND, const_cast<_KST_AVC_REQUEST*>(pRequest), sizeof *pRequest, pResponse,
                     sizeof *pResponse);
}

}  // namespace kst

namespace kst::gen1 {

DWORD CKstCtrl::Open(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid)
{
    return OpenInterface(dwIndex, hDevInfo, pInterfaceGuid);
}

}  // namespace kst::gen1

namespace kst::gen2 {

DWORD CKstCtrl::Open(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid)
{
    DWORD result = OpenInterface(dwIndex, hDevInfo, pInterfaceGuid);
    if (result != 0) return result;

    _KST_DRIVER_VERSION version;
    std::memset(&version, 0, sizeof version);
    result = GetDriverVersion(&version);
    if (result != 0) {
        Close();
        return result;
    }
    if (!IsSupportedDriverVersion(version)) {
        Close();
        return KST_E_DRIVER_VERSION;
    }

    DWORD capabilities = 0;
    // The capability value is discarded. The query only has to succeed for the open to stand.
    result = GetCapabilities(&capabilities);
    if (result != 0) {
        Close();
        return result;
    }
    return 0;
}

DWORD CKstCtrl::GetDriverVersion(_KST_DRIVER_VERSION* pVersion)
{
    return IoControl(IOCTL_KST_GET_DRIVER_VERSION, nullptr, 0, pVersion, sizeof *pVersion);
}

DWORD CKstCtrl::GetCapabilities(DWORD* pdwCapabilities)
{
    return IoControl(IOCTL_KST_GET_CAPABILITIES, nullptr, 0, pdwCapabilities, sizeof *pdwCapabilities);
}

}  // namespace kst::gen2
