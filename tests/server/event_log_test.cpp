#include "server/event_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "app/system.h"

using namespace olvarin;

namespace {

// A UTC FILETIME for a local wall-clock time today.
uint64_t localTime(WORD hour, WORD minute, WORD second) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    local.wHour = hour;
    local.wMinute = minute;
    local.wSecond = second;
    local.wMilliseconds = 0;
    SYSTEMTIME utc{};
    TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc);
    FILETIME ft{};
    SystemTimeToFileTime(&utc, &ft);
    return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

EventRecord openSshEvent(uint64_t time, const std::wstring& message) {
    EventRecord e;
    e.time = time;
    e.provider = L"OpenSSH";
    e.formattedMessage = message;
    return e;
}

EventRecord crashEvent(const std::wstring& program, const std::wstring& code, uint64_t time = 0,
                       size_t valueCount = 7) {
    EventRecord e;
    e.time = time;
    e.provider = L"Application Error";
    e.values = {program, L"9.5.0.0", L"64f0a1b2", L"LIBCRYPTO.dll", L"3.0.0.0", L"65aa0000", code,
                L"0x1234", L"0x1a2c"};
    e.values.resize(valueCount);
    return e;
}

// The event log as recorded: events per channel for the error query and for any level.
struct RecordedLog {
    std::vector<std::wstring> publisherPaths;
    std::map<std::wstring, std::vector<EventRecord>> errors;
    std::map<std::wstring, std::vector<EventRecord>> anyLevel;
    std::vector<std::wstring> asked;  // channel, query, limit and message flag of every read

    EventLogAccess access() {
        return {[this](const std::wstring& publisher) {
                    asked.push_back(L"publisher " + publisher);
                    return publisherPaths;
                },
                [this](const std::wstring& channel, const std::wstring& query, int limit,
                       bool withMessages) {
                    asked.push_back(channel + L" | " + query + L" | " + std::to_wstring(limit) +
                                    (withMessages ? L" | messages" : L""));
                    auto& source = query.find(L"Level=1") != std::wstring::npos ? errors : anyLevel;
                    std::vector<EventRecord> events = source[channel];
                    if (events.size() > (size_t)limit) events.resize(limit);
                    return events;
                }};
    }
};

const std::wstring kErrorQuery =
    L"*[System[(Level=1 or Level=2 or Level=3) and TimeCreated[timediff(@SystemTime) <= 600000]]]";
const std::wstring kAnyQuery = L"*[System[TimeCreated[timediff(@SystemTime) <= 600000]]]";

}  // namespace

TEST(CleanText, BlanksAndLength) {
    std::wstring long301(301, L'a');
    std::wstring long300(300, L'b');
    struct Case {
        std::wstring in;
        size_t max;
        std::wstring out;
    } cases[] = {
        {L"  one\t\ttwo \r\n", 300, L"one two"},
        {L"a \r\n\t b", 300, L"a b"},
        {L"", 300, L""},
        {L" \t\r\n ", 300, L""},
        {long301, 300, std::wstring(299, L'a') + L"\u2026"},
        {long300, 300, long300},
        {L"abcdef", 4, L"abc\u2026"},
        {L"ab   cd", 5, L"ab cd"},
        {L"\u00e9t\u00e9 \u00a0x", 300, L"\u00e9t\u00e9 \u00a0x"},  // no-break space is not a blank
    };
    for (const Case& c : cases) EXPECT_EQ(cleanText(c.in, c.max), c.out) << c.in.size();
}

