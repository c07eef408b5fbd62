// The control panel's way of defining its device objects, compiled as the control panel does it.
#include <KstDeviceGen2.h>

#include <type_traits>

KST_DEFINE_DEVICE_OBJECTS_GEN2();

static_assert(std::is_base_of_v<CKst1394Driver, CDrv>, "the unit list is a control device");
static_assert(std::is_base_of_v<CKst1394Driver, CKst1394Notificator>, "the notifier is a control device");
static_assert(WM_KST_NOTIFY == 0x8002, "WM_APP + 2");
