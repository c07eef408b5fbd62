// Tells whether the named mutex of the user's session is held by someone: prints "held",
// "free" or "abandoned" (a free or abandoned mutex is given back at once). With "hold" it
// waits for the mutex, prints "holding" and keeps it until its standard input ends.
//
//   kst_cp_mutex_probe NAME [hold]
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const bool hold = argc == 3 && std::strcmp(argv[2], "hold") == 0;
    if (argc != 2 && !hold) {
        std::fprintf(stderr, "usage: %s NAME [hold]\n", argv[0]);
        return 2;
    }
    HANDLE m = ::CreateMutexA(nullptr, FALSE, argv[1]);
    if (!m) {
        std::fprintf(stderr, "cannot open the mutex: error %u\n", static_cast<unsigned>(::GetLastError()));
        return 1;
    }
    if (hold) {
        DWORD r = ::WaitForSingleObject(m, INFINITE);
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
            std::fprintf(stderr, "cannot take the mutex: wait result %u\n", static_cast<unsigned>(r));
            return 1;
        }
        std::puts("holding");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        ::ReleaseMutex(m);
        ::CloseHandle(m);
        return 0;
    }
    DWORD r = ::WaitForSingleObject(m, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ::ReleaseMutex(m);
    std::puts(r == WAIT_TIMEOUT ? "held" : r == WAIT_ABANDONED ? "abandoned" : r == WAIT_OBJECT_0 ? "free" : "error");
    ::CloseHandle(m);
    return 0;
}
