// Style, control and resource-type constants shared by resource scripts (.rc, read by windres
// with RC_INVOKED defined) and by C++. Values are the public Win32 ones. Plain integer
// literals throughout, so that windres's expression parser reads them; in C++ a hex literal
// above 0x7FFFFFFF is an unsigned int, so the style constants are 32-bit values there too.
#ifndef KST_RCDEFS_H
#define KST_RCDEFS_H

// ---- window styles --------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_MINIMIZE 0x20000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CLIPSIBLINGS 0x04000000
#define WS_CLIPCHILDREN 0x02000000
#define WS_MAXIMIZE 0x01000000
#define WS_CAPTION 0x00C00000
// WS_CAPTION is WS_BORDER | WS_DLGFRAME, so a test for a caption must check both bits, as in
// (style & WS_CAPTION) == WS_CAPTION; a plain non-zero test also fires for a border alone.
#define WS_BORDER 0x00800000
#define WS_DLGFRAME 0x00400000
#define WS_VSCROLL 0x00200000
#define WS_HSCROLL 0x00100000
#define WS_SYSMENU 0x00080000
#define WS_THICKFRAME 0x00040000
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
// Same bit as WS_GROUP, and WS_MAXIMIZEBOX below is the same bit as WS_TABSTOP; which meaning
// applies depends on whether the window has a system menu or is a control in a dialog.
#define WS_MINIMIZEBOX 0x00020000
#define WS_MAXIMIZEBOX 0x00010000
// Evaluates to 0x00CF0000; WS_OVERLAPPED adds nothing, and the box bits it includes are the same
// bits as WS_GROUP and WS_TABSTOP.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// Evaluates to 0x80880000.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended styles go in their own exStyle field, so their values may repeat bits of the WS_ styles
// above without conflict.
#define WS_EX_DLGMODALFRAME 0x00000001
#define WS_EX_NOPARENTNOTIFY 0x00000004
#define WS_EX_TOPMOST 0x00000008
#define WS_EX_ACCEPTFILES 0x00000010
#define WS_EX_TRANSPARENT 0x00000020
#define WS_EX_TOOLWINDOW 0x00000080
#define WS_EX_WINDOWEDGE 0x00000100
#define WS_EX_CLIENTEDGE 0x00000200
#define WS_EX_CONTEXTHELP 0x00000400
#define WS_EX_CONTROLPARENT 0x00010000
#define WS_EX_STATICEDGE 0x00020000
#define WS_EX_APPWINDOW 0x00040000

// ---- dialog styles --------------------------------------------------------------------------
#define DS_ABSALIGN 0x0001
#define DS_SYSMODAL 0x0002
#define DS_3DLOOK 0x0004
#define DS_FIXEDSYS 0x0008
#define DS_NOFAILCREATE 0x0010
#define DS_LOCALEDIT 0x0020
#define DS_SETFONT 0x0040
#define DS_MODALFRAME 0x0080
#define DS_NOIDLEMSG 0x0100
#define DS_SETFOREGROUND 0x0200
#define DS_CONTROL 0x0400
#define DS_CENTER 0x0800
#define DS_CENTERMOUSE 0x1000
#define DS_CONTEXTHELP 0x2000
// Evaluates to 0x0048.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// ---- button styles --------------------------------------------------------------------------
#define BS_PUSHBUTTON 0x0000
#define BS_DEFPUSHBUTTON 0x0001
#define BS_CHECKBOX 0x0002
#define BS_AUTOCHECKBOX 0x0003
#define BS_RADIOBUTTON 0x0004
#define BS_3STATE 0x0005
#define BS_AUTO3STATE 0x0006
#define BS_GROUPBOX 0x0007
#define BS_USERBUTTON 0x0008
#define BS_AUTORADIOBUTTON 0x0009
#define BS_OWNERDRAW 0x000B
// The low four bits hold one button kind as a value, not as flags: BS_AUTORADIOBUTTON (9) contains
// the BS_DEFPUSHBUTTON bit (1), so compare (style & BS_TYPEMASK) with a kind instead of testing
// single bits.
#define BS_TYPEMASK 0x000F
#define BS_LEFTTEXT 0x0020
// Zero: a text button is one with neither BS_ICON nor BS_BITMAP set.
#define BS_TEXT 0x0000
#define BS_ICON 0x0040
#define BS_BITMAP 0x0080
#define BS_LEFT 0x0100
#define BS_RIGHT 0x0200
// BS_CENTER is BS_LEFT | BS_RIGHT, so horizontal alignment is read by masking with 0x0300 and
// comparing; BS_VCENTER is likewise BS_TOP | BS_BOTTOM under the mask 0x0C00.
#define BS_CENTER 0x0300
#define BS_TOP 0x0400
#define BS_BOTTOM 0x0800
#define BS_VCENTER 0x0C00
#define BS_PUSHLIKE 0x1000
#define BS_MULTILINE 0x2000
#define BS_NOTIFY 0x4000
#define BS_FLAT 0x8000

