#include "sessions/history.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::TempFolder;
using olvarin::test::writeFile;

namespace {

constexpr int64_t kSecond = 10'000'000;
const int64_t kT0 = parseIsoUtc(L"2024-03-09T14:05:07");

Session session(const std::wstring& address, uint16_t port, int64_t started, SessionStatus result,
                const std::wstring& user = L"", int64_t ended = 0) {
    Session s;
    s.address = address;
    s.port = port;
    s.started = started;
    s.result = result;
    s.user = user;
    s.ended = ended;
    return s;
}

const std::string kTitle = "# Olvarin connection history: one SSH connection per line, newest first. Times are UTC.\r\n";
const std::string kColumns = "# started\tended\tresult\tuser\taddress\tport\tmethod\tfailures\tinvalid user\r\n";

std::string readAll(const std::wstring& path) { return readFileBytes(path); }

}  // namespace

TEST(HistoryFile, WrittenByteForByte) {
    HistoryFileData data;
    data.clearedAt = parseIsoUtc(L"2024-01-02T03:04:05");
    Session a = session(L"192.0.2.5", 2222, kT0, SessionStatus::ended, L"ann\tlee", kT0 + 90 * kSecond + 4'000'000);
    a.method = L"publickey";
    Session b = session(L"2001:db8::7", 50000, 0, SessionStatus::failed, L"gu\xE9st");
    b.failures = -3;
    b.invalidUser = true;
    Session c = session(L"198.51.100.1", 22, kT0, SessionStatus::active);
    c.signingIn = true;  // live fields are not stored
    c.localAddress = L"192.0.2.1";
    data.connections = {a, b, c};
    std::string expected = kTitle + "# cleared 2024-01-02T03:04:05Z\r\n" + kColumns +
                           "2024-03-09T14:05:07Z\t2024-03-09T14:06:37Z\tended\tann lee\t192.0.2.5\t2222\tpublickey\t0\t0\r\n"
                           "-\t-\tfailed\tgu\xC3\xA9st\t2001:db8::7\t50000\t\t-3\t1\r\n"
                           "2024-03-09T14:05:07Z\t-\tactive\t\t198.51.100.1\t22\t\t0\t0\r\n";
    EXPECT_EQ(formatHistoryFile(data), expected);

    HistoryFileData back = parseHistoryFile(expected);
    EXPECT_EQ(back.clearedAt, data.clearedAt);
    ASSERT_EQ(back.connections.size(), 3u);
    EXPECT_EQ(back.connections[0].user, L"ann lee");
    EXPECT_EQ(back.connections[0].ended, kT0 + 90 * kSecond);  // fractions of a second are not stored
    EXPECT_EQ(back.connections[1].user, L"gu\xE9st");
    EXPECT_EQ(back.connections[1].started, 0);
    EXPECT_EQ(back.connections[1].failures, -3);
    EXPECT_TRUE(back.connections[1].invalidUser);
    EXPECT_FALSE(back.connections[2].signingIn);
    EXPECT_EQ(formatHistoryFile(back), expected);

    EXPECT_EQ(formatHistoryFile({}), kTitle + kColumns);
    EXPECT_TRUE(parseHistoryFile(kTitle + kColumns).connections.empty());
}

TEST(HistoryFile, TimeTextsAreTheSystemHelpers) {
    const int64_t times[] = {0, -1, 1, kT0, kT0 + 9'999'999, parseIsoUtc(L"1601-01-01T00:00:01"),
                             parseIsoUtc(L"9999-12-31T23:59:59"), parseIsoUtc(L"9999-12-31T23:59:59") * 3,
                             INT64_MAX, parseIsoUtc(L"2000-02-29T12:00:00"), parseIsoUtc(L"2100-03-01T00:00:00"),
                             parseIsoUtc(L"1700-02-28T23:59:59") + 9'999'999};
    for (int64_t t : times) {
        HistoryFileData data;
        data.connections = {session(L"192.0.2.5", 22, t, SessionStatus::ended, L"", t)};
        std::wstring text = isoUtcText(t);
        std::string u8(text.begin(), text.end());
        EXPECT_EQ(formatHistoryFile(data), kTitle + kColumns + u8 + "\t" + u8 + "\tended\t\t192.0.2.5\t22\t\t0\t0\r\n")
            << t;
    }
}

