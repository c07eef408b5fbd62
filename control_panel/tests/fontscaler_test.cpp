// The layout fixer on the program's own templates and on test templates beside them.
#include "AboutDlg.h"
#include "DialogFontScaler.h"
#include "res/test_ids.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using cptest::ChildRect;
using cptest::Children;
using cptest::CreateTestDialog;
using cptest::FontHandle;
using cptest::FontOf;

// Adds 0.5 and then truncates toward zero. For a positive value this rounds half up; for a
// negative value it is different: R(-1.75) gives int(-1.25), which is -1, as
// PixelsDropTheFractionTowardsZero expects.
int R(double v) { return static_cast<int>(v + 0.5); }

// A dialog made from template `id`, destroyed with the fixture.
class Fixer : public ::testing::Test {
protected:
    HWND Make(UINT id)
    {
        // A failed creation is reported together with the template id. The handle is still kept,
        // and TearDown calls DestroyWindow on every kept handle.
        HWND h = CreateTestDialog(id);
        EXPECT_NE(h, nullptr) << id;
        m_dialogs.push_back(h);
        return h;
    }
    void TearDown() override
    {
        for (HWND h : m_dialogs) ::DestroyWindow(h);
    }
    // Moves every control and the dialog somewhere else, so that a layout shows.
    static void Scramble(HWND hDlg)
    {
        // 1,1 and 3x3 are places no template gives, so a control found at its template place
        // afterwards was moved by the scaler. WalkStopsAtTheFirstItemWithoutAControl checks for
        // left 1 and width 3 to show that a control was left alone.
        for (HWND c : Children(hDlg)) ::MoveWindow(c, 1, 1, 3, 3, TRUE);
        RECT r;
        ::GetWindowRect(hDlg, &r);
        ::MoveWindow(hDlg, r.left + 7, r.top + 5, 120, 90, TRUE);
    }
    static POINT ClientOrigin(HWND hDlg)
    {
        // The screen position of the client area's top-left corner. The tests compare it before
        // and after Apply, which shows that the dialog is resized without its client area moving.
        POINT p{0, 0};
        ::ClientToScreen(hDlg, &p);
        return p;
    }
    std::vector<HWND> m_dialogs;
};

// Every item at its template place in pixels for the given base units, the client area at the
// template's size.
void ExpectLaidOut(HWND hDlg, UINT id, int bx, int by)
{
    // A dialog unit converts to pixels as x*bx/4 across and y*by/8 down, rounded by R. For
    // example, 200 units across at bx 6 give 300 pixels, and 217 units down at by 13 give 352.625,
    // which rounds to 353.
    kst::res::DialogTemplate t = cptest::Template(id);
    RECT client;
    ::GetClientRect(hDlg, &client);
    EXPECT_EQ(client.right, R(t.cx * bx / 4.0)) << id;
    EXPECT_EQ(client.bottom, R(t.cy * by / 8.0)) << id;
    std::vector<HWND> kids = Children(hDlg);
    // This stops the function when the counts differ, so indexing t.items by a child's position
    // stays in range.
    ASSERT_EQ(kids.size(), t.items.size()) << id;
    for (size_t i = 0; i < kids.size(); ++i) {
        const auto& it = t.items[i];
        // Checking the id at each position ties the child order returned by Children to the
        // template's item order; this test relies on that tie for every item.
        EXPECT_EQ(static_cast<DWORD>(::GetDlgCtrlID(kids[i])), it.id) << id << " item " << i;
        RECT r = ChildRect(kids[i]);
        EXPECT_EQ(r.left, R(it.x * bx / 4.0)) << id << " item " << i;
        EXPECT_EQ(r.top, R(it.y * by / 8.0)) << id << " item " << i;
        EXPECT_EQ(r.right - r.left, R(it.cx * bx / 4.0)) << id << " item " << i;
        EXPECT_EQ(r.bottom - r.top, R(it.cy * by / 8.0)) << id << " item " << i;
    }
}

