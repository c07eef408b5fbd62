#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    // A private runtime folder: registered messages and window sockets of this run only.
    static char dir[] = "/tmp/kst-user-test-XXXXXX";
    if (::mkdtemp(dir)) ::setenv("XDG_RUNTIME_DIR", dir, 1);
    ::testing::InitGoogleTest(&argc, argv);
    KstUserInit();
    int rc = RUN_ALL_TESTS();
    KstUserShutdown();
    std::filesystem::remove_all(dir);
    return rc;
}