TEST(HistoryFile, ReadsWhatItCanAndSkipsTheRest) {
    std::string line = "2024-03-09T14:05:07Z\t-\tended\tann\t192.0.2.5\t2222\tpassword\t1\t0";
    std::string lf = "# Olvarin\n# cleared 2024-01-02T03:04:05Z\n" + line + "\n";
    std::string crlf = "# Olvarin\r\n# cleared 2024-01-02T03:04:05Z\r\n" + line + "\r\n";
    HistoryFileData a = parseHistoryFile(lf);
    HistoryFileData b = parseHistoryFile("\xEF\xBB\xBF" + crlf);
    ASSERT_EQ(a.connections.size(), 1u);
    ASSERT_EQ(b.connections.size(), 1u);
    EXPECT_EQ(formatHistoryFile(a), formatHistoryFile(b));
    EXPECT_EQ(a.clearedAt, parseIsoUtc(L"2024-01-02T03:04:05"));
    EXPECT_EQ(parseHistoryFile("# cleared 2024-01-02T03:04:05Z\r\n# cleared bad\r\n").clearedAt, 0);

    struct Case {
        std::string fields;
        bool read;
    } cases[] = {
        {"-\t-\tended\tann\t192.0.2.5\t2222\tpassword\t1", false},                  // 8 fields
        {"-\t-\tended\tann\t192.0.2.5\t2222\tpassword\t1\t0\textra", true},         // tenth ignored
        {"-\t-\tended\tann\tlocalhost\t2222\tpassword\t1\t0", false},
        {"-\t-\tended\tann\tfe80::1%12\t2222\tpassword\t1\t0", true},
        {"-\t-\tended\tann\t" + std::string(63, '1') + ".\t2222\tpassword\t1\t0", true},
        {"-\t-\tended\tann\t" + std::string(64, '1') + ".\t2222\tpassword\t1\t0", false},
        {"-\t-\tended\tann\t192.0.2.5\t0\tpassword\t1\t0", false},
        {"-\t-\tended\tann\t192.0.2.5\t65536\tpassword\t1\t0", false},
        {"-\t-\tended\tann\t192.0.2.5\tabc\tpassword\t1\t0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHistoryFile(c.fields + "\r\n").connections.size(), c.read ? 1u : 0u) << c.fields;

    HistoryFileData odd = parseHistoryFile(
        "bad time\t-\tclosed\tx\t192.0.2.5\t22x\t\t 7z\t1\r\n"
        "-\t-\tActive\tx\t192.0.2.5\t22\t\tx\ttrue\r\n");
    ASSERT_EQ(odd.connections.size(), 2u);
    EXPECT_EQ(odd.connections[0].started, 0);
    EXPECT_EQ(odd.connections[0].result, SessionStatus::ended);
    EXPECT_EQ(odd.connections[0].port, 22);
    EXPECT_EQ(odd.connections[0].failures, 7);
    EXPECT_TRUE(odd.connections[0].invalidUser);
    EXPECT_EQ(odd.connections[1].result, SessionStatus::ended);
    EXPECT_EQ(odd.connections[1].failures, 0);
    EXPECT_FALSE(odd.connections[1].invalidUser);
}

TEST(HistoryMerge, MatchesByAddressPortAndTime) {
    std::vector<Session> history = {session(L"192.0.2.5", 2222, kT0, SessionStatus::ended, L"ann", kT0 + 5 * kSecond)};
    history[0].method = L"password";

    // 120 s apart is the same session; a candidate without user or method keeps the entry's.
    Session later = session(L"::FFFF:192.0.2.5", 2222, kT0 + 120 * kSecond, SessionStatus::ended);
    later.failures = 2;
    EXPECT_TRUE(mergeIntoHistory(history, later));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].started, kT0);
    EXPECT_EQ(history[0].user, L"ann");
    EXPECT_EQ(history[0].method, L"password");
    EXPECT_EQ(history[0].ended, kT0 + 5 * kSecond);
    EXPECT_EQ(history[0].failures, 2);
    EXPECT_EQ(history[0].address, L"::FFFF:192.0.2.5");

    // Merging what is already there changes nothing.
    Session same = history[0];
    EXPECT_FALSE(mergeIntoHistory(history, same));

    // One tick past 120 s is another session.
    EXPECT_TRUE(mergeIntoHistory(history, session(L"192.0.2.5", 2222, kT0 + 120 * kSecond + 1, SessionStatus::ended)));
    EXPECT_EQ(history.size(), 2u);
    // Other port, other session.
    EXPECT_TRUE(mergeIntoHistory(history, session(L"192.0.2.5", 2223, kT0, SessionStatus::ended)));
    EXPECT_EQ(history.size(), 3u);

    // An open entry takes any later candidate, however much later.
    std::vector<Session> open = {session(L"192.0.2.9", 22, kT0, SessionStatus::active, L"bob")};
    Session ended = session(L"192.0.2.9", 22, kT0 + 3600 * kSecond, SessionStatus::ended, L"", kT0 + 4000 * kSecond);
    ended.signingIn = true;
    ended.localAddress = L"192.0.2.1";
    ended.localPort = 22;
    ended.ipv6 = true;
    EXPECT_TRUE(mergeIntoHistory(open, ended));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].result, SessionStatus::ended);
    EXPECT_EQ(open[0].ended, kT0 + 4000 * kSecond);
    EXPECT_EQ(open[0].user, L"bob");
    EXPECT_FALSE(open[0].signingIn);
    EXPECT_TRUE(open[0].localAddress.empty());
    EXPECT_EQ(open[0].localPort, 0);
    EXPECT_FALSE(open[0].ipv6);
    // ...but not an earlier one.
    std::vector<Session> open2 = {session(L"192.0.2.9", 22, kT0, SessionStatus::active)};
    EXPECT_TRUE(mergeIntoHistory(open2, session(L"192.0.2.9", 22, kT0 - 3600 * kSecond, SessionStatus::ended)));
    EXPECT_EQ(open2.size(), 2u);
}