TEST_F(Fixer, LaysTheProgramsDialogsOutAt96DotsPerInchAndGivesTheFontsBack)
{
    // weight is the font weight each template gives. The plain-form and no-weight templates give
    // 0.
    struct Case {
        UINT id;
        LONG weight;
    } cases[] = {{IDD_ABOUTBOX, 0}, {IDD_MAIN_DIALOG, 0}, {IDD_EDIT_NAME, 400}};
    for (const Case& c : cases) {
        HWND hDlg = Make(c.id);
        HFONT before = FontHandle(hDlg);
        ASSERT_NE(before, nullptr);
        Scramble(hDlg);
        POINT origin = ClientOrigin(hDlg);
        {
            // The scaler lives in a block, so its destructor runs at the closing brace. The checks
            // after the block show that destroying it gives back the earlier font but keeps the
            // new layout.
            CDialogFontScaler scaler;
            scaler.Apply(AfxGetInstanceHandle(), hDlg, c.id, 96.0);
            HFONT applied = FontHandle(hDlg);
            // Apply makes a font object of its own instead of reusing the dialog's font.
            EXPECT_NE(applied, before);
            LOGFONTA lf = FontOf(hDlg);
            EXPECT_STREQ(lf.lfFaceName, "MS Shell Dlg") << c.id;
            // For an 8-point template at 96 dpi: 8*96/72 is 10.67, and adding 0.5 then truncating
            // gives 11. The height is negative, which asks for character height.
            EXPECT_EQ(lf.lfHeight, -11) << c.id;
            EXPECT_EQ(lf.lfWeight, c.weight) << c.id;
            EXPECT_EQ(lf.lfItalic, 0) << c.id;
            EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET) << c.id;
            // Every child must share the dialog's new font handle, not a copy of it.
            for (HWND k : Children(hDlg)) EXPECT_EQ(FontHandle(k), applied) << c.id;
            // The picture dialogs were drawn for base units of 6 x 13.
            ExpectLaidOut(hDlg, c.id, 6, 13);
            // Scramble moved the dialog and shrank it, yet the client origin is unchanged, so
            // Apply changes the size only around a fixed client corner.
            POINT now = ClientOrigin(hDlg);
            EXPECT_EQ(now.x, origin.x);
            EXPECT_EQ(now.y, origin.y);
        }
        // The layout stays; the fonts are the ones from before.
        EXPECT_EQ(FontHandle(hDlg), before);
        // The restore reaches each child as well as the dialog itself.
        for (HWND k : Children(hDlg)) EXPECT_EQ(FontHandle(k), before) << c.id;
        ExpectLaidOut(hDlg, c.id, 6, 13);
    }
}

TEST_F(Fixer, FontFromTheTemplateRecord)
{
    struct Case {
        UINT id;
        double dpi;
        const char* face;
        LONG height, weight;
        BYTE italic;
    } cases[] = {
        {IDD_TEST_NO_FONT, 96.0, "Tahoma", -11, 400, 0},                // no DS_SETFONT
        {IDD_TEST_NEGATIVE_POINTS, 96.0, "MS Shell Dlg", -11, 700, 1},  // 0xFFF8 is 8 points
        {IDD_EDIT_NAME, 120.0, "MS Shell Dlg", -13, 400, 0},            // 8 * 120 / 72 + 0.5
        {IDD_TEST_WIDE_FONT, 96.0, "MS Shell Dlg", -12, 400, 0},
        {IDD_TEST_PLAIN, 96.0, "MS Shell Dlg", -11, 0, 0},  // the plain form has no weight
    };
    for (const Case& c : cases) {
        HWND hDlg = Make(c.id);
        CDialogFontScaler scaler;
        // Each case passes its own dpi, and the height follows from it: 8 points at 120 dpi give
        // -13, while at 96 dpi they give -11.
        scaler.Apply(AfxGetInstanceHandle(), hDlg, c.id, c.dpi);
        LOGFONTA lf = FontOf(hDlg);
        EXPECT_STREQ(lf.lfFaceName, c.face) << c.id;
        EXPECT_EQ(lf.lfHeight, c.height) << c.id;
        EXPECT_EQ(lf.lfWeight, c.weight) << c.id;
        EXPECT_EQ(lf.lfItalic, c.italic) << c.id;
    }
}

