/*
 * Gives the unit list's control a lookup for its first selected row.
 */
#include "ListCtrlEx.h"

BEGIN_MESSAGE_MAP(CListCtrlEx, CListCtrl)
END_MESSAGE_MAP()

CListCtrlEx::CListCtrlEx() = default;

CListCtrlEx::~CListCtrlEx() = default;

int CListCtrlEx::GetSelectedItem() const { return GetNextItem(-1, LVNI_SELECTED); }
