// The built-in controls: buttons and check boxes, statics (text and bitmap pictures),
// single-line edit boxes, drop-down-list combo boxes and report-view list views. Each is a JUCE
// component; user input on it is posted to the control's window, whose procedure keeps the
// state and sends the notifications.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace kstuser {

juce::Font fontOf(Wnd* w)
{
    const kstgdi::FontInfo* fi = kstgdi::fontInfo(w && w->font ? w->font : kstgdi::defaultGuiFont());
    if (!fi) fi = kstgdi::fontInfo(kstgdi::defaultGuiFont());
    return fi->font;
}

namespace {

const juce::Colour kFace(0xFFD4D0C8);
const juce::Colour kShadow(0xFF808080);
const juce::Colour kDark(0xFF404040);

juce::String stripMnemonic(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += s[i];
    }
    return toJuce(out);
}

void notifyParent(HWND h, WORD code)
{
    Wnd* w = find(h);
    if (!w || !w->parent) return;
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(h));
}

void noteFocus(HWND h)
{
    HWND top = topLevelOf(h);
    if (Wnd* t = find(top)) t->focus = h;
}

LRESULT commonFont(Wnd* w, UINT msg, WPARAM wp)
{
    if (msg == WM_SETFONT) {
        w->font = reinterpret_cast<HFONT>(wp);
        if (w->comp) w->comp->repaint();
        return 0;
    }
    return reinterpret_cast<LRESULT>(w->font);
}

// ---- buttons --------------------------------------------------------------------------------

struct ButtonState : ControlState {
    int check = BST_UNCHECKED;
};

class ButtonComp : public juce::Component {
public:
    explicit ButtonComp(HWND h) : hwnd(h) { setWantsKeyboardFocus(false); }
    HWND hwnd;
    bool down = false;

    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = static_cast<ButtonState*>(w->control.get());
        DWORD type = w->style & BS_TYPEMASK;
        juce::Font f = fontOf(w);
        g.setFont(f);
        auto r = getLocalBounds();
        juce::Colour text = isEnabled() ? juce::Colours::black : kShadow;
        if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            int box = std::min(13, std::min(r.getWidth(), r.getHeight()));
            juce::Rectangle<int> b(0, (r.getHeight() - box) / 2, box, box);
            g.setColour(isEnabled() ? juce::Colours::white : kFace);
            g.fillRect(b);
            g.setColour(kShadow);
            g.drawRect(b, 1);
            if (s->check) {
                g.setColour(text);
                juce::Path p;
                auto in = b.reduced(3).toFloat();
                p.startNewSubPath(in.getX(), in.getCentreY());
                p.lineTo(in.getX() + in.getWidth() * 0.4f, in.getBottom());
                p.lineTo(in.getRight(), in.getY());
                g.strokePath(p, juce::PathStrokeType(1.8f));
            }
            g.setColour(text);
            g.drawText(stripMnemonic(w->text), box + 4, 0, r.getWidth() - box - 4, r.getHeight(),
                       juce::Justification::centredLeft, true);
            return;
        }
        bool def = type == BS_DEFPUSHBUTTON;
        g.setColour(kFace);
        g.fillRect(r);
        auto b = r;
        if (def) {
            g.setColour(juce::Colours::black);
            g.drawRect(b, 1);
            b = b.reduced(1);
        }
        g.setColour(down ? kDark : juce::Colours::white);
        g.fillRect(b.getX(), b.getY(), b.getWidth(), 1);
        g.fillRect(b.getX(), b.getY(), 1, b.getHeight());
        g.setColour(down ? juce::Colours::white : kDark);
        g.fillRect(b.getX(), b.getBottom() - 1, b.getWidth(), 1);
        g.fillRect(b.getRight() - 1, b.getY(), 1, b.getHeight());
        g.setColour(text);
        g.drawText(stripMnemonic(w->text), b.translated(down ? 1 : 0, down ? 1 : 0), juce::Justification::centred, true);
    }
    void mouseDown(const juce::MouseEvent&) override
    {
        down = true;
        repaint();
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        down = false;
        repaint();
        if (getLocalBounds().contains(e.getPosition())) postInternal(hwnd, KST_WM_CLICK);
    }
};

}  // namespace

