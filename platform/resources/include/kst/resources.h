// Resources of the program's module: the .res image that kst_add_resources() compiles from a
// resource script and embeds in the executable, the Win32 entry points that find and load its
// entries, and readers that turn the standard binary templates into plain structures.
//
// One module per program: its instance handle is kst::res::moduleInstance(); a null instance
// means the same module. 8-bit text handed out by this layer is UTF-8 (converted from the
// UTF-16 text inside the image). Every reader checks every length against its input and
// refuses a malformed or truncated resource with false (and a message) instead of reading
// past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "kst/rcdefs.h"

struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;

extern "C++" {
// name and type: MAKEINTRESOURCE(id), "#id", or a name (compared without regard to case).
// Null when the module has no such resource.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's bytes stay valid for the life of the process; LockResource gives their address.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // nothing to free; FALSE as documented
// Copies string `id` of the string table (UTF-8, cut to bufferMax - 1 bytes on a character
// boundary, always terminated) and returns its length in bytes. A missing id gives 0 and an
// empty buffer. bufferMax 0 is refused (0).
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
}

namespace kst::res {

// A resource type or name: a 16-bit ordinal or a name (UTF-8).
struct NameOrId {
    bool isId = true;
    uint16_t id = 0;
    std::string name;

    static NameOrId ordinal(uint16_t v) { return NameOrId{true, v, {}}; }
    static NameOrId named(std::string n) { return NameOrId{false, 0, std::move(n)}; }
    // From a Win32 argument: MAKEINTRESOURCE(n), "#n" or a name.
    static NameOrId fromArg(LPCSTR arg);
    bool matches(const NameOrId& other) const;  // names compare without regard to ASCII case
    bool isNone() const { return isId && id == 0; }
};

struct Entry {
    NameOrId type;
    NameOrId name;
    uint16_t memoryFlags = 0;
    uint16_t language = 0;
    const uint8_t* data = nullptr;  // points into the image
    uint32_t size = 0;
};

// The index of a 32-bit .res image (what windres -O res writes). The image must outlive it.
class Image {
public:
    // False (and an empty index) when the bytes are not a well-formed .res image.
    bool parse(const void* data, size_t size, std::string* error = nullptr);
    // The first entry of that type and name, any language; null when none.
    const Entry* find(const NameOrId& type, const NameOrId& name) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// The program's embedded image (an empty one when the program embeds none or it is malformed).
const Image& moduleImage();
// The instance handle of the program's module; fits in 32 bits.
HINSTANCE moduleInstance();
// True when `instance` names the program's module (itself or null).
bool isModuleInstance(HINSTANCE instance);

// ---- dialog templates (DLGTEMPLATEEX with DLGITEMTEMPLATEEX, or DLGTEMPLATE) ---------------
struct DialogItem {
    uint32_t helpId = 0;  // extended form only
    uint32_t exStyle = 0;
    uint32_t style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;  // 32 bits in the extended form; the plain form's 16-bit id widened
    // Ordinal KST_CLASS_BUTTON..KST_CLASS_COMBOBOX, also where the template names a predefined
    // class ("Button", "STATIC"...); else the name as stored (windres writes class names in
    // upper case, so compare them without regard to case: "SYSLISTVIEW32").
    NameOrId windowClass;
    NameOrId title;              // text (possibly empty), or an ordinal (the picture of SS_BITMAP/SS_ICON)
    std::vector<uint8_t> extra;  // creation data
    size_t offset = 0;           // byte offset of the item from the start of the template
};

struct DialogTemplate {
    bool extended = false;
    uint16_t version = 0;  // extended: 1
    uint32_t helpId = 0;
    uint32_t exStyle = 0;
    uint32_t style = 0;
    uint16_t itemCount = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrId menu;         // isNone(): no menu
    NameOrId windowClass;  // isNone(): the standard dialog class
    std::string title;
    bool hasFont = false;  // style has DS_SETFONT
    uint16_t pointSize = 0;
    uint16_t weight = 0;  // extended form only
    uint8_t italic = 0;   // extended form only
    uint8_t charset = 0;  // extended form only
    std::string typeface;
    std::vector<DialogItem> items;
};

bool parseDialog(const void* data, size_t size, DialogTemplate& out, std::string* error = nullptr);

// ---- dialog-initialisation data (RT_DLGINIT) ------------------------------------------------
struct DlgInitEntry {
    uint16_t controlId = 0;
    uint16_t message = 0;       // DLGINIT_ADDSTRING for a combo-box start string
    std::vector<uint8_t> data;  // as stored (a start string includes its terminating zero)
    std::string text() const;   // data up to the first zero byte
};

bool parseDlgInit(const void* data, size_t size, std::vector<DlgInitEntry>& out, std::string* error = nullptr);

// ---- menu templates (MENU and MENUEX) -------------------------------------------------------
struct MenuItem {
    uint32_t flags = 0;   // standard form: MF_* as stored, without MF_END; extended: MFT_* type
    uint32_t state = 0;   // extended form: MFS_*; standard form: the MF_GRAYED/MF_DISABLED/
                          // MF_CHECKED/MF_DEFAULT bits of flags
    uint32_t id = 0;      // command id; 0 for popups in the standard form
    uint32_t helpId = 0;  // extended popups only
    std::string text;
    bool popup = false;
    bool separator = false;  // MF_SEPARATOR/MFT_SEPARATOR, or an empty standard item with id 0
    std::vector<MenuItem> children;
};

struct MenuTemplate {
    bool extended = false;
    std::vector<MenuItem> items;
};

bool parseMenu(const void* data, size_t size, MenuTemplate& out, std::string* error = nullptr);

// ---- strings --------------------------------------------------------------------------------
// String `id` of the image's string table; false when the table has no such string.
bool loadString(const Image& image, uint32_t id, std::string& out);

// ---- pictures -------------------------------------------------------------------------------
// Pixels as 0xAARRGGBB, not premultiplied, rows from top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// A device-independent bitmap as stored in RT_BITMAP (BITMAPINFOHEADER or a later header,
// colour table, pixels): 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with bit
// fields; bottom-up or top-down. Bitmaps are opaque (alpha 0xFF).
bool decodeBitmap(const void* data, size_t size, Picture& out, std::string* error = nullptr);

// One RT_ICON image: a DIB of twice the icon's height (colour bits, then the 1-bit mask).
// 32-bit images take their alpha channel (the mask when that channel is all zero); the
// others are opaque where the mask is clear. PNG-compressed images are refused.
bool decodeIconImage(const void* data, size_t size, Picture& out, std::string* error = nullptr);

struct IconGroupEntry {
    int width = 0;  // 256 where the directory holds 0
    int height = 0;
    uint8_t colorCount = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t bytes = 0;
    uint16_t iconId = 0;  // RT_ICON ordinal
};

bool parseIconGroup(const void* data, size_t size, std::vector<IconGroupEntry>& out, std::string* error = nullptr);

// Icon group `group`: the decodable image whose size is `size` x `size`, else the smallest
// larger one, else the largest; at equal size the deepest colour. False when none decodes.
bool loadIcon(const Image& image, const NameOrId& group, int size, Picture& out, std::string* error = nullptr);
// Bitmap `id` (RT_BITMAP).
bool loadBitmap(const Image& image, const NameOrId& id, Picture& out, std::string* error = nullptr);

// UTF-16 (little-endian code units) to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(const uint16_t* units, size_t count);

}  // namespace kst::res
