// Combo boxes: the drop-down list (CBS_DROPDOWNLIST) on a JUCE combo box, optionally sorted.
#include "internal.h"

#include "capture.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kst::user {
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

// The drop-down list as Windows draws it: a white list in a thin black frame, the item under
// the pointer (at first the selected one) in the highlight colour, the control's own font.
class ListLook : public juce::LookAndFeel_V4 {
public:
    juce::Font font;

    juce::Font getComboBoxFont(juce::ComboBox&) override { return font; }
    juce::Font getPopupMenuFont() override { return font; }
    int getPopupMenuBorderSize() override { return 1; }
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override
    {
        g.fillAll(juce::Colours::white);
        g.setColour(juce::Colours::black);
        g.drawRect(0, 0, width, height, 1);
    }
    void getIdealPopupMenuItemSize(const juce::String& text, bool, int standardHeight, int& width, int& height) override
    {
        width = juce::roundToInt(font.getStringWidthFloat(text)) + 2 * kTextInset;
        height = standardHeight > 0 ? standardHeight : itemHeight(font);
    }
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool, bool highlighted, bool,
                           bool, const juce::String& text, const juce::String&, const juce::Drawable*,
                           const juce::Colour*) override
    {
        auto row = area.reduced(1, 0);  // inside the list's frame
        if (highlighted) {
            g.setColour(kHighlight);
            g.fillRect(row);
        }
        g.setColour(highlighted ? juce::Colours::white : juce::Colours::black);
        g.setFont(font);
        g.drawText(text, row.withTrimmedLeft(kTextInset - 1), juce::Justification::centredLeft, true);
    }

    static int itemHeight(const juce::Font& f) { return juce::roundToInt(f.getHeight()) + 2; }

    void preparePopupMenuWindow(juce::Component& window) override { listWindow = &window; }
    juce::Component::SafePointer<juce::Component> listWindow;  // the last list shown

private:
    static constexpr int kTextInset = 3;
};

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
        look.font = fontOf(find(h));
        setLookAndFeel(&look);
    }
    ~ComboComp() override
    {
        capture.reset();
        setLookAndFeel(nullptr);
    }
    HWND hwnd;
    ListLook look;

    void sync(const ComboState& s)
    {
        clear(juce::dontSendNotification);
        for (size_t i = 0; i < s.items.size(); ++i)
            addItem(toJuce(s.items[i].first).isEmpty() ? " " : toJuce(s.items[i].first), static_cast<int>(i) + 1);
        setSelectedId(s.sel >= 0 ? s.sel + 1 : 0, juce::dontSendNotification);
    }
    // A click on the box (on its text, a child) must not make JUCE pass the focus on to a
    // sibling that takes it.
    void lookAndFeelChanged() override
    {
        juce::ComboBox::lookAndFeelChanged();
        setMouseClickGrabsKeyboardFocus(false);
        for (auto* c : getChildren()) c->setMouseClickGrabsKeyboardFocus(false);
    }
    void setFont(const juce::Font& f)
    {
        look.font = f;
        resized();  // the field's text takes the look's font
        repaint();
    }

    // The list drops below the field. Choosing an item posts it to the control, also when it is
    // the selected one already: the control notifies every choice the user makes.
    void showPopup() override
    {
        juce::PopupMenu menu;
        for (int i = 0; i < getNumItems(); ++i) menu.addItem(getItemId(i), getItemText(i));
        menu.setLookAndFeel(&look);
        int selected = getSelectedId();
        auto options = juce::PopupMenu::Options()
                           .withTargetComponent(this)
                           .withItemThatMustBeVisible(selected)
                           .withInitiallySelectedItem(selected)
                           .withMinimumWidth(getWidth())
                           .withMaximumNumColumns(1)
                           .withStandardItemHeight(ListLook::itemHeight(look.font));
        look.listWindow = nullptr;
        menu.showMenuAsync(options, [safe = juce::Component::SafePointer<ComboComp>(this)](int id) {
            if (!safe) return;
            safe->capture.reset();
            safe->hidePopup();
            if (id > 0) postInternal(safe->hwnd, KST_WM_SELECT, static_cast<WPARAM>(id - 1));
        });
        // Like a menu, the open list holds pointer and keyboard: it works while the dialog is
        // not (yet) the active window, and a press anywhere else closes it.
        if (look.listWindow && isPopupActive()) capture = std::make_unique<MenuCapture>(*look.listWindow);
    }
    std::unique_ptr<MenuCapture> capture;
};