LRESULT CALLBACK buttonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    auto* s = static_cast<ButtonState*>(w->control.get());
    DWORD type = w->style & BS_TYPEMASK;
    switch (msg) {
    case WM_CREATE:
        w->control = std::make_unique<ButtonState>();
        w->comp = std::make_unique<ButtonComp>(h);
        return 0;
    case KST_WM_CLICK:
    case BM_CLICK:
        if (type == BS_AUTOCHECKBOX) {
            s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
            if (w->comp) w->comp->repaint();
        }
        noteFocus(h);
        notifyParent(h, BN_CLICKED);
        return 0;
    case BM_GETCHECK: return s ? s->check : 0;
    case BM_SETCHECK:
        if (s) s->check = static_cast<int>(wp);
        if (w->comp) w->comp->repaint();
        return 0;
    case BM_SETSTYLE:
        w->style = (w->style & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(wp) & 0xFFFF);
        if (w->comp) w->comp->repaint();
        return 0;
    case WM_GETDLGCODE:
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_KEYDOWN:
        if (wp == VK_SPACE) return buttonProc(h, KST_WM_CLICK, 0, 0);
        return DefWindowProcA(h, msg, wp, lp);
    case WM_SETFONT:
    case WM_GETFONT: return commonFont(w, msg, wp);
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- statics --------------------------------------------------------------------------------

namespace {

struct StaticState : ControlState {
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
};

class StaticComp : public juce::Component {
public:
    explicit StaticComp(HWND h) : hwnd(h) { setInterceptsMouseClicks(false, false); }
    HWND hwnd;
    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = static_cast<StaticState*>(w->control.get());
        DWORD type = w->style & SS_TYPEMASK;
        if (type == SS_BITMAP || type == SS_ICON) {
            juce::Image img = type == SS_BITMAP ? kstgdi::bitmapImage(s->bitmap) : kstgdi::iconImage(s->icon);
            if (!img.isValid()) return;
            int x = 0, y = 0;
            if (w->style & SS_CENTERIMAGE) {
                x = (getWidth() - img.getWidth()) / 2;
                y = (getHeight() - img.getHeight()) / 2;
            }
            g.drawImageAt(img, x, y);
            return;
        }
        g.setFont(fontOf(w));
        g.setColour(isEnabled() ? juce::Colours::black : kShadow);
        auto just = type == SS_CENTER ? juce::Justification::centredTop
                    : type == SS_RIGHT ? juce::Justification::topRight
                                       : juce::Justification::topLeft;
        g.drawFittedText(stripMnemonic(w->text), getLocalBounds(), just, std::max(1, getHeight() / 12), 1.0f);
    }
};

}  // namespace

