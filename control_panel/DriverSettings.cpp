// The main dialog's driver settings: the sample-rate, latency and clock-source lists, and
// applying the clock source to the units.
#include "OrvandelVantrelDlg.h"

#include <cstdio>
#include <iterator>

namespace {

const char kSection[] = "KESTRUN";
const char kClockSourceEntry[] = "SPDIFSync";
const DWORD kClockSourceWaitMs = 5000;

// Hz; all four with one unit, the first two with more.
const DWORD kSampleRates[] = {44100, 48000, 88200, 96000};
// Buffer times in microseconds, up to the end mark.
const DWORD kLatencies[] = {2000,  3000,  4000,  6000,  8000,  12000, 16000,
                            20000, 24000, 28000, 32000, 36000, 40000, static_cast<DWORD>(-1)};
const size_t kLatencyCount = std::size(kLatencies) - 1;

const char kNoDevice[] = " No Device";
const char kInternal[] = "Internal";
const char kSpdif[] = "S/PDIF";

// A drop-down list reached through the window pointer the dialog keeps.
class ComboList {
public:
    explicit ComboList(CWnd* pWnd) : m_pWnd(pWnd) {}
    void ResetContent() { m_pWnd->SendMessage(CB_RESETCONTENT); }
    void AddString(const char* text) { m_pWnd->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    // The first entry that begins with text, searched from the top.
    void SelectString(const char* text)
    {
        m_pWnd->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    }
    int GetCurSel() const { return static_cast<int>(m_pWnd->SendMessage(CB_GETCURSEL)); }
    void SetCurSel(int index) { m_pWnd->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)); }
    void Enable(BOOL bEnable) { m_pWnd->EnableWindow(bEnable); }

private:
    CWnd* m_pWnd;
};

struct ListText {
    char text[32];
};

// "44.1 kHz" and "2.0 ms": thousands, then the hundreds as one decimal.
ListText TenthsText(DWORD value, const char* unit)
{
    ListText t;
    std::snprintf(t.text, sizeof t.text, "%d.%01d %s", static_cast<int>(value / 1000),
                  static_cast<int>((value % 1000) / 100), unit);
    return t;
}

ListText SpdifText(int nUnit)
{
    ListText t;
    std::snprintf(t.text, sizeof t.text, "%s %d", kSpdif, nUnit);
    return t;
}

// Makes the first of the record's modes of the given type its current mode; the current mode
// stays when the unit offers none.
void ChooseMode(_KST_DEVICE_SYNCH_MODE_INFO* pInfo, DWORD dwType)
{
    const DWORD dwCount = pInfo->dwModeCount < KST_MAX_SYNC_MODES ? pInfo->dwModeCount : KST_MAX_SYNC_MODES;
    for (DWORD i = 0; i < dwCount; ++i)
        if (pInfo->Modes[i].dwType == dwType) {
            pInfo->CurrentMode = pInfo->Modes[i];
            return;
        }
}

}  // namespace

int COrvandelVantrelDlg::GetSavedClockSource()
{
    // A choice the registry could not keep stays in force for the run.
    if (m_bClockSourceUnsaved) return m_nUnsavedClockSource;
    return static_cast<int>(AfxGetApp()->GetProfileInt(kSection, kClockSourceEntry, 0));
}

