// The mixer's process-wide device objects, generation 1: g_KstCtrl, then g_Drv (destroyed in
// reverse after main returns).
#include <KstDeviceGen1.h>

KST_DEFINE_DEVICE_OBJECTS_GEN1();