TEST(HistoryMerge, AnEndedSessionKeepsItsEndWhenTheLogsShowItOpenAgain) {
    // After a restart the log shows the session accepted but never its end.
    std::vector<Session> history = {session(L"192.0.2.5", 2222, kT0, SessionStatus::ended, L"ann", kT0 + 50 * kSecond)};
    EXPECT_FALSE(mergeIntoHistory(history, session(L"192.0.2.5", 2222, kT0 + 3'000'000, SessionStatus::active, L"ann")));
    EXPECT_EQ(history[0].result, SessionStatus::ended);
    EXPECT_EQ(history[0].ended, kT0 + 50 * kSecond);

    // With an unknown end the open session is taken (and a refresh ends it again).
    history = {session(L"192.0.2.5", 2222, kT0, SessionStatus::ended, L"ann", 0)};
    EXPECT_TRUE(mergeIntoHistory(history, session(L"192.0.2.5", 2222, kT0, SessionStatus::active, L"ann")));
    EXPECT_EQ(history[0].result, SessionStatus::active);
}

TEST(HistoryMerge, IndexedBatchGivesTheSameHistoryAsOneByOne) {
    std::mt19937 random(7);
    std::vector<Session> start, candidates;
    const wchar_t* addresses[] = {L"192.0.2.5", L"::ffff:192.0.2.5", L"2001:DB8::1", L"2001:db8::1", L"198.51.100.7"};
    auto pick = [&] {
        Session s = session(addresses[random() % 5], (uint16_t)(1 + random() % 6),
                            random() % 4 == 0 ? 0 : kT0 + (int64_t)(random() % 600) * kSecond,
                            (SessionStatus)(random() % 3), random() % 2 ? L"ann" : L"",
                            random() % 2 ? 0 : kT0 + (int64_t)(random() % 900) * kSecond);
        s.failures = (int32_t)(random() % 3);
        return s;
    };
    for (int i = 0; i < 40; ++i) start.push_back(pick());
    for (int i = 0; i < 400; ++i) candidates.push_back(pick());
    std::vector<Session> plain = start, indexed = start;
    size_t changes = 0;
    for (const Session& c : candidates) changes += mergeIntoHistory(plain, c) ? 1 : 0;
    EXPECT_EQ(mergeAllIntoHistory(indexed, candidates), changes);
    EXPECT_EQ(formatHistoryFile({indexed, 0}), formatHistoryFile({plain, 0}));
    EXPECT_GT(plain.size(), start.size());
    EXPECT_LT(plain.size(), start.size() + candidates.size());
}

