// Second process for the cross-process tests of named objects. Each mode prints its
// results as lines on stdout and, where it holds something, waits for a line on stdin
// ("release") or for stdin's end before it exits.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void say(const std::string& s)
{
    std::cout << s << std::endl;  // flushes: the test reads line by line
}

std::string num(unsigned long v) { return std::to_string(v); }

}  // namespace

// argv[1] is the mode and argv[2] the object name; too few arguments or an unknown mode return 2.
int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    std::string mode = argv[1];
    const char* name = argv[2];
    std::string line;

    if (mode == "hold-mutex") {
        HANDLE h = CreateMutexA(nullptr, FALSE, name);
        // The error code tells the test whether the name was new (0) or already existed
        // (ERROR_ALREADY_EXISTS).
        say("created " + num(GetLastError()));
        DWORD r = WaitForSingleObject(h, INFINITE);
        say("locked " + num(r));
        // Any line other than "release", or the end of stdin, exits while still owning the mutex.
        if (std::getline(std::cin, line) && line == "release") {
            say(ReleaseMutex(h) ? "released" : "release-failed " + num(GetLastError()));
            // After releasing, waits for one more line or the end of stdin before exiting.
            std::getline(std::cin, line);
        }
        return 0;  // ending while owning leaves the mutex abandoned
    }
    if (mode == "wait-mutex") {
        // Timeout in decimal milliseconds; with no argument it is 0, a single check without
        // waiting.
        DWORD timeout = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) : 0;
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (!h) {
            say("absent " + num(GetLastError()));
            return 0;
        }
        DWORD r = WaitForSingleObject(h, timeout);
        say("wait " + num(r));
        // Released only when it was acquired, including when it came abandoned.
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(h);
        return 0;
    }
    if (mode == "create-mutex") {
        HANDLE h = CreateMutexA(nullptr, FALSE, name);
        say(h ? "created " + num(GetLastError()) : "failed " + num(GetLastError()));
        return 0;
    }
    if (mode == "hold-mapping") {
        // Base 0 accepts hex such as "0x5eed" as well as decimal.
        unsigned long value = argc > 3 ? std::strtoul(argv[3], nullptr, 0) : 0;
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
        if (!h) {
            say("failed " + num(GetLastError()));
            return 0;
        }
        // Saved before MapViewOfFile can overwrite the last error.
        DWORD err = GetLastError();
        auto* p = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
        if (!p) {
            say("failed " + num(GetLastError()));
            return 0;
        }
        // Prints the previous contents before writing the new value, so a test can tell a fresh
        // mapping from an existing one.
        say("created " + num(err) + " " + num(*p));
        *p = static_cast<uint32_t>(value);
        say("ready");
        // Keeps the mapping alive until a line arrives or stdin ends.
        std::getline(std::cin, line);
        return 0;
    }
    if (mode == "read-mapping") {
        HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (!h) {
            say("absent " + num(GetLastError()));
            return 0;
        }
        auto* p = static_cast<uint32_t*>(MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 4));
        say(p ? "value " + num(*p) : "failed " + num(GetLastError()));
        return 0;
    }
    return 2;
}
