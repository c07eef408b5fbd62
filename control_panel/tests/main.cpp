// The control panel's classes in a test program of their own: the application object and the
// process-wide objects as the program defines them, on a private runtime folder.
#include "StdAfx.h"

#include "InstanceChecker.h"

#include <KstDeviceGen2.h>

#include <gtest/gtest.h>

#include <filesystem>

class CTestApp : public CWinApp {
};

CTestApp g_App;
KST_DEFINE_DEVICE_OBJECTS_GEN2();
CInstanceMappingHolder g_InstanceMapping;

int main(int argc, char** argv)
{
    static char dir[] = "/tmp/kst-cp-test-XXXXXX";
    if (::mkdtemp(dir)) {
        ::setenv("XDG_RUNTIME_DIR", dir, 1);
        ::setenv("XDG_CONFIG_HOME", dir, 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    KstUserInit();
    int rc = RUN_ALL_TESTS();
    KstUserShutdown();
    std::filesystem::remove_all(dir);
    return rc;
}
