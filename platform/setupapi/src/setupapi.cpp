// SetupAPI device-interface enumeration over the driver stand-in's interface list.
#include <setupapi.h>

#include <kst/wire.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A snapshot of the present interfaces of one class, taken when the set is made.
struct DevInfoSet {
    // The class the set was made for; enumerating any other class in this set finds nothing.
    GUID classGuid;
    // Paths in the order the driver listed them. Position i is handed out as Reserved and DevInst
    // i+1, so the list must not be reordered once the set is published.
    std::vector<std::string> paths;
};

std::mutex& setsLock()
{
    // The mutex and the set below are allocated once and never freed, so calls made while static
    // objects are being destroyed still find them valid.
    static std::mutex* m = new std::mutex;
    return *m;
}

std::set<const DevInfoSet*>& liveSets()
{
    // Holds every handle handed out and not yet destroyed. A handle is used as a set only after it
    // is found here, so a stale or foreign pointer gets ERROR_INVALID_HANDLE.
    static auto* s = new std::set<const DevInfoSet*>;
    return *s;
}

// Looks a set up; copies nothing, the caller holds setsLock().
const DevInfoSet* findSet(HDEVINFO h)
{
    auto* s = static_cast<const DevInfoSet*>(h);
    return liveSets().count(s) ? s : nullptr;
}

// Asks the driver for the present interfaces of a class. No driver: an empty list.
DWORD listInterfaces(const GUID& guid, std::vector<std::string>& paths)
{
    int fd = kst::wire::connectDriver();
    if (fd < 0) return ERROR_SUCCESS;
    kst::wire::Frame reply;
    // The request carries sequence number 1 and the GUID as its payload. Frames with another
    // sequence or type are read past until the matching reply arrives or reading fails.
    bool ok = kst::wire::writeFrame(fd, kst::wire::makeHeader(kst::wire::kListInterfaces, 1), &guid, sizeof guid);
    while (ok) {
        ok = kst::wire::readFrame(fd, reply);
        if (ok && reply.h.seq == 1 && reply.h.type == kst::wire::kReply) break;
    }
    ::close(fd);
    if (!ok) return ERROR_SUCCESS;  // the driver went away: nothing is present
    // A status the driver reports is returned to the caller, which then fails the whole set with
    // it.
    if (reply.h.status != ERROR_SUCCESS) return reply.h.status;
    const char* p = reinterpret_cast<const char*>(reply.payload.data());
    const char* end = p + reply.payload.size();
    // The payload is a run of NUL-terminated paths, and empty entries are dropped. For example,
    // "a\0\0b\0" gives two paths, a and b.
    while (p < end) {
        const char* z = static_cast<const char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
        if (!z) z = end;  // tolerate a missing final terminator
        if (z > p) paths.emplace_back(p, z);
        p = z + 1;
    }
    return ERROR_SUCCESS;
}

// The caller must store this value in the detail header's cbSize, and it is also the smallest
// detailSize accepted.
constexpr DWORD kDetailFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);  // 5
// This is where the path text starts inside the caller's detail buffer, and the required size is
// counted from here.
constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND, DWORD flags)
{
    // The set must hold device interfaces and be limited to a single class.
    if (!(flags & DIGCF_DEVICEINTERFACE) || (flags & DIGCF_ALLCLASSES)) {
        // Only the interfaces of one class are known here.
        SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    // Enumerator filtering is not supported, so only a null or empty enumerator passes.
    if (!classGuid || (enumerator && *enumerator)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto* set = new (std::nothrow) DevInfoSet{*classGuid, {}};
    if (!set) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // The driver is asked before the lock is taken, so socket I/O never holds up calls on other
    // handles. The set becomes visible only once its list is complete.
    DWORD status = listInterfaces(*classGuid, set->paths);
    if (status != ERROR_SUCCESS) {
        delete set;
        SetLastError(status);
        return INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> g(setsLock());
    liveSets().insert(set);
    // Success also clears the last error.
    SetLastError(ERROR_SUCCESS);
    return set;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO h, PSP_DEVINFO_DATA devInfo, const GUID* interfaceClass, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data)
{
    std::lock_guard<std::mutex> g(setsLock());
    const DevInfoSet* set = findSet(h);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!interfaceClass || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Every device element carries exactly one interface; DevInst numbers them from 1.
    size_t position = index;
    if (devInfo) {
        if (devInfo->DevInst == 0 || devInfo->DevInst > set->paths.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // With an element given, only index 0 exists and it maps to DevInst-1. For example,
        // DevInst 2 with index 0 gives position 1, while index 1 gives position size, which ends
        // the enumeration.
        position = index == 0 ? devInfo->DevInst - 1 : set->paths.size();
    }
    // A different class is reported as the end of the list, not as an error, the same as an index
    // past the last path.
    if (*interfaceClass != set->classGuid || position >= set->paths.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = set->classGuid;
    data->Flags = SPINT_ACTIVE;
    // Reserved stores position+1, so a zeroed structure is never taken for the first interface.
    // The detail call reads this number back.
    data->Reserved = static_cast<uint32_t>(position + 1);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO h, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, LPDWORD requiredSize,
                                      PSP_DEVINFO_DATA devInfo)
{
    std::lock_guard<std::mutex> g(setsLock());
    const DevInfoSet* set = findSet(h);
    if (!set) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (data->Reserved == 0 || data->Reserved > set->paths.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);  // not an interface of this set
        return FALSE;
    }
    // The detail header must claim exactly the fixed size, and a null detail must come with size
    // 0. A size query therefore passes null and 0.
    if ((detail && (detailSize < kDetailFixedSize || detail->cbSize != kDetailFixedSize)) ||
        (!detail && detailSize != 0) || (devInfo && devInfo->cbSize != sizeof(SP_DEVINFO_DATA))) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    const std::string& path = set->paths[data->Reserved - 1];
    // The required size is the path's offset plus its text and terminator. With an offset of 4 and
    // a 56-character path, this is 61.
    const DWORD required = static_cast<DWORD>(kDetailPathOffset + path.size() + 1);
    // The size and the element are written before the buffer check, so a size query still reports
    // them even though it fails with ERROR_INSUFFICIENT_BUFFER.
    if (requiredSize) *requiredSize = required;
    if (devInfo) {
        devInfo->ClassGuid = set->classGuid;
        // DevInst is the interface's number, so passing this element back to
        // SetupDiEnumDeviceInterfaces with index 0 finds the same interface.
        devInfo->DevInst = data->Reserved;
        devInfo->Reserved = 0;
    }
    if (!detail || detailSize < required) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The terminator is copied too. Bytes after it in a larger buffer are left as they were.
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO h)
{
    std::lock_guard<std::mutex> g(setsLock());
    auto it = liveSets().find(static_cast<const DevInfoSet*>(h));
    if (it == liveSets().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The set is deleted while the iterator is still valid, then erased. A second destroy of the
    // same handle finds nothing and fails.
    delete *it;
    liveSets().erase(it);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