TEST(CleanText, NeverCutsASurrogatePair) {
    const std::wstring pair = L"\xd83d\xde00";  // one emoji, two units
    struct Case {
        std::wstring in;
        size_t max;
        std::wstring out;
    } cases[] = {
        // The cut would keep the pair's first half: the whole character goes instead.
        {L"abc" + pair + L"def", 5, L"abc\u2026"},
        {L"ab" + pair + L"def", 5, L"ab" + pair + L"\u2026"},
        {L"abcd" + pair + L"ef", 5, L"abcd\u2026"},
        {pair + pair + pair, 4, pair + L"\u2026"},
        {pair + pair, 2, L"\u2026"},
        {L"a" + pair, 3, L"a" + pair},   // fits: nothing cut
        {L"a" + pair + L"b", 3, L"a\u2026"},
        // A lone half that is already there is kept as it was read.
        {L"abc\xd83d" L"def", 5, L"abc\xd83d\u2026"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanText(c.in, c.max), c.out) << c.in.size() << " " << c.max;
}

TEST(CleanText, ControlCharactersBecomeReplacementCharacters) {
    // User names in log lines come from remote clients: nothing may steer the console it reaches.
    struct Case {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"user \x1b[2Jroot", L"user \xfffd[2Jroot"},
        {std::wstring(L"a\0b", 3), L"a\xfffd" L"b"},
        {L"x\vy\fz", L"x\xfffdy\xfffdz"},
        {L"bell\a", L"bell\xfffd"},
        {L"del\x7f", L"del\xfffd"},
        {L"c1 \x85\x9b" L"1m\x80\x9f", L"c1 \xfffd\xfffd" L"1m\xfffd\xfffd"},
        {L"\x1b", L"\xfffd"},
        {L"\xa0\xff\x2028", L"\xa0\xff\x2028"},  // not C0 or C1 controls
    };
    for (const Case& c : cases) EXPECT_EQ(cleanText(c.in, 300), c.out);
}

TEST(LocalTimeText, WallClockTime) {
    EXPECT_EQ(localTimeText(localTime(10, 0, 5)), L"10:00:05");
    EXPECT_EQ(localTimeText(localTime(23, 59, 59) + 9999999), L"23:59:59");
    EXPECT_EQ(localTimeText(0xFFFFFFFFFFFFFFFFull), L"--:--:--");
}

TEST(TimeWindowFilter, Milliseconds) {
    EXPECT_EQ(timeWindowFilter(10), L"TimeCreated[timediff(@SystemTime) <= 600000]");
    EXPECT_EQ(timeWindowFilter(-2), L"TimeCreated[timediff(@SystemTime) <= -120000]");
    EXPECT_EQ(timeWindowFilter(100000000), L"TimeCreated[timediff(@SystemTime) <= 6000000000000]");
}

TEST(OpenSshChannels, SkipsDebugAndAnalytic) {
    EXPECT_EQ(openSshChannels({L"OpenSSH/Admin", L"OpenSSH/Debug", L"OpenSSH/Operational",
                               L"OpenSSH/ANALYTIC", L"Other/debugging"}),
              (std::vector<std::wstring>{L"OpenSSH/Admin", L"OpenSSH/Operational", L"Other/debugging"}));
    std::vector<std::wstring> fallback = {L"OpenSSH/Admin", L"OpenSSH/Operational"};
    EXPECT_EQ(openSshChannels({}), fallback);
    EXPECT_EQ(openSshChannels({L"OpenSSH/debug", L"OpenSSH/Analytic"}), fallback);
}

TEST(VariantText, Types) {
    EVT_VARIANT v{};
    v.Type = EvtVarTypeString;
    v.StringVal = L"sshd.exe";
    EXPECT_EQ(variantText(v), L"sshd.exe");
    v.StringVal = nullptr;
    EXPECT_EQ(variantText(v), L"");
    v.Type = EvtVarTypeUInt32;
    v.UInt32Val = 0xC0000005;
    EXPECT_EQ(variantText(v), L"0xc0000005");
    v.Type = EvtVarTypeHexInt32;
    v.UInt32Val = 0xAB;
    EXPECT_EQ(variantText(v), L"0x000000ab");
    v.Type = EvtVarTypeInt32;
    EXPECT_EQ(variantText(v), L"");
    // An array holds a pointer to its elements: never read as one element.
    const wchar_t* strings[] = {L"one", L"two"};
    v.Type = EvtVarTypeString | EVT_VARIANT_TYPE_ARRAY;
    v.StringArr = const_cast<LPWSTR*>(strings);
    v.Count = 2;
    EXPECT_EQ(variantText(v), L"");
}

