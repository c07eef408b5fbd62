// The device-interface transport: finds interface N of an interface class through SetupAPI,
// opens it for overlapped I/O and makes one request at a time on it, waiting for each to
// complete. Generation 1 (kst::gen1::CKstCtrl) opens and carries AV/C commands; generation 2
// (kst::gen2::CKstCtrl) also checks the driver's version and capability word when it opens.
#pragma once

#include <KstIoctl.h>
#include <setupapi.h>

namespace kst {

// What both generations share; programs use kst::gen1::CKstCtrl or kst::gen2::CKstCtrl.
class CKstCtrlCore {
public:
    virtual ~CKstCtrlCore();
    CKstCtrlCore(const CKstCtrlCore&) = delete;
    CKstCtrlCore& operator=(const CKstCtrlCore&) = delete;

    // The set of present interfaces of the class, or null. The caller owns it.
    static HDEVINFO GetDeviceInfoSet(const GUID* pInterfaceGuid);

    // Closes the handle and the request event if open. Takes no lock: it must not run while a
    // request is in flight.
    void Close();
    BOOL IsOpen() const { return m_hDevice != nullptr; }
    // The device path of the open interface, or null while closed.
    LPCSTR GetDevicePath() const { return m_hDevice && m_pDetailData ? m_pDetailData->DevicePath : nullptr; }

    // One overlapped request, waited for; immediate and pending completion give the same
    // result and byte count. KST_E_CTRL_NOT_OPEN while closed (pdwBytesReturned untouched);
    // otherwise 0 or the Win32 error, with the byte count stored when pdwBytesReturned is given.
    DWORD IoControl(DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                    DWORD nOutBufferSize, LPDWORD pdwBytesReturned = nullptr);

    // IOCTL_KST_AVC_COMMAND: the 520-byte block out, the 516-byte reply in.
    DWORD SendAvcCommand(const _KST_AVC_REQUEST* pRequest, _KST_AVC_RESPONSE* pResponse);

protected:
    CKstCtrlCore();
    // Finds and opens the interface and creates the request event; the generations' Open
    // start with it.
    DWORD OpenInterface(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid);

    HANDLE m_hDevice;                                  // the open device interface, or null
    OVERLAPPED m_Overlapped;                           // reused by every request; hEvent auto-reset
    CRITICAL_SECTION m_cs;                             // held across one request and its completion
    SP_DEVINFO_DATA* m_pDevInfoData;                   // owned; kept until the next Open
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* m_pDetailData;  // owned; holds the device path

private:
    void FreeBuffers();
};

}  // namespace kst

namespace kst::gen1 {

class CKstCtrl : public kst::CKstCtrlCore {
public:
    CKstCtrl() = default;
    // Opens interface dwIndex of the set; no version check.
    DWORD Open(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid);
};

}  // namespace kst::gen1

namespace kst::gen2 {

class CKstCtrl : public kst::CKstCtrlCore {
public:
    CKstCtrl() = default;
    // Opens interface dwIndex of the set, then asks the driver version (major 2, minor 13 or
    // more) and the capability word on the new handle; any failure closes it again.
    DWORD Open(DWORD dwIndex, HDEVINFO hDevInfo, const GUID* pInterfaceGuid);

    DWORD GetDriverVersion(_KST_DRIVER_VERSION* pVersion);
    DWORD GetCapabilities(DWORD* pdwCapabilities);
};

}  // namespace kst::gen2
