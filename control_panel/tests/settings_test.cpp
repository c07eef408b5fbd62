// The sample-rate, latency and clock-source lists and the clock-source application, against
// the driver stand-in, with the requests it recorded.
#include "panel_fixture.h"

#include <chrono>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using cptest::PanelDlg;
using Lines = std::vector<std::string>;

// The 13 entries the dialog fills from the driver: an entry's milliseconds times 1000 is its
// buffer time, so index 2 is "4.0 ms" and 4000, index 12 is "40.0 ms" and 40000.
const Lines kLatencyTexts = {"2.0 ms",  "3.0 ms",  "4.0 ms",  "6.0 ms",  "8.0 ms",  "12.0 ms", "16.0 ms",
                             "20.0 ms", "24.0 ms", "28.0 ms", "32.0 ms", "36.0 ms", "40.0 ms"};
// The template's own start list, which stays when the first read of the buffer settings fails.
const Lines kTemplateLatencies = {"1.5 ms", "2.0 ms", "2.5 ms", "3.0 ms", "3.5 ms", "4.0 ms",
                                  "6.0 ms", "8.0 ms", "10 ms",  "12 ms",  "18 ms",  "25 ms"};

// Unit ids in decimal, as Describe writes them in request lines.
std::string Id(uint32_t id) { return std::to_string(id); }

class Settings : public cptest::PanelTest {};

// ---- the lists ------------------------------------------------------------------------------

TEST_F(Settings, RefreshFillsTheListsForTheUnitsTheRateAndTheSavedChoice)
{
    // One row per setup: units connected, the driver's rate, the saved choice, and the lists and
    // selections expected after a refresh.
    struct Case {
        const char* name;
        size_t units;
        DWORD rate;
        int saved;
        Lines rates;
        std::string rate_shown;
        Lines sources;
        std::string source_shown;
    } cases[] = {
        {"one unit",
         1,
         96000,
         1,
         {"44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz"},
         "96.0 kHz",
         {"Internal", "S/PDIF"},
         "S/PDIF"},
        {"two units",
         2,
         44100,
         2,
         {"44.1 kHz", "48.0 kHz"},
         "44.1 kHz",
         {"Internal", "S/PDIF 1", "S/PDIF 2"},
         "S/PDIF 2"},
        {"four units",
         4,
         48000,
         4,
         {"44.1 kHz", "48.0 kHz"},
         "48.0 kHz",
         {"Internal", "S/PDIF 1", "S/PDIF 2", "S/PDIF 3", "S/PDIF 4"},
         "S/PDIF 4"},
        {"five units", 5, 48000, 0, {"44.1 kHz", "48.0 kHz"}, "48.0 kHz", {"Internal"}, "Internal"},
        {"five units, a unit saved", 5, 48000, 1, {"44.1 kHz", "48.0 kHz"}, "48.0 kHz", {"Internal"}, ""},
        // The driver's rate is not offered with two units: 44.1 kHz is shown, nothing is sent.
        {"88200 with two units",
         2,
         88200,
         0,
         {"44.1 kHz", "48.0 kHz"},
         "44.1 kHz",
         {"Internal", "S/PDIF 1", "S/PDIF 2"},
         "Internal"},
        {"saved 3, two units",
         2,
         48000,
         3,
         {"44.1 kHz", "48.0 kHz"},
         "48.0 kHz",
         {"Internal", "S/PDIF 1", "S/PDIF 2"},
         ""},
        {"saved 3, one unit",
         1,
         48000,
         3,
         {"44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz"},
         "48.0 kHz",
         {"Internal", "S/PDIF"},
         "S/PDIF"},
        {"saved -1, two units",
         2,
         48000,
         -1,
         {"44.1 kHz", "48.0 kHz"},
         "48.0 kHz",
         {"Internal", "S/PDIF 1", "S/PDIF 2"},
         ""},
    };
    // The rows show the rules: one unit offers four rates and a single "S/PDIF"; two to four units
    // offer two rates and numbered inputs; five offer only "Internal". A saved choice outside the
    // list, or -1, shows nothing, except with one unit, where 3 still shows "S/PDIF".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Units and saved choice are set before RunDialog builds the dialog, so it reads both when
        // it opens.
        SetUnits(c.units);
        SaveClockSource(c.saved);
        RunDialog({[&](PanelDlg& dlg) {
            // The rate is set before ClearRequests so that only the refresh's own reads are
            // compared.
            g_Drv.SetSampleRate(c.rate);
            ClearRequests();
            dlg.RefreshControls();
            EXPECT_EQ(Requests(), (Lines{"clock info", "buffer settings"})) << "refreshing only reads";
            EXPECT_EQ(dlg.Entries(IDC_SAMPLE_RATE), c.rates);
            EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), c.rate_shown);
            EXPECT_EQ(dlg.Entries(IDC_CLOCK_SOURCE), c.sources);
            EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), c.source_shown);
            EXPECT_TRUE(dlg.Enabled(IDC_CLOCK_SOURCE));
            // m_nClockSource keeps the saved value even when the list shows nothing for it, as
            // with 3 and two units.
            EXPECT_EQ(dlg.m_nClockSource, c.saved);
            EXPECT_EQ(dlg.m_nDeviceCount, static_cast<int>(c.units));
        }});
        // After the dialog the driver still has the rate it was given: in the 88200 row the dialog
        // shows 44.1 kHz yet sends no rate.
        EXPECT_EQ(Engine().settings().sampleRate, c.rate);
    }
}