TEST_F(Fixer, PixelsDropTheFractionTowardsZero)
{
    HWND hDlg = Make(IDD_TEST_WIDE_FONT);
    CDialogFontScaler scaler;
    scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_TEST_WIDE_FONT, 96.0);
    // The probe is 4 x 8 dialog units: one base unit each way.
    RECT probe = ChildRect(::GetDlgItem(hDlg, IDC_TEST_PROBE));
    // This template's font gives other base units than 6 x 13, so they are read back from the
    // probe's pixel size.
    const int bx = probe.right - probe.left, by = probe.bottom - probe.top;
    // At bx 7 a dialog unit across is 1.75 pixels. This makes -1 and +1 dialog unit come out at
    // -1.75 and +1.75, which show the rounding.
    ASSERT_EQ(bx, 7);
    // -1.75 + 0.5 = -1.25 gives -1 (not -2); 1.75 + 0.5 = 2.25 gives 2.
    EXPECT_EQ(ChildRect(::GetDlgItem(hDlg, IDC_TEST_MINUS_ONE)).left, -1);
    EXPECT_EQ(ChildRect(::GetDlgItem(hDlg, IDC_TEST_PLUS_ONE)).left, 2);
    ExpectLaidOut(hDlg, IDD_TEST_WIDE_FONT, bx, by);
}

TEST_F(Fixer, TwoControlsWithTheIdOfAllBitsSetEachTakeTheirOwnItem)
{
    HWND hDlg = Make(IDD_TEST_WIDE_FONT);
    Scramble(hDlg);
    CDialogFontScaler scaler;
    scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_TEST_WIDE_FONT, 96.0);
    RECT probe = ChildRect(::GetDlgItem(hDlg, IDC_TEST_PROBE));
    const int bx = probe.right - probe.left, by = probe.bottom - probe.top;
    std::vector<HWND> kids = Children(hDlg);
    // The two controls with the all-bits-set id are the last two children.
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(::GetDlgCtrlID(kids[3]), -1);
    EXPECT_EQ(::GetDlgCtrlID(kids[4]), -1);
    // Each control has its own template place, so the scaler matches items by position and not by
    // id; a match by id would put both at the same place. At bx 7, 10 units across give R(17.5),
    // which is 18.
    EXPECT_EQ(ChildRect(kids[3]).left, R(10 * bx / 4.0));
    EXPECT_EQ(ChildRect(kids[3]).top, R(24 * by / 8.0));
    EXPECT_EQ(ChildRect(kids[4]).left, R(30 * bx / 4.0));
    EXPECT_EQ(ChildRect(kids[4]).top, R(32 * by / 8.0));
}

TEST_F(Fixer, WalkStopsAtTheFirstItemWithoutAControl)
{
    HWND hDlg = Make(IDD_EDIT_NAME);
    HFONT before = FontHandle(hDlg);
    Scramble(hDlg);
    ::DestroyWindow(::GetDlgItem(hDlg, IDC_NAME));  // item 2 of 4
    HWND ok = ::GetDlgItem(hDlg, IDOK), cancel = ::GetDlgItem(hDlg, IDCANCEL);
    // The label is the last child. It is captured before Apply, while its handle is still easy to
    // find.
    HWND label = Children(hDlg).back();
    CDialogFontScaler scaler;
    scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_EDIT_NAME, 96.0);
    HFONT applied = FontHandle(hDlg);
    // The items before the missing control are placed: R(7*6/4) gives R(10.5), which is 11, and
    // R(129*6/4) gives R(193.5), which is 194.
    EXPECT_EQ(ChildRect(ok).left, R(7 * 6 / 4.0));
    EXPECT_EQ(ChildRect(cancel).left, R(129 * 6 / 4.0));
    EXPECT_EQ(FontHandle(cancel), applied);
    // The label after the missing control keeps its place and its font.
    RECT r = ChildRect(label);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.right - r.left, 3);
    EXPECT_EQ(FontHandle(label), before);
    // Restore gives the old font back to the controls Apply changed; the label never had its font
    // changed.
    scaler.Restore();
    EXPECT_EQ(FontHandle(cancel), before);
}

