// The main dialog on a template that shows every control, against the driver stand-in: what
// the unit list and the other controls show, user input, the stand-in's logs, and waits that
// handle the dialog's messages meanwhile.
#pragma once

#include "panel_fixture.h"

#include <ostream>
#include <utility>

namespace cptest {

struct Row {
    std::string number, name, serial;
    DWORD_PTR data = 0;
    bool operator==(const Row& o) const
    {
        return number == o.number && name == o.name && serial == o.serial && data == o.data;
    }
};
std::ostream& operator<<(std::ostream& out, const Row& row);

class DialogTest : public PanelTest {
protected:
    using PanelTest::SetUnits;
    // Replaces the units by new ones with these names and serial numbers; their ids in order.
    std::vector<uint32_t> SetUnits(const std::vector<std::pair<std::string, std::string>>& units);
    // One request on a control-device handle of its own; the driver's status.
    uint32_t DriverRequest(uint32_t code, const void* input, size_t size);

    // Runs the dialog; the steps run inside its loop once it has hidden itself behind the tray
    // icon, with Dlg() the dialog.
    void Run(std::vector<std::function<void()>> steps);
    PanelDlg& Dlg() { return *m_dlg; }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }

    // The request log since the last ClearRequests, oldest first, and the names of its requests.
    std::vector<kst::driver::RequestRecord> Log() { return Engine().requestLog(); }
    std::vector<std::string> RequestNames();
    size_t CountOf(uint32_t code);
    // The AV/C frames since the last clear, as "00 08 B8 ...".
    std::vector<std::string> AvcFrames();

    // Waits until the dialog follows the driver's device changes (its subscription is served).
    bool WaitForDeviceChanges();

    bool Checked(int id) { return ::SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::vector<Row> Rows();
    int SelectedRow() { return m_dlg->m_deviceList.GetSelectedItem(); }
    // "Edit name...", "Up" and "Down" enabled, as "EUD" with '-' for a disabled one.
    std::string ButtonStates();

    // User input, posted: it is handled after the step that posts it.
    void Click(int id) { ::PostMessageA(Item(id), KST_WM_CLICK, 0, 0); }
    void SelectRow(int row) { ::PostMessageA(Item(IDC_DEVICE_LIST), KST_WM_SELECT, static_cast<WPARAM>(row), 0); }
    // The first click of a double click chooses the row.
    void DoubleClickRow(int row)
    {
        SelectRow(row);
        ::PostMessageA(Item(IDC_DEVICE_LIST), KST_WM_DBLCLK, static_cast<WPARAM>(row), 0);
    }

    static int ProfileInt(const char* entry, int nDefault = -1);
    static void WriteProfileInt(const char* entry, int value);

private:
    PanelDlg* m_dlg = nullptr;
    size_t m_connectionsBefore = 0;
    size_t m_subscribersBefore = 0;
};

}  // namespace cptest