void COrvandelVantrelDlg::RefreshControls()
{
    ComboList rates(m_pComboSampleRate), clockSources(m_pComboClockSource);

    m_nDeviceCount = static_cast<int>(g_Drv.m_Devices.GetSize());
    g_Drv.GetClockInfo(&g_Drv.m_ClockInfo);  // on failure the last rate read stays

    if (m_nDeviceCount != 0) {
        rates.ResetContent();
        const size_t nRates = m_nDeviceCount == 1 ? 4 : 2;
        for (size_t i = 0; i < nRates; ++i) {
            ListText t = TenthsText(kSampleRates[i], "kHz");
            rates.AddString(t.text);
            if (kSampleRates[i] == g_Drv.m_ClockInfo.dwSampleRate) rates.SelectString(t.text);
        }

        m_nClockSource = GetSavedClockSource();
        clockSources.ResetContent();
        clockSources.Enable(TRUE);
        clockSources.AddString(kInternal);
        if (m_nDeviceCount == 1)
            clockSources.AddString(kSpdif);
        else if (m_nDeviceCount <= 4)
            for (int k = 1; k <= m_nDeviceCount; ++k) clockSources.AddString(SpdifText(k).text);

        if (m_nClockSource == 0)
            clockSources.SelectString(kInternal);
        else if (m_nDeviceCount == 1)
            clockSources.SelectString(kSpdif);
        else if (m_nClockSource >= 1 && m_nClockSource <= 4)
            clockSources.SelectString(SpdifText(m_nClockSource).text);  // none when that unit is not listed
    } else {
        rates.ResetContent();
        rates.AddString(kNoDevice);
        rates.SelectString(kNoDevice);
        clockSources.Enable(FALSE);  // its entries and selection stay
    }
    // The driver's rate is not among the offered ones: the first is shown, nothing is sent.
    if (rates.GetCurSel() == CB_ERR) rates.SetCurSel(0);

    RefreshLatency();
}

void COrvandelVantrelDlg::RefreshLatency()
{
    ComboList latencies(m_pComboLatency);
    const DWORD dwLastBufferTime = m_bufferSettings.dwBufferTime;
    if (g_Drv.GetBufferSettings(&m_bufferSettings) != 0) {
        latencies.Enable(FALSE);
    } else if (m_bufferSettings.dwBufferTime != dwLastBufferTime) {
        latencies.ResetContent();
        latencies.Enable(TRUE);
        for (size_t i = 0; kLatencies[i] != static_cast<DWORD>(-1); ++i)
            latencies.AddString(TenthsText(kLatencies[i], "ms").text);
        for (size_t i = 0; i < kLatencyCount; ++i)
            if (kLatencies[i] == m_bufferSettings.dwBufferTime)
                latencies.SelectString(TenthsText(kLatencies[i], "ms").text);
    }
}

void COrvandelVantrelDlg::OnSelchangeSampleRate()
{
    g_Drv.GetClockInfo(&g_Drv.m_ClockInfo);
    const int nSel = ComboList(m_pComboSampleRate).GetCurSel();
    // While no unit is listed the only entry is " No Device": there is no rate to set.
    if (m_nDeviceCount != 0 && nSel >= 0 && static_cast<size_t>(nSel) < std::size(kSampleRates)) {
        const DWORD dwRate = kSampleRates[nSel];
        if (dwRate != g_Drv.m_ClockInfo.dwSampleRate) {
            g_Drv.m_ClockInfo.dwSampleRate = dwRate;
            g_Drv.SetSampleRate(dwRate);
        }
    }
    SetFocus();
}

void COrvandelVantrelDlg::OnSelchangeLatency()
{
    const int nSel = ComboList(m_pComboLatency).GetCurSel();
    if (nSel >= 0 && static_cast<size_t>(nSel) < kLatencyCount) {
        const DWORD dwTime = kLatencies[nSel];
        if (dwTime != m_bufferSettings.dwBufferTime) {
            // The rest of the record goes back as the driver gave it.
            m_bufferSettings.dwBufferTime = dwTime;
            if (g_Drv.SetBufferSettings(&m_bufferSettings) != 0) {
                // Refused: the list shows what the driver keeps, and any later choice is sent.
                m_bufferSettings.dwBufferTime = static_cast<DWORD>(-1);
                RefreshLatency();
            }
        }
    }
    SetFocus();
}

