// The main dialog's unit list: the connected units with their names and serial numbers, to be
// renamed and moved up or down; every change goes to the driver and the list is read back.
#include "OrvandelVantrelDlg.h"

#include "EditBrennicNameDlg.h"

#include <cstring>
#include <string>

namespace {

// A fixed-size text field of the driver's record, up to its first zero.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

const UINT kSelectedAndFocused = LVIS_SELECTED | LVIS_FOCUSED;

}  // namespace

void COrvandelVantrelDlg::InsertDeviceRow(int nRow, const _KST_DEVICE_PROPERTIES& device, INT_PTR nDevice)
{
    m_deviceList.InsertItem(nRow, std::to_string(nRow + 1).c_str());
    m_deviceList.SetItemText(nRow, 1, FieldText(device.szName, sizeof device.szName).c_str());
    m_deviceList.SetItemText(nRow, 2, FieldText(device.szSerialNumber, sizeof device.szSerialNumber).c_str());
    m_deviceList.SetItemData(nRow, static_cast<DWORD_PTR>(nDevice));
}

void COrvandelVantrelDlg::FillDeviceList()
{
    const int nSelected = m_deviceList.GetSelectedItem();
    m_deviceList.DeleteAllItems();
    if (g_Drv.RefreshDevices() == 0)
        for (INT_PTR i = 0; i < g_Drv.m_Devices.GetSize(); ++i)
            if (const _KST_DEVICE_PROPERTIES* pDevice = g_Drv.m_Devices.GetAt(i))
                InsertDeviceRow(static_cast<int>(i), *pDevice, i);
    // Nothing is selected when the list has no such row any more.
    if (nSelected >= 0) m_deviceList.SetItemState(nSelected, kSelectedAndFocused, kSelectedAndFocused);
    UpdateButtons();
}

void COrvandelVantrelDlg::UpdateButtons()
{
    const int nSelected = m_deviceList.GetSelectedItem();
    const int nCount = m_deviceList.GetItemCount();
    m_btnEditName.EnableWindow(nSelected >= 0);
    m_btnMoveUp.EnableWindow(nSelected >= 0 && nCount >= 2 && nSelected != 0);
    m_btnMoveDown.EnableWindow(nSelected >= 0 && nCount >= 2 && nSelected != nCount - 1);
}

void COrvandelVantrelDlg::OnItemchangedDeviceList(NMHDR*, LRESULT* pResult)
{
    UpdateButtons();
    *pResult = 0;
}

void COrvandelVantrelDlg::OnDblclkDeviceList(NMHDR*, LRESULT* pResult)
{
    OnEditName();
    *pResult = 0;
}

void COrvandelVantrelDlg::OnEditName()
{
    const int nSelected = m_deviceList.GetSelectedItem();
    if (nSelected >= 0) EditDeviceName(static_cast<INT_PTR>(m_deviceList.GetItemData(nSelected)));
}

void COrvandelVantrelDlg::EditDeviceName(INT_PTR nDevice)
{
    // A position the unit list does not hold raises the invalid-argument exception here.
    const _KST_DEVICE_PROPERTIES* pDevice = g_Drv.m_Devices.GetAt(nDevice);
    if (!pDevice) return;

    // The dialog edits a copy; the whole record goes back, its other fields as read.
    _KST_DEVICE_PROPERTIES device = *pDevice;
    CEditBrennicNameDlg dlg(&device);
    if (dlg.DoModal() != IDOK) return;
    g_Drv.SetDeviceProperties(&device);
    FillDeviceList();
}

void COrvandelVantrelDlg::OnMoveUp()
{
    const int nSelected = m_deviceList.GetSelectedItem();
    if (nSelected >= 0) MoveDevice(nSelected, TRUE);
}

void COrvandelVantrelDlg::OnMoveDown()
{
    const int nSelected = m_deviceList.GetSelectedItem();
    if (nSelected >= 0) MoveDevice(nSelected, FALSE);
}

void COrvandelVantrelDlg::MoveDevice(int nRow, BOOL bUp)
{
    const auto nDevice = static_cast<INT_PTR>(m_deviceList.GetItemData(nRow));
    const _KST_DEVICE_PROPERTIES* pDevice = g_Drv.m_Devices.GetAt(nDevice);
    if (!pDevice) return;

    // At the edge the row stays where it is, and the order is still written.
    int nTarget = nRow;
    if (bUp && nRow > 0)
        nTarget = nRow - 1;
    else if (!bUp && nRow < m_deviceList.GetItemCount() - 1)
        nTarget = nRow + 1;

    const _KST_DEVICE_PROPERTIES device = *pDevice;
    m_deviceList.DeleteItem(nRow);
    InsertDeviceRow(nTarget, device, nDevice);
    m_deviceList.SetItemState(nTarget, kSelectedAndFocused, kSelectedAndFocused);

    ApplyDeviceOrder();

    // An S/PDIF clock source names its unit by position: the old or new place of the moved row.
    if (m_nClockSource - 1 == nRow || m_nClockSource - 1 == nTarget) ApplyClockSource();
}

void COrvandelVantrelDlg::ApplyDeviceOrder()
{
    for (int j = 0; j < m_deviceList.GetItemCount(); ++j)
        if (_KST_DEVICE_PROPERTIES* pDevice = g_Drv.m_Devices.GetAt(static_cast<INT_PTR>(m_deviceList.GetItemData(j))))
            pDevice->dwOrder = static_cast<DWORD>(j);
    g_Drv.ApplyDeviceProperties();
    // The list shows the units in the order the driver now reports.
    FillDeviceList();
}
