// The display formatters, case by case at each boundary.
#include "view/formatters.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>

#include "support/text_table.h"

namespace olvarin {
namespace {

using test::TextCase;

constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kStart = 133'000'000'000'000'000;  // some day in 2022

// The FILETIME of a local calendar time in the current time zone.
int64_t localFileTime(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
    SYSTEMTIME local{};
    local.wYear = year;
    local.wMonth = month;
    local.wDay = day;
    local.wHour = hour;
    local.wMinute = minute;
    SYSTEMTIME utc{};
    EXPECT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&utc, &ft));
    return (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(FormatDuration, EachUnitAtItsBoundaries) {
    const struct {
        int64_t seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 s"},           {59, L"59 s"},         {60, L"1 min"},       {119, L"1 min"},
        {3'599, L"59 min"},    {3'600, L"1 h 0 min"}, {3'660, L"1 h 1 min"}, {86'399, L"23 h 59 min"},
        {86'400, L"1 d 0 h"},  {90'061, L"1 d 1 h"},  {10 * 86'400 + 7'199, L"10 d 1 h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDuration(kStart, kStart + c.seconds * kSecond), c.text) << c.seconds << " s";
    // Parts of a second are cut off, not rounded.
    EXPECT_EQ(formatDuration(kStart, kStart + 59 * kSecond + kSecond - 1), L"59 s");
}

TEST(FormatDuration, MissingOrReversedTimesGiveTheDash) {
    EXPECT_EQ(formatDuration(kStart, kStart - 1), L"\u2014");
    EXPECT_EQ(formatDuration(0, kStart), L"\u2014");
    EXPECT_EQ(formatDuration(kStart, 0), L"\u2014");
    EXPECT_EQ(formatDuration(-5, kStart), L"\u2014");
}

TEST(FormatRate, EachUnitAtItsBoundaries) {
    const struct {
        double rate;
        const wchar_t* text;
    } cases[] = {
        {0, L"0 B/s"},
        {0.99, L"0 B/s"},
        {1, L"1 B/s"},
        {999.4, L"999 B/s"},
        {999.6, L"1000 B/s"},  // still bytes: the unrounded value is below 1000
        {1000, L"1.0 KB/s"},
        {10'239, L"10.0 KB/s"},
        {10'240, L"10 KB/s"},
        {1'023'999, L"1000 KB/s"},
        {1'024'000, L"1.0 MB/s"},  // exactly 1000 KB/s
        {100 * 1024.0 * 1024 - 1, L"100.0 MB/s"},
        {104'857'600, L"100 MB/s"},
        {1000 * 1024.0 * 1024, L"1.0 GB/s"},
        {1'073'741'824, L"1.0 GB/s"},
        {5.5 * 1024 * 1024 * 1024 * 1024, L"5632.0 GB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatRate(c.rate), c.text) << c.rate;
}

TEST(FormatRate, NegativeAndNonFiniteRatesReadAsNothing) {
    for (double r : {-1.0, -1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(formatRate(r), L"0 B/s") << r;
}

TEST(FormatTimestamp, TodayYesterdayAndTheFullForm) {
    const int64_t now = localFileTime(2026, 3, 5, 10, 0);
    const struct {
        int64_t time;
        const wchar_t* text;
    } cases[] = {
        {localFileTime(2026, 3, 5, 9, 5), L"Today 09:05"},
        {localFileTime(2026, 3, 5, 0, 0), L"Today 00:00"},
        {localFileTime(2026, 3, 5, 23, 59), L"Today 23:59"},  // later today is still today
        {localFileTime(2026, 3, 4, 23, 59), L"Yesterday 23:59"},
        {localFileTime(2026, 3, 4, 0, 1), L"Yesterday 00:01"},
        {localFileTime(2026, 3, 3, 9, 5), L"3 Mar 2026 09:05"},
        {localFileTime(2026, 3, 6, 9, 5), L"6 Mar 2026 09:05"},
        {localFileTime(1999, 12, 31, 18, 30), L"31 Dec 1999 18:30"},
        {localFileTime(2026, 1, 9, 7, 0) + 59 * kSecond, L"9 Jan 2026 07:00"},  // seconds are never shown
    };
    for (const auto& c : cases) EXPECT_EQ(formatTimestamp(c.time, now), c.text);
}

TEST(FormatTimestamp, WithoutANowOnlyTheFullForm) {
    const int64_t t = localFileTime(2026, 3, 5, 9, 5);
    EXPECT_EQ(formatTimestamp(t, 0), L"5 Mar 2026 09:05");
    // Less than a day after 1601: there is a today but no yesterday.
    EXPECT_EQ(formatTimestamp(t, 1000), L"5 Mar 2026 09:05");
}

TEST(FormatTimestamp, MissingTimesGiveTheDash) {
    EXPECT_EQ(formatTimestamp(0), L"\u2014");
    EXPECT_EQ(formatTimestamp(-1), L"\u2014");
}

TEST(FormatTimestamp, TheRealClockMakesRecentTimesToday) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const int64_t t = localFileTime(local.wYear, local.wMonth, local.wDay, 0, 0);
    EXPECT_EQ(formatTimestamp(t), L"Today 00:00");
}

TEST(MonthAbbreviation, ClampsOutOfRangeMonths) {
    EXPECT_STREQ(monthAbbreviation(1), L"Jan");
    EXPECT_STREQ(monthAbbreviation(12), L"Dec");
    EXPECT_STREQ(monthAbbreviation(0), L"Jan");
    EXPECT_STREQ(monthAbbreviation(13), L"Dec");
}

TEST(KeyTypeLabel, KnownTypesAndPrefixes) {
    const TextCase cases[] = {
        {L"ssh-ed25519", L"Ed25519"},
        {L"ssh-rsa", L"RSA"},
        {L"ecdsa-sha2-nistp256", L"ECDSA"},
        {L"ecdsa-", L"ECDSA"},
        {L"sk-ssh-ed25519@openssh.com", L"Security key"},
        {L"sk-ecdsa-sha2-nistp256@openssh.com", L"Security key"},
        {L"SSH-RSA", L"SSH-RSA"},
        {L"ssh-ed25519-cert-v01@openssh.com", L"ssh-ed25519-cert-v01@openssh.com"},
        {L"ssh-dss", L"ssh-dss"},
        {L"", L""},
    };
    test::expectEachText(cases, keyTypeLabel);
}

TEST(AuthMethodLabel, KnownWordsEmptyAndOthers) {
    const TextCase cases[] = {
        {L"publickey", L"Public key"},
        {L"password", L"Password"},
        {L"keyboard-interactive", L"Keyboard"},
        {L"", L"\u2014"},
        {L"none", L"none"},
        {L"Password", L"Password"},
        {L"PUBLICKEY", L"PUBLICKEY"},
    };
    test::expectEachText(cases, authMethodLabel);
}

TEST(CountPhrase, SingularOnlyForOne) {
    EXPECT_EQ(countPhrase(1, L"key can", L"keys can"), L"1 key can");
    EXPECT_EQ(countPhrase(0, L"session", L"sessions"), L"0 sessions");
    EXPECT_EQ(countPhrase(2, L"event", L"events"), L"2 events");
    EXPECT_EQ(countPhrase(1234567, L"attempt", L"attempts"), L"1234567 attempts");
    EXPECT_EQ(countPhrase(UINT64_MAX, L"a", L"b"), L"18446744073709551615 b");
}

TEST(LowerCased, OnlyAsciiCapitals) {
    EXPECT_EQ(lowerCased(L"Deploy-USER_01"), L"deploy-user_01");
    EXPECT_EQ(lowerCased(L"\u00C4rger \u00C9t\u00C9"), L"\u00C4rger \u00C9t\u00C9");
    EXPECT_EQ(lowerCased(L"[@`{"), L"[@`{");  // the neighbours of A-Z stay
    const std::wstring withNul(L"A\0B", 3);
    EXPECT_EQ(lowerCased(withNul), std::wstring(L"a\0b", 3));
}

}  // namespace
}  // namespace olvarin
