// The main dialog against the driver stand-in: the engine served in-process on a private
// socket, a fresh registry profile per test, and the dialog run modally with steps inside its
// loop. The stand-in's request log is read as one line per request.
#pragma once

#include "OrvandelVantrelDlg.h"
#include "SystemTray.h"
#include "support.h"

#include <kst/driver/Server.h>
#include <kst/test/ScopedEnv.h>
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cptest {

// The dialog with the members its tests call.
class PanelDlg : public COrvandelVantrelDlg {
public:
    using COrvandelVantrelDlg::ApplyClockSource;
    using COrvandelVantrelDlg::GetSavedClockSource;
    using COrvandelVantrelDlg::RefreshControls;

    // Chooses entry `index` of a combo box as the user does: selection, then CBN_SELCHANGE
    // posted to the dialog.
    void Choose(int comboId, int index);
    // The texts of a combo box's entries and of its selection ("" when none).
    std::vector<std::string> Entries(int comboId) const;
    std::string Selection(int comboId) const;
    bool Enabled(int comboId) const { return ::IsWindowEnabled(::GetDlgItem(m_hWnd, comboId)) != FALSE; }
};

// The short name of a request code ("clock info"), its code in hex when unknown.
std::string RequestName(uint32_t code);

// One line per request of the stand-in's log: its name and, for inputs of up to 16 bytes, the
// input's 32-bit words in decimal ("set sample rate 0 88200"); " -> N" for a failure's code.
std::vector<std::string> Describe(const std::vector<kst::driver::RequestRecord>& log);

// Waits (bounded) until pred holds; its last value.
bool WaitFor(const std::function<bool()>& pred, int ms = 5000);
// Handles the thread's messages until pred holds (true) or ms have passed (false).
bool WaitUntil(const std::function<bool()>& pred, int ms = 5000);
// Handles whatever arrives in the next ms.
inline void Settle(int ms)
{
    WaitUntil([] { return false; }, ms);
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    kst::driver::Engine& Engine() { return m_server->engine(); }
    // Replaces the connected units by `count` new ones; their ids in the driver's order.
    std::vector<uint32_t> SetUnits(size_t count);
    // The requests the stand-in received since the last call (or the start), described.
    std::vector<std::string> Requests();
    void ClearRequests() { Engine().clearLog(); }
    // Handles the driver events that requests since the last ClearRequests caused: waits until
    // the dialog has read them all.
    void HandleDriverEvents();

    void SaveClockSource(int index);
    // "SPDIFSync" as stored, or -100 when there is none.
    int StoredClockSource();

    // Builds the dialog (which opens the device objects), runs it modally and runs each step
    // from its message loop in turn; the dialog is then ended with the cancel command. Returns
    // DoModal's result. With endWithCancel false the steps must end the dialog themselves: a
    // dialog still running 10 s after its last step is a failure, ended with the cancel command.
    INT_PTR RunDialog(const std::vector<std::function<void(PanelDlg&)>>& steps, bool endWithCancel = true);

    std::unique_ptr<kst::test::TempDir> m_dir;
    std::unique_ptr<kst::test::ScopedEnv> m_socketEnv, m_configEnv;
    std::unique_ptr<kst::driver::Server> m_server;
};

}  // namespace cptest
