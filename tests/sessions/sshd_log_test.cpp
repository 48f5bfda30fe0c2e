#include "sessions/sshd_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/system.h"
#include "sessions/history.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::TempFolder;
using olvarin::test::writeFile;

namespace {

bool appendFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::string line(const std::string& message) { return "5120 2024-03-09 14:05:07.250 " + message + "\r\n"; }

std::string connectLine(int port) {
    return line("Connection from 203.0.113.7 port " + std::to_string(port) + " on 192.0.2.1 port 22");
}
std::string acceptLine(int port) {
    return line("Accepted password for ann from 203.0.113.7 port " + std::to_string(port) + " ssh2");
}
std::string closeLine(int port) {
    return line("Received disconnect from 203.0.113.7 port " + std::to_string(port) + ":11: disconnected by user");
}

}  // namespace

TEST(SshdLog, ReadsOnlyNewCompleteLines) {
    TempFolder folder;
    std::wstring path = folder.file(L"sshd.log");
    LogReaders r;
    readSshdLogTail(r, path);  // missing: nothing happens
    EXPECT_EQ(r.sshdLogOffset, 0u);
    EXPECT_FALSE(r.sshdLogUsed);

    std::string first = line("Server listening on 0.0.0.0 port 22.") + connectLine(40000);
    std::string half = "5120 2024-03-09 14:05:08.000 Accepted password for ann from 203.0";
    ASSERT_TRUE(writeFile(path, first + half));
    readSshdLogTail(r, path);
    EXPECT_EQ(r.sshdLogOffset, first.size() + half.size());
    EXPECT_EQ(r.sshdLogCarry, half);
    EXPECT_TRUE(r.sshdLogUsed);
    EXPECT_TRUE(r.tracker.takeUpdates().empty());
    ASSERT_EQ(r.tracker.openSessions.size(), 1u);

    // The rest of the carried line arrives.
    ASSERT_TRUE(appendFile(path, ".113.7 port 40000 ssh2\n"));
    readSshdLogTail(r, path);
    EXPECT_TRUE(r.sshdLogCarry.empty());
    std::vector<Session> updates = r.tracker.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].user, L"ann");

    // Nothing new: nothing happens.
    uint64_t offset = r.sshdLogOffset;
    readSshdLogTail(r, path);
    EXPECT_EQ(r.sshdLogOffset, offset);
    EXPECT_TRUE(r.tracker.takeUpdates().empty());

    // Truncated (a new log): read again from its start.
    ASSERT_TRUE(writeFile(path, closeLine(40000)));
    readSshdLogTail(r, path);
    EXPECT_EQ(r.sshdLogOffset, closeLine(40000).size());
    updates = r.tracker.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].result, SessionStatus::ended);

    // A log held open by sshd for writing is still read.
    HANDLE writer = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    std::string more = acceptLine(40001);
    WriteFile(writer, more.data(), (DWORD)more.size(), &written, nullptr);
    readSshdLogTail(r, path);
    CloseHandle(writer);
    EXPECT_EQ(r.tracker.takeUpdates().size(), 1u);
}

TEST(SshdLog, AnOverlongUnfinishedLineIsDropped) {
    TempFolder folder;
    std::wstring path = folder.file(L"sshd.log");
    LogReaders r;
    ASSERT_TRUE(writeFile(path, connectLine(1) + std::string(kSshdLogCarryLimit + 1, 'x')));
    readSshdLogTail(r, path);
    EXPECT_TRUE(r.sshdLogCarry.empty());
    ASSERT_TRUE(appendFile(path, "tail\n" + acceptLine(2)));
    readSshdLogTail(r, path);
    // "xxx...tail" was never a whole line: only the acceptance counts.
    std::vector<Session> updates = r.tracker.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].port, 2);
}

TEST(SshdLog, ALargeLogIsReadFromItsLast16MiB) {
    TempFolder folder;
    std::wstring path = folder.file(L"sshd.log");
    // 40 MiB: sessions on ports 1.. whose lines are all the same length.
    std::string block = connectLine(10000) + acceptLine(10000) + closeLine(10000);
    size_t sessions = (40u << 20) / block.size() + 1;
    std::string log;
    log.reserve(sessions * block.size());
    for (size_t i = 0; i < sessions; ++i) {
        int port = 10000 + (int)(i % 50000);
        log += connectLine(port) + acceptLine(port) + closeLine(port);
    }
    ASSERT_TRUE(writeFile(path, log));
    LogReaders r;
    readSshdLogTail(r, path);
    EXPECT_EQ(r.sshdLogOffset, log.size());
    std::vector<Session> updates = r.tracker.takeUpdates();
    // Every session wholly inside the last 16 MiB, and none from before it.
    size_t skipped = log.size() - kSshdLogFirstRead;
    size_t firstWhole = (skipped + block.size() - 1) / block.size();
    EXPECT_GE(updates.size(), sessions - firstWhole - 1);
    EXPECT_LE(updates.size(), sessions - firstWhole + 1);
    EXPECT_EQ(updates.back().port, 10000 + (int)((sessions - 1) % 50000));
    EXPECT_EQ(updates.back().result, SessionStatus::ended);

    // And the next read starts where this one ended.
    ASSERT_TRUE(appendFile(path, acceptLine(9)));
    readSshdLogTail(r, path);
    EXPECT_EQ(r.tracker.takeUpdates().size(), 1u);
}

TEST(SshdLog, TheSameLogReadAfterARestartChangesNothing) {
    TempFolder folder;
    std::wstring log = folder.file(L"sshd.log");
    ASSERT_TRUE(writeFile(log, connectLine(40000) + acceptLine(40000) + closeLine(40000) + connectLine(40001) +
                                   line("Invalid user guest from 203.0.113.7 port 40001") +
                                   line("Failed password for invalid user guest from 203.0.113.7 port 40001 ssh2") +
                                   line("Connection closed by invalid user guest 203.0.113.7 port 40001 [preauth]") +
                                   acceptLine(40002)));
    ConnectionHistory h;
    h.historyPath = folder.file(L"connections.tsv");
    auto refresh = [&](LogReaders& r) {
        loadHistory(h);
        readSshdLogTail(r, log);
        mergeAllIntoHistory(h.history, r.tracker.takeUpdates());
        capHistory(h);
        saveHistory(h);
    };
    LogReaders first;
    refresh(first);
    ASSERT_EQ(h.history.size(), 3u);
    // The open session ends while the program is not looking (its connection went away).
    for (Session& s : h.history)
        if (s.port == 40002) {
            s.result = SessionStatus::ended;
            s.ended = s.started + 600'000'000;
        }
    saveHistory(h);
    std::string saved = readFileBytes(h.historyPath);

    // A new process reads the same log again.
    h = ConnectionHistory{};
    h.historyPath = folder.file(L"connections.tsv");
    LogReaders second;
    loadHistory(h);
    readSshdLogTail(second, log);
    mergeAllIntoHistory(h.history, second.tracker.takeUpdates());
    capHistory(h);
    EXPECT_EQ(formatHistoryFile({h.history, h.clearedAt}), saved);
}
