// Tells whether the named mutex of the user's session is held by someone: prints "held",
// "free" or "abandoned" (a free or abandoned mutex is given back at once).
//
//   kst_cp_mutex_probe NAME
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s NAME\n", argv[0]);
        return 2;
    }
    HANDLE m = ::CreateMutexA(nullptr, FALSE, argv[1]);
    if (!m) {
        std::fprintf(stderr, "cannot open the mutex: error %u\n", static_cast<unsigned>(::GetLastError()));
        return 1;
    }
    DWORD r = ::WaitForSingleObject(m, 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ::ReleaseMutex(m);
    std::puts(r == WAIT_TIMEOUT ? "held" : r == WAIT_ABANDONED ? "abandoned" : r == WAIT_OBJECT_0 ? "free" : "error");
    ::CloseHandle(m);
    return 0;
}
