/*
 * Tests two shell services of the user layer: device interface notifications arriving as
 * WM_DEVICECHANGE at a recording window, and notification area icons added through
 * Shell_NotifyIconA. A fake driver adds and removes interfaces while the test pumps messages, and
 * the recorder's handler copies each broadcast into a list that is checked afterwards. The tray
 * test adds, modifies and deletes one icon, using KstTrayIconWindow to see whether it has a window
 * on the desktop.
 */
#include "support.h"

#include "fake_driver.h"

#include <dbt.h>
#include <shellapi.h>

#include <kst/gdi.h>

#include <gtest/gtest.h>

using kst::test::Recorder;
using kst::test::pumpUntil;

namespace {

// The class the window registers for; interfaces of kV1 must not reach it.
const GUID kV2 = {0x006902CB, 0xE626, 0x45b4, {0x8A, 0x62, 0x2E, 0xAA, 0xD6, 0x3F, 0x8D, 0x12}};
const GUID kV1 = {0x5BAEE048, 0x7BC9, 0x4da5, {0xA6, 0xFA, 0x84, 0x24, 0x42, 0x9E, 0x36, 0xC5}};

// A copy of one broadcast's fields, kept so they can be checked after the pump returns.
struct Change {
    WPARAM event;
    DWORD size, type;
    GUID cls;
    std::string name;
};

TEST(DeviceNotifications, ArrivalsAndRemovalsOfTheRegisteredClassArriveAsWmDeviceChange)
{
    kst::test::fake::FakeDriver driver;
    driver.addInterface(kV2, "\\\\?\\kst#unit1#{006902cb}");
    driver.start();
    Recorder::reset();
    HWND h = Recorder::create();
    std::vector<Change> changes;
    // Every other message returns 0 unhandled and falls through to DefWindowProcA.
    Recorder::handler() = [&](HWND, UINT msg, WPARAM wp, LPARAM lp, bool& handled) -> LRESULT {
        if (msg != WM_DEVICECHANGE) return 0;
        auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(lp);
        changes.push_back({wp, b->dbcc_size, b->dbcc_devicetype, b->dbcc_classguid, b->dbcc_name});
        handled = true;
        return TRUE;
    };
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kV2;
    HDEVNOTIFY n = RegisterDeviceNotificationA(h, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(n, nullptr);

    driver.addInterface(kV1, "\\\\?\\kst#old#{5baee048}");  // another class: not for us
    driver.addInterface(kV2, "\\\\?\\kst#unit2#{006902cb}");
    // Only unit2 can arrive: unit1 was added before the registration and kV1 is filtered out.
    ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }));
    driver.removeInterface(kV2, "\\\\?\\kst#unit1#{006902cb}");
    ASSERT_TRUE(pumpUntil([&] { return changes.size() >= 2; }));
    // Runs what is still queued, so a stray third notification would be caught by the count below.
    kst::test::drain();
    ASSERT_EQ(changes.size(), 2u);  // the interface present at registration is not an arrival
    EXPECT_EQ(changes[0].event, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(changes[0].name, "\\\\?\\kst#unit2#{006902cb}");
    EXPECT_EQ(changes[0].type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_TRUE(changes[0].cls == kV2);
    // The record's fixed part is 28 bytes before dbcc_name, then the name and its terminator: the
    // unit2 name has 24 characters, so 28 + 24 + 1 = 53.
    EXPECT_EQ(changes[0].size, 28u + changes[0].name.size() + 1);
    EXPECT_EQ(changes[1].event, static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(changes[1].name, "\\\\?\\kst#unit1#{006902cb}");

    EXPECT_TRUE(UnregisterDeviceNotification(n));
    // A handle works once; unregistering it again fails.
    EXPECT_FALSE(UnregisterDeviceNotification(n));
    // Bad filters are refused.
    filter.dbcc_devicetype = DBT_DEVTYP_VOLUME;
    // Only device interface filters are taken; a volume filter gets no handle.
    EXPECT_EQ(RegisterDeviceNotificationA(h, &filter, 0), nullptr);
    DestroyWindow(h);
    Recorder::reset();
}

// An opaque square of one colour with a white diagonal: pixel i*n+i is row i, column i, so n = 32
// gives 32 white pixels of 1024.
std::vector<uint32_t> squarePixels(int n)
{
    std::vector<uint32_t> px(static_cast<size_t>(n * n), 0xFF2060C0u);
    for (int i = 0; i < n; ++i) px[static_cast<size_t>(i * n + i)] = 0xFFFFFFFFu;
    return px;
}

TEST(NotificationArea, AddModifyDeleteWithThe488ByteRecord)
{
    static_assert(sizeof(NOTIFYICONDATAA) == 488, "488-byte form");
    Recorder::reset();
    HWND h = Recorder::create();
    auto px = squarePixels(32);
    HICON icon = KstCreateIconFromArgb(32, 32, px.data());
    NOTIFYICONDATAA nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = h;
    nid.uID = 135;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = RegisterWindowMessageA("KESTRUN tray notification");
    nid.hIcon = icon;
    std::snprintf(nid.szTip, sizeof nid.szTip, "%s", "KESTRUN");
    EXPECT_EQ(static_cast<HWND>(nid.hWnd), h);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &nid));
    EXPECT_NE(KstTrayIconWindow(h, 135), 0ul);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &nid));  // already there
    EXPECT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &nid));
    NOTIFYICONDATAA wrong = nid;
    // A record size other than the 488-byte form, here 504, is refused even for a known icon.
    wrong.cbSize = 504;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &wrong));
    // With no flags set, the window and id alone name the icon to delete.
    nid.uFlags = 0;
    EXPECT_TRUE(Shell_NotifyIconA(NIM_DELETE, &nid));
    EXPECT_EQ(KstTrayIconWindow(h, 135), 0ul);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_DELETE, &nid));
    DestroyWindow(h);
}

}  // namespace
