// GDI on JUCE: geometry types, fonts, device contexts, icons and bitmaps. Object handles are
// small process-local numbers (they fit in 32 bits, so they can travel in 4-byte fields).
#pragma once

#include <windows.h>

// ---- geometry -------------------------------------------------------------------------------
struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;
struct SIZE {
    LONG cx;
    LONG cy;
};
typedef SIZE* LPSIZE;
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

typedef DWORD COLORREF;
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) static_cast<BYTE>(static_cast<DWORD>(c) & 0xFF)
#define GetGValue(c) static_cast<BYTE>((static_cast<DWORD>(c) >> 8) & 0xFF)
#define GetBValue(c) static_cast<BYTE>((static_cast<DWORD>(c) >> 16) & 0xFF)

// ---- handles --------------------------------------------------------------------------------
// As in the Windows headers: each kind of object has its own handle type, and every one of them
// converts to the generic HGDIOBJ (SelectObject (dc, hFont), DeleteObject (hFont)); the generic
// handle goes back to a kind only with a cast.
typedef void* HGDIOBJ;
struct HFONT__;
typedef HFONT__* HFONT;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HDC__;
typedef HDC__* HDC;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;

// ---- fonts ----------------------------------------------------------------------------------
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define ANSI_CHARSET 0
#define LF_FACESIZE 32

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRICA* LPTEXTMETRICA;

extern "C++" {
// A negative height is the character height in pixels, a positive one the cell height. The
// dialog faces ("MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "MS Sans Serif") map to
// Liberation Sans. Heights are device pixels at 96 dots per inch; nothing is scaled.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, const wchar_t* face);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA* lf);
BOOL DeleteObject(HGDIOBJ obj);
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
HGDIOBJ GetStockObject(int which);
#define DEFAULT_GUI_FONT 17
#define SYSTEM_FONT 13

// A memory device context measures text with its selected font (the system font at first).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA tm);
BOOL GetTextExtentPointA(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);

// A bitmap of that size (opaque black) for a memory context; select it to draw into it.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The pixel of the bitmap selected into the context; CLR_INVALID outside it or without one.
COLORREF GetPixel(HDC dc, int x, int y);
#define CLR_INVALID 0xFFFFFFFFu

BOOL DestroyIcon(HICON icon);
// Draws on a context that paints into JUCE graphics (kst/gdiobj.h: the paint context of a
// window that keeps its own picture) and into the bitmap selected into a memory context.
// Elsewhere (GetDC, a context without a bitmap) it succeeds and draws nothing.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
}
