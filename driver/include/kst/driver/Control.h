// The control commands of the driver stand-in (kestrun-driverctl), shared by the client, which
// checks a command line before sending it, and the engine, which carries it out.
//
// On the wire a command travels as one kControl frame whose payload is the words joined by
// joinCommandLine: separated by single spaces, a word with blanks, quotes or backslashes (or an
// empty one) in double quotes with \" and \\ escapes. The driver answers with kReply frames of
// the same seq: status 0 or a Win32 error, payload the output (or a one-line message); an
// answer longer than one frame comes in several, all but the last with kControlMore in arg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kst::driver {

constexpr uint32_t kControlMore = 1u;

struct ControlCommand {
    enum Kind { State, Plug, Unplug, Event, Version, Fail, FailClear, Pending, Reject, ClearLog };
    Kind kind = State;
    std::string name;    // Plug
    std::string serial;  // Plug
    uint32_t id = 0;     // Unplug
    int32_t eventType = 0;
    uint8_t major = 0, minor = 0;
    uint32_t code = 0, error = 0;  // Fail
    bool on = false;               // Pending, Reject
};

// Parses the words of a command; false with a one-line message in error.
bool parseControl(const std::vector<std::string>& words, ControlCommand& cmd, std::string& error);
const char* controlUsage();

std::string joinCommandLine(const std::vector<std::string>& words);
bool splitCommandLine(const std::string& line, std::vector<std::string>& words);

}  // namespace kst::driver
