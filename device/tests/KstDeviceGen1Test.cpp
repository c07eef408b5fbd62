// The mixer's way of defining its device objects, compiled as the mixer does it.
#include <KstDeviceGen1.h>

#include <type_traits>

KST_DEFINE_DEVICE_OBJECTS_GEN1();

static_assert(!std::is_base_of_v<kst::gen2::CKst1394Driver, CDrv>, "generation 1 holds its own handle");
