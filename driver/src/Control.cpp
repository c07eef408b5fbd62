/*
 * Turns the words of a kestrun-driverctl command into a checked ControlCommand, and converts
 * between a word list and the single line that carries it. parseControl clears the command and
 * dispatches on the first word. Per-command checks count the arguments against a usage form and
 * read numbers through parseUnsigned or parseSigned32. Every failure leaves a one-line message in
 * error. joinCommandLine and splitCommandLine use one quoting rule, so splitting a joined line
 * gives back the original words.
 */
#include <kst/driver/Control.h>

#include <kst/driver/Engine.h>

#include <cstdint>

namespace kst::driver {
namespace {

// Decimal, or hexadecimal after 0x; never octal, so "010" is ten. No sign, no blanks.
bool parseUnsigned(const std::string& s, uint64_t max, uint64_t& value)
{
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const uint64_t base = hex ? 16 : 10;
    size_t i = hex ? 2 : 0;
    // This catches an empty string and also a bare "0x" prefix. A text like "0x" itself is shorter
    // than three characters, so it is read as decimal and fails at the 'x'.
    if (i == s.size()) return false;
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        // This tests for overflow before multiplying. For example, with max 255 and "256": v is 25
        // and the digit is 6, (255-6)/10 is 24, and 25 > 24 fails. With "255", (255-5)/10 is 25,
        // which passes and gives 255.
        if (v > (max - digit) / base) return false;
        v = v * base + digit;
    }
    value = v;
    return true;
}

bool parseSigned32(const std::string& s, int32_t& value)
{
    const bool negative = !s.empty() && s[0] == '-';
    uint64_t v = 0;
    // A negative value may reach 2^31 in magnitude, so "-2147483648" is accepted. Only one sign is
    // stripped, so "--1" fails in parseUnsigned.
    if (!parseUnsigned(negative ? s.substr(1) : s, negative ? uint64_t{1} << 31 : INT32_MAX, v)) return false;
    // Negating as int64 avoids overflowing int32 when v is 2^31.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}

bool fail(std::string& error, std::string text)
{
    error = std::move(text);
    return false;
}

}  // namespace

const char* controlUsage()
{
    return "commands: state | plug [NAME [SERIAL]] | unplug ID | event TYPE | version MAJOR.MINOR |\n"
           "          fail CODE WIN32ERROR | fail clear | pending on|off | reject on|off | clear-log";
}

bool parseControl(const std::vector<std::string>& w, ControlCommand& cmd, std::string& error)
{
    cmd = ControlCommand{};
    if (w.empty()) return fail(error, "no command given");
    const std::string& c = w[0];
    const size_t n = w.size() - 1;
    // The forms table only picks the usage text for the error message. An unmatched command keeps
    // its own word as the form.
    auto argCount = [&](size_t lo, size_t hi) {
        if (n >= lo && n <= hi) return true;
        static const std::pair<const char*, const char*> forms[] = {{"state", "state"},
                                                                    {"plug", "plug [NAME [SERIAL]]"},
                                                                    {"unplug", "unplug ID"},
                                                                    {"event", "event TYPE"},
                                                                    {"version", "version MAJOR.MINOR"},
                                                                    {"fail", "fail CODE WIN32ERROR, or fail clear"},
                                                                    {"pending", "pending on|off"},
                                                                    {"reject", "reject on|off"},
                                                                    {"clear-log", "clear-log"}};
        std::string form = c;
        for (const auto& [name, f] : forms)
            if (c == name) form = f;
        error = c + ": wrong number of arguments (" + std::to_string(n) + " given), usage: " + form;
        return false;
    };
    uint64_t v = 0;
    if (c == "state") {
        if (!argCount(0, 0)) return false;
        cmd.kind = ControlCommand::State;
    } else if (c == "plug") {
        if (!argCount(0, 2)) return false;
        cmd.kind = ControlCommand::Plug;
        // With no arguments, name and serial both stay empty, and the engine then fills in
        // defaults. An explicitly empty word is refused instead.
        if (n >= 1) cmd.name = w[1];
        if (n >= 2) cmd.serial = w[2];
        if (n >= 1 && cmd.name.empty()) return fail(error, "plug: empty name");
        // The limit is in bytes, not characters, so a UTF-8 name with multibyte letters reaches it
        // sooner.
        if (cmd.name.size() > kMaxNameLength)
            return fail(error, "plug: name longer than " + std::to_string(kMaxNameLength) + " bytes");
        if (n >= 2 && cmd.serial.empty()) return fail(error, "plug: empty serial number");
        if (cmd.serial.size() > 64) return fail(error, "plug: serial number longer than 64 characters");
        if (cmd.serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") !=
            std::string::npos)
            return fail(error, "plug: a serial number has letters, digits, '-', '_' and '.' only");
    } else if (c == "unplug") {
        if (!argCount(1, 1)) return false;
        if (!parseUnsigned(w[1], UINT32_MAX, v) || v == 0) return fail(error, "unplug: bad unit id '" + w[1] + "'");
        cmd.kind = ControlCommand::Unplug;
        cmd.id = static_cast<uint32_t>(v);
    } else if (c == "event") {
        if (!argCount(1, 1)) return false;
        if (!parseSigned32(w[1], cmd.eventType)) return fail(error, "event: bad type '" + w[1] + "'");
        cmd.kind = ControlCommand::Event;
    } else if (c == "version") {
        if (!argCount(1, 1)) return false;
        const std::string& s = w[1];
        size_t dot = s.find('.');
        uint64_t major = 0, minor = 0;
        // The digit-and-dot filter rejects signs and the 0x forms that parseUnsigned would
        // otherwise accept. A second dot ends up in the minor part and fails there. "2." fails
        // because its minor part is empty.
        if (dot == std::string::npos || s.find_first_not_of("0123456789.") != std::string::npos ||
            !parseUnsigned(s.substr(0, dot), 255, major) || !parseUnsigned(s.substr(dot + 1), 255, minor))
            return fail(error, "version: expected MAJOR.MINOR with numbers 0 to 255, not '" + s + "'");
        cmd.kind = ControlCommand::Version;
        cmd.major = static_cast<uint8_t>(major);
        cmd.minor = static_cast<uint8_t>(minor);
    } else if (c == "fail") {
        // "clear" is matched before any number parsing. "fail clear x" still reaches argCount(1,
        // 1) and fails with the usage message.
        if (n >= 1 && w[1] == "clear") {
            if (!argCount(1, 1)) return false;
            cmd.kind = ControlCommand::FailClear;
            return true;
        }
        if (!argCount(2, 2)) return false;
        if (!parseUnsigned(w[1], UINT32_MAX, v)) return fail(error, "fail: bad request code '" + w[1] + "'");
        cmd.code = static_cast<uint32_t>(v);
        // Zero is refused because the engine's failRequest treats an error of 0 as clearing that
        // code.
        if (!parseUnsigned(w[2], UINT32_MAX, v) || v == 0)
            return fail(error, "fail: bad Win32 error '" + w[2] + "' (a non-zero number)");
        cmd.error = static_cast<uint32_t>(v);
        cmd.kind = ControlCommand::Fail;
    } else if (c == "pending") {
        if (!argCount(1, 1)) return false;
        if (w[1] != "on" && w[1] != "off") return fail(error, "pending: expected on or off");
        cmd.kind = ControlCommand::Pending;
        cmd.on = w[1] == "on";
    } else if (c == "reject") {
        if (!argCount(1, 1)) return false;
        if (w[1] != "on" && w[1] != "off") return fail(error, "reject: expected on or off");
        cmd.kind = ControlCommand::Reject;
        cmd.on = w[1] == "on";
    } else if (c == "clear-log") {
        if (!argCount(0, 0)) return false;
        cmd.kind = ControlCommand::ClearLog;
    } else {
        return fail(error, "unknown command '" + c + "'");
    }
    return true;
}

std::string joinCommandLine(const std::vector<std::string>& words)
{
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        const std::string& w = words[i];
        // Only empty words and words containing blanks, quotes or backslashes are quoted. For
        // example, ["plug", "My Unit", ""] joins to: plug "My Unit" "".
        bool plain = !w.empty() && w.find_first_of(" \t\r\n\"\\") == std::string::npos;
        if (plain) {
            out += w;
            continue;
        }
        out += '"';
        for (char ch : w) {
            if (ch == '"' || ch == '\\') out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out;
}

bool splitCommandLine(const std::string& line, std::vector<std::string>& words)
{
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        // Only a plain space separates words. A tab outside quotes becomes part of an unquoted
        // word.
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < n) {
                char ch = line[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                if (ch == '\\') {
                    // A backslash as the last character of the line leaves its escape unfinished,
                    // so the whole line is refused.
                    if (i >= n) return false;
                    ch = line[i++];
                }
                w += ch;
            }
            // A closing quote must be followed by a space or the end of the line, so "a"b is
            // refused rather than being joined into one word.
            if (!closed || (i < n && line[i] != ' ')) return false;
        } else {
            while (i < n && line[i] != ' ') {
                // A quote or backslash inside an unquoted word is refused, because joinCommandLine
                // never produces one there.
                if (line[i] == '"' || line[i] == '\\') return false;
                w += line[i++];
            }
        }
        words.push_back(std::move(w));
    }
    // An empty or all-space line succeeds with no words, which parseControl then reports as no
    // command given.
    return true;
}

}  // namespace kst::driver
