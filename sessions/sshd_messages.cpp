#include "sessions/sshd_messages.h"

#include <windows.h>

#include <cstdio>

#include "app/system.h"
#include "sessions/session.h"

namespace olvarin {

namespace {

// addressPort: the first "<address> port <port>" (client text, if any, comes after it);
// userThenAddressPort: the last one, ending the message (a user name the client chose comes
// before it); disconnecting: the one that cannot be mistaken.
enum class Fields { methodAndUser, userAddressPort, addressPort, userThenAddressPort, disconnecting };

struct Marker {
    std::wstring_view text;
    LogEventKind kind;
    Fields fields;
};

// No marker is the start of another, so at most one can stand at any position.
constexpr Marker kMarkers[] = {
    {L"Accepted ", LogEventKind::accepted, Fields::methodAndUser},
    {L"Failed ", LogEventKind::failed, Fields::methodAndUser},
    {L"Invalid user ", LogEventKind::invalidUser, Fields::userAddressPort},
    {L"Connection from ", LogEventKind::connected, Fields::addressPort},
    {L"Disconnected from ", LogEventKind::disconnected, Fields::userThenAddressPort},
    {L"Received disconnect from ", LogEventKind::disconnected, Fields::addressPort},
    {L"Connection closed by ", LogEventKind::disconnected, Fields::userThenAddressPort},
    {L"Connection reset by ", LogEventKind::disconnected, Fields::userThenAddressPort},
    {L"Disconnecting ", LogEventKind::disconnected, Fields::disconnecting},
    {L"Timeout before authentication for ", LogEventKind::disconnected, Fields::addressPort},
    {L"Unable to negotiate with ", LogEventKind::disconnected, Fields::addressPort},
};

const Marker* markerAt(std::wstring_view message, size_t i) {
    switch (message[i]) {
    case L'A': case L'F': case L'I': case L'C': case L'D': case L'R': case L'T': case L'U': break;
    default: return nullptr;
    }
    std::wstring_view rest = message.substr(i);
    for (const Marker& m : kMarkers)
        if (rest.starts_with(m.text)) return &m;
    return nullptr;
}

bool endsTail(std::wstring_view message, size_t end) {
    std::wstring_view rest = message.substr(end);
    if (rest.starts_with(L" ssh2")) return true;
    return rest.find_first_not_of(L" \t\r\n") == std::wstring_view::npos;
}

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads exactly count digits at p.
bool fixedNumber(std::wstring_view s, size_t& p, size_t count, WORD& value) {
    if (p + count > s.size()) return false;
    unsigned v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!isDigit(s[p + i])) return false;
        v = v * 10 + (unsigned)(s[p + i] - L'0');
    }
    value = (WORD)v;
    p += count;
    return true;
}

// The usual shape of a line, read without the formatted scan: "<pid> YYYY-MM-DD hh:mm:ss[.mmm]".
// Anything else is left to the scan, which gives the same values for this shape.
bool quickStamp(std::wstring_view line, SYSTEMTIME& st, size_t& consumed) {
    size_t p = 0;
    while (p < line.size() && p < 10 && isDigit(line[p])) ++p;
    if (p == 0 || p >= 10 || p >= line.size() || line[p] != L' ') return false;
    ++p;
    if (!fixedNumber(line, p, 4, st.wYear) || p >= line.size() || line[p++] != L'-') return false;
    if (!fixedNumber(line, p, 2, st.wMonth) || p >= line.size() || line[p++] != L'-') return false;
    if (!fixedNumber(line, p, 2, st.wDay) || p >= line.size() || line[p++] != L' ') return false;
    if (!fixedNumber(line, p, 2, st.wHour) || p >= line.size() || line[p++] != L':') return false;
    if (!fixedNumber(line, p, 2, st.wMinute) || p >= line.size() || line[p++] != L':') return false;
    if (!fixedNumber(line, p, 2, st.wSecond)) return false;
    st.wMilliseconds = 0;
    if (p < line.size() && line[p] == L'.') {
        if (p + 1 >= line.size() || !isDigit(line[p + 1])) return false;
        ++p;
        unsigned ms = 0;
        for (size_t n = 0; n < 3 && p < line.size() && isDigit(line[p]); ++n, ++p) ms = ms * 10 + (unsigned)(line[p] - L'0');
        st.wMilliseconds = (WORD)ms;
    }
    consumed = p;
    return true;
}

