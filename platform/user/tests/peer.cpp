// The second process of the cross-process tests: finds the first process's window through a
// named mapping, restores and raises it, then sends WM_COPYDATA and WM_CLOSE and reports the
// answers in its exit status. With --serve NAME it is the other side instead: a window of its
// own, published in the mapping NAME, served until WM_CLOSE ends it.
#include <winuser.h>

#include <kst/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
LRESULT CALLBACK serveProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

int serve(const char* name)
{
    if (!KstUserInit()) return 20;
    WNDCLASSA wc{};
    wc.lpfnWndProc = serveProc;
    wc.lpszClassName = "KstPeerServe";
    if (!RegisterClassA(&wc)) return 21;
    HWND h = CreateWindowExA(0, "KstPeerServe", "peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
    auto* view = map ? static_cast<uint32_t*>(MapViewOfFile(map, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4)) : nullptr;
    if (!h || !view) return 22;
    *view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    UnmapViewOfFile(view);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    CloseHandle(map);
    KstUserShutdown();
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return serve(argv[2]);
    if (argc < 3) return 2;
    KstUserInit();
    HANDLE map = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[1]);
    if (!map) return 3;
    auto* view = static_cast<uint32_t*>(MapViewOfFile(map, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
    if (!view) return 4;
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(*view));
    UnmapViewOfFile(view);
    CloseHandle(map);
    if (!IsWindow(h)) return 5;
    ShowWindow(h, SW_RESTORE);
    // The running instance's popup comes to the front, not its main window.
    HWND popup = GetLastActivePopup(h);
    if (argc > 3 && reinterpret_cast<uintptr_t>(popup) != std::strtoul(argv[3], nullptr, 10)) return 10;
    if (!SetForegroundWindow(popup)) return 6;
    // Registered messages have the same number in every process.
    if (argc > 4 && RegisterWindowMessageA("KESTRUN tray notification") != std::strtoul(argv[4], nullptr, 10))
        return 11;
    // A copy larger than a channel frame is refused before anything is sent.
    std::vector<char> big(100 * 1024, 'x');
    COPYDATASTRUCT huge{1, static_cast<DWORD>(big.size()), big.data()};
    if (SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge)) != 0) return 12;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return 13;
    const char* text = argv[2];
    COPYDATASTRUCT cds{7, static_cast<DWORD>(std::strlen(text) + 1), const_cast<char*>(text)};
    LRESULT copied = SendMessageA(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    if (copied != 4321) return 7;
    LRESULT closed = SendMessageA(h, WM_CLOSE, 0, 0);
    if (closed != 99) return 8;
    // The window is gone now: a send to it reports failure.
    if (IsWindow(h)) return 9;
    KstUserShutdown();
    return 0;
}
