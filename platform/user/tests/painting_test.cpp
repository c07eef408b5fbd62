// Painting: WM_PAINT from the message loop into the window's client area, and siblings stacked
// as the system paints them. What reaches the screen is read back with PrintWindow.
#include "support.h"

#include <kst/gdi.h>

#include <gtest/gtest.h>

using kst::test::pumpUntil;

namespace {

// A window that paints a solid square of its colour at (x, y) in each WM_PAINT, and records
// whether it was iconic then.
struct Painter {
    COLORREF colour = RGB(255, 0, 0);
    int x = 0, y = 0, size = 20;
    bool onlyWhileIconic = false;
    int paints = 0;
    std::vector<bool> iconicAtPaint;
};

std::map<HWND, Painter*>& painters()
{
    static std::map<HWND, Painter*> m;
    return m;
}

HICON SolidIcon(COLORREF c, int size)
{
    uint32_t argb = 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) |
                    (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
    std::vector<uint32_t> px(static_cast<size_t>(size * size), argb);
    return KstCreateIconFromArgb(size, size, px.data());
}

LRESULT CALLBACK painterProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    auto it = painters().find(h);
    if (msg == WM_PAINT && it != painters().end()) {
        Painter& p = *it->second;
        ++p.paints;
        p.iconicAtPaint.push_back(IsIconic(h) != FALSE);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (!p.onlyWhileIconic || IsIconic(h)) {
            HICON icon = SolidIcon(p.colour, p.size);
            DrawIcon(dc, p.x, p.y, icon);
            DestroyIcon(icon);
        }
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

void registerPainter()
{
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = painterProc;
    wc.lpszClassName = "KstTestPainter";
    RegisterClassA(&wc);
}

HWND makePainter(Painter& p, DWORD style, HWND parent, int x, int y, int w, int h, DWORD exStyle = 0)
{
    registerPainter();
    HWND hwnd =
        CreateWindowExA(exStyle, "KstTestPainter", "painter", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    painters()[hwnd] = &p;
    return hwnd;
}

// The window as it shows, read back pixel by pixel.
class Picture {
public:
    explicit Picture(HWND h, UINT flags = PW_CLIENTONLY)
    {
        RECT r;
        if (flags & PW_CLIENTONLY)
            GetClientRect(h, &r);
        else
            GetWindowRect(h, &r);
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, r.right - r.left, r.bottom - r.top);
        SelectObject(dc_, bitmap_);
        ok_ = PrintWindow(h, dc_, flags) != FALSE;
    }
    ~Picture()
    {
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    bool ok() const { return ok_; }
    COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    bool ok_ = false;
};

class Painting : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (HWND h : windows) DestroyWindow(h);
        painters().clear();
    }
    std::vector<HWND> windows;
};

TEST_F(Painting, WmPaintComesFromTheLoopOnceTheWindowShowsAndWhatItPaintsShows)
{
    Painter p;
    p.colour = RGB(200, 30, 40);
    p.x = 30;
    p.y = 10;
    HWND h = makePainter(p, WS_POPUP | WS_CAPTION, nullptr, 100, 100, 200, 150);
    windows.push_back(h);
    kst::test::drain();
    EXPECT_EQ(p.paints, 0) << "a hidden window is not painted";
    ShowWindow(h, SW_SHOW);
    EXPECT_EQ(p.paints, 0) << "not inside ShowWindow";
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 1; }));
    EXPECT_FALSE(p.iconicAtPaint.back());
    kst::test::drain();
    EXPECT_EQ(p.paints, 1) << "painted once until something invalidates it";
    {
        Picture pic(h);
        ASSERT_TRUE(pic.ok());
        EXPECT_EQ(pic.at(30, 10), RGB(200, 30, 40));
        EXPECT_EQ(pic.at(49, 29), RGB(200, 30, 40));
        EXPECT_NE(pic.at(50, 30), RGB(200, 30, 40));
        EXPECT_NE(pic.at(29, 10), RGB(200, 30, 40));
    }
    // Painting again starts from an empty client area.
    p.x = 100;
    InvalidateRect(h, nullptr, TRUE);
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 2; }));
    Picture pic(h);
    EXPECT_NE(pic.at(30, 10), RGB(200, 30, 40));
    EXPECT_EQ(pic.at(100, 10), RGB(200, 30, 40));

    // UpdateWindow paints an invalid window at once; a valid one not at all.
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    EXPECT_EQ(p.paints, 3);
    UpdateWindow(h);
    EXPECT_EQ(p.paints, 3);
    // A resize invalidates; a move does not.
    MoveWindow(h, 110, 100, 200, 150, TRUE);
    kst::test::drain();
    EXPECT_EQ(p.paints, 3);
    MoveWindow(h, 110, 100, 220, 150, TRUE);
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 4; }));
}

