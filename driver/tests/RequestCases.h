// Shared by the driver's tests: every request of the protocol with a valid input, and record helpers.
#pragma once

#include <kst/driver/Engine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace kst::driver::test {

using kst::driver::HandleKind;

// Copies the whole object representation of v, padding included, so T is expected to be a
// trivially copyable protocol struct or integer whose bytes go on the wire as they lie in memory.
template <typename T>
std::vector<uint8_t> bytesOf(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// Four bytes in host byte order; words concatenates them in list order, so words({0, 44100}) is 8
// bytes with 44100 starting at offset 4.
inline std::vector<uint8_t> word(uint32_t v) { return bytesOf(v); }
inline std::vector<uint8_t> words(std::initializer_list<uint32_t> vs)
{
    std::vector<uint8_t> b;
    for (uint32_t v : vs) {
        auto w = word(v);
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// A size mismatch is recorded as a non-fatal gtest failure and the test goes on; only min(size,
// sizeof T) bytes are copied, so a short payload leaves the rest of the value zero.
template <typename T>
T as(const std::vector<uint8_t>& b)
{
    T v{};
    EXPECT_EQ(b.size(), sizeof v);
    std::memcpy(&v, b.data(), std::min(b.size(), sizeof v));
    return v;
}

// With lengthOverride at 0 or more, dwFrameLength states that number whatever the frame holds, so
// a test can declare a length that differs from the bytes given; a frame longer than r.Frame is
// cut on copy while the declared length stays its full size.
inline std::vector<uint8_t> avcBlock(std::vector<uint8_t> frame, uint32_t param = KST_AVC_PARAM,
                                     int lengthOverride = -1)
{
    _KST_AVC_REQUEST r{};
    r.dwParam = param;
    r.dwFrameLength = lengthOverride >= 0 ? static_cast<uint32_t>(lengthOverride) : static_cast<uint32_t>(frame.size());
    std::memcpy(r.Frame, frame.data(), std::min<size_t>(frame.size(), sizeof r.Frame));
    return bytesOf(r);
}

// A fixed 12-byte AV/C frame used wherever a request needs a well-formed frame; avcBlock passes it
// through unchanged.
inline const std::vector<uint8_t> kSetVolumeMic1 = {0x00, 0x08, 0xB8, 0x81, 0x05, 0x10,
                                                    0x02, 0x01, 0x02, 0x02, 0xF2, 0x00};

// Every request of the protocol, with a valid input, its output size and the handles that carry it.
struct RequestCase {
    // Label printed with failed expectations.
    const char* name;
    uint32_t code;
    // Exact output size the request needs; the server tests also ask for out - 1 and expect
    // ERROR_INSUFFICIENT_BUFFER.
    uint32_t out;
    // The only handle kinds that carry the request; every other kind is expected to answer
    // ERROR_INVALID_FUNCTION.
    std::vector<HandleKind> on;
    // Called with the first unit's id, so requests addressed to a unit name one that exists.
    std::function<std::vector<uint8_t>(uint32_t unit)> input;
};

// Shared list for the many requests carried only by the V2 control device.
inline const std::vector<HandleKind> kControl2 = {HandleKind::ControlV2};

inline std::vector<RequestCase> requestCases()
{
    // none gives an empty input; unitId gives the unit id as a single word, the input of the
    // per-unit getters.
    auto none = [](uint32_t) { return std::vector<uint8_t>{}; };
    auto unitId = [](uint32_t u) { return word(u); };
    // clang-format off
    return {
        {"GetDriverVersion", IOCTL_KST_GET_DRIVER_VERSION, 12, {HandleKind::ControlV2, HandleKind::InterfaceV2}, none},
        {"GetDeviceFlag", IOCTL_KST_GET_DEVICE_FLAG, 4, kControl2, none},
        {"SetDeviceFlag", IOCTL_KST_SET_DEVICE_FLAG, 0, kControl2, [](uint32_t) { return word(1); }},
        {"RegisterEvent", IOCTL_KST_REGISTER_EVENT, 0, kControl2, [](uint32_t) { return word(0x1234); }},
        {"GetNotification", IOCTL_KST_GET_NOTIFICATION, 12, kControl2, none},
        {"GetDeviceIds", IOCTL_KST_GET_DEVICE_IDS, 260, kControl2, none},
        {"GetDeviceProperties", IOCTL_KST_GET_DEVICE_PROPERTIES, 432, kControl2, unitId},
        {"SetDeviceProperties", IOCTL_KST_SET_DEVICE_PROPERTIES, 0, kControl2,
         [](uint32_t u) {
             // Only the id and the name are set; every other field stays zero from the
             // value-initialisation.
             _KST_DEVICE_PROPERTIES p{};
             p.dwDeviceId = u;
             std::strcpy(p.szName, "Studio");
             return bytesOf(p);
         }},
        {"GetCpuSettings", IOCTL_KST_GET_CPU_SETTINGS, 16, kControl2, none},
        {"SetCpuSettings", IOCTL_KST_SET_CPU_SETTINGS, 0, kControl2, [](uint32_t) { return words({0, 0, 0, 1000}); }},
        {"GetBufferSettings", IOCTL_KST_GET_BUFFER_SETTINGS, 16, kControl2, none},
        {"SetBufferSettings", IOCTL_KST_SET_BUFFER_SETTINGS, 0, kControl2, [](uint32_t) { return words({5000, 0, 0, 0}); }},
        {"GetClockInfo", IOCTL_KST_GET_CLOCK_INFO, 44, kControl2, none},
        {"SetSampleRate", IOCTL_KST_SET_SAMPLE_RATE, 0, kControl2, [](uint32_t) { return words({0, 44100}); }},
        {"SetSyncOption", IOCTL_KST_SET_SYNC_OPTION, 0, kControl2, [](uint32_t) { return words({0, 1}); }},
        {"GetSyncModeInfo", IOCTL_KST_GET_SYNC_MODE_INFO, 824, kControl2, unitId},
        {"SetSyncMode", IOCTL_KST_SET_SYNC_MODE, 0, kControl2, [](uint32_t u) { return words({u, KST_SYNC_TYPE_SPDIF, 1}); }},
        {"SetSyncMaster", IOCTL_KST_SET_SYNC_MASTER, 0, kControl2, [](uint32_t u) { return words({0, 1, u}); }},
        {"Resume", IOCTL_KST_RESUME, 0, kControl2, none},
        {"Suspend", IOCTL_KST_SUSPEND, 0, kControl2, none},
        {"GetCapabilities", IOCTL_KST_GET_CAPABILITIES, 4, {HandleKind::InterfaceV2}, none},
        {"AvcCommand", IOCTL_KST_AVC_COMMAND, 516, {HandleKind::InterfaceV1, HandleKind::InterfaceV2},
         [](uint32_t) { return avcBlock(kSetVolumeMic1); }},
        {"GetDeviceIdsV1", IOCTL_KST_GET_DEVICE_IDS_V1, 260, {HandleKind::ControlV1}, none},
        {"GetDevicePropertiesV1", IOCTL_KST_GET_DEVICE_PROPERTIES_V1, 424, {HandleKind::ControlV1}, unitId},
    };
    // clang-format on
}

}  // namespace kst::driver::test