TEST_F(Settings, WithoutAUnitTheRateListSaysNoDeviceAndTheClockListKeepsItsStartEntriesDisabled)
{
    // With no unit the dialog opens on its start entries; the saved 2 selects nothing.
    SetUnits(0);
    SaveClockSource(2);
    RunDialog({[&](PanelDlg& dlg) {
                   EXPECT_EQ(dlg.Entries(IDC_SAMPLE_RATE), (Lines{" No Device"}));
                   EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), " No Device");
                   EXPECT_EQ(dlg.Entries(IDC_CLOCK_SOURCE), (Lines{"Internal", "SPDIF"}));
                   EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "");
                   EXPECT_FALSE(dlg.Enabled(IDC_CLOCK_SOURCE));
                   EXPECT_TRUE(dlg.Enabled(IDC_LATENCY)) << "the latency list still follows the driver";
                   EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts);

                   // Choosing " No Device" sets no rate.
                   ClearRequests();
                   // Choose only posts the notification, so its effect is checked in the next
                   // step, after the dialog has handled it.
                   dlg.Choose(IDC_SAMPLE_RATE, 0);
               },
               [&](PanelDlg&) {
                   // The handler reads the clock info and sends no rate; the driver keeps 48000.
                   EXPECT_EQ(Requests(), (Lines{"clock info"}));
                   EXPECT_EQ(Engine().settings().sampleRate, 48000u);
               }});
}

TEST_F(Settings, TheLatencyListFollowsTheDriverAndStaysDisabledAfterAFailedRead)
{
    SetUnits(1);
    RunDialog({[&](PanelDlg& dlg) {
        EXPECT_TRUE(dlg.Enabled(IDC_LATENCY));
        EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts);
        // The dialog opens on the driver's 8000, shown as "8.0 ms".
        EXPECT_EQ(dlg.Selection(IDC_LATENCY), "8.0 ms");

        // 10 ms is not in the table: the list is refilled, nothing is selected.
        _KST_BUFFER_SETTINGS settings{};
        // 10000 has no entry in the table, so the refilled list selects nothing but stays enabled.
        settings.dwBufferTime = 10000;
        g_Drv.SetBufferSettings(&settings);
        dlg.RefreshControls();
        EXPECT_TRUE(dlg.Enabled(IDC_LATENCY));
        EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts);
        EXPECT_EQ(dlg.Selection(IDC_LATENCY), "");
        settings.dwBufferTime = 8000;
        g_Drv.SetBufferSettings(&settings);
        dlg.RefreshControls();
        EXPECT_EQ(dlg.Selection(IDC_LATENCY), "8.0 ms");

        // From here the read fails: the list is disabled but keeps its entries and selection, and
        // the log marks the failure with its code, 31.
        Engine().failRequest(IOCTL_KST_GET_BUFFER_SETTINGS, ERROR_GEN_FAILURE);
        ClearRequests();
        dlg.RefreshControls();
        EXPECT_EQ(Requests(), (Lines{"clock info", "buffer settings -> 31"}));
        EXPECT_FALSE(dlg.Enabled(IDC_LATENCY));
        EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts) << "its entries stay";
        EXPECT_EQ(dlg.Selection(IDC_LATENCY), "8.0 ms");

        // The same time read again: the list is not touched, so it stays disabled.
        Engine().clearFailures();
        // With the failure cleared the read gives the same 8000 as before; the list is refilled
        // and enabled only when the time differs from the last one read, so it stays disabled.
        dlg.RefreshControls();
        EXPECT_FALSE(dlg.Enabled(IDC_LATENCY));
        dlg.RefreshControls();
        EXPECT_FALSE(dlg.Enabled(IDC_LATENCY)) << "repeated reads of the same time";

        // Another time: refilled and enabled.
        settings.dwBufferTime = 4000;
        g_Drv.SetBufferSettings(&settings);
        dlg.RefreshControls();
        EXPECT_TRUE(dlg.Enabled(IDC_LATENCY));
        EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts);
        EXPECT_EQ(dlg.Selection(IDC_LATENCY), "4.0 ms");
    }});
}

