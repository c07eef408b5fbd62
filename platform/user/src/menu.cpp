// Menus: handles, items, the window's system menu, menu resources and popup tracking with JUCE.
#include "internal.h"

#include "capture.h"

#include <kst/resources.h>

#include <set>

namespace kst::user {
namespace {

// For a popup item, sub names its submenu and id stays 0; every other item carries its command in
// id.
struct MenuItemRec {
    UINT flags = 0;  // MF_SEPARATOR, MF_POPUP, MF_CHECKED, MF_GRAYED, MF_DISABLED
    UINT id = 0;
    std::string text;
    HMENU sub = nullptr;
};
// defaultPos is the position of the default item, -1 for none. Inserting and removing items shift
// it so that it stays on the same item.
struct MenuRec {
    std::vector<MenuItemRec> items;
    int defaultPos = -1;
};

// Menus are keyed by handle value. Handles count up from 0x10000, so a destroyed handle is not
// handed out again by this counter. The lock is recursive because DestroyMenu calls itself for
// submenus while holding it.
struct Menus {
    std::recursive_mutex lock;
    std::map<uintptr_t, MenuRec> menus;
    uintptr_t next = 0x10000;
};
Menus& ms()
{
    // Allocated once and never freed, so the table stays usable during static destruction.
    static Menus* m = new Menus;
    return *m;
}

// Null for an unknown handle; it takes no lock itself.
MenuRec* rec(HMENU m)
{
    auto it = ms().menus.find(reinterpret_cast<uintptr_t>(m));
    return it == ms().menus.end() ? nullptr : &it->second;
}

// CreateMenu and CreatePopupMenu both come here, so the two kinds of menu are alike: a fresh empty
// record with the next handle.
HMENU newMenu()
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    uintptr_t id = ms().next++;
    ms().menus[id] = MenuRec();
    return reinterpret_cast<HMENU>(id);
}

// The item named by position or, with MF_BYCOMMAND, by command anywhere in the menu tree.
MenuItemRec* locate(HMENU m, UINT item, UINT flags, HMENU* owner = nullptr, int* pos = nullptr)
{
    MenuRec* r = rec(m);
    if (!r) return nullptr;
    // By position, only this menu's own items count, and a popup item can be returned.
    if (flags & MF_BYPOSITION) {
        if (item >= r->items.size()) return nullptr;
        if (owner) *owner = m;
        if (pos) *pos = static_cast<int>(item);
        return &r->items[item];
    }
    for (size_t i = 0; i < r->items.size(); ++i) {
        MenuItemRec& it = r->items[i];
        // By command, popups and separators never match. The tree is searched depth first, so an
        // earlier item and its submenus win over later items. owner and pos name the menu that
        // holds the match, not the top menu.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = m;
            if (pos) *pos = static_cast<int>(i);
            return &it;
        }
        if (it.sub)
            if (MenuItemRec* found = locate(it.sub, item, flags, owner, pos)) return found;
    }
    return nullptr;
}

// Builds through the public calls: each popup's submenu is filled before it is appended. Only the
// grayed, disabled and checked bits of an item's state are kept, and a default item becomes its
// menu's default by command.
void buildFrom(HMENU m, const std::vector<kst::res::MenuItem>& items)
{
    for (const auto& it : items) {
        if (it.popup) {
            HMENU sub = CreatePopupMenu();
            buildFrom(sub, it.children);
            AppendMenuA(m, MF_POPUP | (it.state & (MF_GRAYED | MF_DISABLED)), reinterpret_cast<UINT_PTR>(sub),
                        it.text.c_str());
        } else if (it.separator) {
            AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuA(m, MF_STRING | (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), it.id, it.text.c_str());
            if (it.state & MF_DEFAULT) SetMenuDefaultItem(m, it.id, FALSE);
        }
    }
}

// The keys of a popup menu where JUCE's differ from the system's: Escape closes only the
// innermost open submenu, as Left does (the menu itself when no submenu is open), and Enter on
// an item with a submenu opens it, as Right does.
class MenuKeys : public juce::KeyListener {
public:
    // Holds a reference to the look's firstWindow, which is filled only once the first menu window
    // is prepared.
    explicit MenuKeys(const juce::Component::SafePointer<juce::Component>& first) : first_(first) {}
    bool keyPressed(const juce::KeyPress& key, juce::Component* window) override
    {
        if (!window) return false;
        // Only windows other than the first one are submenus, so firstWindow tells the two cases
        // apart.
        if (key.isKeyCode(juce::KeyPress::escapeKey) && window != first_.getComponent())
            return window->keyPressed(juce::KeyPress(juce::KeyPress::leftKey));
        if (key.isKeyCode(juce::KeyPress::returnKey)) {
            // The result of Right is ignored; whether a submenu opened is read from which
            // component is now modal.
            window->keyPressed(juce::KeyPress(juce::KeyPress::rightKey));
            // A submenu that opened takes over; otherwise the menu picks the item.
            return juce::Component::getCurrentlyModalComponent() != window;
        }
        return false;
    }

private:
    const juce::Component::SafePointer<juce::Component>& first_;
};

