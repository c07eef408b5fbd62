// The main dialog on a template that shows every control, against the driver stand-in served
// in-process: the units and the request log of the stand-in, the dialog's controls as the
// user sees them, user input, and steps that run inside the dialog's modal loop.
#pragma once

#include "OrvandelVantrelDlg.h"
#include "support.h"

#include <kst/driver/Server.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cptest {

struct Row {
    std::string number, name, serial;
    DWORD_PTR data = 0;
    bool operator==(const Row& o) const { return number == o.number && name == o.name && serial == o.serial && data == o.data; }
};
std::ostream& operator<<(std::ostream& out, const Row& row);

// Short names of the driver's request codes ("GET_CLOCK_INFO"), the code in hex otherwise.
std::string RequestName(uint32_t code);

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;  // one unit, "SPDIFSync" 0
    void TearDown() override;

    kstdrv::Engine& Driver() { return m_server->engine(); }
    kstdrv::Server& Server() { return *m_server; }
    // One request on a control-device handle of its own; the driver's status.
    uint32_t DriverRequest(uint32_t code, const void* input, size_t size);
    // Replaces the units by new ones with these names and serial numbers; their ids in order.
    std::vector<uint32_t> SetUnits(const std::vector<std::pair<std::string, std::string>>& units);

    // Builds the dialog (which opens the device objects), runs it modally and, once it has
    // hidden itself behind the tray icon, the steps inside its loop; ends it with the cancel
    // command after the last step and destroys it.
    void Run(std::vector<std::function<void()>> steps);
    COrvandelVantrelDlg& Dlg() { return *m_dlg; }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }

    // The request log since the last ClearLog, oldest first.
    void ClearLog() { Driver().clearLog(); }
    std::vector<kstdrv::RequestRecord> Requests() { return Driver().requestLog(); }
    std::vector<std::string> RequestNames();
    size_t CountOf(uint32_t code);
    // The AV/C frames since the last ClearLog, as "00 08 B8 ...".
    std::vector<std::string> AvcFrames();

    // Handles messages until pred holds (true) or ms have passed (false).
    static bool WaitUntil(const std::function<bool()>& pred, int ms = 5000);
    // Handles whatever arrives in the next ms.
    static void Settle(int ms) { WaitUntil([] { return false; }, ms); }
    // Waits until the dialog follows the driver's device changes (its subscription is served).
    bool WaitForDeviceChanges();

    // What the controls show.
    std::vector<std::string> ComboItems(int id);
    std::string ComboSelection(int id);  // "" when nothing is selected
    bool Enabled(int id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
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
    std::string m_socket;
    std::unique_ptr<kstdrv::Server> m_server;
    std::unique_ptr<COrvandelVantrelDlg> m_dlg;
    size_t m_connectionsBefore = 0;
};

}  // namespace cptest
