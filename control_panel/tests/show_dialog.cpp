// Runs one of the control panel's small dialogs on its own, for the desktop tests:
//   kst_cp_show_dialog about
//   kst_cp_show_dialog editname NAME
// The edit-name dialog works on a record whose name is NAME; when it ends, the program prints
// the dialog's result and the record's 40-byte name field (its bytes up to the first zero).
#include "AboutDlg.h"
#include "EditBrennicNameDlg.h"

#include <cstdio>
#include <cstring>

class CShowDialogApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        std::string line = m_lpCmdLine;
        if (line == "about") {
            CAboutDlg dlg;
            std::printf("result %d\n", static_cast<int>(dlg.DoModal()));
        } else if (line.rfind("editname ", 0) == 0) {
            _KST_DEVICE_PROPERTIES record;
            ZeroMemory(&record, sizeof record);
            std::string name = line.substr(9);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            CopyMemory(record.szName, name.data(),
                       name.size() < sizeof record.szName ? name.size() : sizeof record.szName);
            CEditBrennicNameDlg dlg(&record);
            int result = static_cast<int>(dlg.DoModal());
            std::printf("result %d name \"%s\"\n", result,
                        std::string(record.szName, strnlen(record.szName, sizeof record.szName)).c_str());
        } else {
            std::fprintf(stderr, "usage: kst_cp_show_dialog about | editname NAME\n");
        }
        std::fflush(stdout);
        return FALSE;
    }
};

CShowDialogApp g_App;
