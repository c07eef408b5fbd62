// A driver stand-in for the device tests: the driver engine served in-process on a private
// socket, with the switches the tests need and the log of the requests it received.
//
// The library reaches the server through a tap on the wire: it numbers the connections (one
// per open handle), records every request with its output size, and can change replies the
// engine would never give (one unit failing, counts beyond the record). Requests() checks that
// the tap's record and the engine's own request log name the same requests.
#pragma once

#include <KstIoctl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kst::test {

struct LoggedRequest {
    uint32_t handle = 0;  // the driver's number of the handle the request came on
    DWORD code = 0;
    DWORD inSize = 0;
    DWORD outSize = 0;
    std::vector<BYTE> input;

    // The first 32-bit word of the input (0 when shorter).
    DWORD InputWord(size_t index = 0) const;
};

// "code/in/out" for readable comparisons of request sequences.
std::string Describe(DWORD code, DWORD inSize, DWORD outSize);
std::vector<std::string> Describe(const std::vector<LoggedRequest>& requests);

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The driver's version record reports major.minor.
    void SetDriverVersion(BYTE major, BYTE minor);
    // Replaces the connected units by `count` new ones; returns their ids in the driver's order.
    std::vector<DWORD> SetUnitCount(size_t count);
    // Makes every request `code` fail with `error` (for one unit id when `unitId` is given);
    // error 0 lets it succeed again.
    void FailRequest(DWORD code, DWORD error, const DWORD* unitId = nullptr);
    // Lets device-interface requests complete later (pending) or at once.
    void SetPendingCompletion(bool pending);
    // Reports `count` entries in the unit-id list reply, beyond the units it lists.
    void SetReportedDeviceIdCount(DWORD count);
    // Reports `count` modes in every sync-mode reply.
    void SetReportedModeCount(DWORD count);
    // Queues one driver event of `type` for every handle with a registered event.
    void QueueEvent(LONG type);
    // Stops serving: later opens fail as with no driver present.
    void StopDriver();

    std::vector<LoggedRequest> Requests();
    void ClearRequests();

    // Waits (bounded) until pred holds; returns its last value.
    static bool WaitFor(const std::function<bool()>& pred,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

private:
    struct Impl;
    Impl* m_impl = nullptr;
};

}  // namespace kst::test