TEST_F(Fixer, ChildWindowsOutsideTheTemplateKeepTheirPlaceAndFont)
{
    HWND hDlg = Make(IDD_EDIT_NAME);
    HFONT before = FontHandle(hDlg);
    // Created after the template's controls, so it comes after them in child order.
    HWND extra = ::CreateWindowExA(0, "Static", "extra", WS_CHILD | WS_VISIBLE, 3, 4, 30, 10, hDlg,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, nullptr);
    ASSERT_NE(extra, nullptr);
    // The test owns this font and deletes it itself at the end, after the scaler is gone; the
    // scaler neither changes nor deletes it.
    HFONT extraFont = CreateFontA(-20, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    ::SendMessageA(extra, WM_SETFONT, reinterpret_cast<WPARAM>(extraFont), FALSE);
    {
        CDialogFontScaler scaler;
        scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_EDIT_NAME, 96.0);
        RECT r = ChildRect(extra);
        EXPECT_EQ(r.left, 3);
        EXPECT_EQ(r.top, 4);
        EXPECT_EQ(r.right, 33);
        EXPECT_EQ(FontHandle(extra), extraFont);
        // The template's controls are still laid out even though there is an extra child.
        EXPECT_EQ(ChildRect(::GetDlgItem(hDlg, IDC_NAME)).left, R(7 * 6 / 4.0));
    }
    EXPECT_EQ(FontHandle(extra), extraFont);
    // The restore covers only the windows Apply changed; the extra child keeps its own font.
    EXPECT_EQ(FontHandle(::GetDlgItem(hDlg, IDC_NAME)), before);
    ::DeleteObject(extraFont);
}

TEST_F(Fixer, ApplyTwiceRestoresAndDeletesTheFirstFont)
{
    HWND hDlg = Make(IDD_EDIT_NAME);
    HFONT original = FontHandle(hDlg);
    CDialogFontScaler scaler;
    scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_EDIT_NAME, 120.0);
    HFONT first = FontHandle(hDlg);
    ASSERT_NE(first, original);
    // The second Apply first undoes the first one. The first font handle then no longer exists, so
    // GetObjectA returns 0 for it.
    scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_EDIT_NAME, 96.0);
    HFONT second = FontHandle(hDlg);
    LOGFONTA lf{};
    EXPECT_EQ(::GetObjectA(first, sizeof lf, &lf), 0) << "the first font is deleted";
    EXPECT_EQ(FontOf(hDlg).lfHeight, -11);
    ExpectLaidOut(hDlg, IDD_EDIT_NAME, 6, 13);
    scaler.Restore();
    // Back to the font from before the first Apply, not the first Apply's.
    EXPECT_EQ(FontHandle(hDlg), original);
    for (HWND k : Children(hDlg)) EXPECT_EQ(FontHandle(k), original);
    // Restore deletes the font the last Apply made, too.
    EXPECT_EQ(::GetObjectA(second, sizeof lf, &lf), 0);
}