ComboState* stateOf(const Message& m) { return controlState<ComboState>(m.w); }
ComboComp* comboOf(const Message& m) { return static_cast<ComboComp*>(m.w->comp.get()); }
int countOf(const Message& m) { return static_cast<int>(stateOf(m)->items.size()); }
bool isItem(const Message& m, int i) { return i >= 0 && i < countOf(m); }

// The first item after start (from the top when start is -1 or out of range), wrapping round,
// that equals t or, unless exact, begins with it; CB_ERR when none does.
int findItem(const Message& m, int start, const std::string& t, bool exact)
{
    const ComboState* s = stateOf(m);
    int n = countOf(m);
    int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        int i = (first + k) % n;
        const std::string& it = s->items[static_cast<size_t>(i)].first;
        if (exact ? compareNoCase(it, t) == 0 : startsNoCase(it, t)) return i;
    }
    return CB_ERR;
}

LRESULT insertItem(const Message& m, int pos, const std::string& t)
{
    ComboState* s = stateOf(m);
    s->items.insert(s->items.begin() + pos, {t, 0});
    if (s->sel >= pos) ++s->sel;
    comboOf(m)->sync(*s);
    return pos;
}

LRESULT onCreate(const Message& m)
{
    m.w->control = std::make_unique<ComboState>();
    m.w->comp = std::make_unique<ComboComp>(m.h);
    return 0;
}

// At the end, or in its place among the items of a CBS_SORT list.
LRESULT onAddString(const Message& m)
{
    std::string t = textArg(m.lp);
    int pos = countOf(m);
    if (m.w->style & CBS_SORT) {
        const ComboState* s = stateOf(m);
        pos = 0;
        while (pos < countOf(m) && compareNoCase(s->items[static_cast<size_t>(pos)].first, t) <= 0) ++pos;
    }
    return insertItem(m, pos, t);
}

// At wParam, or at the end for -1.
LRESULT onInsertString(const Message& m)
{
    int pos = countOf(m);
    if (static_cast<int>(m.wp) >= 0) {
        if (static_cast<int>(m.wp) > countOf(m)) return CB_ERR;
        pos = static_cast<int>(m.wp);
    }
    return insertItem(m, pos, textArg(m.lp));
}

LRESULT onDeleteString(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return CB_ERR;
    ComboState* s = stateOf(m);
    s->items.erase(s->items.begin() + i);
    if (s->sel == i)
        s->sel = -1;
    else if (s->sel > i)
        --s->sel;
    comboOf(m)->sync(*s);
    return countOf(m);
}

LRESULT onResetContent(const Message& m)
{
    ComboState* s = stateOf(m);
    s->items.clear();
    s->sel = -1;
    comboOf(m)->sync(*s);
    return 0;
}

LRESULT onGetCount(const Message& m) { return countOf(m); }

LRESULT onGetCurSel(const Message& m) { return stateOf(m)->sel; }

LRESULT onSetCurSel(const Message& m)
{
    ComboState* s = stateOf(m);
    int i = static_cast<int>(m.wp);
    s->sel = isItem(m, i) ? i : -1;
    comboOf(m)->sync(*s);
    return s->sel >= 0 ? s->sel : CB_ERR;
}

LRESULT onSelectString(const Message& m)
{
    int i = findItem(m, static_cast<int>(m.wp), textArg(m.lp), false);
    if (i == CB_ERR) return CB_ERR;
    stateOf(m)->sel = i;
    comboOf(m)->sync(*stateOf(m));
    return i;
}

LRESULT onFindString(const Message& m) { return findItem(m, static_cast<int>(m.wp), textArg(m.lp), false); }

LRESULT onFindStringExact(const Message& m) { return findItem(m, static_cast<int>(m.wp), textArg(m.lp), true); }

