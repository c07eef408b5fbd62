#include "dialog_fixture.h"

#include <KstDeviceGen2.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>

namespace cptest {

namespace {
const char kSection[] = "KESTRUN";
// The dialog's own driver handles and its device-change subscription: g_Drv, g_KstCtrl, the
// notifier's handle and the subscription.
const size_t kDialogConnections = 4;
}  // namespace

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "{" << row.number << ", " << row.name << ", " << row.serial << ", data " << row.data << "}";
}

std::string RequestName(uint32_t code)
{
    static const std::map<uint32_t, const char*> names = {
        {IOCTL_KST_GET_DRIVER_VERSION, "GET_DRIVER_VERSION"},
        {IOCTL_KST_GET_DEVICE_FLAG, "GET_DEVICE_FLAG"},
        {IOCTL_KST_SET_DEVICE_FLAG, "SET_DEVICE_FLAG"},
        {IOCTL_KST_REGISTER_EVENT, "REGISTER_EVENT"},
        {IOCTL_KST_GET_NOTIFICATION, "GET_NOTIFICATION"},
        {IOCTL_KST_GET_DEVICE_IDS, "GET_DEVICE_IDS"},
        {IOCTL_KST_GET_DEVICE_PROPERTIES, "GET_DEVICE_PROPERTIES"},
        {IOCTL_KST_SET_DEVICE_PROPERTIES, "SET_DEVICE_PROPERTIES"},
        {IOCTL_KST_GET_CPU_SETTINGS, "GET_CPU_SETTINGS"},
        {IOCTL_KST_SET_CPU_SETTINGS, "SET_CPU_SETTINGS"},
        {IOCTL_KST_GET_BUFFER_SETTINGS, "GET_BUFFER_SETTINGS"},
        {IOCTL_KST_SET_BUFFER_SETTINGS, "SET_BUFFER_SETTINGS"},
        {IOCTL_KST_GET_CLOCK_INFO, "GET_CLOCK_INFO"},
        {IOCTL_KST_SET_SAMPLE_RATE, "SET_SAMPLE_RATE"},
        {IOCTL_KST_SET_SYNC_OPTION, "SET_SYNC_OPTION"},
        {IOCTL_KST_GET_SYNC_MODE_INFO, "GET_SYNC_MODE_INFO"},
        {IOCTL_KST_SET_SYNC_MODE, "SET_SYNC_MODE"},
        {IOCTL_KST_SET_SYNC_MASTER, "SET_SYNC_MASTER"},
        {IOCTL_KST_RESUME, "RESUME"},
        {IOCTL_KST_SUSPEND, "SUSPEND"},
        {IOCTL_KST_GET_CAPABILITIES, "GET_CAPABILITIES"},
        {IOCTL_KST_AVC_COMMAND, "AVC_COMMAND"},
    };
    auto it = names.find(code);
    return it != names.end() ? it->second : kstdrv::hexCode(code);
}

void DialogTest::SetUp()
{
    m_socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/cp-dialog-driver.sock";
    m_server = std::make_unique<kstdrv::Server>(m_socket);
    ASSERT_TRUE(m_server->start());
    ::setenv("KESTRUN_DRIVER_SOCKET", m_socket.c_str(), 1);
    WriteProfileInt("SPDIFSync", 0);
}

void DialogTest::TearDown()
{
    KstSetMenuChooser(nullptr);
    m_dlg.reset();
    m_server.reset();
    ::unsetenv("KESTRUN_DRIVER_SOCKET");
    if (g_InstanceMapping) ::CloseHandle(g_InstanceMapping);
    g_InstanceMapping = nullptr;
    AfxGetApp()->m_pMainWnd = nullptr;
}

std::vector<uint32_t> DialogTest::SetUnits(const std::vector<std::pair<std::string, std::string>>& units)
{
    for (const kstdrv::UnitInfo& unit : Driver().units()) Driver().unplug(unit.id);
    std::vector<uint32_t> ids;
    for (const auto& [name, serial] : units) {
        std::string error;
        ids.push_back(Driver().plug(name, serial, &error));
        EXPECT_NE(ids.back(), 0u) << error;
    }
    return ids;
}