TEST(HistoryStore, SavesLoadsAndCaps) {
    TempFolder folder;
    ConnectionHistory h;
    h.historyPath = folder.file(L"data\\connections.tsv");
    loadHistory(h);  // missing: loaded and empty, no error
    EXPECT_TRUE(h.historyLoaded);
    EXPECT_TRUE(h.loadError.empty());
    for (int i = 0; i < 2005; ++i)
        h.history.push_back(session(L"192.0.2.5", (uint16_t)(1 + i), kT0 + i * kSecond, SessionStatus::ended));
    h.history.push_back(session(L"192.0.2.6", 22, 0, SessionStatus::ended));
    capHistory(h);
    ASSERT_EQ(h.history.size(), kHistoryLimit);
    EXPECT_TRUE(h.historyDirty);
    EXPECT_EQ(h.history.front().port, 2005);
    EXPECT_EQ(h.history.back().port, 6);
    saveHistory(h);
    EXPECT_FALSE(h.historyDirty);
    EXPECT_TRUE(h.saveError.empty()) << h.saveError;
    EXPECT_EQ(GetFileAttributesW((h.historyPath + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(olvarin::test::leftoverWorkFiles(folder.file(L"data")), std::vector<std::wstring>{});

    ConnectionHistory again;
    again.historyPath = h.historyPath;
    loadHistory(again);
    EXPECT_TRUE(again.historyLoaded);
    EXPECT_EQ(formatHistoryFile({again.history, again.clearedAt}), readAll(h.historyPath));
    EXPECT_EQ(again.history.size(), kHistoryLimit);
}

TEST(HistoryStore, NeverWritesThroughANamePreparedBeside) {
    // While the folder was open to users, second names of another file were planted where a save
    // puts its temporary file; the save makes its own file and leaves that one alone.
    TempFolder folder;
    const std::string victimBytes = "not the history";
    std::wstring victim = folder.file(L"victim.txt");
    ASSERT_TRUE(writeFile(victim, victimBytes));
    ConnectionHistory h;
    h.historyPath = folder.file(L"connections.tsv");
    for (const wchar_t* planted : {L".tmp", L".olvarin-new"})
        ASSERT_TRUE(CreateHardLinkW((h.historyPath + planted).c_str(), victim.c_str(), nullptr)) << GetLastError();
    for (bool existing : {false, true}) {
        loadHistory(h);
        h.history.push_back(session(L"192.0.2.5", existing ? 23 : 22, kT0, SessionStatus::ended));
        saveHistory(h);
        EXPECT_TRUE(h.saveError.empty()) << h.saveError;
        EXPECT_EQ(readAll(victim), victimBytes) << existing;
        EXPECT_EQ(readAll(h.historyPath), formatHistoryFile({h.history, h.clearedAt})) << existing;
    }
}

TEST(HistoryStore, CappingKeepsTheOrderOfEqualStarts) {
    ConnectionHistory h;
    h.historyLoaded = true;
    const int ports[] = {1, 9, 2, 8, 3};
    const int64_t starts[] = {kT0, 0, kT0, kT0 + kSecond, kT0};
    for (int i = 0; i < 5; ++i) h.history.push_back(session(L"192.0.2.7", (uint16_t)ports[i], starts[i], SessionStatus::ended));
    capHistory(h);
    std::vector<int> order;
    for (const Session& s : h.history) order.push_back(s.port);
    EXPECT_EQ(order, (std::vector<int>{8, 1, 2, 3, 9}));
    EXPECT_FALSE(h.historyDirty);
}

TEST(HistoryStore, ClearingKeepsItsBoundaryAndReportsSaveFailures) {
    TempFolder folder;
    ConnectionHistory h;
    h.historyPath = folder.file(L"connections.tsv");
    h.history.push_back(session(L"192.0.2.5", 22, kT0, SessionStatus::ended));
    int64_t before = nowFileTime();
    Result r = clearHistory(h);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Connection history cleared. The Windows event log was not changed.");
    EXPECT_TRUE(h.history.empty());
    EXPECT_GE(h.clearedAt, before);
    ConnectionHistory again;
    again.historyPath = h.historyPath;
    loadHistory(again);
    EXPECT_EQ(again.clearedAt, h.clearedAt - h.clearedAt % kSecond);

    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE(writeFile(folder.file(L"blocked"), "x"));
    ConnectionHistory blocked;
    blocked.historyPath = folder.file(L"blocked\\connections.tsv");
    blocked.history.push_back(session(L"192.0.2.5", 22, kT0, SessionStatus::ended));
    r = clearHistory(blocked);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(r.message, blocked.saveError);
    EXPECT_TRUE(blocked.history.empty());
}

TEST(HistoryStore, RefusesAForeignDataFolder) {
    ConnectionHistory h;
    h.historyPath = defaultHistoryPath();
    h.historyLoaded = true;
    auto foreign = [](const std::wstring& path) {
        FolderFacts facts = inspectFolder(path);
        if (facts.error == 0) facts.ownerSid = L"S-1-5-21-1-2-3-1001";
        return facts;
    };
    ensureDataFolder(dataFolder(), foreign);  // made by us if missing
    saveHistory(h, foreign);
    EXPECT_EQ(h.saveError.rfind(L"Cannot use " + dataFolder() + L": ", 0), 0u) << h.saveError;
    EXPECT_EQ(GetFileAttributesW(h.historyPath.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(HistoryStore, AnUnreadableFileIsRetriedAndNeverOverwritten) {
    TempFolder folder;
    std::wstring path = folder.file(L"connections.tsv");
    std::string original = kTitle + kColumns + "2024-03-09T14:05:07Z\t-\tended\tann\t192.0.2.5\t2222\tpassword\t0\t0\r\n";
    ASSERT_TRUE(writeFile(path, original));
    ConnectionHistory h;
    h.historyPath = path;
    {
        // Another program holds the file open without sharing it.
        HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        loadHistory(h);
        EXPECT_FALSE(h.historyLoaded);
        EXPECT_EQ(h.loadError, L"Cannot read " + path + L": " + windowsErrorText(ERROR_SHARING_VIOLATION));
        // Sessions arrive meanwhile; saving must not replace the file.
        mergeIntoHistory(h.history, session(L"192.0.2.9", 22, kT0, SessionStatus::ended, L"bob", kT0 + kSecond));
        h.historyDirty = true;
        saveHistory(h);
        EXPECT_TRUE(h.historyDirty);
        EXPECT_FALSE(clearHistory(h).ok);
        CloseHandle(lock);
    }
    EXPECT_EQ(readAll(path), original);

    loadHistory(h);
    EXPECT_TRUE(h.historyLoaded);
    EXPECT_TRUE(h.loadError.empty());
    ASSERT_EQ(h.history.size(), 2u);
    EXPECT_EQ(h.history[0].user, L"ann");
    EXPECT_EQ(h.history[1].user, L"bob");
    EXPECT_TRUE(h.historyDirty);
    saveHistory(h);
    EXPECT_TRUE(h.saveError.empty());

    // A folder at the file's name cannot be read either.
    ConnectionHistory folderPath;
    folderPath.historyPath = folder.path();
    loadHistory(folderPath);
    EXPECT_FALSE(folderPath.historyLoaded);
    EXPECT_EQ(folderPath.loadError, L"Cannot read " + folder.path() + L": access denied.");

    // An empty file is an empty history.
    ASSERT_TRUE(writeFile(path, ""));
    ConnectionHistory empty;
    empty.historyPath = path;
    loadHistory(empty);
    EXPECT_TRUE(empty.historyLoaded);
    EXPECT_TRUE(empty.loadError.empty());
}
