// A second process for the driver's event tests: registers an event on a control-device handle,
// says "ready", then waits for the driver's signals and drains the notifications each time until
// it has seen as many as argv[1] asks for. Prints "types: T1 T2 ..." and "wakes: N".
#include <KstIoctl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    size_t expected = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 1;
    const std::string path = std::string("\\\\.\\") + KST_INTERFACE_V2_TEXT;
    HANDLE dev = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (dev == INVALID_HANDLE_VALUE) {
        std::printf("open failed: %u\n", GetLastError());
        return 3;
    }
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(event));
    DWORD bytes = 0;
    if (!event || !DeviceIoControl(dev, IOCTL_KST_REGISTER_EVENT, &value, 4, nullptr, 0, &bytes, nullptr)) {
        std::printf("register failed: %u\n", GetLastError());
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> types;
    int wakes = 0;
    while (types.size() < expected) {
        if (WaitForSingleObject(event, 5000) != WAIT_OBJECT_0) {
            std::printf("no signal\n");
            return 5;
        }
        ++wakes;
        for (;;) {
            _KST_NOTIFICATION n{};
            if (!DeviceIoControl(dev, IOCTL_KST_GET_NOTIFICATION, nullptr, 0, &n, sizeof n, &bytes, nullptr)) {
                if (GetLastError() != ERROR_NO_MORE_ITEMS) {
                    std::printf("notification failed: %u\n", GetLastError());
                    return 6;
                }
                break;
            }
            types.push_back(n.dwType);
        }
    }
    std::printf("types:");
    for (int t : types) std::printf(" %d", t);
    std::printf("\nwakes: %d\n", wakes);
    CloseHandle(event);
    CloseHandle(dev);
    return 0;
}
