// Identifiers and control-device paths: the texts keep their letter case and name the same
// interface classes as the GUID values.
#include <KstIoctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case).
bool ParseGuid(const std::string& text, GUID& guid)
{
    // sscanf returns 11 only when every field is converted, and %n does not count toward that
    // total. %n stores how many characters were consumed, so comparing it with the text's size
    // rejects anything left after the closing brace.
    unsigned d1, d2, d3, b[8];
    int used = 0;
    if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7], &used) != 11 ||
        used != static_cast<int>(text.size()))
        return false;
    guid.Data1 = d1;
    guid.Data2 = static_cast<uint16_t>(d2);
    guid.Data3 = static_cast<uint16_t>(d3);
    // The last two groups of the text fill the eight Data4 bytes in order, two hex digits each.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<uint8_t>(b[i]);
    return true;
}

TEST(Protocol, ControlDevicePathsAreTheIdentifierTextsBehindTheDevicePrefix)
{
    EXPECT_STREQ(KST_CONTROL_DEVICE_PATH_V1, "\\\\.\\{5BAEE048-7BC9-4da5-A6FA-8424429E36C5}");
    char path[64];
    // The version 2 path is built from the format and the braced text, so it must have exactly the
    // same shape as the version 1 path literal checked above.
    std::snprintf(path, sizeof path, KST_CONTROL_DEVICE_FORMAT, KST_INTERFACE_V2_TEXT);
    EXPECT_STREQ(path, "\\\\.\\{006902CB-E626-45b4-8A62-2EAAD63F8D12}");
}

TEST(Protocol, IdentifierTextsAndValuesNameTheSameClass)
{
    GUID v1{}, v2{};
    // substr(4) drops the four-character device prefix, leaving only the braced identifier text
    // for ParseGuid.
    ASSERT_TRUE(ParseGuid(std::string(KST_CONTROL_DEVICE_PATH_V1).substr(4), v1));
    ASSERT_TRUE(ParseGuid(KST_INTERFACE_V2_TEXT, v2));
    EXPECT_TRUE(v1 == GUID_KST_INTERFACE_V1);
    EXPECT_TRUE(v2 == GUID_KST_INTERFACE_V2);
    EXPECT_TRUE(GUID_KST_INTERFACE_V1 != GUID_KST_INTERFACE_V2);
}

}  // namespace
