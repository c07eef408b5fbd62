#include "support.h"

#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // A private runtime folder: registered messages and window sockets of this run only.
    kst::test::TempDir runtime("kst-user-test");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    KstUserInit();
    int rc = RUN_ALL_TESTS();
    KstUserShutdown();
    return rc;
}
