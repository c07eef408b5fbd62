// The .res image index, the program's embedded image and the Win32 resource entry points.
#include <cstring>
#include <mutex>

#include "kst/resources.h"
#include "reader.h"

// Defined by the source that kst_add_resources() generates for the program; absent (null)
// in a program without resources.
extern "C" {
// Being weak, these resolve to null addresses when no generated source is linked, which
// moduleImage tests before reading either.
extern const unsigned char kst_resource_image[] __attribute__((weak));
extern const unsigned int kst_resource_image_size __attribute__((weak));
}

namespace kst::res {

using detail::Reader;
using detail::setError;

namespace {

// Only ASCII letters fold, so bytes of UTF-8 sequences compare exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// The input comes from utf16ToUtf8, so it is at most 0x10FFFF and never a surrogate; U+00E9 gives
// 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Arbitrary, fixed and 32-bit: the classic image base of a program module.
HINSTANCE const kModuleInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x00400000u));

}  // namespace

std::string utf16ToUtf8(const uint16_t* units, size_t count)
{
    std::string out;
    // The reservation covers one byte per unit, which is the smallest possible output.
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // A high and low surrogate pair combine; D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600, and the low unit is consumed.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

NameOrId NameOrId::fromArg(LPCSTR arg)
{
    if (IS_INTRESOURCE(arg)) return ordinal(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(arg)));
    if (arg[0] == '#') {
        // "#123" names ordinal 123.
        uint32_t v = 0;
        const char* p = arg + 1;
        bool digits = *p != 0;
        for (; *p; ++p) {
            // Rejecting once v exceeds 0xFFFF keeps v * 10 + 9 inside 32 bits; "#", "#12a" and
            // "#70000" fall through to a name.
            if (*p < '0' || *p > '9' || v > 0xFFFF) {
                digits = false;
                break;
            }
            v = v * 10 + static_cast<uint32_t>(*p - '0');
        }
        if (digits && v <= 0xFFFF) return ordinal(static_cast<uint16_t>(v));
    }
    return named(arg);
}

bool NameOrId::matches(const NameOrId& other) const
{
    // An ordinal never matches a name, so the name "5" differs from ordinal 5, while "#5" was
    // already turned into ordinal 5 by fromArg.
    if (isId != other.isId) return false;
    return isId ? id == other.id : equalsNoCase(name, other.name);
}

bool Image::parse(const void* data, size_t size, std::string* error)
{
    // The index is emptied before parsing and only replaced at the end, so any failure leaves it
    // empty.
    entries_.clear();
    std::vector<Entry> found;
    size_t at = 0;
    const uint8_t* base = static_cast<const uint8_t*>(data);
    while (at < size) {
        if (size - at < 8) return setError(error, "truncated resource header at " + std::to_string(at));
        Reader r(base + at, size - at);
        uint32_t dataSize = r.u32();
        uint32_t headerSize = r.u32();
        // 32 bytes is the smallest header (two sizes, two ordinals, then 16 fixed bytes); checking
        // headerSize against the size first keeps the subtraction from wrapping.
        if (headerSize < 32 || headerSize > r.size() || dataSize > r.size() - headerSize)
            return setError(error, "resource sizes out of range at " + std::to_string(at));
        // This reader is bounded to the header, so a bad name cannot run into the data.
        Reader h(base + at, headerSize);
        h.skip(8);
        Entry e;
        e.type = h.nameOrId();
        e.name = h.nameOrId();
        h.align(4);
        h.u32();  // data version
        e.memoryFlags = h.u16();
        e.language = h.u16();
        h.u32();  // version
        h.u32();  // characteristics
        if (!h.ok()) return setError(error, "malformed resource header at " + std::to_string(at));
        e.data = base + at + headerSize;
        e.size = dataSize;
        // The leading empty entry marks a 32-bit image; it names no resource.
        if (!(e.type.isNone() && e.name.isNone() && dataSize == 0)) found.push_back(std::move(e));
        size_t next = at + headerSize + dataSize;
        // Each entry starts on a 4-byte boundary (an end of 45 moves to 48); a value past size
        // simply ends the loop.
        next = (next + 3) & ~static_cast<size_t>(3);
        at = next;
    }
    entries_ = std::move(found);
    return true;
}

const Entry* Image::find(const NameOrId& type, const NameOrId& name) const
{
    // The first match in image order wins, whatever its language.
    for (const Entry& e : entries_)
        if (e.type.matches(type) && e.name.matches(name)) return &e;
    return nullptr;
}

const Image& moduleImage()
{
    static Image image;
    static std::once_flag once;
    // The image is parsed once, even with concurrent callers; a malformed image leaves the index
    // empty.
    std::call_once(once, [] {
        if (&kst_resource_image_size != nullptr && kst_resource_image != nullptr)
            image.parse(kst_resource_image, kst_resource_image_size);
    });
    return image;
}

HINSTANCE moduleInstance() { return kModuleInstance; }

bool isModuleInstance(HINSTANCE instance) { return instance == nullptr || instance == kModuleInstance; }

bool loadString(const Image& image, uint32_t id, std::string& out)
{
    out.clear();
    // Strings live in 16-string blocks numbered id / 16 + 1: id 35 is slot 3 of block 3.
    if (id > 0xFFFF) return false;
    const Entry* e =
        image.find(NameOrId::ordinal(detail::kRtString), NameOrId::ordinal(static_cast<uint16_t>((id >> 4) + 1)));
    if (!e) return false;
    Reader r(e->data, e->size);
    // Each slot is a 16-bit unit count followed by that many UTF-16 units, so earlier slots are
    // skipped by their length.
    for (uint32_t i = 0; i < 16; ++i) {
        uint16_t len = r.u16();
        if (!r.ok()) return false;
        if (i == (id & 15)) {
            if (len == 0) return false;  // an empty slot is no string
            std::vector<uint16_t> units(len);
            for (uint16_t k = 0; k < len; ++k) units[k] = r.u16();
            if (!r.ok()) return false;
            out = utf16ToUtf8(units.data(), units.size());
            return true;
        }
        if (!r.skip(static_cast<size_t>(len) * 2)) return false;
    }
    return false;
}

}  // namespace kst::res

using namespace kst::res;

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (!isModuleInstance(module) || !name || !type) return nullptr;
    const Entry* e = moduleImage().find(NameOrId::fromArg(type), NameOrId::fromArg(name));
    // The handle is the address of the Entry inside the module image, so it stays valid for the
    // life of the process; a missing resource yields null.
    return reinterpret_cast<HRSRC>(const_cast<Entry*>(e));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    if (!isModuleInstance(module) || !resource) return nullptr;
    // The global handle is the data pointer itself, which is why LockResource returns its argument
    // unchanged.
    return const_cast<uint8_t*>(reinterpret_cast<const Entry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    if (!isModuleInstance(module) || !resource) return 0;
    return reinterpret_cast<const Entry*>(resource)->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax)
{
    if (!buffer || bufferMax <= 0) return 0;
    // The buffer is terminated before any failure return, so a missing string leaves it empty.
    buffer[0] = 0;
    if (!isModuleInstance(instance)) return 0;
    std::string text;
    if (!loadString(moduleImage(), id, text)) return 0;
    size_t n = text.size();
    // bufferMax was checked to be positive, so bufferMax - 1 cannot be negative; with "é" (0xC3
    // 0xA9) and bufferMax 2, n becomes 1, lands on a continuation byte and backs up to 0.
    if (n > static_cast<size_t>(bufferMax - 1)) {
        n = static_cast<size_t>(bufferMax - 1);
        // Never cut inside a UTF-8 sequence.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