TEST_F(Fixer, RestoreWithoutApplyAndAMissingTemplateChangeNothing)
{
    HWND hDlg = Make(IDD_EDIT_NAME);
    HFONT original = FontHandle(hDlg);
    RECT before;
    ::GetWindowRect(hDlg, &before);
    {
        CDialogFontScaler never;
        // Restore without an earlier Apply does nothing.
        never.Restore();
        EXPECT_EQ(FontHandle(hDlg), original);
    }
    {
        CDialogFontScaler scaler;
        // With a template that cannot be found, Apply leaves the font and the window's place and
        // size as they were.
        scaler.Apply(AfxGetInstanceHandle(), hDlg, IDD_TEST_MISSING, 96.0);
        EXPECT_EQ(FontHandle(hDlg), original);
        scaler.Restore();
    }
    EXPECT_EQ(FontHandle(hDlg), original);
    RECT after;
    ::GetWindowRect(hDlg, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(Fixer, PlainFormAndMenuTemplates)
{
    HWND plain = Make(IDD_TEST_PLAIN);
    Scramble(plain);
    CDialogFontScaler a;
    // Plain-form templates are laid out at the same 6 x 13 base units.
    a.Apply(AfxGetInstanceHandle(), plain, IDD_TEST_PLAIN, 96.0);
    ExpectLaidOut(plain, IDD_TEST_PLAIN, 6, 13);

    // The window gets room for the template's menu bar besides its frame and caption.
    HWND withMenu = Make(IDD_TEST_MENU);
    HWND without = Make(IDD_TEST_NO_FONT);  // the same font and size without a menu
    CDialogFontScaler b, c;
    b.Apply(AfxGetInstanceHandle(), withMenu, IDD_TEST_MENU, 96.0);
    c.Apply(AfxGetInstanceHandle(), without, IDD_TEST_NO_FONT, 96.0);
    RECT rm, rn;
    ::GetWindowRect(withMenu, &rm);
    ::GetWindowRect(without, &rn);
    // The only difference in height is one menu bar, with equal widths: both templates give the
    // same client size, font and frame.
    EXPECT_EQ((rm.bottom - rm.top) - (rn.bottom - rn.top), ::GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(rm.right - rm.left, rn.right - rn.left);
}

// The about box as the dialog manager lays it out at a system setting of 120 dots per inch:
// its font and base units made for 120.
class CAboutAt120Dlg : public CAboutDlg {
public:
    ~CAboutAt120Dlg() override
    {
        // The font is deleted only here, after the dialog and its controls, which use it until the
        // end.
        if (m_hFont) ::DeleteObject(m_hFont);
    }
    // The client size before the fixer ran, recorded at the end of this dialog's own layout.
    RECT m_rcBefore{};
    HFONT m_hFont = nullptr;

protected:
    BOOL OnInitDialog() override
    {
        // 8 points at 120 dpi: 8*120/72 is 13.33, and R gives 13.
        HFONT font = m_hFont =
            CreateFontA(-R(8 * 120 / 72.0), 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Shell Dlg");
        HDC dc = ::CreateCompatibleDC(nullptr);
        ::SelectObject(dc, font);
        TEXTMETRICA tm{};
        SIZE sz{};
        ::GetTextMetricsA(dc, &tm);
        ::GetTextExtentPointA(dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 52, &sz);
        ::DeleteDC(dc);
        // sz.cx/26 is twice the average letter width of the 52 letters, so adding 1 and halving
        // rounds the average. For example, if sz.cx is 364, then 364/26 is 14, and (14+1)/2 gives
        // 7. The line height is tmHeight.
        const int bx = (sz.cx / 26 + 1) / 2, by = tm.tmHeight;
        kst::res::DialogTemplate t = cptest::Template(IDD_ABOUTBOX);
        // The client rectangle at these base units. AdjustWindowRectEx then grows it by the frame
        // and caption that the template's styles add, giving the window size.
        RECT rc{0, 0, R(t.cx * bx / 4.0), R(t.cy * by / 8.0)};
        ::AdjustWindowRectEx(&rc, t.style, FALSE, t.exStyle);
        RECT w;
        GetWindowRect(&w);
        MoveWindow(w.left, w.top, rc.right - rc.left, rc.bottom - rc.top);
        std::vector<HWND> kids = Children(m_hWnd);
        // Places at most as many children as there are items. Each child gets its template place
        // and the 120-dpi font.
        for (size_t i = 0; i < kids.size() && i < t.items.size(); ++i) {
            const auto& it = t.items[i];
            ::MoveWindow(kids[i], R(it.x * bx / 4.0), R(it.y * by / 8.0), R(it.cx * bx / 4.0), R(it.cy * by / 8.0),
                         TRUE);
            ::SendMessageA(kids[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        GetClientRect(&m_rcBefore);
        // The base OnInitDialog runs after this layout, which is why m_rcBefore shows the size
        // from before the fixer.
        return CAboutDlg::OnInitDialog();
    }
};

RECT RunAndMeasure(CAboutDlg& dlg)
{
    RECT client{};
    // The step runs once the dialog is up: it finds the dialog by its caption, reads its client
    // size and clicks OK.
    cptest::Script script({[&] {
        HWND h = cptest::FindDialog("About Orvandel KESTRUN");
        ASSERT_NE(h, nullptr);
        ::GetClientRect(h, &client);
        ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }});
    script.Start();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // A dialog that ended before the step could run would fail here.
    EXPECT_TRUE(script.Finished());
    return client;
}

TEST(AboutBox, ClientAreaIsTheSameAt96And120DotsPerInch)
{
    CAboutDlg at96;
    RECT a = RunAndMeasure(at96);
    CAboutAt120Dlg at120;
    RECT b = RunAndMeasure(at120);
    // 200 x 217 dialog units at 6 x 13 for the 300 x 350 picture.
    EXPECT_EQ(a.right, 300);
    // 217 units at by 13 give 352.625, which rounds up to 353.
    EXPECT_EQ(a.bottom, 353);
    EXPECT_EQ(b.right, a.right);
    EXPECT_EQ(b.bottom, a.bottom);
    // The 120 layout was bigger before the fixer ran.
    EXPECT_GT(at120.m_rcBefore.right, 300);
    EXPECT_GT(at120.m_rcBefore.bottom, 353);
}

}  // namespace
