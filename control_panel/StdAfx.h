// The class library and the Windows headers every control-panel source uses.
#pragma once

#include <afxwin.h>

#include <afxcmn.h>
#include <afxmt.h>
#include <commctrl.h>

#include "res/resource.h"