TEST_F(Settings, ALatencyUnreadableAtStartLeavesTheStartListDisabled)
{
    SetUnits(1);
    // The failure is set before the dialog opens, so its first read fails and the template's 1.5
    // to 25 ms entries remain, disabled.
    Engine().failRequest(IOCTL_KST_GET_BUFFER_SETTINGS, ERROR_GEN_FAILURE);
    RunDialog({[&](PanelDlg& dlg) {
        EXPECT_FALSE(dlg.Enabled(IDC_LATENCY));
        EXPECT_EQ(dlg.Entries(IDC_LATENCY), kTemplateLatencies);
    }});
}

TEST_F(Settings, AnUnreadableClockRecordKeepsTheLastRate)
{
    SetUnits(1);
    RunDialog({[&](PanelDlg& dlg) {
                   ClearRequests();
                   // 88200 is offered because one unit is connected; the refresh that follows
                   // reads it.
                   g_Drv.SetSampleRate(88200);
                   dlg.RefreshControls();
                   EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), "88.2 kHz");
                   // From here every clock-info read fails, and the refresh leaves 88.2 kHz shown.
                   Engine().failRequest(IOCTL_KST_GET_CLOCK_INFO, ERROR_GEN_FAILURE);
                   g_Drv.SetSampleRate(44100);  // the driver changes; the dialog cannot read it
                   dlg.RefreshControls();
                   EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), "88.2 kHz");
                   // The driver's format events refresh the lists too, with the same result.
                   HandleDriverEvents();
                   EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), "88.2 kHz");
                   // Choosing the rate it still believes in sends nothing.
                   ClearRequests();
                   // Index 2 of the one-unit list is "88.2 kHz", the rate the dialog last read, so
                   // it sends no rate.
                   dlg.Choose(IDC_SAMPLE_RATE, 2);
               },
               [&](PanelDlg&) {
                   // Only the failed read is logged, and the driver keeps 44100.
                   EXPECT_EQ(Requests(), (Lines{"clock info -> 31"}));
                   EXPECT_EQ(Engine().settings().sampleRate, 44100u);
               }});
}

// ---- choosing a rate and a latency ----------------------------------------------------------

TEST_F(Settings, ChoosingARateSendsItOnlyWhenItDiffers)
{
    SetUnits(1);
    RunDialog({[&](PanelDlg& dlg) {
                   // The dialog opens on 48.0 kHz; index 3 is 96.0 kHz.
                   EXPECT_EQ(dlg.Selection(IDC_SAMPLE_RATE), "48.0 kHz");
                   ClearRequests();
                   dlg.Choose(IDC_SAMPLE_RATE, 3);
               },
               [&](PanelDlg& dlg) {
                   // The handler reads the clock info first and sends the rate only because 96000
                   // differs from the 48000 read; the set request's input is two words, the second
                   // the rate.
                   EXPECT_EQ(Requests(), (Lines{"clock info", "set sample rate 0 96000"}));
                   EXPECT_EQ(Engine().settings().sampleRate, 96000u);
                   // g_Drv.m_ClockInfo holds the new rate too.
                   EXPECT_EQ(g_Drv.m_ClockInfo.dwSampleRate, 96000u);
                   EXPECT_EQ(::GetFocus(), dlg.m_hWnd) << "the dialog takes the focus back";
                   // The driver's format event refreshes the lists.
                   HandleDriverEvents();
                   ClearRequests();
                   // After the events the dialog knows 96000, so choosing it again only reads.
                   dlg.Choose(IDC_SAMPLE_RATE, 3);
               },
               [&](PanelDlg&) { EXPECT_EQ(Requests(), (Lines{"clock info"})) << "the same rate again"; }});
}

