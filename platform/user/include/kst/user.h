// The user layer's own calls, next to the Windows ones of winuser.h: its set-up, the hooks the
// class library and the tests use, and the input messages our controls post to themselves.
#pragma once

#include <winuser.h>

// ---- messages that come from our own controls -------------------------------------------------
// Internal input messages: a control's JUCE component turns user input into these, posted to the
// control's queue, so handlers always run from the message loop and never inside a JUCE callback.
#define KST_WM_CLICK 0x03E0    // a button or check box was clicked
#define KST_WM_SELECT 0x03E1   // wParam: list item chosen by the user (a list view: -1 below its rows)
#define KST_WM_DBLCLK 0x03E2   // wParam: list item double-clicked
#define KST_WM_SYSMENU 0x03E4  // the caption's icon: wParam, lParam = screen x, y of the menu

extern "C++" {
// ---- set-up ----
// Makes the calling thread the user-interface thread (initialising JUCE's message manager on it
// if needed), opens the X display and installs the carrier of the kernel layer's PostMessageA.
// FALSE, with a line on stderr, when the runtime folder is unusable (kst::wire::usableRuntimeDir),
// the display cannot be opened or other processes cannot be served. Idempotent.
BOOL KstUserInit();
// Ends the cross-process channel (other processes reach this one's windows no more), destroys
// the windows and tray icons still open and, if KstUserInit initialised JUCE, shuts JUCE down.
// Called on the user-interface thread before the program's entry returns.
void KstUserShutdown();
// TRUE once the X display was lost. A line on stderr has named it and the loops end (WM_QUIT
// with code 1, given to every loop from then on); the program should then end with status 1.
BOOL KstUserDisplayLost();

// ---- windows ----
// Called for every window right after its handle exists, before WM_NCCREATE reaches its
// procedure (the class library attaches its objects there). Returns the previous hook.
typedef void (*KstCreateHook)(HWND hwnd);
KstCreateHook KstSetCreateHook(KstCreateHook hook);

// ---- dialogs ----
// Runs a modal loop on the calling (user-interface) thread until *done becomes true. Sent and
// posted messages of every window are dispatched meanwhile; keys go through the dialog manager
// of the dialog they belong to.
void KstRunModalLoop(const bool* done);

// ---- menus ----
// Test hook: while set, TrackPopupMenu does not show a menu but calls chooser(menu) and takes its
// result as the chosen command (0 = closed without a choice).
typedef UINT (*KstMenuChooser)(HMENU menu);
void KstSetMenuChooser(KstMenuChooser chooser);

// ---- the notification area ----
// The X window that shows an icon (0 when there is none), for tests.
unsigned long KstTrayIconWindow(HWND hwnd, UINT id);
}
