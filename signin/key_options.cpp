#include "signin/key_options.h"

#include <windows.h>

#include <algorithm>
#include <set>

#include "app/text.h"

namespace olvarin {

namespace {

// The options sshd reads, in the order it tries them. The first two cannot be turned round with
// "no-"; every other flag can.
const wchar_t* const kFlags[] = {L"restrict",       L"cert-authority",  L"port-forwarding",
                                 L"agent-forwarding", L"x11-forwarding", L"touch-required",
                                 L"verify-required",  L"pty",            L"user-rc"};
const wchar_t* const kValued[] = {L"command",     L"principals", L"from",         L"expiry-time",
                                  L"environment", L"permitopen", L"permitlisten", L"tunnel"};
// Options sshd refuses to meet twice in one line.
const wchar_t* const kOnce[] = {L"command", L"principals", L"from"};

const wchar_t* const kAcceptedTypes[] = {L"ssh-ed25519",
                                         L"ssh-rsa",
                                         L"ecdsa-sha2-nistp256",
                                         L"ecdsa-sha2-nistp384",
                                         L"ecdsa-sha2-nistp521",
                                         L"sk-ecdsa-sha2-nistp256@openssh.com",
                                         L"sk-ssh-ed25519@openssh.com"};

constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 as FILETIME
constexpr int64_t kTicksPerSecond = 10000000;

enum class Problem { None, Unknown, TakesNoValue, NeedsValue, NeedsQuotes, Separator, Twice, BadValue };

struct ParsedOptions {
    Problem problem = Problem::None;
    std::wstring name;  // the option the problem is about
    bool certAuthority = false;
    bool principals = false;
    int64_t expiry = 0;  // the earliest expiry-time (FILETIME), 0 when none
};

wchar_t asciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? (wchar_t)(c - L'A' + L'a') : c; }

// Whether text continues at `at` with word, ignoring the case of ASCII letters as sshd does.
bool continuesWith(const std::wstring& text, size_t at, const std::wstring& word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != word[i]) return false;
    return true;
}

bool isDigits(const std::wstring& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A decimal number of plain digits up to max; -1 otherwise.
int64_t numberUpTo(const std::wstring& text, int64_t max) {
    if (!isDigits(text)) return -1;
    int64_t value = 0;
    for (wchar_t c : text) {
        value = value * 10 + (c - L'0');
        if (value > max) return -1;
    }
    return value;
}

// The index in kFlags of a flag starting at `at` (with "no-" where allowed), advancing past it;
// -1 when none starts there.
int matchFlag(const std::wstring& text, size_t& at) {
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        size_t start = at;
        if (i >= 2 && continuesWith(text, start, L"no-")) start += 3;
        if (!continuesWith(text, start, kFlags[i])) continue;
        at = start + wcslen(kFlags[i]);
        return (int)i;
    }
    return -1;
}

// "name=" of a valued option at `at`; advances past the "=" and returns the option's name.
const wchar_t* matchValued(const std::wstring& text, size_t& at) {
    for (const wchar_t* name : kValued) {
        size_t length = wcslen(name);
        if (continuesWith(text, at, name) && at + length < text.size() && text[at + length] == L'=') {
            at += length + 1;
            return name;
        }
    }
    return nullptr;
}

// A double-quoted value at `at`, where \" stands for a quote; advances past the closing quote.
bool dequote(const std::wstring& text, size_t& at, std::wstring& value) {
    if (at >= text.size() || text[at] != L'"') return false;
    ++at;
    while (at < text.size() && text[at] != L'"') {
        if (text[at] == L'\\' && at + 1 < text.size() && text[at + 1] == L'"') ++at;
        value += text[at++];
    }
    if (at >= text.size()) return false;
    ++at;
    return true;
}

bool validPort(const std::wstring& port) { return port == L"*" || numberUpTo(port, 65535) >= 1; }

// host:port (or [address]:port, or host/port); permitlisten also takes a bare port.
bool validPermit(std::wstring value, bool barePortAllowed) {
    if (barePortAllowed && value.find(L':') == std::wstring::npos) value = L"*:" + value;
    size_t cut = 0;
    if (!value.empty() && value[0] == L'[') {
        cut = value.find(L']');
        if (cut == std::wstring::npos || ++cut >= value.size()) return false;
        if (value[cut] != L':' && value[cut] != L'/') return false;
    } else {
        cut = value.find_first_of(L":/");
        if (cut == std::wstring::npos) return false;
    }
    return cut < 1025 && validPort(value.substr(cut + 1));
}