LRESULT onGetLbText(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i) || !m.lp) return CB_ERR;
    const std::string& t = stateOf(m)->items[static_cast<size_t>(i)].first;
    std::memcpy(reinterpret_cast<char*>(m.lp), t.c_str(), t.size() + 1);
    return static_cast<LRESULT>(t.size());
}

LRESULT onGetLbTextLen(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return CB_ERR;
    return static_cast<LRESULT>(stateOf(m)->items[static_cast<size_t>(i)].first.size());
}

LRESULT onGetItemData(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return CB_ERR;
    return stateOf(m)->items[static_cast<size_t>(i)].second;
}

LRESULT onSetItemData(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return CB_ERR;
    stateOf(m)->items[static_cast<size_t>(i)].second = m.lp;
    return TRUE;
}

// The user chose item wParam in the list: CBN_SELCHANGE, also for the item already selected.
LRESULT onSelect(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return 0;
    stateOf(m)->sel = i;
    comboOf(m)->sync(*stateOf(m));
    noteFocus(m.h);
    notifyParent(m.h, CBN_SELCHANGE);
    return 0;
}

// The arrow keys move the selection of the closed list by one item; each move is a choice of
// the user's (CBN_SELCHANGE). At either end, or with an empty list, nothing changes.
LRESULT onKeyDown(const Message& m)
{
    int step = (m.wp == VK_DOWN || m.wp == VK_RIGHT) ? 1 : (m.wp == VK_UP || m.wp == VK_LEFT) ? -1 : 0;
    if (!step) return defaultProc(m);
    int sel = stateOf(m)->sel;
    int next = sel < 0 ? 0 : sel + step;
    if (next == sel || !isItem(m, next)) return 0;
    stateOf(m)->sel = next;
    comboOf(m)->sync(*stateOf(m));
    notifyParent(m.h, CBN_SELCHANGE);
    return 0;
}

// The window's text is the selected item's.
LRESULT onGetText(const Message& m)
{
    const ComboState* s = stateOf(m);
    m.w->text = s->sel >= 0 ? s->items[static_cast<size_t>(s->sel)].first : std::string();
    return defaultProc(m);
}

LRESULT onSetFont(const Message& m)
{
    setControlFont(m);
    comboOf(m)->setFont(fontOf(m.w));
    syncBounds(m.w);
    return 0;
}

}  // namespace

int comboFieldHeight(Wnd* w)
{
    const kst::gdi::FontInfo* fi = kst::gdi::fontInfo(w->font ? w->font : kst::gdi::defaultGuiFont());
    return (fi ? fi->ascent + fi->descent : 13) + 8;
}

LRESULT CALLBACK comboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = find(h);
    if (!w) return 0;
    const Message m{h, w, msg, wp, lp};
    switch (msg) {
    case WM_CREATE: return onCreate(m);
    case CB_ADDSTRING: return onAddString(m);
    case CB_INSERTSTRING: return onInsertString(m);
    case CB_DELETESTRING: return onDeleteString(m);
    case CB_RESETCONTENT: return onResetContent(m);
    case CB_GETCOUNT: return onGetCount(m);
    case CB_GETCURSEL: return onGetCurSel(m);
    case CB_SETCURSEL: return onSetCurSel(m);
    case CB_SELECTSTRING: return onSelectString(m);
    case CB_FINDSTRING: return onFindString(m);
    case CB_FINDSTRINGEXACT: return onFindStringExact(m);
    case CB_GETLBTEXT: return onGetLbText(m);
    case CB_GETLBTEXTLEN: return onGetLbTextLen(m);
    case CB_GETITEMDATA: return onGetItemData(m);
    case CB_SETITEMDATA: return onSetItemData(m);
    case KST_WM_SELECT: return onSelect(m);
    case WM_KEYDOWN: return onKeyDown(m);
    case WM_GETTEXT: return onGetText(m);
    case WM_GETTEXTLENGTH: return onGetText(m);
    case WM_SETFONT: return onSetFont(m);
    case WM_GETFONT: return getControlFont(m);
    case WM_ENABLE: return enableControl(m);
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
