// Tray icon without a desktop: the refusals that need no X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kst/tray.h"

using kst::TrayIcon;
using kst::TrayImage;

namespace {

// Builds a w by h image of one colour; w * h is computed in size_t, so large sizes do not overflow
// int.
TrayImage solid(int w, int h, uint32_t argb)
{
    TrayImage img;
    img.width = w;
    img.height = h;
    img.argb.assign(static_cast<size_t>(w) * h, argb);
    return img;
}

}  // namespace

TEST(TrayIconCreate, RefusesWithoutDisplay)
{
    // Keeps the old DISPLAY so it can be put back; an unset DISPLAY is kept as empty and is then
    // restored by unsetting it.
    std::string old = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":65000", 1);  // no server there
    std::string error;
    auto icon = TrayIcon::create(solid(16, 16, 0xFFFF0000u), nullptr, "KESTRUN", &error);
    EXPECT_EQ(icon, nullptr);
    EXPECT_NE(error.find("display"), std::string::npos) << error;
    if (old.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", old.c_str(), 1);
}

TEST(TrayIconCreate, RefusesInconsistentImages)
{
    TrayImage bad = solid(16, 16, 0xFFFFFFFFu);
    bad.argb.pop_back();
    // Each case must be refused with an error that mentions the image: no pixels at all, one pixel
    // short of 16 by 16, zero width, and a 4096-pixel width.
    const TrayImage cases[] = {TrayImage{}, bad, solid(0, 16, 0), solid(4096, 1, 0)};
    for (const TrayImage& img : cases) {
        std::string error;
        EXPECT_EQ(TrayIcon::create(img, nullptr, "", &error), nullptr);
        EXPECT_NE(error.find("image"), std::string::npos) << error;
    }
}