bool scannedStamp(std::wstring_view view, SYSTEMTIME& st, size_t& consumed) {
    std::wstring line(view);
    unsigned long pid = 0;
    int n = 0;
    st = SYSTEMTIME{};
    if (swscanf(line.c_str(), L"%lu %4hu-%2hu-%2hu %2hu:%2hu:%2hu.%3hu%n", &pid, &st.wYear, &st.wMonth,
                &st.wDay, &st.wHour, &st.wMinute, &st.wSecond, &st.wMilliseconds, &n) == 8 &&
        n >= 1) {
        consumed = (size_t)n;
        return true;
    }
    st = SYSTEMTIME{};
    n = 0;
    if (swscanf(line.c_str(), L"%lu %4hu-%2hu-%2hu %2hu:%2hu:%2hu%n", &pid, &st.wYear, &st.wMonth, &st.wDay,
                &st.wHour, &st.wMinute, &st.wSecond, &n) == 7 &&
        n >= 1) {
        consumed = (size_t)n;
        return true;
    }
    return false;
}

int64_t fileTimeValue(const FILETIME& ft) {
    return (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

// Local time of this computer to UTC, by its current time-zone rules.
bool localToUtc(const SYSTEMTIME& local, int64_t& time) {
    SYSTEMTIME utc{};
    FILETIME ft{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &ft)) return false;
    time = fileTimeValue(ft);
    return true;
}

bool localFileTime(const SYSTEMTIME& local, int64_t& time) {
    FILETIME ft{};
    if (!SystemTimeToFileTime(&local, &ft)) return false;
    time = fileTimeValue(ft);
    return true;
}

bool localToUtcCached(const SYSTEMTIME& local, int64_t& time, LocalTimeCache& cache) {
    if (cache.hour != local.wHour || cache.day != local.wDay || cache.month != local.wMonth ||
        cache.year != local.wYear) {
        cache.year = local.wYear;
        cache.month = local.wMonth;
        cache.day = local.wDay;
        cache.hour = local.wHour;
        cache.uniform = false;
        SYSTEMTIME first = local, last = local;
        first.wMinute = first.wSecond = first.wMilliseconds = 0;
        last.wMinute = last.wSecond = 59;
        last.wMilliseconds = 999;
        int64_t firstLocal = 0, firstUtc = 0, lastLocal = 0, lastUtc = 0;
        if (localFileTime(first, firstLocal) && localToUtc(first, firstUtc) && localFileTime(last, lastLocal) &&
            localToUtc(last, lastUtc) && firstUtc - firstLocal == lastUtc - lastLocal) {
            cache.uniform = true;
            cache.offset = firstUtc - firstLocal;
        }
    }
    if (!cache.uniform) return localToUtc(local, time);
    int64_t value = 0;
    if (!localFileTime(local, value)) return false;
    time = value + cache.offset;
    return true;
}

bool splitLogLine(std::wstring_view line, int64_t& time, std::wstring_view& message, LocalTimeCache* cache) {
    SYSTEMTIME st{};
    size_t consumed = 0;
    if (!quickStamp(line, st, consumed) && !scannedStamp(line, st, consumed)) return false;
    std::wstring_view rest = line.substr(std::min(consumed, line.size()));
    size_t first = rest.find_first_not_of(L" \t\r\n");
    if (first == std::wstring_view::npos) return false;
    rest = rest.substr(first, rest.find_last_not_of(L" \t\r\n") - first + 1);
    int64_t utc = 0;
    if (!(cache ? localToUtcCached(st, utc, *cache) : localToUtc(st, utc))) return false;
    time = utc;
    message = rest;
    return true;
}

}  // namespace