// ---- combo-box styles -----------------------------------------------------------------------
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
// CBS_DROPDOWNLIST is CBS_SIMPLE | CBS_DROPDOWN, so the kind is the value of the low two bits, not
// a bit test.
#define CBS_DROPDOWNLIST 0x0003
#define CBS_OWNERDRAWFIXED 0x0010
#define CBS_OWNERDRAWVARIABLE 0x0020
#define CBS_AUTOHSCROLL 0x0040
#define CBS_OEMCONVERT 0x0080
#define CBS_SORT 0x0100
#define CBS_HASSTRINGS 0x0200
#define CBS_NOINTEGRALHEIGHT 0x0400
#define CBS_DISABLENOSCROLL 0x0800
#define CBS_UPPERCASE 0x2000
#define CBS_LOWERCASE 0x4000

// ---- static styles --------------------------------------------------------------------------
#define SS_LEFT 0x0000
#define SS_CENTER 0x0001
#define SS_RIGHT 0x0002
#define SS_ICON 0x0003
#define SS_BLACKRECT 0x0004
#define SS_GRAYRECT 0x0005
#define SS_WHITERECT 0x0006
#define SS_BLACKFRAME 0x0007
#define SS_GRAYFRAME 0x0008
#define SS_WHITEFRAME 0x0009
#define SS_SIMPLE 0x000B
#define SS_LEFTNOWORDWRAP 0x000C
#define SS_OWNERDRAW 0x000D
#define SS_BITMAP 0x000E
#define SS_ENHMETAFILE 0x000F
#define SS_ETCHEDHORZ 0x0010
#define SS_ETCHEDVERT 0x0011
#define SS_ETCHEDFRAME 0x0012
// Static kinds are values under this mask: SS_ETCHEDVERT (0x11) carries the SS_CENTER bit, so
// compare (style & SS_TYPEMASK) with a kind instead of testing bits.
#define SS_TYPEMASK 0x001F
#define SS_REALSIZECONTROL 0x0040
#define SS_NOPREFIX 0x0080
#define SS_NOTIFY 0x0100
#define SS_CENTERIMAGE 0x0200
#define SS_RIGHTJUST 0x0400
#define SS_REALSIZEIMAGE 0x0800
#define SS_SUNKEN 0x1000

// ---- edit styles ----------------------------------------------------------------------------
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_MULTILINE 0x0004
#define ES_UPPERCASE 0x0008
#define ES_LOWERCASE 0x0010
#define ES_PASSWORD 0x0020
#define ES_AUTOVSCROLL 0x0040
#define ES_AUTOHSCROLL 0x0080
#define ES_NOHIDESEL 0x0100
#define ES_OEMCONVERT 0x0400
#define ES_READONLY 0x0800
#define ES_WANTRETURN 0x1000
#define ES_NUMBER 0x2000

// ---- list-view styles -----------------------------------------------------------------------
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view is a value in the low two bits; LVS_LIST (3) is LVS_REPORT | LVS_SMALLICON, so mask and
// compare.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
// Zero: top alignment is the absence of LVS_ALIGNLEFT.
#define LVS_ALIGNTOP 0x0000
#define LVS_ALIGNLEFT 0x0800
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

// These values overlap the LVS_ styles (LVS_EX_GRIDLINES and LVS_REPORT are both 1), so they must
// be kept apart from the window style.
#define LVS_EX_GRIDLINES 0x0001
#define LVS_EX_SUBITEMIMAGES 0x0002
#define LVS_EX_CHECKBOXES 0x0004
#define LVS_EX_TRACKSELECT 0x0008
#define LVS_EX_HEADERDRAGDROP 0x0010
#define LVS_EX_FULLROWSELECT 0x0020

// ---- dialog control ids ---------------------------------------------------------------------
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
// The parentheses keep the minus sign bound to the 1 when the macro is used inside a larger
// expression; stored in a 16-bit id field it reads back as 0xFFFF.
#define IDC_STATIC (-1)