TEST(SummarizeEvents, GroupsByMessage) {
    std::vector<EventLine> lines = {
        {3, L"10:00:01", L"same"}, {7, L"10:00:05", L"same"}, {5, L"10:00:03", L"same"},
        {6, L"10:00:04", L"once"},
    };
    EXPECT_EQ(summarizeEvents(lines, 5),
              (std::vector<std::wstring>{L"10:00:04 once", L"10:00:05 same (3 times)"}));

    std::vector<EventLine> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back({(uint64_t)(i == 4 ? 100 : i), L"t" + std::to_wstring(i), L"m" + std::to_wstring(i)});
    // The five newest (m4 is the newest of all), oldest of them first; m1 and m2 left out.
    EXPECT_EQ(summarizeEvents(seven, 5),
              (std::vector<std::wstring>{L"t3 m3", L"t5 m5", L"t6 m6", L"t7 m7", L"t4 m4"}));
    EXPECT_TRUE(summarizeEvents({}, 5).empty());
    // Equal times: the first met keeps the group's time text.
    EXPECT_EQ(summarizeEvents({{9, L"first", L"x"}, {9, L"second", L"x"}}, 3),
              (std::vector<std::wstring>{L"first x (2 times)"}));
}

TEST(CollectOpenSshEvent, MessageOrValues) {
    EventLine line;
    EventRecord e = openSshEvent(localTime(8, 30, 0), L"sshd: error: bind\r\n  failed ");
    ASSERT_TRUE(collectOpenSshEvent(e, line));
    EXPECT_EQ(line.message, L"sshd: error: bind failed");
    EXPECT_EQ(line.timeText, L"08:30:00");

    e = openSshEvent(1, L" \r\n \r\n");  // a message of blanks drops the event, values or not
    e.values = {L"x"};
    EXPECT_FALSE(collectOpenSshEvent(e, line));

    e = openSshEvent(1, L"");  // no formatted message: the non-empty values joined
    e.values = {L"sshd", L"", L"fatal: no hostkeys", L""};
    ASSERT_TRUE(collectOpenSshEvent(e, line));
    EXPECT_EQ(line.message, L"sshd fatal: no hostkeys");

    e.values = {L"", L""};
    EXPECT_FALSE(collectOpenSshEvent(e, line));
    e.formattedMessage = std::wstring(400, L'z');
    ASSERT_TRUE(collectOpenSshEvent(e, line));
    EXPECT_EQ(line.message.size(), 300u);
}

TEST(ReadOpenSshLog, ErrorEventsOfEveryChannel) {
    RecordedLog log;
    log.publisherPaths = {L"OpenSSH/Admin", L"OpenSSH/Debug", L"OpenSSH/Operational"};
    log.errors[L"OpenSSH/Admin"] = {openSshEvent(localTime(9, 0, 2), L"fatal: bad config"),
                                    openSshEvent(localTime(9, 0, 1), L"fatal: bad config")};
    log.errors[L"OpenSSH/Operational"] = {openSshEvent(localTime(9, 0, 7), L"fatal: bad config"),
                                          openSshEvent(localTime(9, 0, 3), L"error: no host key")};
    log.anyLevel[L"OpenSSH/Admin"] = {openSshEvent(localTime(9, 0, 9), L"informational")};
    bool errorsFound = false;
    std::vector<std::wstring> lines = readOpenSshLog(10, errorsFound, log.access());
    EXPECT_TRUE(errorsFound);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"OpenSSH log error 09:00:03 error: no host key",
                                                L"OpenSSH log error 09:00:07 fatal: bad config (3 times)"}));
    EXPECT_EQ(log.asked, (std::vector<std::wstring>{
                             L"publisher OpenSSH",
                             L"OpenSSH/Admin | " + kErrorQuery + L" | 60 | messages",
                             L"OpenSSH/Operational | " + kErrorQuery + L" | 60 | messages",
                         }));
}

TEST(ReadOpenSshLog, AnyLevelWhenNoErrors) {
    RecordedLog log;  // no publisher channels: the two usual ones
    for (int i = 0; i < 5; ++i)
        log.anyLevel[L"OpenSSH/Operational"].push_back(
            openSshEvent(localTime(11, 0, (WORD)(10 - i)), L"event " + std::to_wstring(i)));
    bool errorsFound = true;
    std::vector<std::wstring> lines = readOpenSshLog(10, errorsFound, log.access());
    EXPECT_FALSE(errorsFound);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"OpenSSH log 11:00:08 event 2",
                                                L"OpenSSH log 11:00:09 event 1",
                                                L"OpenSSH log 11:00:10 event 0"}));
    EXPECT_EQ(log.asked.size(), 5u);
    EXPECT_EQ(log.asked[3], L"OpenSSH/Admin | " + kAnyQuery + L" | 60 | messages");

    RecordedLog empty;
    errorsFound = true;
    EXPECT_TRUE(readOpenSshLog(10, errorsFound, empty.access()).empty());
    EXPECT_FALSE(errorsFound);
}

