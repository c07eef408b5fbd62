// The per-user registry store: a JSON file replaced atomically under an advisory lock.
#include "kst/registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace kst::reg {

using json = nlohmann::json;

namespace {

constexpr const char* kFormat = "kestrun-registry";
constexpr int kVersion = 1;
constexpr const char* kRoot = "HKEY_CURRENT_USER";
constexpr size_t kMaxStoreBytes = 16u << 20;  // a larger file is not read: damaged

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// "\\Software\\\\Orvandel\\" -> "Software\\Orvandel"
std::string normaliseKey(const std::string& key)
{
    std::string out, part;
    auto flush = [&] {
        if (part.empty()) return;
        if (!out.empty()) out.push_back('\\');
        out += part;
        part.clear();
    };
    for (char c : key) {
        if (c == '\\')
            flush();
        else
            part.push_back(c);
    }
    flush();
    return out;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string& dir, mode_t mode)
{
    if (dir.empty()) return false;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeFolders(folderOf(dir), 0700) && folderOf(dir) != dir) return false;
    return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

enum class Load { Missing, Ok, Damaged, Failed };

// A value the store can read: {"type": "dword", "value": 0 .. 2^32-1} or
// {"type": "sz", "value": "..."}. Anything else under a key reads as missing and is kept as it is.
bool readable(const json& v)
{
    if (!v.is_object()) return false;
    auto type = v.find("type");
    auto value = v.find("value");
    if (type == v.end() || value == v.end()) return false;
    if (*type == "dword") return value->is_number_unsigned() && value->get<uint64_t>() <= 0xFFFFFFFFu;
    if (*type == "sz") return value->is_string();
    return false;
}

// Reads and validates the store. A file that is not a store of this format at all (not JSON,
// another format or version, no HKEY_CURRENT_USER object) is damaged, and so is anything but a
// regular file of at most kMaxStoreBytes: a FIFO, a device or a link to one is neither waited
// for nor read. A key or value the store cannot read does not damage the rest. A store that
// cannot be opened or read for any other reason (no descriptor left, no permission, an I/O
// error) is not damaged: Failed. On Ok, `textOut` (when given) receives the file's text.
Load loadFile(const std::string& path, json& root, std::string& why, std::string* textOut = nullptr)
{
    root = json::object();
    // Non-blocking, so that a FIFO in the store's place cannot hang the open.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Load::Missing;
        why = errnoText("cannot open " + path);
        struct stat st;
        // A socket cannot be opened at all.
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = "not a regular file";
            return Load::Damaged;
        }
        return Load::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = errnoText("cannot check " + path);
        close(fd);
        return Load::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        close(fd);
        return Load::Damaged;
    }
    if (st.st_size > static_cast<off_t>(kMaxStoreBytes)) {
        why = "larger than " + std::to_string(kMaxStoreBytes) + " bytes";
        close(fd);
        return Load::Damaged;
    }
    // One byte more than the store may hold, so that a file still growing is seen to go on.
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = errnoText("cannot read " + path);
            close(fd);
            return Load::Failed;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != static_cast<size_t>(st.st_size)) {
        why = "changed while read";
        return Load::Failed;
    }
    text.resize(got);
    if (text.empty()) return Load::Missing;

    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        why = "not a registry store (no JSON object)";
        return Load::Damaged;
    }
    auto format = doc.find("format");
    auto version = doc.find("version");
    if (format == doc.end() || *format != kFormat || version == doc.end() || !version->is_number_integer() ||
        *version != kVersion) {
        why = "foreign file (format or version)";
        return Load::Damaged;
    }
    auto keys = doc.find(kRoot);
    if (keys == doc.end() || !keys->is_object()) {
        why = "no HKEY_CURRENT_USER object";
        return Load::Damaged;
    }
    root = std::move(doc);
    if (textOut) *textOut = std::move(text);
    return Load::Ok;
}

// Where each key and each of its values stands in a store's text, so that a write can keep
// what it cannot read byte for byte.
struct Span {
    size_t at = 0, length = 0;
};
struct KeySpans {
    Span whole;
    std::map<std::string, Span> values;
};
using StoreSpans = std::map<std::string, KeySpans>;

// Walks a text the JSON parser has accepted. Of equal names the last wins, as in the parsed
// document.
class SpanScanner {
public:
    explicit SpanScanner(const std::string& text) : t_(text)
    {
        if (t_.compare(0, 3, "\xEF\xBB\xBF") == 0) i_ = 3;  // the parser skips a byte order mark
    }

    StoreSpans keys()
    {
        StoreSpans spans;
        space();
        members([&](const std::string& top) {
            if (top != kRoot || at() != '{') {
                skip();
                return;
            }
            spans.clear();
            members([&](const std::string& key) {
                KeySpans k;
                const size_t begin = i_;
                if (at() == '{')
                    members([&](const std::string& name) { k.values[name] = skip(); });
                else
                    skip();
                k.whole = {begin, i_ - begin};
                spans[key] = std::move(k);
            });
        });
        return spans;
    }

private:
    char at() const { return i_ < t_.size() ? t_[i_] : '\0'; }

