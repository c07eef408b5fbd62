// The device-access library as the control panel sees it: interface generation 2. Brings
// CKst1394Driver, CDrv, CKstCtrl and CKst1394Notificator of generation 2 into the global
// namespace and declares the process-wide objects (defined once with
// KST_DEFINE_DEVICE_OBJECTS_GEN2, see KstDeviceObjects.h).
// A source file includes this header or KstDeviceGen1.h, never both.
#pragma once

#include <Kst1394Driver.h>
#include <Kst1394Notificator.h>
#include <KstAvc.h>
#include <KstCtrl.h>
#include <KstDeviceObjects.h>
#include <KstDrv.h>
#include <KstIoctl.h>

using kst::gen2::CDrv;
using kst::gen2::CKst1394Driver;
using kst::gen2::CKst1394Notificator;
using kst::gen2::CKstCtrl;

extern CDrv g_Drv;
extern CKstCtrl g_KstCtrl;
