// Checks the order in which the process-wide device objects are built before main and
// destroyed after it, as KST_DEFINE_DEVICE_OBJECTS_GEN1/GEN2 define them. Built once per
// generation (KST_GENERATION 1 or 2); exits non-zero when an order is wrong, also from the
// static destructors after main has returned.
#include <KstCtrl.h>
#include <KstDeviceObjects.h>
#include <KstDrv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string& Log()
{
    static std::string log;
    return log;
}

#if KST_GENERATION == 2
namespace gen = kst::gen2;
const char* const kBuilt = "app+ Drv+ Ctrl+ mapping+ ";
const char* const kWhole = "app+ Drv+ Ctrl+ mapping+ main mapping- Ctrl- Drv- ";
#else
namespace gen = kst::gen1;
const char* const kBuilt = "app+ Ctrl+ Drv+ mapping+ ";
const char* const kWhole = "app+ Ctrl+ Drv+ mapping+ main mapping- Drv- Ctrl- ";
#endif

// Stands for an object a program defines before the device objects (the control panel's
// application object); destroyed last, it checks the whole sequence.
struct FirstObject {
    FirstObject() { Log() += "app+ "; }
    ~FirstObject()
    {
        if (Log() != kWhole) {
            std::fprintf(stderr, "order: \"%s\", expected \"%s\"\n", Log().c_str(), kWhole);
            std::_Exit(1);
        }
        std::printf("order: %s\n", Log().c_str());
        std::fflush(stdout);
    }
};

// Stands for an object defined after them (the single-instance mapping holder).
struct LastObject {
    LastObject() { Log() += "mapping+ "; }
    ~LastObject() { Log() += "mapping- "; }
};

struct LoggedDrv : gen::CDrv {
    LoggedDrv() { Log() += "Drv+ "; }
    ~LoggedDrv() override { Log() += "Drv- "; }
};

struct LoggedCtrl : gen::CKstCtrl {
    LoggedCtrl() { Log() += "Ctrl+ "; }
    ~LoggedCtrl() override { Log() += "Ctrl- "; }
};

}  // namespace

FirstObject g_First;
#if KST_GENERATION == 2
KST_DEFINE_DEVICE_OBJECTS_GEN2_AS(LoggedDrv, LoggedCtrl);
#else
KST_DEFINE_DEVICE_OBJECTS_GEN1_AS(LoggedDrv, LoggedCtrl);
#endif
LastObject g_Last;

int main()
{
    if (Log() != kBuilt) {
        std::fprintf(stderr, "construction: \"%s\", expected \"%s\"\n", Log().c_str(), kBuilt);
        return 1;
    }
    // Built and usable before main: closed, empty.
    if (g_Drv.IsOpen() || g_KstCtrl.IsOpen() || g_Drv.m_Devices.GetSize() != 0) {
        std::fprintf(stderr, "device objects not in their initial state\n");
        return 1;
    }
    Log() += "main ";
    return 0;
}
