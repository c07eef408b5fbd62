// The main dialog's driver events and device changes: the lists follow the driver's format and
// clock changes and the arrival and removal of the units' device interfaces.
#include "OrvandelVantrelDlg.h"

#include <cstring>

namespace {

// Event types after which the sample-rate, clock-source and latency lists are read again.
const LONG kEventFormatChanged = 2;
const LONG kEventClockChanged = 3;

// A name shorter than this is no device path of ours.
const size_t kMinDeviceNameLength = 5;

}  // namespace

BOOL COrvandelVantrelDlg::RegisterForDeviceNotifications(const GUID& interfaceGuid)
{
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof filter);
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    filter.dbcc_classguid = interfaceGuid;
    m_hDevNotify = ::RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return m_hDevNotify != nullptr;
}

LRESULT COrvandelVantrelDlg::OnKstNotify(WPARAM, LPARAM)
{
    // Every pending event is read; the driver answers with an error once none is left.
    _KST_NOTIFICATION notification;
    std::memset(&notification, 0, sizeof notification);
    while (m_notificator.GetNotification(&notification) == 0) {
        if (notification.dwType == kEventFormatChanged || notification.dwType == kEventClockChanged) RefreshControls();
        std::memset(&notification, 0, sizeof notification);
    }
    return 0;
}

LRESULT COrvandelVantrelDlg::OnDeviceChange(WPARAM wParam, LPARAM lParam)
{
    // The registration delivers only our interface class: the class is not compared again.
    const auto* pHeader = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (pHeader && pHeader->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        const auto* pInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(pHeader);
        // The name ends within the record the sender sized.
        const size_t nNameRoom = pInterface->dbcc_size > offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)
                                     ? pInterface->dbcc_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)
                                     : 0;
        const size_t nName = strnlen(pInterface->dbcc_name, nNameRoom);
        if (nName >= kMinDeviceNameLength) {
            // The transport's handle stays with the unit it was opened on, also when that unit is
            // plugged in again: once it has left, the transport is closed and opened afresh.
            LPCSTR pszTransport = g_KstCtrl.GetDevicePath();
            if (wParam == DBT_DEVICEREMOVECOMPLETE && pszTransport &&
                CString(pInterface->dbcc_name, static_cast<int>(nName)).CompareNoCase(pszTransport) == 0)
                g_KstCtrl.Close();
            ReopenDevices();
        }
    }
    return TRUE;
}

void COrvandelVantrelDlg::OpenInterfaceTransport()
{
    if (HDEVINFO hDevInfo = CKstCtrl::GetDeviceInfoSet(&GUID_KST_INTERFACE_V2)) {
        g_KstCtrl.Open(0, hDevInfo, &GUID_KST_INTERFACE_V2);
        ::SetupDiDestroyDeviceInfoList(hDevInfo);  // the transport keeps what it needs of it
    }
}

void COrvandelVantrelDlg::RestartNotifier()
{
    m_notificator.Stop();
    m_notificator.SetTarget(m_hWnd, WM_KST_NOTIFY, 0, 0);
    m_bRestartNotifier = m_notificator.Start() != 0;
}

void COrvandelVantrelDlg::ReopenDevices()
{
    // The next refresh refills the latency list and reads the clock-source choice again.
    m_bufferSettings.dwBufferTime = static_cast<DWORD>(-1);
    m_nClockSource = -1;
    // The units that came or went may not follow the choice the list will show.
    m_bClockSourceInForce = false;

    // The notifier keeps its handle while the driver stays; once the control device could not
    // be opened (the driver went away, or refused us), it is started again on the next driver
    // that opens. The transport keeps its handle while its unit is there, and one without a unit
    // is opened on the first unit present now.
    g_Drv.Close();
    if (g_Drv.Open() == 0) {
        if (m_bRestartNotifier) RestartNotifier();
        g_Drv.RefreshDevices();
    } else {
        m_bRestartNotifier = true;
    }
    if (!g_KstCtrl.IsOpen()) OpenInterfaceTransport();

    RefreshControls();
    FillDeviceList();
}
