// The unit list's list control.
#pragma once

#include "StdAfx.h"

class CListCtrlEx : public CListCtrl {
public:
    CListCtrlEx();
    ~CListCtrlEx() override;

    // Index of the first selected row, or -1 when no row is selected.
    int GetSelectedItem() const;

protected:
    DECLARE_MESSAGE_MAP()
};