TEST_F(Settings, ChoosingALatencySendsTheRecordAsReadWithOnlyTheBufferTimeReplaced)
{
    SetUnits(1);
    RunDialog({[&](PanelDlg& dlg) {
                   ClearRequests();
                   // Index 2 is "4.0 ms", buffer time 4000.
                   dlg.Choose(IDC_LATENCY, 2);
               },
               [&](PanelDlg& dlg) {
                   // The stand-in reports its range (1000 .. 40000) in the record's next words.
                   EXPECT_EQ(Requests(), (Lines{"set buffer settings 4000 1000 40000 0"}));
                   EXPECT_EQ(Engine().settings().bufferTime, 4000u);
                   // The driver's format event refreshes the lists.
                   HandleDriverEvents();
                   EXPECT_EQ(dlg.Selection(IDC_LATENCY), "4.0 ms");
                   ClearRequests();
                   // The same time again sends nothing at all, not even a read, unlike choosing
                   // the same rate.
                   dlg.Choose(IDC_LATENCY, 2);
               },
               [&](PanelDlg& dlg) {
                   EXPECT_EQ(Requests(), Lines{}) << "the same time again";
                   dlg.Choose(IDC_LATENCY, 12);
               },
               [&](PanelDlg&) {
                   EXPECT_EQ(Requests(), (Lines{"set buffer settings 40000 1000 40000 0"}));
                   EXPECT_EQ(Engine().settings().bufferTime, 40000u);
               }});
}

// A refused latency: the list shows the driver's, and a later choice of any entry is sent.
TEST_F(Settings, ARefusedLatencyShowsTheDriversAndTheSameChoiceIsSentAgainLater)
{
    SetUnits(1);
    RunDialog({[&](PanelDlg& dlg) {
                   EXPECT_EQ(dlg.Selection(IDC_LATENCY), "8.0 ms");
                   // The set is refused: the dialog then reads the settings back and shows the
                   // 8000 the driver kept.
                   Engine().failRequest(IOCTL_KST_SET_BUFFER_SETTINGS, ERROR_GEN_FAILURE);
                   ClearRequests();
                   dlg.Choose(IDC_LATENCY, 1);
               },
               [&](PanelDlg& dlg) {
                   EXPECT_EQ(Requests(), (Lines{"set buffer settings 3000 1000 40000 0 -> 31", "buffer settings"}));
                   EXPECT_EQ(Engine().settings().bufferTime, 8000u);
                   EXPECT_EQ(dlg.Selection(IDC_LATENCY), "8.0 ms") << "what the driver keeps";
                   EXPECT_EQ(dlg.Entries(IDC_LATENCY), kLatencyTexts);
                   EXPECT_TRUE(dlg.Enabled(IDC_LATENCY));
                   Engine().clearFailures();
                   ClearRequests();
                   // The dialog's known time is 8000 again, so choosing "3.0 ms" a second time is
                   // sent.
                   dlg.Choose(IDC_LATENCY, 1);
               },
               [&](PanelDlg& dlg) {
                   EXPECT_EQ(Requests(), (Lines{"set buffer settings 3000 1000 40000 0"}));
                   EXPECT_EQ(Engine().settings().bufferTime, 3000u);
                   HandleDriverEvents();
                   EXPECT_EQ(dlg.Selection(IDC_LATENCY), "3.0 ms");
               }});
}

// ---- the clock source -----------------------------------------------------------------------

