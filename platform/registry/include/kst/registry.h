// The per-user registry store behind HKEY_CURRENT_USER and the class library's profile.
//
// One file per user: $XDG_CONFIG_HOME/kestrun/registry ($XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config), JSON, mode 0600 in a 0700 folder. Every write is a
// read-modify-write under an advisory lock (registry.lock beside it, flock) and replaces the
// file atomically (temporary sibling, fsync, rename, fsync of the folder), so concurrent
// writers in several processes keep each other's values and a reader always sees a whole
// file. Key paths are backslash-separated ("Software\\Orvandel\\KESTRUNv2\\KESTRUN"); keys
// and value names compare without regard to ASCII case and keep the spelling of their first
// write. A value the store cannot read (of another type than "dword" and "sz", or a dword that
// is not a number from 0 to 2^32-1) reads as missing on its own, and writes of other values keep
// it byte for byte; so does a key that is not an object, into which nothing can be written. A
// file that is not a store at all (not JSON, another format or version, no HKEY_CURRENT_USER
// object) is damaged and reads as empty, as does anything that is not a regular file of at most
// 16 MiB (a FIFO or a device is neither waited for nor read); the next write first moves it
// aside to registry.damaged-<time>-<pid> so that nothing is lost silently. A store that cannot
// be opened or read for another reason (no descriptor left, no permission, an I/O error) is not
// damaged: that read or write fails and the file stays as it is. A write that would make the
// store larger than 16 MiB is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kst::reg {

// The store file of this user, or empty when no home folder is known.
std::string defaultStorePath();

class Store {
public:
    explicit Store(std::string path = defaultStorePath());

    const std::string& path() const { return path_; }

    // Missing, of another type, or a value the store cannot read: nullopt.
    std::optional<uint32_t> readDword(const std::string& key, const std::string& name) const;
    std::optional<std::string> readString(const std::string& key, const std::string& name) const;

    // False when the store cannot be written (the value is then not stored).
    bool writeDword(const std::string& key, const std::string& name, uint32_t value);
    bool writeString(const std::string& key, const std::string& name, const std::string& value);

    // Why the last read found the file damaged or foreign, could not read it or could not read the
    // value asked for, or why the last write failed; empty otherwise.
    const std::string& lastError() const { return lastError_; }

private:
    std::string path_;
    mutable std::string lastError_;
};

// The class library's registry profile: values under
// HKEY_CURRENT_USER\Software\<registryKey>\<application>\<section>.
class Profile {
public:
    Profile(std::string registryKey, std::string application, Store store = Store());

    static std::string keyPath(const std::string& registryKey, const std::string& application,
                               const std::string& section);

    // GetProfileInt: the stored 32-bit value, or `defaultValue` when there is none.
    uint32_t getInt(const std::string& section, const std::string& entry, int defaultValue) const;
    // WriteProfileInt: stores the value's 32 bits; false when the store cannot be written.
    bool writeInt(const std::string& section, const std::string& entry, int value);
    std::string getString(const std::string& section, const std::string& entry, const std::string& defaultValue) const;
    bool writeString(const std::string& section, const std::string& entry, const std::string& value);

    const Store& store() const { return store_; }

private:
    std::string registryKey_;
    std::string application_;
    Store store_;
};

}  // namespace kst::reg
