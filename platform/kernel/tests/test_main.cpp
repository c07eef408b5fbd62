// Runs the tests with a private runtime folder, so named objects never meet a real session's.
#include <kst/test/TempDir.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    kst::test::TempDir runtime("kst-runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
