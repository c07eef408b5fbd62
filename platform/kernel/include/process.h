// Thread creation in the C run-time's form.
#pragma once
#include <windows.h>

extern "C++" {
// Starts a thread running start(arg); returns a waitable thread handle (close with
// CloseHandle), or 0 on failure. Initial flags other than 0 are not supported.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*), void* arg,
                         unsigned initFlag, unsigned* threadId);
void _endthreadex(unsigned retval);
}