TEST(ReadOpenSshLog, SixtyEventsPerChannel) {
    RecordedLog log;
    auto& events = log.errors[L"OpenSSH/Admin"];
    for (int i = 0; i < 60; ++i) events.push_back(openSshEvent(1000 - i, L"recent"));
    events.push_back(openSshEvent(1, L"older than the sixtieth"));
    // A reader that ignores its limit still has only the first 60 looked at.
    EventLogAccess access = log.access();
    auto limited = access.readChannel;
    access.readChannel = [&](const std::wstring& c, const std::wstring& q, int, bool m) {
        return limited(c, q, 1000, m);
    };
    bool errorsFound = false;
    std::vector<std::wstring> lines = readOpenSshLog(10, errorsFound, access);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"recent (60 times)"), std::wstring::npos) << lines[0];
}

TEST(SshdCrashSummary, CountsSshdCrashesOnly) {
    uint64_t t = localTime(12, 34, 56);
    struct Case {
        std::vector<EventRecord> events;
        std::wstring summary;
    } cases[] = {
        {{}, L""},
        {{crashEvent(L"SSHD.EXE", L"c0000005", t)},
         L"SSHD.EXE 9.5.0.0 crashed at 12:34:56 in LIBCRYPTO.dll (exception 0xc0000005)."},
        {{crashEvent(L"sshd-session.exe", L"0xc0000409", t), crashEvent(L"sshd.exe", L"1", 5)},
         L"sshd-session.exe 9.5.0.0 crashed at 12:34:56 in LIBCRYPTO.dll (exception 0xc0000409); "
         L"2 sshd crashes in the last 10 minutes."},
        {{crashEvent(L"sshd-auth.exe", L"", t)}, L"sshd-auth.exe 9.5.0.0 crashed at 12:34:56 in LIBCRYPTO.dll."},
        {{crashEvent(L"sshd.exe", L"5", t)}, L"sshd.exe 9.5.0.0 crashed at 12:34:56 in LIBCRYPTO.dll (exception 0x5)."},
        {{crashEvent(L"C:\\Windows\\System32\\OpenSSH\\sshd.exe", L"1", t), crashEvent(L"sshd.exe.old", L"1", t),
          crashEvent(L"sshd.exe", L"1", t, 6), crashEvent(L"explorer.exe", L"1", t)},
         L""},
    };
    for (const Case& c : cases) {
        RecordedLog log;
        log.anyLevel[L"Application"] = c.events;
        EXPECT_EQ(sshdCrashSummary(10, log.access()), c.summary);
        EXPECT_EQ(log.asked, (std::vector<std::wstring>{
                                 L"Application | *[System[Provider[@Name='Application Error'] and "
                                 L"(EventID=1000) and TimeCreated[timediff(@SystemTime) <= 600000]]] | 100"}));
    }
}

TEST(SshdCrashSummary, OnlyTheFirstHundredEventsAreExamined) {
    std::vector<EventRecord> events(150, crashEvent(L"notepad.exe", L"1"));
    events.push_back(crashEvent(L"sshd.exe", L"1"));
    EXPECT_EQ(crashSummary(events, 10), L"");
    events.erase(events.begin(), events.begin() + 51);
    EXPECT_NE(crashSummary(events, 10), L"");
}

// The default binding under Wine must not reach the calls that end the process there; the
// diagnosis of a failed self-test asks it for the OpenSSH channels.
TEST(SystemEventLog, ReadsNothingUnderWineAndTheProcessLivesOn) {
    EventLogAccess wine = systemEventLog(true);
    EXPECT_TRUE(wine.publisherChannels(L"OpenSSH").empty());
    EXPECT_TRUE(wine.readChannel(L"OpenSSH/Operational", L"*", 10, true).empty());
    if (!runningUnderWine()) GTEST_SKIP() << "only Wine ends the process in these calls";
    EventLogAccess system = systemEventLog();
    EXPECT_TRUE(system.publisherChannels(L"OpenSSH").empty());
    EXPECT_TRUE(system.readChannel(L"OpenSSH/Operational", L"*", 10, true).empty());
}
