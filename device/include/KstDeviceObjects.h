// The process-wide device objects g_Drv and g_KstCtrl of the two programs.
//
// Each program defines both in ONE source file with the macro of its generation, so that
// they are built in the order below before main runs and destroyed in reverse after it
// returns (objects of one file are constructed in the order of their definitions):
//
//   control panel (generation 2): g_Drv, then g_KstCtrl; destroyed g_KstCtrl, then g_Drv.
//     Its application object is defined before the macro and the single-instance mapping
//     holder after it, in the same file:
//         CMyApp g_App;
//         KST_DEFINE_DEVICE_OBJECTS_GEN2();
//         CInstanceMappingHolder g_InstanceMapping;
//
//   mixer (generation 1): g_KstCtrl, then g_Drv; destroyed g_Drv, then g_KstCtrl.
//         KST_DEFINE_DEVICE_OBJECTS_GEN1();
//
// The other files reach them through the extern declarations of KstDeviceGen1.h or
// KstDeviceGen2.h. The _AS forms take the two types and exist for checking the order with
// instrumented types; programs use the plain forms.
#pragma once

#define KST_DEFINE_DEVICE_OBJECTS_GEN2_AS(DrvType, CtrlType) \
    DrvType g_Drv;                                           \
    CtrlType g_KstCtrl

#define KST_DEFINE_DEVICE_OBJECTS_GEN1_AS(DrvType, CtrlType) \
    CtrlType g_KstCtrl;                                      \
    DrvType g_Drv

#define KST_DEFINE_DEVICE_OBJECTS_GEN2() KST_DEFINE_DEVICE_OBJECTS_GEN2_AS(::kst::gen2::CDrv, ::kst::gen2::CKstCtrl)
#define KST_DEFINE_DEVICE_OBJECTS_GEN1() KST_DEFINE_DEVICE_OBJECTS_GEN1_AS(::kst::gen1::CDrv, ::kst::gen1::CKstCtrl)