// Draws the default items of the menu being shown in bold.
class MenuLook : public juce::LookAndFeel_V4 {
public:
    // A light scheme with a fixed grey background, black text and the shared highlight colour.
    MenuLook() : juce::LookAndFeel_V4(juce::LookAndFeel_V4::getLightColourScheme())
    {
        setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xFFF0F0F0));
        setColour(juce::PopupMenu::textColourId, juce::Colours::black);
        setColour(juce::PopupMenu::highlightedBackgroundColourId, kHighlight);
        setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    }
    // IDs of the default items, filled by toJuceMenu. IDs are numbered over the whole tree, so the
    // set can hold items of submenus too.
    std::set<int> boldIds;
    // Set only around a single draw or measure, so getPopupMenuFont knows which weight to return.
    bool bold = false;
    juce::Component::SafePointer<juce::Component> firstWindow;  // the menu's own, before any submenu's
    juce::Font getPopupMenuFont() override
    {
        return kst::gdi::faceFont("Liberation Sans", 15.0f, bold ? juce::Font::bold : juce::Font::plain);
    }
    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                      const juce::PopupMenu::Item& item, const juce::PopupMenu::Options& o) override
    {
        // ID 0 marks items that are not commands, such as separators; these never show bold.
        bold = item.itemID != 0 && boldIds.count(item.itemID) != 0;
        juce::LookAndFeel_V4::drawPopupMenuItemWithOptions(g, area, highlighted, item, o);
        bold = false;
    }
    void getIdealPopupMenuItemSizeWithOptions(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& w, int& h, const juce::PopupMenu::Options& o) override
    {
        bold = true;  // room for the bold default item
        juce::LookAndFeel_V4::getIdealPopupMenuItemSizeWithOptions(text, isSeparator, standardMenuItemHeight, w, h, o);
        bold = false;
    }
    void preparePopupMenuWindow(juce::Component& window) override
    {
        // The first window prepared is the top menu's and later ones are its submenus; every
        // window gets the key listener.
        if (!firstWindow) firstWindow = &window;
        window.addKeyListener(&keys);
    }

private:
    MenuKeys keys{firstWindow};
};

// Splits at the first tab: the part after it becomes the shortcut shown on the right, and the part
// before passes through stripMnemonic. For example, "&Close\tAlt+F4" gives the shortcut "Alt+F4".
juce::String menuText(const std::string& s, juce::String& shortcut)
{
    std::string t = s, key;
    auto tab = t.find('\t');
    if (tab != std::string::npos) {
        key = t.substr(tab + 1);
        t = t.substr(0, tab);
    }
    shortcut = toJuce(key);
    return toJuce(stripMnemonic(t));
}

// Numbers command items 1, 2, 3 and so on, depth first across all submenus, and records each
// command at index ID-1, because JUCE reports 0 for a dismissed menu. Items sharing a command
// still get distinct IDs.
juce::PopupMenu toJuceMenu(HMENU m, std::vector<UINT>& commands, MenuLook& look)
{
    juce::PopupMenu pm;
    MenuRec* r = rec(m);
    if (!r) return pm;
    for (size_t i = 0; i < r->items.size(); ++i) {
        const MenuItemRec& it = r->items[i];
        juce::String shortcut;
        juce::String text = menuText(it.text, shortcut);
        bool enabled = !(it.flags & (MF_GRAYED | MF_DISABLED));
        if (it.flags & MF_SEPARATOR) {
            pm.addSeparator();
        } else if (it.flags & MF_POPUP) {
            // A submenu's items take their IDs before the items that follow it.
            pm.addSubMenu(text, toJuceMenu(it.sub, commands, look), enabled);
        } else {
            commands.push_back(it.id);
            juce::PopupMenu::Item item(text);
            item.itemID = static_cast<int>(commands.size());
            item.isEnabled = enabled;
            item.isTicked = (it.flags & MF_CHECKED) != 0;
            item.shortcutKeyDescription = shortcut;
            if (r->defaultPos == static_cast<int>(i)) look.boldIds.insert(item.itemID);
            pm.addItem(std::move(item));
        }
    }
    return pm;
}

