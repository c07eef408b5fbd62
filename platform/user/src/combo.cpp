// Combo boxes: the drop-down list (CBS_DROPDOWNLIST) on a JUCE combo box, optionally sorted.
#include "internal.h"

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
    if (s->sel == i) s->sel = -1;
    else if (s->sel > i) --s->sel;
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

// The user chose item wParam in the list.
LRESULT onSelect(const Message& m)
{
    int i = static_cast<int>(m.wp);
    if (!isItem(m, i)) return 0;
    stateOf(m)->sel = i;
    noteFocus(m.h);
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
    case WM_GETTEXT: return onGetText(m);
    case WM_GETTEXTLENGTH: return onGetText(m);
    case WM_SETFONT: return onSetFont(m);
    case WM_GETFONT: return getControlFont(m);
    default: return defaultProc(m);
    }
}

}  // namespace kst::user