// NAME=value, NAME of ASCII letters, digits and underscores.
bool validEnvironment(const std::wstring& value) {
    size_t equals = value.find(L'=');
    if (equals == std::wstring::npos || equals == 0) return false;
    return std::all_of(value.begin(), value.begin() + (ptrdiff_t)equals, [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    });
}

bool validValue(const std::wstring& name, const std::wstring& value, ParsedOptions& parsed) {
    if (name == L"from") return !value.empty();  // an empty list never matches a client
    if (name == L"environment") return validEnvironment(value);
    if (name == L"permitopen") return validPermit(value, false);
    if (name == L"permitlisten") return validPermit(value, true);
    if (name == L"tunnel")
        return (value.size() == 3 && continuesWith(value, 0, L"any")) || numberUpTo(value, 2147483645) >= 0;
    if (name == L"expiry-time") {
        int64_t time = expiryTime(value);
        if (time == 0) return false;
        if (parsed.expiry == 0 || time < parsed.expiry) parsed.expiry = time;
        return true;
    }
    if (name == L"principals") parsed.principals = true;
    return true;
}

// The text of an option that sshd does not know, for the sentence.
std::wstring wordAt(const std::wstring& text, size_t start) {
    size_t end = text.find_first_of(L"=,", start);
    std::wstring word = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (word.size() > 40) word = word.substr(0, cutLength(word, 40)) + L"\u2026";
    return word;
}

// Reads the options the way sshd does: comma-separated, each a flag or name="value"; empty
// options between commas are passed over, and the field may end in a comma.
ParsedOptions parseOptions(const std::wstring& text) {
    ParsedOptions parsed;
    std::set<std::wstring> seen;
    auto fail = [&](Problem problem, const std::wstring& name) {
        parsed.problem = problem;
        parsed.name = name;
        return parsed;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t start = at;
        int flag = matchFlag(text, at);
        const wchar_t* valued = flag < 0 ? matchValued(text, at) : nullptr;
        if (flag >= 0) {
            if (flag == 1) parsed.certAuthority = true;
            if (at < text.size() && text[at] == L'=')
                return fail(Problem::TakesNoValue, text.substr(start, at - start));
            if (at < text.size() && text[at] != L',') return fail(Problem::Unknown, wordAt(text, start));
        } else if (valued) {
            std::wstring name = valued;
            std::wstring value;
            if (!dequote(text, at, value)) return fail(Problem::NeedsQuotes, name);
            if (std::find(std::begin(kOnce), std::end(kOnce), name) != std::end(kOnce) && !seen.insert(name).second)
                return fail(Problem::Twice, name);
            if (!validValue(name, value, parsed)) return fail(Problem::BadValue, name);
            if (at < text.size() && text[at] != L',') return fail(Problem::Separator, name);
        } else if (text[at] != L',') {
            std::wstring word = wordAt(text, start);
            std::wstring lower;
            for (wchar_t c : word) lower += asciiLower(c);
            for (const wchar_t* name : kValued)
                if (lower == name) return fail(Problem::NeedsValue, name);
            return fail(Problem::Unknown, word);
        }
        if (at < text.size()) ++at;  // the comma
    }
    return parsed;
}

std::wstring valueForm(const std::wstring& name) {
    if (name == L"expiry-time")
        return L"a time as YYYYMMDD, YYYYMMDDHHMM or YYYYMMDDHHMMSS, local or followed by Z for UTC";
    if (name == L"environment") return L"NAME=value, where NAME has only letters, digits and _";
    if (name == L"permitopen") return L"host:port, where port is a number from 1 to 65535 or *";
    if (name == L"permitlisten") return L"[host:]port, where port is a number from 1 to 65535 or *";
    if (name == L"tunnel") return L"a device number or any";
    if (name == L"from") return L"at least one pattern";
    return L"a value";
}

