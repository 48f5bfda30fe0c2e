// Recognising the sshd messages that tell who connects, signs in, fails and leaves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace olvarin {

enum class LogEventKind : int32_t {
    none = 0,          // not a message the sessions use
    connected = 1,     // "Connection from "
    accepted = 2,      // "Accepted "
    failed = 3,        // "Failed "
    invalidUser = 4,   // "Invalid user "
    disconnected = 5,  // one of the disconnection messages
};

struct LogEvent {
    LogEventKind kind = LogEventKind::none;
    std::wstring user;     // without a leading "invalid user "
    std::wstring address;  // as sshd printed it
    std::wstring method;   // cut before its first "/"
    uint16_t port = 0;
    bool invalidUser = false;
};

// One message without its time stamp. The earliest marker that stands at the start or after a blank
// or ":" decides; messages carry text the client chose (user names, reasons, offers), so a marker
// inside such text after the real one never counts.
LogEvent parseLogEvent(std::wstring_view message);

// The same, its texts pointing into the message: for readers that keep only some of them.
struct LogEventView {
    LogEventKind kind = LogEventKind::none;
    std::wstring_view user;
    std::wstring_view address;
    std::wstring_view method;
    uint16_t port = 0;
    bool invalidUser = false;
};
LogEventView parseLogEventView(std::wstring_view message);

// method " for " user " from " address " port " port, from position.
bool parseMethodAndUser(std::wstring_view message, size_t position, LogEvent& event);
// user " from " address " port " port, from position. The address and port are the rightmost
// " from <address> port <port>" that ends the text or is followed by " ssh2": the user name before
// it may itself contain such text.
bool parseUserAddressPort(std::wstring_view message, size_t position, LogEvent& event);
// The last word before the first " port " at or after position, and the port after it.
bool parseAddressPort(std::wstring_view message, size_t position, std::wstring& address, uint16_t& port);

// "<pid> YYYY-MM-DD hh:mm:ss[.mmm] <message>" in local time; time becomes UTC FILETIME. False for
// a line of another form, an invalid time or an empty message.
bool parseSshdLogLine(const std::wstring& line, int64_t& time, std::wstring& message);

// The offset from local time to UTC for one hour of local time. Asking the system costs more than
// the rest of a line's parse, and the lines of a log come hour after hour.
struct LocalTimeCache {
    uint16_t year = 0, month = 0, day = 0, hour = 0xFFFF;
    bool uniform = false;  // the whole hour has one offset (no clock change inside it)
    int64_t offset = 0;    // UTC minus local time, FILETIME units
};
// As above; message points into line.
bool parseSshdLogLine(std::wstring_view line, int64_t& time, std::wstring_view& message, LocalTimeCache& cache);

}  // namespace olvarin
