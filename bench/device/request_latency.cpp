// Round-trip time of the device requests the programs make most: an AV/C command on the
// device interface (the mixer's message thread waits for each one), a synchronous request on
// the control device, and a whole unit-list refresh. Against the driver stand-in served
// in-process on a private socket.
//
//   bench_device_request_latency [iterations]
#include <KstAvc.h>
#include <KstCtrl.h>
#include <KstDrv.h>

#include <kst/driver/Server.h>
#include <kst/test/TempDir.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void Report(const char* name, int iterations, const std::function<DWORD()>& op)
{
    std::vector<double> us;
    us.reserve(iterations);
    int failures = 0;
    for (int i = 0; i < iterations; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        failures += op() != 0;
        auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%-34s n=%-6d mean %8.1f us  p50 %8.1f us  p99 %8.1f us  max %8.1f us  failures %d\n", name, iterations,
                sum / iterations, us[us.size() / 2], us[us.size() * 99 / 100], us.back(), failures);
}

}  // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    const kst::test::TempDir folder("kst-bench-device");
    kst::driver::Server::Options options;
    options.units = 4;
    kst::driver::Server server(folder.file("driver.sock"), options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "driver stand-in: %s\n", error.c_str());
        return 1;
    }
    ::setenv("KESTRUN_DRIVER_SOCKET", server.socketPath().c_str(), 1);

    kst::gen1::CKstCtrl ctrl;
    HDEVINFO set = kst::CKstCtrlCore::GetDeviceInfoSet(&GUID_KST_INTERFACE_V1);
    if (ctrl.Open(0, set, &GUID_KST_INTERFACE_V1) != 0) {
        std::fprintf(stderr, "device interface does not open\n");
        return 1;
    }
    _KST_AVC_REQUEST block;
    KstBuildAvcRequest(&block, KstFeatureVolumeCommand(5, 1, 0xF2, 0x00));
    _KST_AVC_RESPONSE response;
    Report("AV/C command (device interface)", iterations, [&] { return ctrl.SendAvcCommand(&block, &response); });

    kst::gen2::CDrv drv;
    if (drv.Open() != 0) {
        std::fprintf(stderr, "control device does not open\n");
        return 1;
    }
    _KST_CLOCK_INFO clock;
    Report("clock record (control device)", iterations, [&] { return drv.GetClockInfo(&clock); });
    Report("unit-list refresh, 4 units", iterations / 4, [&] { return drv.RefreshDevices(); });

    server.engine().setPending(true);
    // The stand-in completes pending requests after its pending delay (3 ms by default).
    Report("AV/C command, left pending", std::min(iterations, 200),
           [&] { return ctrl.SendAvcCommand(&block, &response); });

    ctrl.Close();
    drv.Close();
    server.stop();
    return 0;
}