void COrvandelVantrelDlg::OnSelchangeClockSource()
{
    const int nIndex = ComboList(m_pComboClockSource).GetCurSel();
    if (nIndex != m_nClockSource || !m_bClockSourceInForce) {
        m_nClockSource = nIndex;
        ApplyClockSource();
        SaveClockSource();
        if (!m_bClockSourceInForce) ShowClockSourceInForce();
    }
    // The units take a while to lock to their new clock.
    ::Sleep(kClockSourceWaitMs);
    SetFocus();
}

void COrvandelVantrelDlg::SaveClockSource()
{
    m_bClockSourceUnsaved = !AfxGetApp()->WriteProfileInt(kSection, kClockSourceEntry, m_nClockSource);
    if (!m_bClockSourceUnsaved) return;
    m_nUnsavedClockSource = m_nClockSource;
    if (!m_bToldClockSourceUnsaved)
        std::fprintf(stderr, "%s: the clock source was not stored in the registry; it holds until the program ends\n",
                     AfxGetAppName());
    m_bToldClockSourceUnsaved = true;
}

void COrvandelVantrelDlg::ShowClockSourceInForce()
{
    int nInForce = CB_ERR;
    const INT_PTR nUnits = g_Drv.m_Devices.GetSize() < g_Drv.m_SyncModes.GetSize() ? g_Drv.m_Devices.GetSize()
                                                                                   : g_Drv.m_SyncModes.GetSize();
    for (INT_PTR i = 0; i < nUnits; ++i) {
        const DWORD dwType = g_Drv.m_SyncModes.GetAt(i)->CurrentMode.dwType;
        // "Internal" names the first unit on its own clock, entry k the S/PDIF input of unit k.
        if (dwType == KST_SYNC_TYPE_INTERNAL && i == 0) nInForce = 0;
        if (dwType == KST_SYNC_TYPE_SPDIF) nInForce = static_cast<int>(i) + 1;
    }
    ComboList(m_pComboClockSource).SetCurSel(nInForce);  // an index past the entries selects none
}

BOOL COrvandelVantrelDlg::ApplyClockSource()
{
    // Until every setting has gone through, the units may follow another clock source.
    m_bClockSourceInForce = false;
    if (g_Drv.RefreshDevices() != 0) return FALSE;
    if (g_Drv.RefreshSyncModes() != 0) return FALSE;
    if (g_Drv.m_Devices.GetSize() == 0) return FALSE;

    // A position outside the lists raises the invalid-argument exception before anything is
    // sent.
    const INT_PTR nMaster = m_nClockSource == 0 ? 0 : m_nClockSource - 1;
    for (INT_PTR i = 0; i < g_Drv.m_Devices.GetSize(); ++i)
        if (i != nMaster) ChooseMode(g_Drv.m_SyncModes.GetAt(i), KST_SYNC_TYPE_NON_MASTER);

    g_Drv.m_SyncMaster.dwEnable = 1;
    g_Drv.m_SyncMaster.dwMasterDeviceId = g_Drv.m_Devices.GetAt(nMaster)->dwDeviceId;
    g_Drv.m_dwSyncOption = 0;
    ChooseMode(g_Drv.m_SyncModes.GetAt(nMaster), m_nClockSource == 0 ? KST_SYNC_TYPE_INTERNAL : KST_SYNC_TYPE_SPDIF);

    bool bApplied = false;
    if (g_Drv.Suspend() == 0) {
        bApplied = g_Drv.SetSyncMaster(&g_Drv.m_SyncMaster) == 0;
        bApplied = g_Drv.SetSyncOption(g_Drv.m_dwSyncOption) == 0 && bApplied;
        bApplied = g_Drv.ApplySyncModes() == 0 && bApplied;
        bApplied = g_Drv.Resume() == 0 && bApplied;
    }
    m_bClockSourceInForce = bApplied;

    // The lists show the units as they are now.
    if (g_Drv.RefreshDevices() != 0) return FALSE;
    if (g_Drv.RefreshSyncModes() != 0) return FALSE;
    return g_Drv.m_Devices.GetSize() != 0;
}