bool expired(const ParsedOptions& parsed, int64_t now) {
    // sshd compares whole seconds and refuses the key once the time lies before the current second.
    return parsed.expiry != 0 && (parsed.expiry - kUnixEpoch) / kTicksPerSecond < (now - kUnixEpoch) / kTicksPerSecond;
}

std::wstring quotedName(const std::wstring& name) { return L"\u201C" + name + L"\u201D"; }

}  // namespace

int64_t expiryTime(const std::wstring& value) {
    std::wstring digits = value;
    bool utc = false;
    if (digits.size() > 1 && asciiLower(digits.back()) == L'z') {
        utc = true;
        digits.pop_back();
    } else if (digits.size() > 3 && continuesWith(digits, digits.size() - 3, L"utc")) {
        utc = true;
        digits.resize(digits.size() - 3);
    }
    if ((digits.size() != 8 && digits.size() != 12 && digits.size() != 14) || !isDigits(digits)) return 0;
    auto field = [&](size_t at, size_t length) {
        return digits.size() >= at + length ? (int)numberUpTo(digits.substr(at, length), 9999) : 0;
    };
    int year = field(0, 4), month = field(4, 2), day = field(6, 2);
    int hour = field(8, 2), minute = field(10, 2), second = field(12, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 61) return 0;

    // Days since 1970-01-01 of the month's first day; a day past the month's end runs on into the
    // next month, as sshd's conversion does.
    int y = year - (month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yearOfEra = y - era * 400;
    int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    int64_t days = (int64_t)era * 146097 + dayOfEra - 719468 + (day - 1);
    int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    int64_t time = kUnixEpoch + seconds * kTicksPerSecond;
    if (!utc) {
        // The system's time zone, as sshd on this PC reads a time without a zone.
        FILETIME asLocal{(DWORD)(uint64_t)time, (DWORD)((uint64_t)time >> 32)};
        SYSTEMTIME local{}, universal{};
        FILETIME converted{};
        if (seconds < 0 || !FileTimeToSystemTime(&asLocal, &local) ||
            !TzSpecificLocalTimeToSystemTime(nullptr, &local, &universal) ||
            !SystemTimeToFileTime(&universal, &converted))
            return 0;
        time = (int64_t)(((uint64_t)converted.dwHighDateTime << 32) | converted.dwLowDateTime);
    }
    return time > kUnixEpoch ? time : 0;
}

std::wstring keyOptionsProblem(const std::wstring& options, int64_t now) {
    ParsedOptions parsed = parseOptions(options);
    std::wstring name = quotedName(parsed.name);
    switch (parsed.problem) {
        case Problem::None:
            break;
        case Problem::Unknown:
            return L"sshd does not know the key option " + name +
                   L", so it would not use this key. Remove the option or correct its spelling.";
        case Problem::TakesNoValue:
            return L"The key option " + name + L" takes no value, so sshd would not use this key.";
        case Problem::NeedsValue:
            return L"The key option " + name + L" needs a value: " + parsed.name + L"=\"\u2026\".";
        case Problem::NeedsQuotes:
            return L"The value of the key option " + name + L" must stand in double quotes: " + parsed.name +
                   L"=\"\u2026\".";
        case Problem::Separator:
            return L"After the key option " + name + L" comes a comma or the key type.";
        case Problem::Twice:
            return L"The key option " + name + L" may appear only once, so sshd would not use this key.";
        case Problem::BadValue:
            return L"The key option " + name + L" needs " + valueForm(parsed.name) +
                   L", so sshd would not use this key.";
    }
    if (expired(parsed, now))
        return L"The key option \u201Cexpiry-time\u201D names a time that has passed, so sshd would not use this key.";
    if (parsed.principals && !parsed.certAuthority)
        return L"The key option \u201Cprincipals\u201D works only together with cert-authority, so sshd would not use "
               L"this key.";
    return {};
}

bool sshdAcceptsKey(const std::wstring& type, const std::wstring& options, int64_t now) {
    if (std::find(std::begin(kAcceptedTypes), std::end(kAcceptedTypes), type) == std::end(kAcceptedTypes))
        return false;
    ParsedOptions parsed = parseOptions(options);
    return parsed.problem == Problem::None && !parsed.certAuthority && !parsed.principals && !expired(parsed, now);
}

}  // namespace olvarin
