// The control panel's classes in a test program of their own: the application object and the
// process-wide objects as the program defines them, on a private runtime folder.
#include "StdAfx.h"

#include "InstanceChecker.h"

#include <KstDeviceGen2.h>
#include <kst/user.h>

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

class CTestApp : public CWinApp {};

CTestApp g_App;
KST_DEFINE_DEVICE_OBJECTS_GEN2();
CInstanceMappingHolder g_InstanceMapping;

int main(int argc, char** argv)
{
    kst::test::TempDir dir("kst-cp-test");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    KstUserInit();
    int rc = RUN_ALL_TESTS();
    KstUserShutdown();
    return rc;
}
