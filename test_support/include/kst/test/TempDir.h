// A private temporary folder for tests; header-only and without JUCE, for every test program.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kst::test {

// A fresh folder /tmp/<prefix>-XXXXXX of mode 0700, removed with everything in it when the
// object goes. Under /tmp rather than $TMPDIR, so that socket paths inside stay well within
// the 108 bytes of sockaddr_un. Throws std::runtime_error when the folder cannot be made.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kst-test")
    {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make " + pattern + ": " + std::strerror(errno));
        path_ = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kst::test