// When set by KstSetMenuChooser, trackMenu asks it for the command instead of showing a menu.
KstMenuChooser g_chooser = nullptr;

}  // namespace

// Shows the menu at x, y and waits in a modal loop until it closes. It returns the chosen command,
// or 0 when the menu is dismissed, unknown or cut short.
int trackMenu(HMENU menu, int x, int y, HWND owner)
{
    if (!rec(menu)) return 0;
    if (g_chooser) return static_cast<int>(g_chooser(menu));
    // The look and the outcome live as long as the menu's callback: a loop left early (a quit
    // request) dismisses the menu, which finishes later.
    struct Outcome {
        MenuLook look;
        bool done = false;
        int chosen = 0;
    };
    // Shared with the callback, so a callback that arrives after this function has returned still
    // writes to a live object.
    auto out = std::make_shared<Outcome>();
    std::vector<UINT> commands;
    juce::PopupMenu pm = toJuceMenu(menu, commands, out->look);
    pm.setLookAndFeel(&out->look);
    auto options = juce::PopupMenu::Options().withTargetScreenArea(juce::Rectangle<int>(x, y, 1, 1));
    (void)owner;
    pm.showMenuAsync(options, [out](int result) {
        out->chosen = result;
        out->done = true;
    });
    {
        // The menu holds pointer and keyboard while it is up, whatever window is shown.
        std::unique_ptr<MenuCapture> capture;
        // The capture is taken only if JUCE has already prepared the first window and the menu has
        // not yet finished.
        if (out->look.firstWindow && !out->done) capture = std::make_unique<MenuCapture>(*out->look.firstWindow);
        KstRunModalLoop(&out->done);
        // A loop that ended before the menu finished closes it; a choice counts only if done was
        // set.
        if (!out->done) juce::PopupMenu::dismissAllActiveMenus();
    }
    int chosen = out->done ? out->chosen : 0;
    // Maps the JUCE ID back to a command, so ID 3 gives commands[2]; 0 or any ID out of range
    // gives 0.
    return chosen > 0 && static_cast<size_t>(chosen) <= commands.size()
               ? static_cast<int>(commands[static_cast<size_t>(chosen) - 1])
               : 0;
}

void showSystemMenu(HWND h, int x, int y)
{
    HMENU m = GetSystemMenu(h, FALSE);
    if (!m) return;
    Wnd* w = find(h);
    if (!w) return;
    // Restore is offered only for an iconic window and Minimize only for one that is not. A chosen
    // command is posted as WM_SYSCOMMAND along with the point.
    EnableMenuItem(m, SC_RESTORE, MF_BYCOMMAND | (w->iconic ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(m, SC_MINIMIZE, MF_BYCOMMAND | (w->iconic ? MF_GRAYED : MF_ENABLED));
    int cmd = trackMenu(m, x, y, h);
    if (cmd) PostMessageA(h, WM_SYSCOMMAND, static_cast<WPARAM>(cmd), MAKELPARAM(x, y));
}

}  // namespace kst::user

using namespace kst::user;

HMENU CreateMenu() { return newMenu(); }
HMENU CreatePopupMenu() { return newMenu(); }

// An unknown handle, which includes one already destroyed, returns FALSE. Submenus are destroyed
// recursively under the same held lock.
BOOL DestroyMenu(HMENU m)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    if (!r) return FALSE;
    // Submenu handles are copied out first because erasing the record invalidates r.
    std::vector<HMENU> subs;
    for (auto& it : r->items)
        if (it.sub) subs.push_back(it.sub);
    ms().menus.erase(reinterpret_cast<uintptr_t>(m));
    for (HMENU s : subs) DestroyMenu(s);
    return TRUE;
}

BOOL IsMenu(HMENU m)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    return rec(m) ? TRUE : FALSE;
}