// ---- menu item flags (menu templates and the menu calls) ------------------------------------
#define MF_STRING 0x0000
// The zero-valued flags mean the absence of their opposite bit and cannot be tested with &.
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_BITMAP 0x0004
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_MENUBARBREAK 0x0020
#define MF_MENUBREAK 0x0040
// Same bit as MF_HILITE; in a standard menu template it marks the last item of a level.
#define MF_END 0x0080
#define MF_HILITE 0x0080
#define MF_OWNERDRAW 0x0100
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define MF_DEFAULT 0x1000
// MF_HELP and MF_RIGHTJUSTIFY are the same bit.
#define MF_HELP 0x4000
#define MF_RIGHTJUSTIFY 0x4000

// The MFT_ and MFS_ values equal the MF_ flags of the same meaning, so a value can move between
// the two menu forms unchanged.
#define MFT_STRING 0x0000
#define MFT_BITMAP 0x0004
#define MFT_MENUBARBREAK 0x0020
#define MFT_MENUBREAK 0x0040
#define MFT_OWNERDRAW 0x0100
#define MFT_RADIOCHECK 0x0200
#define MFT_SEPARATOR 0x0800
#define MFT_RIGHTORDER 0x2000
#define MFT_RIGHTJUSTIFY 0x4000
#define MFS_ENABLED 0x0000
#define MFS_UNCHECKED 0x0000
// MFS_GRAYED is MF_GRAYED | MF_DISABLED, and MFS_DISABLED has the same value, so the extended
// state cannot tell the two apart.
#define MFS_GRAYED 0x0003
#define MFS_DISABLED 0x0003
#define MFS_CHECKED 0x0008
#define MFS_HILITE 0x0080
#define MFS_DEFAULT 0x1000

// ---- dialog-initialisation data -------------------------------------------------------------
// Message number of a combo-box start string in RT_DLGINIT data (the 16-bit add-string).
#define DLGINIT_ADDSTRING 0x0403

// ---- resource types -------------------------------------------------------------------------
// In a resource script a type is its number; in C++ it is MAKEINTRESOURCE(number).
#ifdef RC_INVOKED
#define KST_RT(n) n
#else
#include <windows.h>
#ifndef MAKEINTRESOURCEA
// The WORD cast keeps only the low 16 bits (0x10005 becomes 5), so the pointer always passes
// IS_INTRESOURCE.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#endif
#ifndef IS_INTRESOURCE
// True for any pointer value below 0x10000, null included.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif
#define KST_RT(n) MAKEINTRESOURCEA(n)
#endif
// In C++ these are pointer values built with reinterpret_cast, so they are not constant
// expressions and cannot label a switch case; compare them or pass them to FindResourceA.
#define RT_CURSOR KST_RT(1)
#define RT_BITMAP KST_RT(2)
#define RT_ICON KST_RT(3)
#define RT_MENU KST_RT(4)
#define RT_DIALOG KST_RT(5)
#define RT_STRING KST_RT(6)
#define RT_FONTDIR KST_RT(7)
#define RT_FONT KST_RT(8)
#define RT_ACCELERATOR KST_RT(9)
#define RT_RCDATA KST_RT(10)
#define RT_MESSAGETABLE KST_RT(11)
#define RT_GROUP_CURSOR KST_RT(12)
// 12 and 14 are the cursor and icon types plus 11.
#define RT_GROUP_ICON KST_RT(14)
#define RT_VERSION KST_RT(16)
#define RT_DLGINCLUDE KST_RT(17)
#define RT_PLUGPLAY KST_RT(19)
#define RT_VXD KST_RT(20)
#define RT_ANICURSOR KST_RT(21)
#define RT_ANIICON KST_RT(22)
#define RT_HTML KST_RT(23)
#define RT_MANIFEST KST_RT(24)
#define RT_DLGINIT KST_RT(240)
#define RT_TOOLBAR KST_RT(241)

// Predefined control classes: ordinals in dialog templates, names for list views.
#define KST_CLASS_BUTTON 0x0080
#define KST_CLASS_EDIT 0x0081
#define KST_CLASS_STATIC 0x0082
#define KST_CLASS_LISTBOX 0x0083
#define KST_CLASS_SCROLLBAR 0x0084
#define KST_CLASS_COMBOBOX 0x0085
// A list view has no predefined ordinal, so templates name it by this string.
#define WC_LISTVIEWA "SysListView32"

#endif  // KST_RCDEFS_H
