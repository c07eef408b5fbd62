// The application object, its thread, the registry profile and the program's entry.
#include <afxwin.h>

#include <kst/registry.h>
#include <kst/user.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <set>

namespace {
// The most recently constructed CWinApp. Its destructor clears this only when it is still the
// current one.
CWinApp* g_app = nullptr;

// readlink does not write a terminator, so the string is built from the returned length. A failure
// or an empty result gives "app". Only the last dot counts: "/opt/x/tool.bin" gives "tool", while
// ".rc" keeps its leading dot.
std::string executableName()
{
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "app";
    std::string path(buf, static_cast<size_t>(n));
    // When there is no slash, rfind returns npos, and npos + 1 wraps to 0, so the whole path is
    // kept.
    std::string base = path.substr(path.rfind('/') + 1);
    auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}
}  // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

int CWinThread::Run()
{
    MSG m;
    // GetMessageA returns 0 for WM_QUIT and -1 on error. Both end the loop.
    while (::GetMessageA(&m, nullptr, 0, 0) > 0) {
        HWND top = m.hwnd;
        while (top && (::GetWindowLongA(top, GWL_STYLE) & WS_CHILD)) top = ::GetParent(top);
        char cls[16] = {};
        // The class name is compared with the predefined dialog class. When IsDialogMessageA
        // consumes the message (Tab, arrow keys, Enter and the like), it must not be translated
        // and dispatched again.
        if (top && ::GetClassNameA(top, cls, sizeof cls) && std::string(cls) == "#32770" && ::IsDialogMessageA(top, &m))
            continue;
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
    return ExitInstance();
}

CWinApp::CWinApp(LPCSTR lpszAppName)
{
    g_app = this;
    // The executable name is computed first because it is the fallback for the application name.
    exeName_ = executableName();
    appName_ = lpszAppName ? lpszAppName : exeName_;
    m_pszAppName = appName_.c_str();
    m_pszExeName = exeName_.c_str();
    m_pszProfileName = m_pszAppName;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
void CWinApp::OnHelp() {}

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey)
{
    registryKey_ = lpszRegistryKey ? lpszRegistryKey : "";
    m_pszRegistryKey = registryKey_.c_str();
    m_pszProfileName = m_pszAppName;
}

// With a null section or entry, the default comes back without touching the registry. The cast
// turns a default of -1 into 0xFFFFFFFF. A profile object is opened for each call from the key and
// the application name.
UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int nDefault)
{
    if (!section || !entry) return static_cast<UINT>(nDefault);
    kst::reg::Profile p(registryKey_, appName_);
    return p.getInt(section, entry, nDefault);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int nValue)
{
    if (!section || !entry) return FALSE;
    kst::reg::Profile p(registryKey_, appName_);
    return p.writeInt(section, entry, nValue) ? TRUE : FALSE;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR def)
{
    if (!section || !entry) return CString(def);
    kst::reg::Profile p(registryKey_, appName_);
    return CString(p.getString(section, entry, def ? def : ""));
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value)
{
    if (!section || !entry) return FALSE;
    kst::reg::Profile p(registryKey_, appName_);
    return p.writeString(section, entry, value ? value : "") ? TRUE : FALSE;
}

CWinApp* AfxGetApp() { return g_app; }
CWinThread* AfxGetThread() { return g_app; }
HINSTANCE AfxGetInstanceHandle() { return kst::res::moduleInstance(); }
HINSTANCE AfxGetResourceHandle() { return kst::res::moduleInstance(); }
LPCSTR AfxGetAppName() { return g_app ? g_app->m_pszAppName : ""; }
void AfxEnableControlContainer() {}

// The class name encodes all four arguments in hex (style 3 with null handles gives
// "Afx:3:0:0:0"), so equal arguments reuse one class. The set keeps each name alive, which keeps
// the returned pointer valid.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    static std::set<std::string> names;
    char name[96];
    std::snprintf(name, sizeof name, "Afx:%x:%lx:%lx:%lx", nClassStyle,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hCursor)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hbrBackground)),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hIcon)));
    auto it = names.find(name);
    if (it != names.end()) return it->c_str();
    WNDCLASSA wc{};
    wc.style = nClassStyle;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = name;
    // If registration fails but a class of that name already exists for the instance, the name is
    // still returned. Otherwise the result is null. Windows of this class get default processing
    // until an object subclasses them.
    if (!::RegisterClassA(&wc) && !::GetClassInfoA(wc.hInstance, name, &wc)) return nullptr;
    return names.insert(name).first->c_str();
}

// The help ID is ignored. The box is owned by the main window's last active popup so that it
// appears over an open dialog, and its caption is the application name.
int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT)
{
    CWnd* main = g_app ? g_app->GetMainWnd() : nullptr;
    HWND owner = main ? main->GetSafeHwnd() : nullptr;
    if (owner) owner = ::GetLastActivePopup(owner);
    return ::MessageBoxA(owner, lpszText, AfxGetAppName(), nType);
}

BOOL CString::LoadString(UINT id)
{
    char buf[4096];
    // Strings longer than the 4096-byte buffer are truncated. A missing string gives an empty
    // value and FALSE.
    int n = ::LoadStringA(AfxGetResourceHandle(), id, buf, sizeof buf);
    s_ = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    return n > 0 ? TRUE : FALSE;
}

int AfxWinMain(int argc, char** argv)
{
    if (!KstUserInit()) {
        KstUserShutdown();
        return 1;
    }
    CWinApp* app = g_app;
    if (!app) return -1;
    // The command line as the library hands it over: the text after the program's name and
    // the blanks after it (arguments with blanks are quoted back).
    std::string line;
    // Arguments are joined with single blanks, and any argument containing a blank or tab is
    // wrapped in quotes: {"prog", "a", "b c"} becomes `a "b c"`.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!line.empty()) line += ' ';
        line += a.find_first_of(" \t") == std::string::npos ? a : "\"" + a + "\"";
    }
    app->cmdLine_ = line;
    // This is a writable pointer into cmdLine_. For an empty line it points at the terminator.
    app->m_lpCmdLine = &app->cmdLine_[0];
    app->m_hInstance = AfxGetInstanceHandle();
    int result;
    try {
        // InitInstance runs only if InitApplication succeeds. On either failure, any main window
        // is destroyed and ExitInstance's result is returned. On success, Run calls ExitInstance
        // itself.
        if (!app->InitApplication() || !app->InitInstance()) {
            if (app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd()) app->m_pMainWnd->DestroyWindow();
            result = app->ExitInstance();
        } else
            result = app->Run();
    } catch (CException* e) {
        // Nobody handled it: the program ends with its message, not by a signal.
        char text[512];
        // Exceptions are thrown as heap pointers, so Delete frees each one after its message is
        // copied out. If no message is available, fixed text is used instead.
        if (!e->GetErrorMessage(text, sizeof text)) std::snprintf(text, sizeof text, "%s", "unexpected error");
        e->Delete();
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text);
        app->m_pMainWnd = nullptr;
        result = 1;
    }
    KstUserShutdown();
    // A lost display turns any result into 1.
    return KstUserDisplayLost() ? 1 : result;
}