// A position of 0xFFFFFFFF appends. By position, anything past the end also appends. By command,
// the item goes before the first item of this menu alone with that command, and appends if none
// matches. A popup must name a known menu.
BOOL InsertMenuA(HMENU m, UINT position, UINT flags, UINT_PTR idOrSub, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    if (!r) return FALSE;
    MenuItemRec it;
    // Only the five kept flag bits survive; MF_STRING and the positioning bits are dropped.
    it.flags = flags & (MF_SEPARATOR | MF_POPUP | MF_CHECKED | MF_GRAYED | MF_DISABLED);
    if (flags & MF_POPUP) {
        it.sub = reinterpret_cast<HMENU>(idOrSub);
        if (!rec(it.sub)) return FALSE;
    } else
        it.id = static_cast<UINT>(idOrSub);
    // Separators never keep text.
    if (!(flags & MF_SEPARATOR) && text) it.text = text;
    size_t pos = r->items.size();
    if (position != 0xFFFFFFFFu) {
        if (flags & MF_BYPOSITION)
            pos = std::min<size_t>(position, r->items.size());
        else {
            for (size_t i = 0; i < r->items.size(); ++i)
                if (r->items[i].id == position && !(r->items[i].flags & MF_POPUP)) {
                    pos = i;
                    break;
                }
        }
    }
    r->items.insert(r->items.begin() + static_cast<long>(pos), it);
    // For example, with the default at 2, an insert at 1 moves it to 3, while an insert at 3
    // leaves it at 2; a default of -1 is never moved.
    if (r->defaultPos >= static_cast<int>(pos)) ++r->defaultPos;
    return TRUE;
}

BOOL AppendMenuA(HMENU m, UINT flags, UINT_PTR idOrSub, LPCSTR text)
{
    return InsertMenuA(m, 0xFFFFFFFFu, flags | MF_BYPOSITION, idOrSub, text);
}

// Finds the item by command anywhere in the tree, or by position in m, and removes it from the
// menu that holds it. That menu's default is cleared if it was this item and shifted down if it
// came after. DeleteMenu also destroys a popup's submenu; RemoveMenu leaves the submenu alive.
static BOOL removeItem(HMENU m, UINT position, UINT flags, bool destroy)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    HMENU owner = nullptr;
    int pos = -1;
    if (!locate(m, position, flags, &owner, &pos)) return FALSE;
    MenuRec* r = rec(owner);
    HMENU sub = r->items[static_cast<size_t>(pos)].sub;
    r->items.erase(r->items.begin() + pos);
    if (r->defaultPos == pos)
        r->defaultPos = -1;
    else if (r->defaultPos > pos)
        --r->defaultPos;
    if (destroy && sub) DestroyMenu(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU m, UINT position, UINT flags) { return removeItem(m, position, flags, true); }
BOOL RemoveMenu(HMENU m, UINT position, UINT flags) { return removeItem(m, position, flags, false); }

int GetMenuItemCount(HMENU m)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    return r ? static_cast<int>(r->items.size()) : -1;
}

UINT GetMenuItemID(HMENU m, int position)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    // Bad positions and popup items give 0xFFFFFFFF; separators give 0.
    if (!r || position < 0 || position >= static_cast<int>(r->items.size())) return 0xFFFFFFFFu;
    const MenuItemRec& it = r->items[static_cast<size_t>(position)];
    if (it.flags & MF_POPUP) return 0xFFFFFFFFu;
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

HMENU GetSubMenu(HMENU m, int position)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    if (!r || position < 0 || position >= static_cast<int>(r->items.size())) return nullptr;
    // Null for any item that is not a popup, since only popups set sub.
    return r->items[static_cast<size_t>(position)].sub;
}

int GetMenuStringA(HMENU m, UINT item, LPSTR text, int max, UINT flags)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuItemRec* it = locate(m, item, flags);
    if (!it) return 0;
    // The copy is cut to max-1 characters and terminated. The return is the full text length,
    // whatever was copied.
    if (text && max > 0) std::snprintf(text, static_cast<size_t>(max), "%s", it->text.c_str());
    return static_cast<int>(it->text.size());
}

UINT GetMenuState(HMENU m, UINT item, UINT flags)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    HMENU owner = nullptr;
    int pos = -1;
    MenuItemRec* it = locate(m, item, flags, &owner, &pos);
    if (!it) return 0xFFFFFFFFu;
    UINT state = it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP);
    // MF_DEFAULT comes from the holding menu's default position; the item itself does not store
    // it.
    if (rec(owner)->defaultPos == pos) state |= MF_DEFAULT;
    return state;
}

DWORD CheckMenuItem(HMENU m, UINT item, UINT check)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    // The check argument also chooses between by command and by position. It returns the previous
    // MF_CHECKED bit, or 0xFFFFFFFF when the item is not found.
    MenuItemRec* it = locate(m, item, check);
    if (!it) return 0xFFFFFFFFu;
    DWORD prev = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return prev;
}

BOOL EnableMenuItem(HMENU m, UINT item, UINT enable)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    // Returns the previous grayed and disabled bits; MF_ENABLED clears both of them.
    MenuItemRec* it = locate(m, item, enable);
    if (!it) return -1;
    BOOL prev = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return prev;
}