TEST_F(Settings, ApplyingTheClockSourceSendsMasterOptionAndModesBetweenSuspendAndResume)
{
    // One row per setup: units, the entry chosen, and the settings requests expected for the unit
    // ids SetUnits returns.
    struct Case {
        const char* name;
        size_t units;
        int index;
        std::function<Lines(const std::vector<uint32_t>&)> settings;  // between the reads
    } cases[] = {
        {"Internal, one unit", 1, 0,
         [](const std::vector<uint32_t>& id) {
             return Lines{"suspend", "set sync master 0 1 " + Id(id[0]), "set sync option 0 0",
                          "set sync mode " + Id(id[0]) + " 1 0", "resume"};
         }},
        {"S/PDIF, one unit", 1, 1,
         [](const std::vector<uint32_t>& id) {
             return Lines{"suspend", "set sync master 0 1 " + Id(id[0]), "set sync option 0 0",
                          "set sync mode " + Id(id[0]) + " 5 1", "resume"};
         }},
        {"Internal, three units", 3, 0,
         [](const std::vector<uint32_t>& id) {
             return Lines{"suspend",
                          "set sync master 0 1 " + Id(id[0]),
                          "set sync option 0 0",
                          "set sync mode " + Id(id[0]) + " 1 0",
                          "set sync mode " + Id(id[1]) + " 2 2",
                          "set sync mode " + Id(id[2]) + " 2 2",
                          "resume"};
         }},
        {"S/PDIF 2, three units", 3, 2,
         [](const std::vector<uint32_t>& id) {
             // With "S/PDIF 2" the second unit is sent "5 1" and the others "2 2".
             return Lines{"suspend",
                          "set sync master 0 1 " + Id(id[1]),
                          "set sync option 0 0",
                          "set sync mode " + Id(id[0]) + " 2 2",
                          "set sync mode " + Id(id[1]) + " 5 1",
                          "set sync mode " + Id(id[2]) + " 2 2",
                          "resume"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ids = SetUnits(c.units);
        RunDialog({[&](PanelDlg& dlg) {
            // ApplyClockSource reads the unit list, each unit's properties, the list again and
            // each unit's sync modes, before and after the settings; the expected log is those
            // reads, the row's settings, and the reads again.
            Lines reads = {"device ids"};
            for (uint32_t id : ids) reads.push_back("device properties " + Id(id));
            reads.push_back("device ids");
            for (uint32_t id : ids) reads.push_back("sync mode info " + Id(id));
            Lines expected = reads;
            for (const std::string& line : c.settings(ids)) expected.push_back(line);
            for (const std::string& line : reads) expected.push_back(line);

            // The choice is set on the member and applied directly, without the list.
            dlg.m_nClockSource = c.index;
            ClearRequests();
            EXPECT_TRUE(dlg.ApplyClockSource());
            EXPECT_EQ(Requests(), expected);
            kst::driver::Settings s = Engine().settings();
            EXPECT_FALSE(s.suspended);
            // Entry 0 makes the first unit master, entry n the unit n - 1: for "S/PDIF 2" that is
            // ids[1].
            EXPECT_EQ(s.syncMaster, ids[c.index == 0 ? 0 : static_cast<size_t>(c.index - 1)]);
            // The lists show the units as they now are.
            ASSERT_EQ(g_Drv.m_SyncModes.GetSize(), static_cast<INT_PTR>(ids.size()));
            for (size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(g_Drv.m_SyncModes.GetAt(static_cast<INT_PTR>(i))->CurrentMode.dwType,
                          Engine().units()[i].syncType);
        }});
    }
}

TEST_F(Settings, AUnitWithoutTheWantedModeIsSentItsCurrentMode)
{
    std::vector<uint32_t> ids = SetUnits(2);
    // The second unit has no S/PDIF input; it follows as it did.
    ASSERT_TRUE(Engine().setSyncModes(ids[1], {{KST_SYNC_TYPE_INTERNAL, 0}, {KST_SYNC_TYPE_NON_MASTER, 2}}));
    RunDialog({[&](PanelDlg& dlg) {
        dlg.m_nClockSource = 2;
        ClearRequests();
        EXPECT_TRUE(dlg.ApplyClockSource());
        Lines requests = Requests();
        // Two units give 6 reads before and 6 after the settings, so 18 entries, the settings
        // being entries 6 to 11.
        ASSERT_EQ(requests.size(), 18u);
        Lines settings(requests.begin() + 6, requests.begin() + 12);
        // The second unit is master yet, having no S/PDIF mode, is sent "2 2" like the first.
        EXPECT_EQ(settings,
                  (Lines{"suspend", "set sync master 0 1 " + Id(ids[1]), "set sync option 0 0",
                         "set sync mode " + Id(ids[0]) + " 2 2", "set sync mode " + Id(ids[1]) + " 2 2", "resume"}));
    }});
}

TEST_F(Settings, AFailedSuspendSendsNoSettingAndNoResume)
{
    std::vector<uint32_t> ids = SetUnits(2);
    // The refusal stands from before the dialog opens until clearFailures, so every suspend in the
    // run fails.
    Engine().failRequest(IOCTL_KST_SUSPEND, ERROR_NOT_SUPPORTED);
    RunDialog({[&](PanelDlg& dlg) {
        dlg.m_nClockSource = 1;
        ClearRequests();
        EXPECT_TRUE(dlg.ApplyClockSource()) << "the reads after it still succeed";
        const Lines reads = {"device ids", "device properties " + Id(ids[0]), "device properties " + Id(ids[1]),
                             "device ids", "sync mode info " + Id(ids[0]),    "sync mode info " + Id(ids[1])};
        Lines expected = reads;
        // After the refused suspend no setting and no resume is sent; only the reads follow.
        expected.push_back("suspend -> " + std::to_string(ERROR_NOT_SUPPORTED));
        expected.insert(expected.end(), reads.begin(), reads.end());
        EXPECT_EQ(Requests(), expected);
    }});
}

TEST_F(Settings, FailedReadsOrNoUnitSendNoSetting)
{
    struct Case {
        const char* name;
        size_t units;
        uint32_t failing;  // request code, 0 none
        Lines requests;
    } cases[] = {
        {"unit list unreadable", 1, IOCTL_KST_GET_DEVICE_IDS, {"device ids -> 31"}},
        {"sync modes unreadable",
         1,
         IOCTL_KST_GET_SYNC_MODE_INFO,
         {"device ids", "device properties *", "device ids", "sync mode info * -> 31"}},
        {"no unit", 0, 0, {"device ids", "device ids"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ids = SetUnits(c.units);
        RunDialog({[&](PanelDlg& dlg) {
            // The failure is set inside the dialog, after its opening reads, and cleared at the
            // end of the step so later cases are unaffected.
            if (c.failing) Engine().failRequest(c.failing, ERROR_GEN_FAILURE);
            dlg.m_nClockSource = 0;
            ClearRequests();
            // Each row makes ApplyClockSource return false and stop after the entries listed: a
            // failed unit-list read ends it at once, a failed sync-mode read after the first unit,
            // and no unit after the two unit-list reads.
            EXPECT_FALSE(dlg.ApplyClockSource());
            Lines expected = c.requests;
            for (std::string& line : expected)
                if (auto star = line.find('*'); star != std::string::npos) line.replace(star, 1, Id(ids.at(0)));
            EXPECT_EQ(Requests(), expected);
            Engine().clearFailures();
        }});
    }
}

TEST_F(Settings, ChoosingAClockSourceAppliesItSavesItAndWaitsFiveSeconds)
{
    std::vector<uint32_t> ids = SetUnits(2);
    // Starting from a saved "Internal", so entry 2 is a change.
    SaveClockSource(0);
    using Clock = std::chrono::steady_clock;
    Clock::time_point chosen;
    RunDialog({[&](PanelDlg& dlg) {
                   EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "Internal");
                   ClearRequests();
                   chosen = Clock::now();
                   dlg.Choose(IDC_CLOCK_SOURCE, 2);
               },
               [&](PanelDlg& dlg) {
                   // The next step runs at least 5 seconds after the choice: the handler waits
                   // before returning.
                   EXPECT_GE(Clock::now() - chosen, std::chrono::milliseconds(5000));
                   Lines requests = Requests();
                   // Two units: 6 reads, 6 settings, 6 reads; entry 6 is the suspend and entry 7
                   // sets the master, ids[1] for "S/PDIF 2".
                   ASSERT_EQ(requests.size(), 18u);
                   EXPECT_EQ(requests[7], "set sync master 0 1 " + Id(ids[1]));
                   EXPECT_EQ(Engine().settings().syncMaster, ids[1]);
                   EXPECT_EQ(dlg.m_nClockSource, 2);
                   // The choice is written to the profile.
                   EXPECT_EQ(StoredClockSource(), 2);
                   EXPECT_EQ(::GetFocus(), dlg.m_hWnd);
                   // The driver's clock events refresh the lists from the saved choice.
                   HandleDriverEvents();
                   EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "S/PDIF 2");
                   ClearRequests();

                   // The same entry again: nothing sent, nothing written, and still the wait.
                   SaveClockSource(7);
                   chosen = Clock::now();
                   dlg.Choose(IDC_CLOCK_SOURCE, 2);
               },
               [&](PanelDlg&) {
                   EXPECT_GE(Clock::now() - chosen, std::chrono::milliseconds(5000));
                   EXPECT_EQ(Requests(), Lines{});
                   EXPECT_EQ(StoredClockSource(), 7);
               }});
}

// A choice that did not take effect is still written, the list shows the clock source the
// units follow, and the next choice of the entry shown applies it; once it has, the same entry
// again is a choice that sends nothing.
TEST_F(Settings, AClockSourceThatDidNotTakeEffectIsAppliedWhenChosenAgain)
{
    // One row per refused request: the unit's sync type after the failed choice of "Internal", and
    // the entry the list then shows.
    struct Case {
        const char* name;
        uint32_t failing;
        uint32_t typeAfter;  // the unit's sync type after the failed choice
        const char* shown;   // the entry the list shows then
    } cases[] = {
        {"the suspend refused", IOCTL_KST_SUSPEND, KST_SYNC_TYPE_SPDIF, "S/PDIF"},
        {"the sync master refused", IOCTL_KST_SET_SYNC_MASTER, KST_SYNC_TYPE_INTERNAL, "Internal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> ids = SetUnits(1);
        SaveClockSource(1);
        RunDialog({[&](PanelDlg& dlg) {
                       // The unit follows its S/PDIF input, as the list shows.
                       dlg.m_nClockSource = 1;
                       // ApplyClockSource is called directly here so the failure is set only for
                       // the later choice.
                       ASSERT_TRUE(dlg.ApplyClockSource());
                       ASSERT_EQ(Engine().units()[0].syncType, KST_SYNC_TYPE_SPDIF);
                       HandleDriverEvents();
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "S/PDIF");
                       // The failure stays until clearFailures, so the choice of "Internal" meets
                       // it: a refused suspend leaves the unit on S/PDIF, a refused sync master
                       // leaves it internal.
                       Engine().failRequest(c.failing, ERROR_GEN_FAILURE);
                       dlg.Choose(IDC_CLOCK_SOURCE, 0);
                   },
                   [&](PanelDlg& dlg) {
                       EXPECT_EQ(StoredClockSource(), 0) << "written whatever happened";
                       EXPECT_EQ(Engine().units()[0].syncType, c.typeAfter);
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), c.shown);
                       Engine().clearFailures();
                       cptest::Settle(300);  // the driver events of what did go through
                       ClearRequests();
                       // Choosing "Internal" again is applied in both rows, even where the list
                       // already shows it, because the last choice did not take effect.
                       dlg.Choose(IDC_CLOCK_SOURCE, 0);
                   },
                   [&](PanelDlg& dlg) {
                       const Lines requests = Requests();
                       // The reads, the settings and the reads again; the driver's events follow.
                       ASSERT_GE(requests.size(), 13u);
                       EXPECT_EQ(Lines(requests.begin() + 4, requests.begin() + 7),
                                 (Lines{"suspend", "set sync master 0 1 " + Id(ids[0]), "set sync option 0 0"}));
                       EXPECT_EQ(Engine().units()[0].syncType, KST_SYNC_TYPE_INTERNAL);
                       EXPECT_EQ(Engine().settings().syncMaster, ids[0]);
                       HandleDriverEvents();
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "Internal");
                       ClearRequests();
                       dlg.Choose(IDC_CLOCK_SOURCE, 0);
                   },
                   [&](PanelDlg&) { EXPECT_EQ(Requests(), Lines{}) << "applied: the same entry sends nothing"; }});
    }
}

// The registry cannot keep the choice: it stays in force for the run, so the refreshed list
// still shows it and the next choice reaches the unit; stderr says so once.
TEST_F(Settings, AClockSourceTheRegistryCannotKeepStaysInForceForTheRun)
{
    struct Case {
        const char* name;
        // Makes the profile store fail to write before the dialog opens.
        std::function<void()> breakStore;
    } cases[] = {
        {"a file where the configuration folder would be",
         [this] {
             std::FILE* f = std::fopen(m_dir->file("config").c_str(), "w");
             ASSERT_NE(f, nullptr);
             std::fclose(f);
             // A file named config blocks creating config/sub, so the configuration folder cannot
             // be made.
             m_configEnv->set(m_dir->file("config/sub").c_str());
         }},
        {"a store that reads but cannot be written (its lock is a folder)",
         [this] {
             // The store is first written once, so it exists and can be read.
             SaveClockSource(0);
             const std::string lock = m_dir->file("kestrun/registry.lock");
             ASSERT_EQ(::unlink(lock.c_str()), 0);
             // Replacing the lock file with a folder of the same name keeps writes from
             // succeeding.
             ASSERT_EQ(::mkdir(lock.c_str(), 0700), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the temporary folder as configuration folder, since the first case
        // points it elsewhere.
        m_configEnv->set(m_dir->path().c_str());
        std::vector<uint32_t> ids = SetUnits(1);
        c.breakStore();
        // The write must fail for the case to mean anything; the message shows only when it does
        // not.
        ASSERT_FALSE(AfxGetApp()->WriteProfileInt("KESTRUN", "SPDIFSync", 1)) << "the store can be written";
        RunDialog({[&](PanelDlg& dlg) {
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "Internal");
                       // Stderr is captured from the first choice until both steps have run,
                       // across both failed writes.
                       testing::internal::CaptureStderr();
                       dlg.Choose(IDC_CLOCK_SOURCE, 1);
                   },
                   [&](PanelDlg& dlg) {
                       EXPECT_EQ(Engine().units()[0].syncType, KST_SYNC_TYPE_SPDIF);
                       // The driver's clock events refresh the lists.
                       HandleDriverEvents();
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "S/PDIF");
                       // The unstored choice is kept in m_nClockSource, so the refreshed list
                       // shows it without the profile.
                       EXPECT_EQ(dlg.m_nClockSource, 1);
                       ClearRequests();
                       dlg.Choose(IDC_CLOCK_SOURCE, 0);
                   },
                   [&](PanelDlg& dlg) {
                       EXPECT_EQ(Engine().units()[0].syncType, KST_SYNC_TYPE_INTERNAL);
                       EXPECT_EQ(Engine().settings().syncMaster, ids[0]);
                       HandleDriverEvents();
                       EXPECT_EQ(dlg.Selection(IDC_CLOCK_SOURCE), "Internal");
                   }});
        const std::string told = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        // Counts every "not stored" in the capture; two failed writes must produce exactly one.
        for (size_t at = told.find("not stored"); at != std::string::npos; at = told.find("not stored", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << told;
    }
}

TEST_F(Settings, AClockSourceWhoseUnitLeftIsReportedWithTheFrameworksMessageBoxAndSendsNothing)
{
    // Four units give five clock entries; entry 4 is "S/PDIF 4".
    std::vector<uint32_t> ids = SetUnits(4);
    SaveClockSource(0);
    std::string boxText;
    RunDialog({[&](PanelDlg& dlg) {
                   EXPECT_EQ(dlg.Entries(IDC_CLOCK_SOURCE).size(), 5u);
                   // Two units leave unannounced (as when the registration for device changes
                   // failed): the list still offers "S/PDIF 4".
                   ASSERT_TRUE(::UnregisterDeviceNotification(dlg.m_hDevNotify));
                   dlg.m_hDevNotify = nullptr;
                   Engine().unplug(ids[2]);
                   Engine().unplug(ids[3]);
                   ClearRequests();
                   dlg.Choose(IDC_CLOCK_SOURCE, 4);
               },
               [&](PanelDlg&) {
                   // Runs inside the message box's loop.
                   HWND box = ::FindWindowA("#32770", AfxGetAppName());
                   ASSERT_NE(box, nullptr) << "no message box";
                   for (HWND child : cptest::Children(box))
                       if (::GetDlgCtrlID(child) == -1) {
                           char text[128] = {};
                           ::GetWindowTextA(child, text, sizeof text);
                           boxText = text;
                       }
                   ::PostMessageA(::GetDlgItem(box, IDOK), WM_KEYDOWN, VK_RETURN, 1);
               },
               [&](PanelDlg& dlg) {
                   EXPECT_EQ(boxText, "An invalid argument was encountered.");
                   // The reads cover only the two units left, and no setting follows them.
                   EXPECT_EQ(Requests(),
                             (Lines{"device ids", "device properties " + Id(ids[0]), "device properties " + Id(ids[1]),
                                    "device ids", "sync mode info " + Id(ids[0]), "sync mode info " + Id(ids[1])}))
                       << "only the reads";
                   EXPECT_EQ(StoredClockSource(), 0) << "the handler ended at the exception";
                   // m_nClockSource already holds 4, set before the handler stopped.
                   EXPECT_EQ(dlg.m_nClockSource, 4);
               }});
}

}  // namespace