    void space()
    {
        while (at() == ' ' || at() == '\t' || at() == '\r' || at() == '\n') ++i_;
    }

    void skipString()
    {
        ++i_;  // the opening quote
        while (i_ < t_.size() && t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
        ++i_;
    }

    // Skips the value at the cursor and returns where it stood.
    Span skip()
    {
        const size_t begin = i_;
        if (at() == '"') {
            skipString();
        } else if (at() == '{' || at() == '[') {
            int depth = 0;
            do {
                if (at() == '"') {
                    skipString();
                    continue;
                }
                if (at() == '{' || at() == '[') ++depth;
                if (at() == '}' || at() == ']') --depth;
                ++i_;
            } while (depth > 0 && i_ < t_.size());
        } else {
            while (i_ < t_.size() && std::strchr(",}] \t\r\n", t_[i_]) == nullptr) ++i_;
        }
        return {begin, i_ - begin};
    }

    // At an object: calls `each(name)` with the cursor on each member's value; `each` moves
    // the cursor past it.
    template <typename Each>
    void members(Each each)
    {
        ++i_;  // '{'
        space();
        while (i_ < t_.size() && at() != '}') {
            const size_t begin = i_;
            skipString();
            const std::string name = json::parse(t_.substr(begin, i_ - begin)).get<std::string>();
            space();
            ++i_;  // ':'
            space();
            each(name);
            space();
            if (at() == ',') ++i_;
            space();
        }
        ++i_;  // '}'
    }

    const std::string& t_;
    size_t i_ = 0;
};

// The store's text: what the store can read as the JSON library writes it, every key or value
// it cannot read as it stood in `old`.
std::string storeText(const json& root, const std::string& old, const StoreSpans& spans)
{
    auto original = [&](const Span& s) { return old.substr(s.at, s.length); };
    std::string out = "{";
    const char* sep = "\n";
    for (auto& [member, content] : root.items()) {
        out += sep + std::string("  ") + json(member).dump() + ": ";
        sep = ",\n";
        if (member != kRoot) {
            out += content.dump();
            continue;
        }
        out += "{";
        const char* keySep = "\n";
        for (auto& [key, values] : content.items()) {
            out += keySep + std::string("    ") + json(key).dump() + ": ";
            keySep = ",\n";
            auto k = spans.find(key);
            if (!values.is_object()) {
                out += k != spans.end() ? original(k->second.whole) : values.dump();
                continue;
            }
            out += "{";
            const char* valueSep = "\n";
            for (auto& [name, value] : values.items()) {
                out += valueSep + std::string("      ") + json(name).dump() + ": ";
                valueSep = ",\n";
                std::map<std::string, Span>::const_iterator v;
                if (!readable(value) && k != spans.end() && (v = k->second.values.find(name)) != k->second.values.end())
                    out += original(v->second);
                else
                    out += value.dump();
            }
            out += *valueSep == ',' ? "\n    }" : "}";
        }
        out += *keySep == ',' ? "\n  }" : "}";
    }
    out += "\n}\n";
    return out;
}

// The value `name` of `key`, or null. A key or value the store cannot read is null too, with
// `why` saying so.
const json* findValue(const json& root, const std::string& key, const std::string& name, std::string& why)
{
    const std::string k = normaliseKey(key);
    auto keys = root.find(kRoot);
    if (keys == root.end()) return nullptr;
    for (auto& [storedKey, values] : keys->items()) {
        if (!equalsNoCase(storedKey, k)) continue;
        if (!values.is_object()) {
            why = "key " + storedKey + " cannot be read (not an object)";
            continue;
        }
        for (auto& [storedName, value] : values.items()) {
            if (!equalsNoCase(storedName, name)) continue;
            if (readable(value)) return &value;
            why = "value " + storedKey + "\\" + storedName + " cannot be read";
            return nullptr;
        }
    }
    return nullptr;
}

bool writeWhole(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string asideName(const std::string& path)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string base = path + ".damaged-" + stamp + "-" + std::to_string(getpid());
    std::string name = base;
    for (int i = 1; access(name.c_str(), F_OK) == 0; ++i) name = base + "." + std::to_string(i);
    return name;
}

// Runs `change` on the current store under the lock and replaces the file with the result; a
// change that returns false (saying why) stores nothing.
template <typename Change>
bool update(const std::string& path, std::string& error, Change change)
{
    error.clear();
    if (path.empty()) {
        error = "no store path (no home folder)";
        return false;
    }
    const std::string dir = folderOf(path);
    if (!makeFolders(dir, 0700)) {
        error = errnoText("cannot create " + dir);
        return false;
    }
    const std::string lockPath = path + ".lock";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        error = errnoText("cannot open " + lockPath);
        return false;
    }
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = errnoText("cannot lock " + lockPath);
            close(lock);
            return false;
        }
    }

    bool ok = false;
    json root;
    std::string why, old;
    Load state = loadFile(path, root, why, &old);
    if (state == Load::Failed) {
        error = "not stored: " + why;
        close(lock);
        return false;
    }
    if (state == Load::Damaged) {
        // Keep the damaged file for inspection instead of overwriting it.
        std::string aside = asideName(path);
        if (rename(path.c_str(), aside.c_str()) != 0) {
            error = errnoText("cannot move damaged store aside to " + aside);
            close(lock);
            return false;
        }
        root = json::object();
    }
    if (!root.contains("format")) {
        root["format"] = kFormat;
        root["version"] = kVersion;
        root[kRoot] = json::object();
    }
    if (!change(root[kRoot], why)) {
        error = "not stored: " + why;
        close(lock);
        return false;
    }
    const std::string text = storeText(root, old, SpanScanner(old).keys());
    if (text.size() > kMaxStoreBytes) {
        error = "not stored: the store would exceed " + std::to_string(kMaxStoreBytes) + " bytes";
        close(lock);
        return false;
    }

    const std::string tmp = path + ".tmp-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errnoText("cannot create " + tmp);
    } else {
        bool written = writeWhole(fd, text) && fsync(fd) == 0;
        if (!written) error = errnoText("cannot write " + tmp);
        if (close(fd) != 0 && written) {
            written = false;
            error = errnoText("cannot write " + tmp);
        }
        if (written && rename(tmp.c_str(), path.c_str()) != 0) {
            written = false;
            error = errnoText("cannot replace " + path);
        }
        if (!written) {
            unlink(tmp.c_str());
        } else {
            int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (d >= 0) {
                fsync(d);
                close(d);
            }
            ok = true;
        }
    }
    close(lock);  // releases the lock
    return ok;
}

