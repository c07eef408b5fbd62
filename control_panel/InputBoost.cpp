// The main dialog's settings that go out without being read back: the input level boost of
// the unit's first four inputs, the driver's "CPU" setting and its device flag.
#include "OrvandelVantrelDlg.h"

#include <KstAvc.h>

#include <cstring>

namespace {

const char kSection[] = "KESTRUN";
// Written on every click, never read: the boxes start cleared.
const char* const kBoostEntries[] = {"Ch1Boost", "Ch2Boost", "Ch3Boost", "Ch4Boost"};

// Inputs 1 and 2 are channels 1 and 2 of feature block 0x0A, inputs 3 and 4 those of 0x0B.
const BYTE kFirstBoostBlock = 0x0A;
const BYTE kBoostOnHigh = 0x0C;  // +12 dB, high byte of the 1/256 dB value

const DWORD g_dwAvcParam = KST_AVC_PARAM;

}  // namespace

void COrvandelVantrelDlg::OnBoost1() { OnBoost(0, m_pCheckBoost1); }
void COrvandelVantrelDlg::OnBoost2() { OnBoost(1, m_pCheckBoost2); }
void COrvandelVantrelDlg::OnBoost3() { OnBoost(2, m_pCheckBoost3); }
void COrvandelVantrelDlg::OnBoost4() { OnBoost(3, m_pCheckBoost4); }

void COrvandelVantrelDlg::OnBoost(int nInput, CWnd* pCheck)
{
    // The automatic check box has toggled itself before the click arrives.
    const BOOL bOn = pCheck->SendMessage(BM_GETCHECK) == BST_CHECKED;
    SetInputBoost(nInput, bOn);
    AfxGetApp()->WriteProfileInt(kSection, kBoostEntries[nInput], bOn ? 1 : 0);
}

void COrvandelVantrelDlg::SetInputBoost(int nInput, BOOL bOn)
{
    _KST_AVC_REQUEST request;
    _KST_AVC_RESPONSE response;
    std::memset(&request, 0, sizeof request);
    std::memset(&response, 0, sizeof response);

    const BYTE functionBlock = static_cast<BYTE>(kFirstBoostBlock + nInput / 2);
    const BYTE channel = static_cast<BYTE>(KST_AVC_CHANNEL_LEFT + nInput % 2);
    KstBuildAvcRequest(&request, KstFeatureVolumeCommand(functionBlock, channel, bOn ? kBoostOnHigh : 0x00, 0x00));
    request.dwParam = g_dwAvcParam;
    g_KstCtrl.SendAvcCommand(&request, &response);
}

void COrvandelVantrelDlg::OnCpuSetting(UINT nID)
{
    switch (nID) {
    case ID_CPU_LOW: SetCpuSetting(KST_CPU_LOW); break;
    case ID_CPU_MEDIUM: SetCpuSetting(KST_CPU_MEDIUM); break;
    case ID_CPU_HIGH: SetCpuSetting(KST_CPU_HIGH); break;
    default: break;
    }
}

void COrvandelVantrelDlg::SetCpuSetting(DWORD dwSetting)
{
    // Only the setting is ours to give; the rest of the record goes as zeros.
    _KST_CPU_SETTINGS settings;
    std::memset(&settings, 0, sizeof settings);
    settings.dwCpuSetting = dwSetting;
    g_Drv.SetCpuSettings(&settings);
    // The driver takes the setting when it starts again; resumed also when the suspend failed.
    g_Drv.Suspend();
    g_Drv.Resume();
}

void COrvandelVantrelDlg::OnDeviceFlag()
{
    UpdateData(TRUE);
    g_Drv.m_dwDeviceFlag = static_cast<DWORD>(m_bDeviceFlag);
    g_Drv.SetDeviceFlag(&g_Drv.m_dwDeviceFlag);
}