uint32_t DialogTest::DriverRequest(uint32_t code, const void* input, size_t size)
{
    kstdrv::OpenResult h = Driver().open("\\\\.\\" KST_INTERFACE_V2_TEXT);
    if (h.status != 0) return h.status;
    const uint32_t status = Driver().ioctl(h.handle, code, input, size, 0).status;
    Driver().close(h.handle);
    return status;
}

void DialogTest::Run(std::vector<std::function<void()>> steps)
{
    m_connectionsBefore = m_server->connectionCount();
    m_dlg = std::make_unique<COrvandelVantrelDlg>();
    AfxGetApp()->m_pMainWnd = m_dlg.get();
    steps.insert(steps.begin(), [this] { ASSERT_TRUE(WaitUntil([this] { return m_dlg->m_bMinimized; })); });
    steps.push_back([this] { ::PostMessageA(m_dlg->m_hWnd, WM_COMMAND, IDCANCEL, 0); });
    Script script(std::move(steps));
    script.Start();
    EXPECT_EQ(m_dlg->DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Finished()) << "the dialog ended before its last step";
    AfxGetApp()->m_pMainWnd = nullptr;
    m_dlg.reset();
}

std::vector<std::string> DialogTest::RequestNames()
{
    std::vector<std::string> out;
    for (const kstdrv::RequestRecord& r : Requests()) out.push_back(RequestName(r.code));
    return out;
}

size_t DialogTest::CountOf(uint32_t code)
{
    size_t n = 0;
    for (const kstdrv::RequestRecord& r : Requests()) n += r.code == code ? 1 : 0;
    return n;
}

std::vector<std::string> DialogTest::AvcFrames()
{
    std::vector<std::string> out;
    for (const auto& frame : Driver().avcLog()) out.push_back(kstdrv::hexBytes(frame.data(), frame.size()));
    return out;
}

bool DialogTest::WaitUntil(const std::function<bool()>& pred, int ms)
{
    // Driver-side changes come without a message of ours: a waker thread posts one now and
    // then to a window of this thread, so that the wait looks again.
    static HWND s_waker = ::CreateWindowExA(0, AfxRegisterWndClass(0), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::thread waker([&] {
        std::unique_lock<std::mutex> g(lock);
        while (!cv.wait_for(g, std::chrono::milliseconds(10), [&] { return done; })) ::PostMessageA(s_waker, WM_NULL, 0, 0);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ok = true;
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

bool DialogTest::WaitForDeviceChanges()
{
    return WaitUntil([this] { return m_server->connectionCount() >= m_connectionsBefore + kDialogConnections; });
}

std::vector<std::string> DialogTest::ComboItems(int id)
{
    std::vector<std::string> out;
    const int n = static_cast<int>(::SendMessageA(Item(id), CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[64] = {};
        ::SendMessageA(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.emplace_back(text);
    }
    return out;
}

std::string DialogTest::ComboSelection(int id)
{
    const int sel = static_cast<int>(::SendMessageA(Item(id), CB_GETCURSEL, 0, 0));
    if (sel < 0) return "";
    char text[64] = {};
    ::SendMessageA(Item(id), CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    return text;
}

std::vector<Row> DialogTest::Rows()
{
    std::vector<Row> out;
    CListCtrlEx& list = m_dlg->m_deviceList;
    for (int i = 0; i < list.GetItemCount(); ++i)
        out.push_back({list.GetItemText(i, 0).GetString(), list.GetItemText(i, 1).GetString(),
                       list.GetItemText(i, 2).GetString(), list.GetItemData(i)});
    return out;
}

std::string DialogTest::ButtonStates()
{
    std::string s;
    s += Enabled(IDC_EDIT_NAME) ? 'E' : '-';
    s += Enabled(IDC_MOVE_UP) ? 'U' : '-';
    s += Enabled(IDC_MOVE_DOWN) ? 'D' : '-';
    return s;
}

int DialogTest::ProfileInt(const char* entry, int nDefault)
{
    return static_cast<int>(AfxGetApp()->GetProfileInt(kSection, entry, nDefault));
}

void DialogTest::WriteProfileInt(const char* entry, int value) { AfxGetApp()->WriteProfileInt(kSection, entry, value); }

}  // namespace cptest
