// The notification area: Shell_NotifyIconA with the 488-byte NOTIFYICONDATAA.
#pragma once

#include <winuser.h>

#include <kst/handle32.h>  // hWnd and hIcon take 4 bytes, as in a 32-bit process

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004

#pragma pack(push, 4)
struct NOTIFYICONDATAA {
    DWORD cbSize;
    KstHandle32<HWND> hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    KstHandle32<HICON> hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
};
#pragma pack(pop)
typedef NOTIFYICONDATAA* PNOTIFYICONDATAA;
static_assert(sizeof(NOTIFYICONDATAA) == 488, "NOTIFYICONDATAA has its 488-byte form");
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4 && offsetof(NOTIFYICONDATAA, hIcon) == 20 &&
                  offsetof(NOTIFYICONDATAA, szTip) == 24,
              "NOTIFYICONDATAA field offsets");

extern "C++" {
// Adds, changes or removes an icon in the desktop's notification area. Mouse input on the icon
// reaches hWnd as uCallbackMessage with wParam = uID and lParam = the mouse message. An icon
// stays until it is deleted: when the desktop's tray is restarted it docks in the new one, so
// a program that shows nothing but its icon stays within reach.
BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
}
