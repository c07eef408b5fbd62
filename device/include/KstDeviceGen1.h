// The device-access library as the mixer sees it: interface generation 1. Brings CDrv and
// CKstCtrl of generation 1 into the global namespace and declares the process-wide objects
// (defined once with KST_DEFINE_DEVICE_OBJECTS_GEN1, see KstDeviceObjects.h).
// A source file includes this header or KstDeviceGen2.h, never both.
#pragma once

#include <KstAvc.h>
#include <KstCtrl.h>
#include <KstDeviceObjects.h>
#include <KstDrv.h>
#include <KstIoctl.h>

using kst::gen1::CDrv;
using kst::gen1::CKstCtrl;

extern CKstCtrl g_KstCtrl;
extern CDrv g_Drv;
