// Lays a dialog out again from its own template, with the template's font made for a given
// resolution, and gives the dialog and its controls their earlier fonts back afterwards.
#pragma once

#include "StdAfx.h"

#include <string>

class CDialogFontScaler {
public:
    CDialogFontScaler();
    ~CDialogFontScaler();
    CDialogFontScaler(const CDialogFontScaler&) = delete;
    CDialogFontScaler& operator=(const CDialogFontScaler&) = delete;

    void Apply(HINSTANCE hInstance, HWND hDlg, DWORD dwTemplateId, double dDotsPerInch);
    void Restore();

private:
    // The template's font as the template gives it.
    struct TEMPLATEFONT {
        int nPointSize;
        BOOL bHasMenu;
        int nWeight;
        BYTE bItalic;
        std::wstring strFaceName;
    };
    // What the layout reads of one item.
    struct TEMPLATEITEM {
        short x, y, cx, cy;
        DWORD dwId;
    };

    static const BYTE* LoadTemplate(HINSTANCE hInstance, DWORD dwTemplateId);
    static BOOL IsExtended(const BYTE* pTemplate);
    static void ReadTemplateFont(const BYTE* pTemplate, TEMPLATEFONT& font);
    static int GetItemCount(const BYTE* pTemplate);
    static const BYTE* FindFirstItem(const BYTE* pTemplate);
    static const BYTE* ReadItem(const BYTE* pTemplate, const BYTE* pItem, TEMPLATEITEM& item);
    // Calls fn(control, item) for each item whose control the walk finds, in template order;
    // stops at the first item without one.
    template <class Fn>
    static void ForEachItemControl(HWND hDlg, const BYTE* pTemplate, Fn fn);

    DWORD m_dwTemplateId;
    HINSTANCE m_hInstance;
    HWND m_hDlg;
    HFONT m_hNewFont;
    HFONT m_hOldFont;
};
