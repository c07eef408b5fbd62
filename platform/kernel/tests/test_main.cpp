// Runs the tests with a private runtime folder, so named objects never meet a real session's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/kst-runtime-XXXXXX";
    bool own = ::mkdtemp(tmpl) != nullptr;
    if (own) ::setenv("XDG_RUNTIME_DIR", tmpl, 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (own) std::filesystem::remove_all(tmpl, ec);
    return rc;
}
