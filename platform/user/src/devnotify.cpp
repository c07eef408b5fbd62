// Device-interface notifications: WM_DEVICECHANGE with DEV_BROADCAST_DEVICEINTERFACE_A for the
// arrivals and removals the driver stand-in announces for the registered interface class.
#include "internal.h"

#include <dbt.h>
#include <setupapi.h>

#include <kst/devnotify.h>

#include <cstring>
#include <set>

namespace kst::user {
namespace {

// One per handle returned by RegisterDeviceNotificationA. The listener's callback reads and erases
// present, so it is guarded by lock.
struct Registration {
    HWND hwnd = nullptr;
    GUID cls{};
    kst::DeviceChangeListener listener;
    std::mutex lock;
    std::set<std::string> present;  // present at registration: the listener's first report is no change
};

// Guards regs() and g_next.
std::mutex g_lock;
std::map<uintptr_t, std::unique_ptr<Registration>>& regs()
{
    static auto* m = new std::map<uintptr_t, std::unique_ptr<Registration>>;
    return *m;
}
// Handles are counting numbers from 0x5000, never a pointer.
uintptr_t g_next = 0x5000;

std::set<std::string> presentPaths(const GUID& cls)
{
    std::set<std::string> out;
    // Only interfaces of cls that are present now; when the call fails the set is empty, so every
    // later arrival is delivered.
    HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE || !set) return out;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA ifd{};
        ifd.cbSize = sizeof ifd;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &cls, i, &ifd)) break;
        DWORD need = 0;
        // This first call only asks for the size; a size below the fixed header or above 4096
        // bytes skips that interface.
        SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &need, nullptr);
        if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || need > 4096) continue;
        std::vector<char> buf(need);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
        // cbSize is the size of the fixed structure, not of the buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, nullptr, nullptr)) out.insert(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

void deliver(HWND hwnd, DWORD event, const GUID& cls, const std::string& path)
{
    // The record travels with the posted call and is sent on the window's thread.
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
    // dbcc_size keeps the exact size (offset of dbcc_name, path, terminator), while the buffer is
    // at least a whole structure, so every field is written in bounds even for a short path.
    auto record = std::make_shared<std::vector<uint8_t>>(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)), 0);
    auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(record->data());
    b->dbcc_size = static_cast<DWORD>(size);
    b->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    b->dbcc_classguid = cls;
    std::memcpy(b->dbcc_name, path.c_str(), path.size() + 1);
    // The shared record lives until the posted call has run. The function object is deleted here
    // only when posting fails.
    auto* fn = new std::function<LRESULT()>([hwnd, event, record]() -> LRESULT {
        return SendMessageA(hwnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record->data()));
    });
    if (!PostMessageA(hwnd, KST_WM_CALL, 0, reinterpret_cast<LPARAM>(fn))) delete fn;
}

}  // namespace
}  // namespace kst::user

using namespace kst::user;

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags)
{
    HWND hwnd = reinterpret_cast<HWND>(recipient);
    auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    // Only window-handle recipients of this program and device-interface filters of at least 28
    // bytes are accepted; anything else fails with ERROR_INVALID_PARAMETER.
    if (!f || flags != DEVICE_NOTIFY_WINDOW_HANDLE || !isOwnWindow(hwnd) || f->dbcc_size < 28 ||
        f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto reg = std::make_unique<Registration>();
    Registration* r = reg.get();
    r->hwnd = hwnd;
    r->cls = f->dbcc_classguid;
    // Taken before the listener starts, so that its first report of an interface already present
    // is not delivered as an arrival.
    r->present = presentPaths(r->cls);
    bool ok = r->listener.start([r](kst::DeviceChange change, const GUID& cls, const std::string& path) {
        if (cls != r->cls) return;
        {
            std::lock_guard<std::mutex> g(r->lock);
            // A path from the snapshot is erased at its first report: an arrival is dropped, a
            // removal is delivered; later reports of the path are all delivered.
            auto it = r->present.find(path);
            if (it != r->present.end()) {
                r->present.erase(it);
                if (change == kst::DeviceChange::arrival) return;  // was there before the registration
            }
        }
        deliver(r->hwnd, change == kst::DeviceChange::arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, cls,
                path);
    });
    // On failure the registration is freed on return and no handle is made.
    if (!ok) {
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_lock);
    uintptr_t id = g_next++;
    regs()[id] = std::move(reg);
    return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle)
{
    std::unique_ptr<Registration> r;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = regs().find(reinterpret_cast<uintptr_t>(handle));
        if (it == regs().end()) return FALSE;
        // The registration leaves the map under g_lock; its listener is stopped after the lock is
        // released, and it is freed when r goes out of scope, after stop. An unknown handle gives
        // FALSE.
        r = std::move(it->second);
        regs().erase(it);
    }
    r->listener.stop();
    return TRUE;
}
