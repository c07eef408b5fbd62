// The entry of every test program on the user layer (kst_user_test_main): a private runtime and
// configuration folder, so window sockets, registered messages and the registry profile are this
// run's only, and the user layer started around the tests.
#include <kst/test/TempDir.h>
#include <kst/user.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    kst::test::TempDir dir("kst-ui-test");
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    KstUserInit();
    int rc = RUN_ALL_TESTS();
    KstUserShutdown();
    return rc;
}
