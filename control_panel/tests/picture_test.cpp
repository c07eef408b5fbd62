// What the picture dialogs show, read back from the screen's own drawing: the controls lie on
// the pictures, and the pictures sit where the layout puts them.
#include "AboutDlg.h"
#include "OrvandelVantrelDlg.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

// The client area of a window as it shows.
class Shot {
public:
    // Captures the window by having it paint its client area into a memory bitmap sized from
    // GetClientRect, whose left and top are 0, so right and bottom are the width and height.
    explicit Shot(HWND h)
    {
        RECT r;
        ::GetClientRect(h, &r);
        m_dc = ::CreateCompatibleDC(nullptr);
        m_bitmap = ::CreateCompatibleBitmap(m_dc, r.right, r.bottom);
        ::SelectObject(m_dc, m_bitmap);
        // m_ok keeps PrintWindow's result; each test asserts it before reading any pixel.
        m_ok = ::PrintWindow(h, m_dc, PW_CLIENTONLY) != FALSE;
    }
    ~Shot()
    {
        ::DeleteDC(m_dc);
        ::DeleteObject(m_bitmap);
    }
    bool ok() const { return m_ok; }
    // Reads the captured bitmap in client coordinates, as a COLORREF.
    COLORREF at(int x, int y) const { return ::GetPixel(m_dc, x, y); }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    bool m_ok = false;
};

// Loads picture resource id and returns its pixel at (x, y), or CLR_INVALID when it cannot be
// loaded, which then fails any comparison with a screen pixel.
COLORREF PicturePixel(UINT id, int x, int y)
{
    kst::res::Picture pic;
    if (!kst::res::loadBitmap(kst::res::moduleImage(), kst::res::NameOrId::ordinal(static_cast<uint16_t>(id)), pic))
        return CLR_INVALID;
    // The picture packs red, green and blue from high to low byte; RGB repacks them in COLORREF
    // order, so c = 0xD4D0C8 becomes kFace.
    uint32_t c = pic.at(x, y);
    return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

const COLORREF kFace = RGB(0xD4, 0xD0, 0xC8);

// A default push button at r: its black frame and its face.
void ExpectDefaultButton(const Shot& shot, RECT r, const char* what)
{
    // Both edges are sampled at mid height for black; the face is sampled 3 pixels inside the
    // top-left corner and 4 inside the bottom-right, within the frame.
    EXPECT_EQ(shot.at(r.left, (r.top + r.bottom) / 2), RGB(0, 0, 0)) << what;
    EXPECT_EQ(shot.at(r.right - 1, (r.top + r.bottom) / 2), RGB(0, 0, 0)) << what;
    EXPECT_EQ(shot.at(r.left + 3, r.top + 3), kFace) << what;
    EXPECT_EQ(shot.at(r.right - 4, r.bottom - 4), kFace) << what;
}

TEST(Pictures, AboutBoxShowsItsOkButtonOnThePicture)
{
    CAboutDlg dlg;
    cptest::Script script({[&] {},
                           [&] {
                               HWND h = cptest::FindDialog("About Orvandel KESTRUN");
                               ASSERT_NE(h, nullptr);
                               Shot shot(h);
                               ASSERT_TRUE(shot.ok());
                               RECT ok = cptest::ChildRect(::GetDlgItem(h, IDOK));
                               EXPECT_EQ(ok.left, 24);
                               EXPECT_EQ(ok.top, 312);
                               // The loop below compares screen point p with picture point (p.x,
                               // p.y - 1): centring 350 rows in 353 leaves (353 - 350) / 2 = 1 row
                               // above the picture.
                               ExpectDefaultButton(shot, ok, "OK");
                               // The 300 x 350 picture centred in the 300 x 353 control.
                               for (POINT p : {POINT{150, 100}, POINT{5, 5}, POINT{290, 340}, POINT{100, 330}})
                                   EXPECT_EQ(shot.at(p.x, p.y), PicturePixel(IDB_ABOUT_SKIN, p.x, p.y - 1))
                                       << p.x << "," << p.y;
                               ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                           }});
    script.Start();
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(script.Finished());
}

TEST(Pictures, MainDialogShowsItsControlsOnThePlate)
{
    COrvandelVantrelDlg dlg;
    cptest::Script script({[&] {},
                           [&] {
                               Shot shot(dlg.m_hWnd);
                               ASSERT_TRUE(shot.ok());
                               // For the plate checks below, screen point p maps to picture point
                               // (p.x + 5, p.y - 3 + 9): centring gives (393 - 383) / 2 = 5 and
                               // (363 - 345) / 2 = 9, less the control's top at 3.
                               RECT done = cptest::ChildRect(dlg.GetDlgItem(IDC_DONE)->m_hWnd);
                               ExpectDefaultButton(shot, done, "Done");
                               // A check box's white box on the plate.
                               RECT boost = cptest::ChildRect(dlg.GetDlgItem(IDC_BOOST1)->m_hWnd);
                               EXPECT_EQ(shot.at(boost.left + 4, (boost.top + boost.bottom) / 2), RGB(255, 255, 255));
                               // The 393 x 363 plate centred in its 383 x 345 control at y = 3.
                               for (POINT p : {POINT{200, 20}, POINT{10, 250}, POINT{370, 330}})
                                   EXPECT_EQ(shot.at(p.x, p.y), PicturePixel(IDB_MAIN_SKIN, p.x + 5, p.y - 3 + 9))
                                       << p.x << "," << p.y;
                               // WM_CLOSE ends the dialog with IDCANCEL, the result DoModal is
                               // expected to return.
                               dlg.SendMessage(WM_CLOSE);
                           }});
    script.Start();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Finished());
    // Closes and clears g_InstanceMapping if the dialog left it set, so it does not carry into
    // later tests.
    if (g_InstanceMapping) ::CloseHandle(g_InstanceMapping);
    g_InstanceMapping = nullptr;
}

}  // namespace