namespace {

bool userAddressPortView(std::wstring_view message, size_t position, LogEventView& event) {
    constexpr std::wstring_view from = L" from ";
    constexpr std::wstring_view port = L" port ";
    size_t f = message.rfind(from);
    while (f != std::wstring_view::npos && f >= position) {
        size_t a = f + from.size();
        size_t blank = message.find(L' ', a);
        if (blank != std::wstring_view::npos && message.substr(blank).starts_with(port)) {
            std::wstring_view address = message.substr(a, blank - a);
            uint16_t value = 0;
            size_t end = 0;
            if (isAddressToken(address) && parsePortAt(message, blank + port.size(), value, end) &&
                endsTail(message, end)) {
                std::wstring_view user = message.substr(position, f - position);
                if (user.size() >= 13 && user.starts_with(L"invalid user ")) {
                    user.remove_prefix(13);
                    event.invalidUser = true;
                }
                event.user = user;
                event.address = address;
                event.port = value;
                return true;
            }
        }
        if (f == 0) break;
        f = message.rfind(from, f - 1);
    }
    return false;
}

bool methodAndUserView(std::wstring_view message, size_t position, LogEventView& event) {
    if (position >= message.size()) return false;
    size_t blank = message.find(L' ', position);
    if (blank == std::wstring_view::npos || !message.substr(blank).starts_with(L" for ")) return false;
    std::wstring_view method = message.substr(position, blank - position);
    method = method.substr(0, method.find(L'/'));
    if (method.empty()) return false;
    event.method = method;
    return userAddressPortView(message, blank + 5, event);
}

bool addressPortView(std::wstring_view message, size_t position, std::wstring_view& address, uint16_t& port) {
    size_t q = message.find(L" port ", position);
    if (q == std::wstring_view::npos || q <= position) return false;
    size_t blank = message.rfind(L' ', q - 1);
    size_t start = (blank == std::wstring_view::npos || blank < position) ? position : blank + 1;
    std::wstring_view word = message.substr(start, q - start);
    if (!isAddressToken(word) || !parsePortAt(message, q + 6, port)) return false;
    address = word;
    return true;
}

// The address word right before " port " at q (not before position) and the port after it; end
// receives where the port's digits end.
bool addressPortAt(std::wstring_view message, size_t position, size_t q, std::wstring_view& address, uint16_t& port,
                   size_t& end) {
    if (q <= position) return false;
    size_t blank = message.rfind(L' ', q - 1);
    size_t start = (blank == std::wstring_view::npos || blank < position) ? position : blank + 1;
    std::wstring_view word = message.substr(start, q - start);
    if (!isAddressToken(word) || !parsePortAt(message, q + 6, port, end)) return false;
    address = word;
    return true;
}

// Nothing but blanks, or " [preauth]" and blanks, from end on.
bool endsDisconnect(std::wstring_view message, size_t end) {
    std::wstring_view rest = message.substr(end);
    if (rest.starts_with(L" [preauth]")) rest.remove_prefix(10);
    return rest.find_first_not_of(L" \t\r\n") == std::wstring_view::npos;
}

// "[invalid |authenticating ]user <name> <address> port <port>[ [preauth]]": the name is the
// client's, so the address is the last one, the one that ends the message.
bool lastAddressPortView(std::wstring_view message, size_t position, std::wstring_view& address, uint16_t& port) {
    constexpr std::wstring_view marker = L" port ";
    for (size_t q = message.rfind(marker); q != std::wstring_view::npos && q > position;
         q = message.rfind(marker, q - 1)) {
        size_t end = 0;
        if (addressPortAt(message, position, q, address, port, end) && endsDisconnect(message, end)) return true;
    }
    return false;
}

// "Disconnecting <id>: <reason>", where <id> may carry the client's user name before the address
// and the reason may quote client text after it. Without a user name the first address is the
// real one; with one, an address that is not the only candidate cannot be told apart and counts
// as none.
bool disconnectingView(std::wstring_view message, size_t position, std::wstring_view& address, uint16_t& port) {
    std::wstring_view rest = message.substr(position);
    bool named = rest.starts_with(L"user ") || rest.starts_with(L"invalid user ") ||
                 rest.starts_with(L"authenticating user ");
    if (!named) return addressPortView(message, position, address, port);
    int found = 0;
    for (size_t q = message.find(L" port ", position); q != std::wstring_view::npos; q = message.find(L" port ", q + 1)) {
        std::wstring_view candidate;
        uint16_t value = 0;
        size_t end = 0;
        if (!addressPortAt(message, position, q, candidate, value, end) || end >= message.size() ||
            message[end] != L':')
            continue;
        if (++found > 1) return false;
        address = candidate;
        port = value;
    }
    return found == 1;
}

LogEvent owned(const LogEventView& view) {
    LogEvent event;
    event.kind = view.kind;
    event.user = view.user;
    event.address = view.address;
    event.method = view.method;
    event.port = view.port;
    event.invalidUser = view.invalidUser;
    return event;
}

}  // namespace

