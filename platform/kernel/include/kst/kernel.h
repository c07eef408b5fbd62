// The kernel layer's own calls, next to the Windows ones of windows.h.
#pragma once

#include <windows.h>

extern "C++" {
// PostMessageA hands every post to this carrier. Windows and their queues belong to the user
// layer, which installs it; without one, PostMessageA fails with ERROR_INVALID_WINDOW_HANDLE.
typedef BOOL (*KstPostMessageHandler)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Installs the carrier of PostMessageA; returns the previous one.
KstPostMessageHandler KstSetPostMessageHandler(KstPostMessageHandler handler);
}
