#include "panel_fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace cptest {

// CB_SETCURSEL alone sends the dialog no CBN_SELCHANGE notification, so one is posted. Because it
// is posted, the dialog's selection handler runs later, on a later turn of its message loop.
void PanelDlg::Choose(int comboId, int index)
{
    HWND combo = ::GetDlgItem(m_hWnd, comboId);
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessage(WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Returns one string per list item, in list order, and an empty vector when the combo box has no
// items. Each item is read into a 64-character buffer.
std::vector<std::string> PanelDlg::Entries(int comboId) const
{
    HWND combo = ::GetDlgItem(m_hWnd, comboId);
    std::vector<std::string> out;
    int n = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[64] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

std::string PanelDlg::Selection(int comboId) const
{
    // CB_GETCURSEL gives a negative value (CB_ERR) when nothing is selected, and that case becomes
    // an empty string. Otherwise the index is looked up in a fresh Entries list, and at() throws
    // if the index is out of range.
    int sel = static_cast<int>(::SendDlgItemMessageA(m_hWnd, comboId, CB_GETCURSEL, 0, 0));
    return sel < 0 ? std::string() : Entries(comboId).at(static_cast<size_t>(sel));
}

std::string RequestName(uint32_t code)
{
    // Built once, on the first call. Each entry pairs a request code with the short name that the
    // tests compare against, such as "avc command".
    static const std::map<uint32_t, const char*> names = {
        {IOCTL_KST_GET_DRIVER_VERSION, "driver version"},
        {IOCTL_KST_GET_DEVICE_FLAG, "device flag"},
        {IOCTL_KST_SET_DEVICE_FLAG, "set device flag"},
        {IOCTL_KST_REGISTER_EVENT, "register event"},
        {IOCTL_KST_GET_NOTIFICATION, "notification"},
        {IOCTL_KST_GET_DEVICE_IDS, "device ids"},
        {IOCTL_KST_GET_DEVICE_PROPERTIES, "device properties"},
        {IOCTL_KST_SET_DEVICE_PROPERTIES, "set device properties"},
        {IOCTL_KST_GET_CPU_SETTINGS, "cpu settings"},
        {IOCTL_KST_SET_CPU_SETTINGS, "set cpu settings"},
        {IOCTL_KST_GET_BUFFER_SETTINGS, "buffer settings"},
        {IOCTL_KST_SET_BUFFER_SETTINGS, "set buffer settings"},
        {IOCTL_KST_GET_CLOCK_INFO, "clock info"},
        {IOCTL_KST_SET_SAMPLE_RATE, "set sample rate"},
        {IOCTL_KST_SET_SYNC_OPTION, "set sync option"},
        {IOCTL_KST_GET_SYNC_MODE_INFO, "sync mode info"},
        {IOCTL_KST_SET_SYNC_MODE, "set sync mode"},
        {IOCTL_KST_SET_SYNC_MASTER, "set sync master"},
        {IOCTL_KST_RESUME, "resume"},
        {IOCTL_KST_SUSPEND, "suspend"},
        {IOCTL_KST_GET_CAPABILITIES, "capabilities"},
        {IOCTL_KST_AVC_COMMAND, "avc command"},
    };
    auto it = names.find(code);
    // A code that is not in the table falls back to the log's hex form, so an unexpected request
    // still shows up in a comparison.
    return it != names.end() ? it->second : kst::driver::hexCode(code);
}

// Each record becomes one line: the request's name, then each whole 4-byte word of a short input
// in decimal, then the status if it is non-zero. For example, a set-device-flag request carrying
// bytes 1 0 0 0 on a little-endian host becomes "set device flag 1". Failing with status 31 adds "
// -> 31".
std::vector<std::string> Describe(const std::vector<kst::driver::RequestRecord>& log)
{
    std::vector<std::string> out;
    for (const kst::driver::RequestRecord& r : log) {
        std::string line = RequestName(r.code);
        // Inputs longer than 16 bytes show only the name, which keeps large blocks such as AVC
        // requests to one short line. Trailing bytes that do not fill a whole 4-byte word are
        // never printed.
        if (r.input.size() <= 16) {
            for (size_t i = 0; i + 4 <= r.input.size(); i += 4) {
                uint32_t word = 0;
                std::memcpy(&word, r.input.data() + i, 4);
                line += " " + std::to_string(word);
            }
        }
        if (r.status) line += " -> " + std::to_string(r.status);
        out.push_back(line);
    }
    return out;
}

void PanelTest::SetUp()
{
    // The server's socket file lives inside the temporary folder, so the folder must exist before
    // the server. The socket variable is set only after start has succeeded, from the path that
    // the server reports.
    m_dir = std::make_unique<kst::test::TempDir>("kst-cp-panel");
    m_configEnv = std::make_unique<kst::test::ScopedEnv>("XDG_CONFIG_HOME", m_dir->path());
    m_server = std::make_unique<kst::driver::Server>(m_dir->file("driver.sock"));
    std::string error;
    ASSERT_TRUE(m_server->start(&error)) << error;
    m_socketEnv = std::make_unique<kst::test::ScopedEnv>("KESTRUN_DRIVER_SOCKET", m_server->socketPath());
}

void PanelTest::TearDown()
{
    // Removes any menu chooser a test installed, so that later tests get the normal tray menu.
    KstSetMenuChooser(nullptr);
    // The server stops before its environment variable and its folder go away, the reverse of the
    // order in SetUp.
    m_server.reset();
    m_socketEnv.reset();
    m_configEnv.reset();
    m_dir.reset();
    // Closes the process-wide instance mapping the dialog may have opened and clears it, so that
    // the next test's dialog starts without one.
    if (g_InstanceMapping) ::CloseHandle(g_InstanceMapping);
    g_InstanceMapping = nullptr;
    AfxGetApp()->m_pMainWnd = nullptr;
}

std::vector<uint32_t> PanelTest::SetUnits(size_t count)
{
    // Unplugs every unit first, so the count asked for is the exact number present afterwards. The
    // ids returned are in the engine's own listing order.
    for (const kst::driver::UnitInfo& u : Engine().units()) Engine().unplug(u.id);
    for (size_t i = 0; i < count; ++i) EXPECT_NE(Engine().plug(), 0u);
    std::vector<uint32_t> ids;
    for (const kst::driver::UnitInfo& u : Engine().units()) ids.push_back(u.id);
    return ids;
}

std::vector<std::string> PanelTest::Requests()
{
    // Reads and then empties the log, so each call sees only the requests made since the previous
    // call.
    std::vector<std::string> out = Describe(Engine().requestLog());
    Engine().clearLog();
    return out;
}

void PanelTest::SaveClockSource(int index) { AfxGetApp()->WriteProfileInt("KESTRUN", "SPDIFSync", index); }

int PanelTest::StoredClockSource()
{
    // -100 is the default returned when the entry is missing, so a test can tell that no value was
    // ever stored.
    return static_cast<int>(AfxGetApp()->GetProfileInt("KESTRUN", "SPDIFSync", -100));
}

INT_PTR PanelTest::RunDialog(const std::vector<std::function<void(PanelDlg&)>>& steps, bool endWithCancel)
{
    // The dialog is set as the application's main window for the whole run and is cleared again
    // before returning.
    PanelDlg dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    dlg.m_instanceChecker.LockStartup();
    std::vector<std::function<void()>> run;
    // The steps capture dlg by reference, so they must all run before DoModal returns. After them
    // comes a marker step, which sets lastStepDone.
    for (const auto& step : steps) run.push_back([&dlg, step] { step(dlg); });
    std::atomic<bool> lastStepDone{false};
    run.push_back([&lastStepDone] { lastStepDone = true; });
    // With endWithCancel, a cancel step posted after the marker ends the dialog. Otherwise the
    // dialog has to end itself, and the watchdog guards against it never doing so.
    if (endWithCancel) run.push_back([&dlg] { dlg.PostMessage(WM_COMMAND, IDCANCEL); });
    Script script(run);

    // Ends a dialog that its steps do not end.
    std::mutex lock;
    std::condition_variable cv;
    bool ended = false, cancelled = false;
    std::thread watchdog;
    if (!endWithCancel) {
        // The watchdog checks every 100 ms until the last step has run. From then on it gives the
        // dialog 10 s to end; if that time passes it posts IDCANCEL, records the timeout in
        // cancelled and stops.
        watchdog = std::thread([&] {
            std::unique_lock<std::mutex> g(lock);
            while (!ended) {
                if (lastStepDone && !cv.wait_for(g, std::chrono::seconds(10), [&] { return ended; })) {
                    cancelled = true;
                    ::PostMessageA(dlg.GetSafeHwnd(), WM_COMMAND, IDCANCEL, 0);
                    return;
                }
                cv.wait_for(g, std::chrono::milliseconds(100));
            }
        });
    }

    script.Start();
    // DoModal runs the dialog's message loop, and the script's steps run within that loop, so this
    // call returns only after the dialog has ended.
    INT_PTR result = dlg.DoModal();
    {
        // ended is set under the lock, so the watchdog's wait predicate cannot miss it. notify_all
        // then wakes the watchdog early, instead of leaving it to run out its timeout.
        std::lock_guard<std::mutex> g(lock);
        ended = true;
    }
    cv.notify_all();
    if (watchdog.joinable()) watchdog.join();
    if (endWithCancel) {
        // When the dialog ends by itself first, the queued steps never run; this check catches
        // that for the cancel-ended form.
        EXPECT_TRUE(script.Finished()) << "the dialog ended before its steps had run";
    }
    EXPECT_FALSE(cancelled) << "the dialog was still running 10 s after its last step";
    AfxGetApp()->m_pMainWnd = nullptr;
    return result;
}

bool WaitUntil(const std::function<bool()>& pred, int ms)
{
    // Driver-side changes come without a message of ours: a waker thread posts one now and
    // then to a window of this thread, so that the wait looks again.
    static HWND s_waker =
        ::CreateWindowExA(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::thread waker([&] {
        std::unique_lock<std::mutex> g(lock);
        // Posts every 10 ms until done is set. Without these posts, WaitMessage could block past
        // the deadline when no message arrives for this thread.
        while (!cv.wait_for(g, std::chrono::milliseconds(10), [&] { return done; }))
            ::PostMessageA(s_waker, WM_NULL, 0, 0);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ok = true;
    // Messages are dispatched while waiting, so dialogs and timers on this thread keep running.
    // The function returns false only when the deadline passes with the condition still false.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) {
            ok = false;
            break;
        }
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        } else {
            ::WaitMessage();
        }
    }
    {
        std::lock_guard<std::mutex> g(lock);
        done = true;
    }
    cv.notify_all();
    waker.join();
    return ok;
}

void PanelTest::HandleDriverEvents()
{
    // The dialog reads the events until the driver has none left; the notifier's further posts
    // each find none.
    EXPECT_TRUE(WaitUntil([this] {
        // Only the most recent notification request counts. A non-zero status there means the
        // driver answered that it had no event left, so the dialog has drained its queue.
        const auto log = Engine().requestLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->code == IOCTL_KST_GET_NOTIFICATION) return it->status != 0;
        return false;
    })) << "the dialog did not read the driver's events";
    // Gives the further notification posts time to be handled, and each of them finds no event.
    Settle(100);
}

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // Once the deadline has passed, the condition is checked one last time, so a change that
        // came during the final sleep still counts. No messages are dispatched here, so this suits
        // only conditions that other threads bring about.
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace cptest
