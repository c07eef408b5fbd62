// The control panel's classes in a test program of their own: the application object and the
// process-wide objects as the program defines them (the entry is kst_user_test_main's).
#include "StdAfx.h"

#include "InstanceChecker.h"

#include <KstDeviceGen2.h>

class CTestApp : public CWinApp {};

CTestApp g_App;
KST_DEFINE_DEVICE_OBJECTS_GEN2();
CInstanceMappingHolder g_InstanceMapping;
