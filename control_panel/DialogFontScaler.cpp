/*
 * Re-lays out a dialog by reading its dialog template resource directly, in either the plain or
 * the extended layout. Apply measures the template's font as created for the requested dots per
 * inch and turns its average letter width and its height into the pixel sizes of one dialog unit.
 * It then resizes the dialog and moves each control found through the template to pixel positions
 * computed from those sizes, and gives the dialog and those controls the new font. Restore, which
 * the destructor and a repeated Apply also call, sends back the font the dialog had, finds the
 * controls through the template again and deletes the created font.
 */
#include "DialogFontScaler.h"

namespace {

WORD ReadWord(const BYTE* p)
{
    WORD w;
    // Copied byte by byte, so the read does not depend on how p is aligned inside the template.
    CopyMemory(&w, p, sizeof w);
    return w;
}

DWORD ReadDword(const BYTE* p)
{
    DWORD d;
    CopyMemory(&d, p, sizeof d);
    return d;
}

// Signed, because template coordinates and sizes are read as shorts.
short ReadShort(const BYTE* p) { return static_cast<short>(ReadWord(p)); }

// Past a zero-terminated UTF-16 string.
const BYTE* SkipString(const BYTE* p)
{
    while (ReadWord(p) != 0) p += 2;
    // Steps past the zero terminator as well.
    return p + 2;
}

// Past a menu, class or title field: 0 (none), 0xFFFF and an ordinal, or a string.
const BYTE* SkipField(const BYTE* p)
{
    WORD w = ReadWord(p);
    if (w == 0) return p + 2;
    // 0xFFFF is followed by a one-word ordinal, so the field takes 4 bytes.
    if (w == 0xFFFF) return p + 4;
    return SkipString(p);
}

const BYTE* AlignToDword(const BYTE* pTemplate, const BYTE* p)
{
    // Aligns relative to the template's start, not to the address: an offset of 37 becomes 40,
    // while 40 stays 40.
    return pTemplate + ((p - pTemplate + 3) & ~static_cast<ptrdiff_t>(3));
}

// Whole pixels from a value in dialog units: the fraction is dropped towards zero.
int Round(double v) { return static_cast<int>(v + 0.5); }

const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

CDialogFontScaler::CDialogFontScaler()
    : m_dwTemplateId(0), m_hInstance(nullptr), m_hDlg(nullptr), m_hNewFont(nullptr), m_hOldFont(nullptr)
{
}

// Applied state is undone on destruction; Restore does nothing when Apply never took hold.
CDialogFontScaler::~CDialogFontScaler() { Restore(); }

const BYTE* CDialogFontScaler::LoadTemplate(HINSTANCE hInstance, DWORD dwTemplateId)
{
    // Only the low word of the id is used, as an integer resource id; the returned pointer points
    // into the module's loaded resource and is never freed here.
    HRSRC hResource = ::FindResourceA(hInstance, MAKEINTRESOURCEA(LOWORD(dwTemplateId)), RT_DIALOG);
    if (!hResource) return nullptr;
    HGLOBAL hData = ::LoadResource(hInstance, hResource);
    return hData ? static_cast<const BYTE*>(::LockResource(hData)) : nullptr;
}

BOOL CDialogFontScaler::IsExtended(const BYTE* pTemplate)
{
    // The extended layout starts with version word 1 followed by the 0xFFFF signature word.
    return ReadWord(pTemplate) == 1 && ReadWord(pTemplate + 2) == 0xFFFF;
}

void CDialogFontScaler::ReadTemplateFont(const BYTE* pTemplate, TEMPLATEFONT& font)
{
    BOOL bExtended = IsExtended(pTemplate);
    // Style sits at offset 12 in the extended header and at offset 0 in the plain one; the menu
    // field follows the 26- or 18-byte fixed header.
    DWORD dwStyle = ReadDword(pTemplate + (bExtended ? 12 : 0));
    const BYTE* pMenu = pTemplate + (bExtended ? 26 : 18);
    font.bHasMenu = ReadWord(pMenu) != 0;
    // Without DS_SETFONT the template carries no font fields, so fixed values are used: 8 points,
    // normal weight, Tahoma.
    if (!(dwStyle & DS_SETFONT)) {
        font.nPointSize = 8;
        font.nWeight = FW_NORMAL;
        font.bItalic = 0;
        font.strFaceName = L"Tahoma";
        return;
    }
    const BYTE* p = SkipField(SkipField(pMenu));  // menu, class
    p = SkipString(p);                            // title
    font.nPointSize = ReadWord(p);
    p += 2;
    font.nWeight = 0;
    font.bItalic = 0;
    if (bExtended) {
        font.nWeight = ReadWord(p);
        // The italic byte follows the two-byte weight; the character-set byte after it is skipped
        // unread.
        font.bItalic = p[2];
        p += 4;  // weight, italic, character set
    }
    font.strFaceName.clear();
    for (; ReadWord(p) != 0; p += 2) font.strFaceName += static_cast<wchar_t>(ReadWord(p));
}

int CDialogFontScaler::GetItemCount(const BYTE* pTemplate)
{
    // The item-count word sits at offset 16 in the extended header and at offset 8 in the plain
    // one.
    return ReadWord(pTemplate + (IsExtended(pTemplate) ? 16 : 8));
}

const BYTE* CDialogFontScaler::FindFirstItem(const BYTE* pTemplate)
{
    BOOL bExtended = IsExtended(pTemplate);
    const BYTE* pMenu = pTemplate + (bExtended ? 26 : 18);
    const BYTE* p = SkipString(SkipField(SkipField(pMenu)));
    // Font fields are point size only (2 bytes) in the plain layout, and point size, weight,
    // italic and charset (6 bytes) in the extended one, each followed by the face name.
    if (ReadDword(pTemplate + (bExtended ? 12 : 0)) & DS_SETFONT) p = SkipString(p + (bExtended ? 6 : 2));
    return AlignToDword(pTemplate, p);
}

const BYTE* CDialogFontScaler::ReadItem(const BYTE* pTemplate, const BYTE* pItem, TEMPLATEITEM& item)
{
    const BYTE* p;
    if (IsExtended(pTemplate)) {
        // Extended item: help id, extended style and style (12 bytes) come first, then the four
        // coordinates, then a four-byte id.
        item.x = ReadShort(pItem + 12);
        item.y = ReadShort(pItem + 14);
        item.cx = ReadShort(pItem + 16);
        item.cy = ReadShort(pItem + 18);
        item.dwId = ReadDword(pItem + 20);
        p = pItem + 24;
    } else {
        item.x = ReadShort(pItem + 8);
        item.y = ReadShort(pItem + 10);
        item.cx = ReadShort(pItem + 12);
        item.cy = ReadShort(pItem + 14);
        item.dwId = static_cast<DWORD>(static_cast<int>(ReadShort(pItem + 16)));  // as the dialog manager widens it
        p = pItem + 18;
    }
    p = SkipField(SkipField(p));  // class, title
    // A size word is followed by that many bytes of creation data.
    p += 2 + ReadWord(p);         // creation data
    return AlignToDword(pTemplate, p);
}

template <class Fn>
void CDialogFontScaler::ForEachItemControl(HWND hDlg, const BYTE* pTemplate, Fn fn)
{
    const BYTE* pItem = FindFirstItem(pTemplate);
    HWND hCtrl = nullptr;
    for (int i = 0, n = GetItemCount(pTemplate); i < n; ++i) {
        TEMPLATEITEM item;
        const BYTE* pNext = ReadItem(pTemplate, pItem, item);
        // The first item searches from the dialog's first child, later ones from the control after
        // the last match, so siblings without a matching id are passed over.
        hCtrl = ::GetWindow(i == 0 ? hDlg : hCtrl, i == 0 ? GW_CHILD : GW_HWNDNEXT);
        while (hCtrl && static_cast<DWORD>(::GetDlgCtrlID(hCtrl)) != item.dwId) hCtrl = ::GetWindow(hCtrl, GW_HWNDNEXT);
        if (!hCtrl) return;
        fn(hCtrl, item);
        pItem = pNext;
    }
}

void CDialogFontScaler::Apply(HINSTANCE hInstance, HWND hDlg, DWORD dwTemplateId, double dDotsPerInch)
{
    // Any earlier application is undone first, so the font saved below is the dialog's own.
    if (m_hDlg) Restore();
    m_hInstance = hInstance;
    m_dwTemplateId = dwTemplateId;
    const BYTE* pTemplate = LoadTemplate(hInstance, dwTemplateId);
    if (!pTemplate) return;  // nothing to lay out from: the dialog stays as it is
    m_hDlg = hDlg;

    TEMPLATEFONT font;
    ReadTemplateFont(pTemplate, font);
    // A size word above 0x7FFF is read as a negative short: 0xFFF8 becomes -8.
    int nPointSize = font.nPointSize > 0x7FFF ? -static_cast<short>(font.nPointSize) : font.nPointSize;
    // Points to pixels at the given resolution: 8 points at 96 gives 10.67 + 0.5, so the height is
    // -11, a negative height asking for that character height.
    int nHeight = -static_cast<int>(nPointSize * dDotsPerInch / 72.0 + 0.5);
    m_hNewFont = ::CreateFontW(nHeight, 0, 0, 0, font.nWeight, font.bItalic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                               font.strFaceName.c_str());

    // Kept for Restore.
    m_hOldFont = reinterpret_cast<HFONT>(::SendMessageA(hDlg, WM_GETFONT, 0, 0));
    ::SendMessageA(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(m_hNewFont), TRUE);

    PAINTSTRUCT ps;
    // The font is selected into the dialog's device context only to be measured, and the previous
    // font is selected back before the context is released.
    HDC hDC = ::BeginPaint(hDlg, &ps);
    HGDIOBJ hPrevFont = ::SelectObject(hDC, m_hNewFont);
    TEXTMETRICA tm;
    ZeroMemory(&tm, sizeof tm);
    ::GetTextMetricsA(hDC, &tm);
    SIZE size = {0, 0};
    ::GetTextExtentPointA(hDC, kAlphabet, 52, &size);
    ::SelectObject(hDC, hPrevFont);
    ::EndPaint(hDlg, &ps);
    // The 52-letter width over 26 is twice the average letter width; adding 1 and halving rounds
    // it: 338 gives 13, then (13 + 1) / 2 = 7.
    const int bx = (size.cx / 26 + 1) / 2;
    const int by = tm.tmHeight;

    BOOL bExtended = IsExtended(pTemplate);
    DWORD dwStyle = ReadDword(pTemplate + (bExtended ? 12 : 0));
    DWORD dwExStyle = ReadDword(pTemplate + (bExtended ? 8 : 4));
    short cx = ReadShort(pTemplate + (bExtended ? 22 : 14));
    short cy = ReadShort(pTemplate + (bExtended ? 24 : 16));

    RECT rc;
    ::GetClientRect(hDlg, &rc);
    // One dialog unit is bx/4 pixels across and by/8 down: a cx of 200 with bx 7 gives 350 pixels,
    // a cy of 100 with by 16 gives 200.
    rc.right = rc.left + Round(cx * bx / 4.0);
    rc.bottom = rc.top + Round(cy * by / 8.0);
    ::ClientToScreen(hDlg, reinterpret_cast<LPPOINT>(&rc.left));
    ::ClientToScreen(hDlg, reinterpret_cast<LPPOINT>(&rc.right));
    ::AdjustWindowRectEx(&rc, dwStyle, font.bHasMenu, dwExStyle);
    ::MoveWindow(hDlg, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);

    // A local copy is what the lambda captures.
    HFONT hNewFont = m_hNewFont;
    ForEachItemControl(hDlg, pTemplate, [&](HWND hCtrl, const TEMPLATEITEM& item) {
        ::MoveWindow(hCtrl, Round(item.x * bx / 4.0), Round(item.y * by / 8.0), Round(item.cx * bx / 4.0),
                     Round(item.cy * by / 8.0), TRUE);
        ::SendMessageA(hCtrl, WM_SETFONT, reinterpret_cast<WPARAM>(hNewFont), TRUE);
    });
}

void CDialogFontScaler::Restore()
{
    if (!m_hDlg) return;
    ::SendMessageA(m_hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(m_hOldFont), TRUE);
    // Controls are found again through the template, so only those that Apply reached get the old
    // font back.
    if (const BYTE* pTemplate = LoadTemplate(m_hInstance, m_dwTemplateId)) {
        HFONT hOldFont = m_hOldFont;
        ForEachItemControl(m_hDlg, pTemplate, [&](HWND hCtrl, const TEMPLATEITEM&) {
            ::SendMessageA(hCtrl, WM_SETFONT, reinterpret_cast<WPARAM>(hOldFont), TRUE);
        });
    }
    // Deleted only after the dialog and its controls have been given the old font.
    if (m_hNewFont) ::DeleteObject(m_hNewFont);
    m_hDlg = nullptr;
    m_hNewFont = nullptr;
    m_hOldFont = nullptr;
}
