/*
 * Turns raw values into the short texts the view shows: FILETIME spans and instants become
 * durations and Today, Yesterday or dated stamps, byte rates become scaled units, and SSH key
 * types and sign-in methods become labels. Counts get a singular or plural noun, and text can be
 * lower-cased for word matching. Times are FILETIME ticks of 100 ns. A time that is zero,
 * negative, out of order or fails to convert shows as an em dash. The numeric texts are printed
 * through one fixed 64-character buffer.
 */
#include "view/formatters.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/system.h"

namespace olvarin {

namespace {

// A FILETIME tick is 100 ns, so one second is 10,000,000 ticks.
constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
constexpr wchar_t kNone[] = L"\u2014";

template <typename... Args>
std::wstring printed(const wchar_t* format, Args... args) {
    wchar_t text[64];
    const int n = swprintf(text, 64, format, args...);
    return n > 0 ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

// The local calendar time of a FILETIME; false when either conversion fails.
bool localTime(int64_t time, SYSTEMTIME& local) {
    FILETIME ft{};
    // The 64-bit tick count is split into FILETIME's halves, converted to UTC calendar time, then
    // to local time in the current time zone.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(time) >> 32);
    SYSTEMTIME utc{};
    return FileTimeToSystemTime(&ft, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

bool sameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

}  // namespace

// Results are truncated, never rounded. Example: 90 minutes is s = 5400, so h = 1 and (5400 -
// 3600) / 60 = 30, giving "1 h 30 min".
std::wstring formatDuration(int64_t start, int64_t end) {
    if (start < 1 || end < 1 || end < start) return kNone;
    const int64_t d = end - start;
    const int64_t s = d / kSecond;
    if (s < 60) return printed(L"%lld s", static_cast<long long>(s));
    if (s < 3'600) return printed(L"%lld min", static_cast<long long>(d / (60 * kSecond)));
    if (s < 86'400) {
        const int64_t h = d / (3'600 * kSecond);
        return printed(L"%lld h %lld min", static_cast<long long>(h), static_cast<long long>((s - h * 3'600) / 60));
    }
    const int64_t days = d / kDay;
    return printed(L"%lld d %lld h", static_cast<long long>(days),
                   static_cast<long long>((s - days * 86'400) / 3'600));
}

// The threshold is 1000 but the divisor is 1024. Example: 1500 gives 1.46, shown as "1.5 KB/s",
// and 20000 gives 19.53, shown as "20 KB/s".
std::wstring formatRate(double r) {
    // NaN fails every comparison and infinity would print as "inf": both read as nothing moving.
    if (!std::isfinite(r) || r < 1) return L"0 B/s";
    if (r < 1000) return printed(L"%.0f B/s", r);
    const double k = r / 1024;
    if (k < 10) return printed(L"%.1f KB/s", k);
    if (k < 1000) return printed(L"%.0f KB/s", k);
    const double m = k / 1024;
    if (m < 100) return printed(L"%.1f MB/s", m);
    if (m < 1000) return printed(L"%.0f MB/s", m);
    return printed(L"%.1f GB/s", m / 1024);
}

std::wstring formatTimestamp(int64_t time) { return formatTimestamp(time, nowFileTime()); }

// Dates are compared in local time. Yesterday is now minus 24 hours, so it needs now > kDay. Older
// times show as day, month abbreviation, year and hh:mm.
std::wstring formatTimestamp(int64_t time, int64_t now) {
    SYSTEMTIME t{};
    if (time <= 0 || !localTime(time, t)) return kNone;
    SYSTEMTIME today{}, yesterday{};
    const bool haveToday = now > 0 && localTime(now, today);
    const bool haveYesterday = now > kDay && localTime(now - kDay, yesterday);
    if (haveToday && sameDate(t, today)) return printed(L"Today %02u:%02u", unsigned{t.wHour}, unsigned{t.wMinute});
    if (haveYesterday && sameDate(t, yesterday))
        return printed(L"Yesterday %02u:%02u", unsigned{t.wHour}, unsigned{t.wMinute});
    return printed(L"%u %ls %04u %02u:%02u", unsigned{t.wDay}, monthAbbreviation(t.wMonth), unsigned{t.wYear},
                   unsigned{t.wHour}, unsigned{t.wMinute});
}

const wchar_t* monthAbbreviation(int month) {
    static const wchar_t* const months[12] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                              L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
    // Months outside 1 to 12 are clamped to Jan or Dec rather than read out of bounds.
    return months[std::clamp(month, 1, 12) - 1];
}

std::wstring keyTypeLabel(const std::wstring& type) {
    if (type == L"ssh-ed25519") return L"Ed25519";
    if (type == L"ssh-rsa") return L"RSA";
    if (type.starts_with(L"ecdsa-")) return L"ECDSA";
    if (type.starts_with(L"sk-")) return L"Security key";
    // Unknown types are returned unchanged.
    return type;
}

std::wstring authMethodLabel(const std::wstring& method) {
    if (method == L"publickey") return L"Public key";
    if (method == L"password") return L"Password";
    if (method == L"keyboard-interactive") return L"Keyboard";
    // An empty method shows the dash, and unknown names pass through.
    if (method.empty()) return kNone;
    return method;
}

std::wstring countPhrase(uint64_t count, const std::wstring& singular, const std::wstring& plural) {
    // Only exactly 1 takes the singular: 0 gives "0 sessions".
    return std::to_wstring(count) + L" " + (count == 1 ? singular : plural);
}

std::wstring lowerCased(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

}  // namespace olvarin
