// A program on the user layer whose X display goes away under it (display_test.sh kills the X
// server): it must end by its own loop, never inside Xlib. It says "up" once its window, or
// with "menu" the popup menu it tracks, is on the screen, and after the loop returns a line
// with the loop's quit code, then one after the shutdown; its exit status is 1 once the
// display was lost, as a program's should be.
#include <winuser.h>

#include <kst/test/TempDir.h>
#include <kst/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool menu = argc > 1 && std::strcmp(argv[1], "menu") == 0;
    kst::test::TempDir dir("kst-ui-display");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    if (!KstUserInit()) return 2;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KstDisplayLost";
    if (!RegisterClassA(&wc)) return 4;
    HWND h = CreateWindowExA(0, "KstDisplayLost", "display lost", (menu ? WS_POPUP : WS_OVERLAPPEDWINDOW | WS_VISIBLE), 10,
                             10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    if (!h) return 3;
    if (menu) {
        HMENU m = CreatePopupMenu();
        AppendMenuA(m, MF_STRING, 1, "&Restore");
        AppendMenuA(m, MF_STRING, 2, "E&xit");
        std::printf("up\n");  // the script waits for the menu itself
        BOOL chosen = TrackPopupMenu(m, TPM_RETURNCMD, 300, 200, 0, h, nullptr);
        std::printf("the menu returned %d\n", chosen);
        DestroyMenu(m);
    } else {
        std::printf("up\n");
    }
    MSG msg{};
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    std::printf("the loop returned %d with code %d\n", got, static_cast<int>(msg.wParam));
    KstUserShutdown();
    std::printf("shut down\n");
    return KstUserDisplayLost() ? 1 : 0;
}
