/*
 * Helpers for tests of the main dialog, run against the driver engine and its server. They reset
 * the engine's units, send single requests, read its request and AV/C logs, and read the dialog's
 * list rows, button states and profile entries. Run records the server's connection and subscriber
 * counts before the dialog starts, and WaitForDeviceChanges compares later counts with them. m_dlg
 * points at the dialog only while Run's steps execute, so Dlg, Item, Rows, SelectedRow and
 * ButtonStates work only from inside a step.
 */
#include "dialog_fixture.h"

#include <KstDeviceGen2.h>

#include <ostream>

namespace cptest {

namespace {
// The profile section that ProfileInt and WriteProfileInt read and write.
const char kSection[] = "KESTRUN";
// The dialog's own driver handles and its device-change subscription: g_Drv, g_KstCtrl (when
// a unit was there to open it on), the notifier's handle and the subscription.
const size_t kDialogConnections = 4;
}  // namespace

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.number << ", " << row.name << ", " << row.serial << ", data " << row.data << "}";
}

std::vector<uint32_t> DialogTest::SetUnits(const std::vector<std::pair<std::string, std::string>>& units)
{
    // Every existing unit is unplugged first, so the returned ids cover exactly the listed units,
    // in the listed order.
    for (const kst::driver::UnitInfo& unit : Engine().units()) Engine().unplug(unit.id);
    std::vector<uint32_t> ids;
    for (const auto& [name, serial] : units) {
        std::string error;
        ids.push_back(Engine().plug(name, serial, &error));
        // The test takes an id of 0 as a failed plug and prints the engine's error text with the
        // failure.
        EXPECT_NE(ids.back(), 0u) << error;
    }
    return ids;
}

uint32_t DialogTest::DriverRequest(uint32_t code, const void* input, size_t size)
{
    // String literal concatenation puts the "\\.\" device prefix before the interface text.
    kst::driver::OpenResult h = Engine().open("\\\\.\\" KST_INTERFACE_V2_TEXT);
    // If the open fails, its status is returned in place of the request's status, and no request
    // is sent.
    if (h.status != 0) return h.status;
    // The output buffer size is 0, so only the status comes back.
    const uint32_t status = Engine().ioctl(h.handle, code, input, size, 0).status;
    Engine().close(h.handle);
    return status;
}

void DialogTest::Run(std::vector<std::function<void()>> steps)
{
    // These are the baselines that WaitForDeviceChanges measures new connections and subscribers
    // against.
    m_connectionsBefore = m_server->connectionCount();
    m_subscribersBefore = m_server->subscriberCount();
    std::vector<std::function<void(PanelDlg&)>> run;
    // This first step publishes the dialog through m_dlg and holds back the caller's steps until
    // the dialog has minimized itself.
    run.push_back([this](PanelDlg& dlg) {
        m_dlg = &dlg;
        ASSERT_TRUE(cptest::WaitUntil([&dlg] { return dlg.m_bMinimized; }));
    });
    // Each step is copied into a wrapper that ignores the dialog argument.
    for (auto& step : steps) run.push_back([step](PanelDlg&) { step(); });
    RunDialog(run);
    // The dialog no longer exists once RunDialog returns.
    m_dlg = nullptr;
}

std::vector<std::string> DialogTest::RequestNames()
{
    std::vector<std::string> out;
    for (const kst::driver::RequestRecord& r : Log()) out.push_back(RequestName(r.code));
    return out;
}

size_t DialogTest::CountOf(uint32_t code)
{
    size_t n = 0;
    for (const kst::driver::RequestRecord& r : Log()) n += r.code == code ? 1 : 0;
    return n;
}

std::vector<std::string> DialogTest::AvcFrames()
{
    std::vector<std::string> out;
    for (const auto& frame : Engine().avcLog()) out.push_back(kst::driver::hexBytes(frame.data(), frame.size()));
    return out;
}

bool DialogTest::WaitForDeviceChanges()
{
    // Suppose g_KstCtrl is open: the dialog must add 4 connections. Without a unit to open it on,
    // 3 are enough.
    const size_t connections = kDialogConnections - (g_KstCtrl.IsOpen() ? 0 : 1);
    // A subscription's connection is counted before its request is read: changes made in between
    // would reach no one.
    return WaitUntil([&] {
        // Both conditions are needed. A connection can be counted before its subscription request
        // is read.
        return m_server->connectionCount() >= m_connectionsBefore + connections &&
               m_server->subscriberCount() > m_subscribersBefore;
    });
}

std::vector<Row> DialogTest::Rows()
{
    std::vector<Row> out;
    CListCtrlEx& list = m_dlg->m_deviceList;
    // Each row holds the texts of columns 0 to 2 and the item data.
    for (int i = 0; i < list.GetItemCount(); ++i)
        out.push_back({list.GetItemText(i, 0).GetString(), list.GetItemText(i, 1).GetString(),
                       list.GetItemText(i, 2).GetString(), list.GetItemData(i)});
    return out;
}

std::string DialogTest::ButtonStates()
{
    std::string s;
    s += m_dlg->Enabled(IDC_EDIT_NAME) ? 'E' : '-';
    s += m_dlg->Enabled(IDC_MOVE_UP) ? 'U' : '-';
    s += m_dlg->Enabled(IDC_MOVE_DOWN) ? 'D' : '-';
    return s;
}

int DialogTest::ProfileInt(const char* entry, int nDefault)
{
    // GetProfileInt returns nDefault when the entry is absent. Its UINT result is cast back so
    // that negative values survive.
    return static_cast<int>(AfxGetApp()->GetProfileInt(kSection, entry, nDefault));
}

void DialogTest::WriteProfileInt(const char* entry, int value) { AfxGetApp()->WriteProfileInt(kSection, entry, value); }

}  // namespace cptest