bool parseUserAddressPort(std::wstring_view message, size_t position, LogEvent& event) {
    LogEventView view;
    if (!userAddressPortView(message, position, view)) return false;
    event.user = view.user;
    event.address = view.address;
    event.port = view.port;
    event.invalidUser = event.invalidUser || view.invalidUser;
    return true;
}

bool parseMethodAndUser(std::wstring_view message, size_t position, LogEvent& event) {
    LogEventView view;
    if (!methodAndUserView(message, position, view)) return false;
    event.method = view.method;
    event.user = view.user;
    event.address = view.address;
    event.port = view.port;
    event.invalidUser = event.invalidUser || view.invalidUser;
    return true;
}

bool parseAddressPort(std::wstring_view message, size_t position, std::wstring& address, uint16_t& port) {
    std::wstring_view view;
    if (!addressPortView(message, position, view, port)) return false;
    address = view;
    return true;
}

LogEventView parseLogEventView(std::wstring_view message) {
    for (size_t i = 0; i < message.size(); ++i) {
        if (i > 0 && message[i - 1] != L' ' && message[i - 1] != L':') continue;
        const Marker* marker = markerAt(message, i);
        if (!marker) continue;
        size_t p = i + marker->text.size();
        LogEventView event;
        bool ok = false;
        if (marker->fields == Fields::methodAndUser) {
            ok = methodAndUserView(message, p, event);
            if (ok && marker->kind == LogEventKind::failed && event.method == L"none") ok = false;
        } else if (marker->fields == Fields::userAddressPort) {
            ok = userAddressPortView(message, p, event);
            event.invalidUser = true;
        } else if (marker->fields == Fields::userThenAddressPort) {
            ok = lastAddressPortView(message, p, event.address, event.port);
        } else if (marker->fields == Fields::disconnecting) {
            ok = disconnectingView(message, p, event.address, event.port);
        } else {
            ok = addressPortView(message, p, event.address, event.port);
        }
        if (!ok) return {};
        event.kind = marker->kind;
        return event;
    }
    return {};
}

LogEvent parseLogEvent(std::wstring_view message) { return owned(parseLogEventView(message)); }

bool parseSshdLogLine(const std::wstring& line, int64_t& time, std::wstring& message) {
    std::wstring_view rest;
    if (!splitLogLine(line, time, rest, nullptr)) return false;
    message = rest;
    return true;
}

bool parseSshdLogLine(std::wstring_view line, int64_t& time, std::wstring_view& message, LocalTimeCache& cache) {
    return splitLogLine(line, time, message, &cache);
}

}  // namespace olvarin