BOOL SetMenuDefaultItem(HMENU m, UINT item, UINT byPosition)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    if (!r) return FALSE;
    // 0xFFFFFFFF clears the default. By command, only this menu's own items are searched, and
    // popups and separators never match.
    if (item == 0xFFFFFFFFu) {
        r->defaultPos = -1;
        return TRUE;
    }
    if (byPosition) {
        if (item >= r->items.size()) return FALSE;
        r->defaultPos = static_cast<int>(item);
        return TRUE;
    }
    for (size_t i = 0; i < r->items.size(); ++i)
        if (r->items[i].id == item && !(r->items[i].flags & (MF_POPUP | MF_SEPARATOR))) {
            r->defaultPos = static_cast<int>(i);
            return TRUE;
        }
    return FALSE;
}

UINT GetMenuDefaultItem(HMENU m, UINT byPosition, UINT)
{
    std::lock_guard<std::recursive_mutex> g(ms().lock);
    MenuRec* r = rec(m);
    // The third argument is unused.
    if (!r || r->defaultPos < 0) return 0xFFFFFFFFu;
    return byPosition ? static_cast<UINT>(r->defaultPos) : r->items[static_cast<size_t>(r->defaultPos)].id;
}

HMENU GetSystemMenu(HWND h, BOOL revert)
{
    Wnd* w = find(h);
    // Windows without WS_SYSMENU have no system menu. One is built on first request from the
    // window's styles and kept. With revert it is destroyed and null is returned, so the next call
    // rebuilds it.
    if (!w || !(w->style & WS_SYSMENU)) return nullptr;
    if (revert) {
        if (w->sysMenu) DestroyMenu(w->sysMenu);
        w->sysMenu = nullptr;
        return nullptr;
    }
    if (!w->sysMenu) {
        HMENU m = CreatePopupMenu();
        AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
        if (w->style & WS_MINIMIZEBOX) AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
        // Close is the default item, so it is drawn bold.
        SetMenuDefaultItem(m, SC_CLOSE, FALSE);
        w->sysMenu = m;
    }
    return w->sysMenu;
}

HMENU LoadMenuIndirectA(LPCVOID menuTemplate)
{
    kst::res::MenuTemplate t;
    // A template that fails to parse gives null and creates no menu.
    if (!menuTemplate || !kst::res::parseMenu(menuTemplate, 0x10000, t)) return nullptr;
    HMENU m = CreateMenu();
    buildFrom(m, t.items);
    return m;
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name)
{
    HRSRC r = FindResourceA(instance, name, RT_MENU);
    if (!r) return nullptr;
    const void* data = LockResource(LoadResource(instance, r));
    kst::res::MenuTemplate t;
    // Here parseMenu gets the resource's own size.
    if (!data || !kst::res::parseMenu(data, SizeofResource(instance, r), t)) return nullptr;
    HMENU m = CreateMenu();
    buildFrom(m, t.items);
    return m;
}

// With TPM_RETURNCMD it returns the command itself, 0 when nothing was chosen. Otherwise it posts
// WM_COMMAND to the owner unless TPM_NONOTIFY is set, and returns TRUE even when nothing was
// chosen. The alignment and rectangle arguments are unused.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu)) return FALSE;
    int cmd = trackMenu(menu, x, y, owner);
    if (flags & TPM_RETURNCMD) return cmd;
    if (cmd && owner && !(flags & TPM_NONOTIFY))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(cmd), 0), 0);
    return TRUE;
}

void KstSetMenuChooser(KstMenuChooser chooser) { g_chooser = chooser; }

// ---- icons and bitmaps from the module's resources ---------------------------------------------

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    // Only the running module's resources are searched. The icon is requested at 32 pixels and
    // built from its ARGB pixels.
    if (!kst::res::isModuleInstance(instance) || !name) return nullptr;
    kst::res::Picture pic;
    if (!kst::res::loadIcon(kst::res::moduleImage(), kst::res::NameOrId::fromArg(name), 32, pic)) return nullptr;
    return KstCreateIconFromArgb(pic.width, pic.height, pic.argb.data());
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name)
{
    // Only the running module's resources are searched, and the bitmap is built from its ARGB
    // pixels.
    if (!kst::res::isModuleInstance(instance) || !name) return nullptr;
    kst::res::Picture pic;
    if (!kst::res::loadBitmap(kst::res::moduleImage(), kst::res::NameOrId::fromArg(name), pic)) return nullptr;
    return KstCreateBitmapFromArgb(pic.width, pic.height, pic.argb.data());
}