LRESULT CALLBACK staticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    auto* s = static_cast<StaticState*>(w->control.get());
    switch (msg) {
    case WM_CREATE:
        w->control = std::make_unique<StaticState>();
        w->comp = std::make_unique<StaticComp>(h);
        return 0;
    case STM_SETIMAGE: {
        LRESULT prev = 0;
        if (wp == IMAGE_BITMAP) {
            prev = reinterpret_cast<LRESULT>(s->bitmap);
            s->bitmap = reinterpret_cast<HBITMAP>(lp);
            juce::Image img = kstgdi::bitmapImage(s->bitmap);
            // Without SS_CENTERIMAGE the control takes the picture's size.
            if (img.isValid() && !(w->style & SS_CENTERIMAGE))
                MoveWindow(h, w->rect.left, w->rect.top, img.getWidth(), img.getHeight(), TRUE);
        } else {
            prev = reinterpret_cast<LRESULT>(s->icon);
            s->icon = reinterpret_cast<HICON>(lp);
        }
        if (w->comp) w->comp->repaint();
        return prev;
    }
    case STM_GETIMAGE: return wp == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(s->bitmap) : reinterpret_cast<LRESULT>(s->icon);
    case WM_SETFONT:
    case WM_GETFONT: return commonFont(w, msg, wp);
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- edit boxes -----------------------------------------------------------------------------

namespace {

class EditComp : public juce::TextEditor {
public:
    explicit EditComp(HWND h) : hwnd(h)
    {
        setMultiLine(false);
        setReturnKeyStartsNewLine(false);
        setEscapeAndReturnKeysConsumed(false);
        setIndents(2, 2);
        setColour(juce::TextEditor::backgroundColourId, juce::Colours::white);
        setColour(juce::TextEditor::textColourId, juce::Colours::black);
        setColour(juce::TextEditor::highlightColourId, juce::Colour(0xFF0A246A));
        setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour(juce::TextEditor::focusedOutlineColourId, kShadow);
        setColour(juce::TextEditor::outlineColourId, kShadow);
        setInputFilter(&filter, false);
    }
    HWND hwnd;
    bool keyPressed(const juce::KeyPress& k) override
    {
        if (k.getKeyCode() == juce::KeyPress::returnKey || k.getKeyCode() == juce::KeyPress::escapeKey ||
            k.getKeyCode() == juce::KeyPress::tabKey) {
            postKey(hwnd, vkFromKeyPress(k));
            return true;
        }
        return juce::TextEditor::keyPressed(k);
    }
    void focusGained(FocusChangeType t) override
    {
        noteFocus(hwnd);
        juce::TextEditor::focusGained(t);
    }

    // Without ES_AUTOHSCROLL, typing stops when the text fills the box.
    struct WidthFilter : juce::TextEditor::InputFilter {
        juce::String filterNewText(juce::TextEditor& ed, const juce::String& input) override
        {
            auto& self = static_cast<EditComp&>(ed);
            Wnd* w = find(self.hwnd);
            if (!w || (w->style & ES_AUTOHSCROLL)) return input;
            juce::String current = ed.getText();
            auto sel = ed.getHighlightedRegion();
            juce::String before = current.substring(0, sel.getStart()), after = current.substring(sel.getEnd());
            float room = static_cast<float>(ed.getWidth() - 2 * ed.getLeftIndent() - 4);
            juce::Font f = ed.getFont();
            juce::String accepted;
            for (auto c : input) {
                juce::String next = before + accepted + juce::String::charToString(c) + after;
                if (f.getStringWidthFloat(next) > room) break;
                accepted += juce::String::charToString(c);
            }
            return accepted;
        }
    } filter;
};

struct EditState : ControlState {
    int limit = 0;
};

EditComp* editOf(Wnd* w) { return static_cast<EditComp*>(w->comp.get()); }

}  // namespace

LRESULT CALLBACK editProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    switch (msg) {
    case WM_CREATE: {
        w->control = std::make_unique<EditState>();
        auto ed = std::make_unique<EditComp>(h);
        ed->setText(toJuce(w->text), false);
        if (!(w->style & WS_BORDER) && !(w->exStyle & WS_EX_CLIENTEDGE)) {
            ed->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
            ed->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        }
        ed->setFont(fontOf(w));
        w->comp = std::move(ed);
        return 0;
    }
    case WM_SETTEXT: {
        std::string t = lp ? reinterpret_cast<const char*>(lp) : "";
        w->text = t;
        editOf(w)->setText(toJuce(t), false);
        return TRUE;
    }
    case WM_GETTEXT: {
        w->text = fromJuce(editOf(w)->getText());
        return DefWindowProcA(h, msg, wp, lp);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(fromJuce(editOf(w)->getText()).size());
    case WM_SETFONT:
        w->font = reinterpret_cast<HFONT>(wp);
        editOf(w)->applyFontToAllText(fontOf(w), true);
        editOf(w)->setFont(fontOf(w));
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case EM_LIMITTEXT:
        static_cast<EditState*>(w->control.get())->limit = static_cast<int>(wp);
        editOf(w)->setInputRestrictions(static_cast<int>(wp));
        return 0;
    case WM_SETFOCUS: editOf(w)->grabKeyboardFocus(); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- combo boxes ----------------------------------------------------------------------------

namespace {

struct ComboState : ControlState {
    std::vector<std::pair<std::string, LPARAM>> items;
    int sel = -1;
};

int compareNoCase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool startsNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && compareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

class ComboComp : public juce::ComboBox {
public:
    explicit ComboComp(HWND h) : hwnd(h)
    {
        setWantsKeyboardFocus(false);
        setColour(juce::ComboBox::backgroundColourId, juce::Colours::white);
        setColour(juce::ComboBox::textColourId, juce::Colours::black);
        setColour(juce::ComboBox::outlineColourId, kShadow);
        setColour(juce::ComboBox::arrowColourId, juce::Colours::black);
        setColour(juce::ComboBox::buttonColourId, kFace);
        onChange = [this] {
            if (!syncing) postInternal(hwnd, KST_WM_SELECT, static_cast<WPARAM>(getSelectedItemIndex()));
        };
    }
    HWND hwnd;
    bool syncing = false;

    void sync(const ComboState& s)
    {
        syncing = true;
        clear(juce::dontSendNotification);
        for (size_t i = 0; i < s.items.size(); ++i) addItem(toJuce(s.items[i].first).isEmpty() ? " " : toJuce(s.items[i].first), static_cast<int>(i) + 1);
        if (s.sel >= 0) setSelectedId(s.sel + 1, juce::dontSendNotification);
        else setSelectedId(0, juce::dontSendNotification);
        syncing = false;
    }
};

}  // namespace

LRESULT CALLBACK comboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    auto* s = static_cast<ComboState*>(w->control.get());
    auto* cb = static_cast<ComboComp*>(w->comp.get());
    auto count = [&] { return static_cast<int>(s->items.size()); };
    auto text = [&] { return std::string(lp ? reinterpret_cast<const char*>(lp) : ""); };
    auto find = [&](int start, const std::string& t, bool exact) -> int {
        int n = count();
        int first = (start < 0 || start >= n) ? 0 : start + 1;
        for (int k = 0; k < n; ++k) {
            int i = (first + k) % n;
            const std::string& it = s->items[static_cast<size_t>(i)].first;
            if (exact ? compareNoCase(it, t) == 0 : startsNoCase(it, t)) return i;
        }
        return CB_ERR;
    };
    switch (msg) {
    case WM_CREATE:
        w->control = std::make_unique<ComboState>();
        w->comp = std::make_unique<ComboComp>(h);
        return 0;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        std::string t = text();
        int pos = count();
        if (msg == CB_INSERTSTRING && static_cast<int>(wp) >= 0) {
            if (static_cast<int>(wp) > count()) return CB_ERR;
            pos = static_cast<int>(wp);
        } else if (msg == CB_ADDSTRING && (w->style & CBS_SORT)) {
            pos = 0;
            while (pos < count() && compareNoCase(s->items[static_cast<size_t>(pos)].first, t) <= 0) ++pos;
        }
        s->items.insert(s->items.begin() + pos, {t, 0});
        if (s->sel >= pos) ++s->sel;
        cb->sync(*s);
        return pos;
    }
    case CB_DELETESTRING: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count()) return CB_ERR;
        s->items.erase(s->items.begin() + i);
        if (s->sel == i) s->sel = -1;
        else if (s->sel > i) --s->sel;
        cb->sync(*s);
        return count();
    }
    case CB_RESETCONTENT:
        s->items.clear();
        s->sel = -1;
        cb->sync(*s);
        return 0;
    case CB_GETCOUNT: return count();
    case CB_GETCURSEL: return s->sel;
    case CB_SETCURSEL: {
        int i = static_cast<int>(wp);
        s->sel = (i >= 0 && i < count()) ? i : -1;
        cb->sync(*s);
        return s->sel >= 0 ? s->sel : CB_ERR;
    }
    case CB_SELECTSTRING: {
        int i = find(static_cast<int>(wp), text(), false);
        if (i == CB_ERR) return CB_ERR;
        s->sel = i;
        cb->sync(*s);
        return i;
    }
    case CB_FINDSTRING: return find(static_cast<int>(wp), text(), false);
    case CB_FINDSTRINGEXACT: return find(static_cast<int>(wp), text(), true);
    case CB_GETLBTEXT: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count() || !lp) return CB_ERR;
        const std::string& t = s->items[static_cast<size_t>(i)].first;
        std::memcpy(reinterpret_cast<char*>(lp), t.c_str(), t.size() + 1);
        return static_cast<LRESULT>(t.size());
    }
    case CB_GETLBTEXTLEN: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count()) return CB_ERR;
        return static_cast<LRESULT>(s->items[static_cast<size_t>(i)].first.size());
    }
    case CB_GETITEMDATA: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count()) return CB_ERR;
        return s->items[static_cast<size_t>(i)].second;
    }
    case CB_SETITEMDATA: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count()) return CB_ERR;
        s->items[static_cast<size_t>(i)].second = lp;
        return TRUE;
    }
    case KST_WM_SELECT: {
        int i = static_cast<int>(wp);
        if (i < 0 || i >= count()) return 0;
        s->sel = i;
        noteFocus(h);
        notifyParent(h, CBN_SELCHANGE);
        return 0;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        w->text = s->sel >= 0 ? s->items[static_cast<size_t>(s->sel)].first : std::string();
        return DefWindowProcA(h, msg, wp, lp);
    case WM_SETFONT:
    case WM_GETFONT: {
        LRESULT r = commonFont(w, msg, wp);
        if (msg == WM_SETFONT) syncBounds(w);
        return r;
    }
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// ---- list views -----------------------------------------------------------------------------

namespace {

struct LvColumn {
    int fmt = LVCFMT_LEFT;
    int cx = 50;
    std::string text;
};
struct LvItem {
    std::vector<std::string> texts;
    LPARAM data = 0;
    UINT state = 0;
};
struct ListState : ControlState {
    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    DWORD exStyle = 0;
};

class ListComp : public juce::Component {
public:
    explicit ListComp(HWND h) : hwnd(h) { setWantsKeyboardFocus(true); }
    HWND hwnd;

    int rowHeight() const { return juce::roundToInt(fontOf(find(hwnd)).getHeight()) + 4; }
    int headerHeight() const
    {
        Wnd* w = find(hwnd);
        return w && (w->style & LVS_NOCOLUMNHEADER) ? 0 : rowHeight() + 2;
    }
    int rowAt(int y) const
    {
        Wnd* w = find(hwnd);
        if (!w) return -1;
        auto* s = static_cast<ListState*>(w->control.get());
        int r = (y - headerHeight() - 1) / rowHeight();
        return (y > headerHeight() && r >= 0 && r < static_cast<int>(s->items.size())) ? r : -1;
    }

    void paint(juce::Graphics& g) override
    {
        Wnd* w = find(hwnd);
        if (!w) return;
        auto* s = static_cast<ListState*>(w->control.get());
        g.fillAll(juce::Colours::white);
        juce::Font f = fontOf(w);
        g.setFont(f);
        int hh = headerHeight(), rh = rowHeight();
        int x = 1;
        if (hh) {
            g.setColour(kFace);
            g.fillRect(1, 1, getWidth() - 2, hh);
            for (auto& c : s->columns) {
                g.setColour(juce::Colours::black);
                g.drawText(toJuce(c.text), x + 4, 1, c.cx - 8, hh, juce::Justification::centredLeft, true);
                g.setColour(kShadow);
                g.fillRect(x + c.cx - 1, 1, 1, hh);
                x += c.cx;
            }
        }
        for (size_t i = 0; i < s->items.size(); ++i) {
            int y = 1 + hh + static_cast<int>(i) * rh;
            const LvItem& it = s->items[i];
            bool sel = (it.state & LVIS_SELECTED) && (hasKeyboardFocus(true) || (w->style & LVS_SHOWSELALWAYS));
            int rowRight = (s->exStyle & LVS_EX_FULLROWSELECT) ? getWidth() - 1
                                                                : 1 + (s->columns.empty() ? 100 : s->columns[0].cx);
            if (sel) {
                g.setColour(hasKeyboardFocus(true) ? juce::Colour(0xFF0A246A) : kFace);
                g.fillRect(1, y, rowRight - 1, rh);
            }
            x = 1;
            for (size_t c = 0; c < s->columns.size(); ++c) {
                bool onSel = sel && (c == 0 || (s->exStyle & LVS_EX_FULLROWSELECT));
                g.setColour(onSel && hasKeyboardFocus(true) ? juce::Colours::white : juce::Colours::black);
                std::string t = c < it.texts.size() ? it.texts[c] : std::string();
                auto just = s->columns[c].fmt == LVCFMT_RIGHT ? juce::Justification::centredRight
                            : s->columns[c].fmt == LVCFMT_CENTER ? juce::Justification::centred
                                                                 : juce::Justification::centredLeft;
                g.drawText(toJuce(t), x + 4, y, s->columns[c].cx - 8, rh, just, true);
                x += s->columns[c].cx;
            }
            if (s->exStyle & LVS_EX_GRIDLINES) {
                g.setColour(juce::Colour(0xFFC0C0C0));
                g.fillRect(1, y + rh - 1, getWidth() - 2, 1);
            }
        }
        if (s->exStyle & LVS_EX_GRIDLINES) {
            g.setColour(juce::Colour(0xFFC0C0C0));
            x = 1;
            for (auto& c : s->columns) {
                x += c.cx;
                g.fillRect(x - 1, 1 + hh, 1, getHeight() - hh - 2);
            }
        }
        if (w->style & WS_BORDER) {
            g.setColour(kShadow);
            g.drawRect(getLocalBounds(), 1);
        }
    }
    void mouseDown(const juce::MouseEvent& e) override
    {
        grabKeyboardFocus();
        int r = rowAt(e.y);
        if (r >= 0) postInternal(hwnd, KST_WM_SELECT, static_cast<WPARAM>(r));
    }
    void mouseDoubleClick(const juce::MouseEvent& e) override
    {
        postInternal(hwnd, KST_WM_DBLCLK, static_cast<WPARAM>(rowAt(e.y)));
    }
    void focusGained(FocusChangeType) override
    {
        noteFocus(hwnd);
        repaint();
    }
    void focusLost(FocusChangeType) override { repaint(); }
};

void sendListNotify(Wnd* w, UINT code, int item, UINT newState, UINT oldState, UINT changed, LPARAM data)
{
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = w->h;
    nm.hdr.idFrom = static_cast<UINT_PTR>(w->id);
    nm.hdr.code = code;
    nm.iItem = item;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = changed;
    nm.lParam = data;
    if (w->parent) SendMessageA(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm));
}

// Changes one item's state bits and reports the change; a single-selection list first clears
// the other selected items, and only one item holds the focus.
void setItemState(HWND h, int i, UINT state, UINT mask)
{
    Wnd* w = find(h);
    if (!w) return;
    auto* s = static_cast<ListState*>(w->control.get());
    if (i < 0 || i >= static_cast<int>(s->items.size())) return;
    UINT exclusive = 0;
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (w->style & LVS_SINGLESEL)) exclusive |= LVIS_SELECTED;
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) exclusive |= LVIS_FOCUSED;
    if (exclusive) {
        for (int k = 0; k < static_cast<int>(s->items.size()); ++k) {
            if (k == i || !(s->items[static_cast<size_t>(k)].state & exclusive)) continue;
            UINT old = s->items[static_cast<size_t>(k)].state;
            s->items[static_cast<size_t>(k)].state = old & ~exclusive;
            sendListNotify(w, LVN_ITEMCHANGED, k, old & ~exclusive, old, LVIF_STATE, s->items[static_cast<size_t>(k)].data);
            w = find(h);
            if (!w) return;
            s = static_cast<ListState*>(w->control.get());
            if (i >= static_cast<int>(s->items.size())) return;
        }
    }
    UINT old = s->items[static_cast<size_t>(i)].state;
    UINT now = (old & ~mask) | (state & mask);
    if (now != old) {
        s->items[static_cast<size_t>(i)].state = now;
        if (w->comp) w->comp->repaint();
        sendListNotify(w, LVN_ITEMCHANGED, i, now, old, LVIF_STATE, s->items[static_cast<size_t>(i)].data);
    }
}

}  // namespace

LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    auto* s = static_cast<ListState*>(w->control.get());
    auto* item = reinterpret_cast<LVITEMA*>(lp);
    int n = s ? static_cast<int>(s->items.size()) : 0;
    auto valid = [&](int i) { return i >= 0 && i < n; };
    auto repaint = [&] {
        if (w->comp) w->comp->repaint();
    };
    switch (msg) {
    case WM_CREATE:
        w->control = std::make_unique<ListState>();
        w->comp = std::make_unique<ListComp>(h);
        return 0;
    case LVM_GETITEMCOUNT: return n;
    case LVM_INSERTCOLUMNA: {
        auto* col = reinterpret_cast<LVCOLUMNA*>(lp);
        if (!col) return -1;
        LvColumn c;
        if (col->mask & LVCF_FMT) c.fmt = col->fmt;
        if (col->mask & LVCF_WIDTH) c.cx = col->cx;
        if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
        int pos = std::min(static_cast<int>(wp), static_cast<int>(s->columns.size()));
        if (pos < 0) pos = static_cast<int>(s->columns.size());
        s->columns.insert(s->columns.begin() + pos, c);
        repaint();
        return pos;
    }
    case LVM_DELETECOLUMN:
        if (static_cast<size_t>(wp) >= s->columns.size()) return FALSE;
        s->columns.erase(s->columns.begin() + static_cast<long>(wp));
        repaint();
        return TRUE;
    case LVM_GETCOLUMNWIDTH: return static_cast<size_t>(wp) < s->columns.size() ? s->columns[wp].cx : 0;
    case LVM_SETCOLUMNWIDTH:
        if (static_cast<size_t>(wp) >= s->columns.size()) return FALSE;
        s->columns[wp].cx = static_cast<int>(static_cast<short>(LOWORD(lp)));
        repaint();
        return TRUE;
    case LVM_GETCOLUMNA: {
        auto* col = reinterpret_cast<LVCOLUMNA*>(lp);
        if (!col || static_cast<size_t>(wp) >= s->columns.size()) return FALSE;
        const LvColumn& c = s->columns[wp];
        if (col->mask & LVCF_FMT) col->fmt = c.fmt;
        if (col->mask & LVCF_WIDTH) col->cx = c.cx;
        if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0)
            std::snprintf(col->pszText, static_cast<size_t>(col->cchTextMax), "%s", c.text.c_str());
        return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        DWORD prev = s->exStyle;
        DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
        s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
        repaint();
        return static_cast<LRESULT>(prev);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return static_cast<LRESULT>(s->exStyle);
    case LVM_INSERTITEMA: {
        if (!item) return -1;
        LvItem it;
        it.texts.resize(std::max<size_t>(1, s->columns.size()));
        if ((item->mask & LVIF_TEXT) && item->pszText) it.texts[0] = item->pszText;
        if (item->mask & LVIF_PARAM) it.data = item->lParam;
        int pos = std::clamp(item->iItem, 0, n);
        s->items.insert(s->items.begin() + pos, it);
        repaint();
        if ((item->mask & LVIF_STATE) && (item->state & item->stateMask)) setItemState(h, pos, item->state, item->stateMask);
        return pos;
    }
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA: {
        if (!item) return FALSE;
        int i = msg == LVM_SETITEMA ? item->iItem : static_cast<int>(wp);
        if (!valid(i)) return FALSE;
        LvItem& it = s->items[static_cast<size_t>(i)];
        bool setText = msg == LVM_SETITEMTEXTA || (item->mask & LVIF_TEXT);
        if (setText && item->iSubItem >= 0) {
            if (it.texts.size() <= static_cast<size_t>(item->iSubItem)) it.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
            it.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : "";
        }
        if (msg == LVM_SETITEMA && (item->mask & LVIF_PARAM) && item->iSubItem == 0) it.data = item->lParam;
        repaint();
        if (msg == LVM_SETITEMA && (item->mask & LVIF_STATE)) setItemState(h, i, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMA: {
        if (!item || !valid(item->iItem)) return FALSE;
        const LvItem& it = s->items[static_cast<size_t>(item->iItem)];
        if (item->mask & LVIF_PARAM) item->lParam = it.data;
        if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
        if ((item->mask & LVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            std::string t = static_cast<size_t>(item->iSubItem) < it.texts.size() ? it.texts[static_cast<size_t>(item->iSubItem)] : "";
            std::snprintf(item->pszText, static_cast<size_t>(item->cchTextMax), "%s", t.c_str());
        }
        return TRUE;
    }
    case LVM_GETITEMTEXTA: {
        int i = static_cast<int>(wp);
        if (!item || !valid(i) || !item->pszText || item->cchTextMax <= 0) return 0;
        const LvItem& it = s->items[static_cast<size_t>(i)];
        std::string t = static_cast<size_t>(item->iSubItem) < it.texts.size() ? it.texts[static_cast<size_t>(item->iSubItem)] : "";
        std::snprintf(item->pszText, static_cast<size_t>(item->cchTextMax), "%s", t.c_str());
        return static_cast<LRESULT>(std::min<size_t>(t.size(), static_cast<size_t>(item->cchTextMax - 1)));
    }
    case LVM_SETITEMSTATE: {
        if (!item) return FALSE;
        int i = static_cast<int>(wp);
        if (i == -1) {
            for (int k = 0; k < n; ++k) setItemState(h, k, item->state, item->stateMask);
            return TRUE;
        }
        if (!valid(i)) return FALSE;
        setItemState(h, i, item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: return valid(static_cast<int>(wp)) ? static_cast<LRESULT>(s->items[wp].state & static_cast<UINT>(lp)) : 0;
    case LVM_GETNEXTITEM: {
        UINT flags = static_cast<UINT>(LOWORD(lp));
        for (int i = static_cast<int>(wp) + 1; i < n; ++i) {
            if (i < 0) continue;
            UINT st = s->items[static_cast<size_t>(i)].state;
            if ((st & flags & (LVNI_SELECTED | LVNI_FOCUSED)) == (flags & (LVNI_SELECTED | LVNI_FOCUSED))) return i;
        }
        return -1;
    }
    case LVM_GETSELECTEDCOUNT: {
        int c = 0;
        for (auto& it : s->items) c += (it.state & LVIS_SELECTED) ? 1 : 0;
        return c;
    }
    case LVM_DELETEITEM: {
        int i = static_cast<int>(wp);
        if (!valid(i)) return FALSE;
        LPARAM data = s->items[static_cast<size_t>(i)].data;
        sendListNotify(w, LVN_DELETEITEM, i, 0, 0, 0, data);
        if (!(w = find(h))) return TRUE;
        s = static_cast<ListState*>(w->control.get());
        if (i < static_cast<int>(s->items.size())) s->items.erase(s->items.begin() + i);
        if (w->comp) w->comp->repaint();
        return TRUE;
    }
    case LVM_DELETEALLITEMS:
        sendListNotify(w, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
        if (!(w = find(h))) return TRUE;
        static_cast<ListState*>(w->control.get())->items.clear();
        if (w->comp) w->comp->repaint();
        return TRUE;
    case LVM_ENSUREVISIBLE: return TRUE;
    case KST_WM_SELECT:
        if (valid(static_cast<int>(wp))) setItemState(h, static_cast<int>(wp), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return 0;
    case KST_WM_DBLCLK: {
        NMITEMACTIVATE nm{};
        nm.hdr.hwndFrom = h;
        nm.hdr.idFrom = static_cast<UINT_PTR>(w->id);
        nm.hdr.code = NM_DBLCLK;
        nm.iItem = static_cast<int>(wp);
        if (w->parent) SendMessageA(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&nm));
        return 0;
    }
    case WM_SETFONT:
    case WM_GETFONT: return commonFont(w, msg, wp);
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

}  // namespace kstuser

void InitCommonControls() { kstuser::registerBuiltinClasses(); }
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
{
    kstuser::registerBuiltinClasses();
    return TRUE;
}
