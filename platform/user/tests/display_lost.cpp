// A program on the user layer whose X display goes away under it (display_test.sh kills the X
// server): it must end by its own loop, never inside Xlib. It says "up" once its window, or
// with "menu" the popup menu it tracks, is on the screen, and after the loop returns a line
// with the loop's quit code, then one after the shutdown; its exit status is 1 once the
// display was lost, as a program's should be. With "write" it opens a connection of its own
// once its window is up and rings the bell on it twice, 300 ms apart: run through kst_x_cut
// stopping to read at the bell's request, the second write fails.
#include <winuser.h>

#include <X11/Xlib.h>

#include <kst/test/TempDir.h>
#include <kst/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool menu = argc > 1 && std::strcmp(argv[1], "menu") == 0;
    const bool write = argc > 1 && std::strcmp(argv[1], "write") == 0;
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
    Display* d = nullptr;
    if (write) {
        d = XOpenDisplay(nullptr);
        if (!d) return 5;
        XSetIOErrorExitHandler(d, [](Display*, void*) {}, nullptr);
        XBell(d, 0);
        XFlush(d);
        ::usleep(300 * 1000);
        XBell(d, 0);
        XFlush(d);
    }
    MSG msg{};
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    std::printf("the loop returned %d with code %d\n", got, static_cast<int>(msg.wParam));
    // Closing a connection whose server went away only frees it.
    if (d) XCloseDisplay(d);
    KstUserShutdown();
    std::printf("shut down\n");
    return KstUserDisplayLost() ? 1 : 0;
}