TEST_F(Painting, PaintWaitsForPostedMessagesAndFollowsTheFilters)
{
    Painter p;
    HWND h = makePainter(p, WS_POPUP, nullptr, 100, 100, 80, 60);
    windows.push_back(h);
    ShowWindow(h, SW_SHOW);
    PostMessageA(h, WM_APP + 3, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 3)) << "posted messages come first";
    // Not taken, it stays due; outside the range asked for, it is not offered.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_APP, WM_APP + 10, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&m, h, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(m.hwnd, h);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    // Taken, it is not offered again, even when the loop drops it.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
    // BeginPaint and ValidateRect outside WM_PAINT validate too.
    InvalidateRect(h, nullptr, TRUE);
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    InvalidateRect(h, nullptr, TRUE);
    ValidateRect(h, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(p.paints, 0);
}

// A handler that paints only while its window is iconic (the main dialog's picture of its icon):
// it runs, but a minimised window is not on the screen, and restoring paints it afresh.
TEST_F(Painting, WhatAnIconicWindowPaintsNeverShows)
{
    Painter p;
    p.onlyWhileIconic = true;
    p.colour = RGB(10, 200, 10);
    p.size = 32;
    HWND h = makePainter(p, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, nullptr, 100, 100, 120, 100);
    windows.push_back(h);
    ShowWindow(h, SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 1; }));
    ShowWindow(h, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(h));
    InvalidateRect(h, nullptr, TRUE);
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 2; }));
    EXPECT_TRUE(p.iconicAtPaint.back());
    ShowWindow(h, SW_RESTORE);
    ASSERT_TRUE(pumpUntil([&] { return p.paints == 3; }));
    EXPECT_FALSE(p.iconicAtPaint.back());
    Picture pic(h);
    ASSERT_TRUE(pic.ok());
    EXPECT_NE(pic.at(5, 5), RGB(10, 200, 10)) << "the iconic picture is gone";
}

// Children of one parent, all on the same square: the first is on top of the Z order. The
// system paints siblings from the top down, so the last one painted shows; a transparent one
// is painted after the siblings beneath it.
TEST_F(Painting, SiblingsArePaintedFromTheTopDownTransparentOnesAfterWhatIsBeneath)
{
    struct Case {
        const char* what;
        std::vector<DWORD> exStyles;  // per child, first = top of the Z order
        size_t shows;                 // the child whose colour shows
    } cases[] = {
        {"plain siblings: the bottom one shows", {0, 0, 0}, 2},
        {"transparent top: it shows over the rest", {WS_EX_TRANSPARENT, 0, 0}, 0},
        {"transparent middle: over the bottom one", {0, WS_EX_TRANSPARENT, 0}, 1},
        {"two transparent: the upper one last", {WS_EX_TRANSPARENT, WS_EX_TRANSPARENT, 0}, 0},
        {"all transparent, as in the about box", {WS_EX_TRANSPARENT, WS_EX_TRANSPARENT, WS_EX_TRANSPARENT}, 0},
    };
    const COLORREF colours[] = {RGB(250, 0, 0), RGB(0, 250, 0), RGB(0, 0, 250)};
    for (const Case& c : cases) {
        Painter parentPainter;
        parentPainter.size = 1;
        HWND parent = makePainter(parentPainter, WS_POPUP, nullptr, 50, 50, 100, 100);
        windows.push_back(parent);
        std::vector<Painter> kids(c.exStyles.size());
        std::vector<HWND> handles;
        for (size_t i = 0; i < kids.size(); ++i) {
            kids[i].colour = colours[i];
            kids[i].size = 40;
            handles.push_back(makePainter(kids[i], WS_CHILD | WS_VISIBLE, parent, 10, 10, 40, 40, c.exStyles[i]));
        }
        EXPECT_EQ(GetWindow(parent, GW_CHILD), handles[0]) << c.what;
        EXPECT_EQ(GetWindow(handles[0], GW_HWNDNEXT), handles[1]) << c.what;
        ShowWindow(parent, SW_SHOW);
        ASSERT_TRUE(pumpUntil([&] {
            for (auto& k : kids)
                if (k.paints == 0) return false;
            return true;
        }));
        Picture pic(parent);
        ASSERT_TRUE(pic.ok());
        EXPECT_EQ(pic.at(30, 30), colours[c.shows]) << c.what;
        painters().erase(parent);
    }
}

TEST_F(Painting, ChangingTheTransparentStyleRestacks)
{
    Painter top, bottom;
    top.colour = RGB(250, 0, 0);
    bottom.colour = RGB(0, 0, 250);
    HWND parent = makePainter(top, WS_POPUP, nullptr, 50, 50, 100, 100);
    painters().erase(parent);
    windows.push_back(parent);
    HWND a = makePainter(top, WS_CHILD | WS_VISIBLE, parent, 0, 0, 20, 20);
    makePainter(bottom, WS_CHILD | WS_VISIBLE, parent, 0, 0, 20, 20);
    ShowWindow(parent, SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return top.paints > 0 && bottom.paints > 0; }));
    EXPECT_EQ(Picture(parent).at(5, 5), RGB(0, 0, 250));
    SetWindowLongA(a, GWL_EXSTYLE, WS_EX_TRANSPARENT);
    EXPECT_EQ(Picture(parent).at(5, 5), RGB(250, 0, 0));
}

}  // namespace