// Sets `name` of `key` to `value`. False, with `why`, when the key is there but is not an object
// (the store cannot read it, and writing into it would lose it).
bool setValue(json& keys, const std::string& key, const std::string& name, json value, std::string& why)
{
    const std::string k = normaliseKey(key);
    json* values = nullptr;
    for (auto& [storedKey, v] : keys.items())
        if (equalsNoCase(storedKey, k)) values = &v;
    if (!values) values = &(keys[k] = json::object());
    if (!values->is_object()) {
        why = "key " + k + " cannot be read (not an object)";
        return false;
    }
    for (auto& [storedName, v] : values->items())
        if (equalsNoCase(storedName, name)) {
            v = std::move(value);
            return true;
        }
    (*values)[name] = std::move(value);
    return true;
}

}  // namespace

std::string defaultStorePath()
{
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            struct passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    return base + "/kestrun/registry";
}

Store::Store(std::string path) : path_(std::move(path)) {}

std::optional<uint32_t> Store::readDword(const std::string& key, const std::string& name) const
{
    json root;
    lastError_.clear();
    if (loadFile(path_, root, lastError_) != Load::Ok) return std::nullopt;
    const json* v = findValue(root, key, name, lastError_);
    if (!v || v->at("type") != "dword") return std::nullopt;
    return static_cast<uint32_t>(v->at("value").get<uint64_t>());
}

std::optional<std::string> Store::readString(const std::string& key, const std::string& name) const
{
    json root;
    lastError_.clear();
    if (loadFile(path_, root, lastError_) != Load::Ok) return std::nullopt;
    const json* v = findValue(root, key, name, lastError_);
    if (!v || v->at("type") != "sz") return std::nullopt;
    return v->at("value").get<std::string>();
}

bool Store::writeDword(const std::string& key, const std::string& name, uint32_t value)
{
    return update(path_, lastError_, [&](json& keys, std::string& why) {
        return setValue(keys, key, name, json{{"type", "dword"}, {"value", value}}, why);
    });
}

bool Store::writeString(const std::string& key, const std::string& name, const std::string& value)
{
    return update(path_, lastError_, [&](json& keys, std::string& why) {
        return setValue(keys, key, name, json{{"type", "sz"}, {"value", value}}, why);
    });
}

Profile::Profile(std::string registryKey, std::string application, Store store)
    : registryKey_(std::move(registryKey)), application_(std::move(application)), store_(std::move(store))
{
}

std::string Profile::keyPath(const std::string& registryKey, const std::string& application, const std::string& section)
{
    return normaliseKey("Software\\" + registryKey + "\\" + application + "\\" + section);
}

uint32_t Profile::getInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    auto v = store_.readDword(keyPath(registryKey_, application_, section), entry);
    return v ? *v : static_cast<uint32_t>(defaultValue);
}

bool Profile::writeInt(const std::string& section, const std::string& entry, int value)
{
    return store_.writeDword(keyPath(registryKey_, application_, section), entry, static_cast<uint32_t>(value));
}

std::string Profile::getString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const
{
    auto v = store_.readString(keyPath(registryKey_, application_, section), entry);
    return v ? *v : defaultValue;
}

bool Profile::writeString(const std::string& section, const std::string& entry, const std::string& value)
{
    return store_.writeString(keyPath(registryKey_, application_, section), entry, value);
}

}  // namespace kst::reg
