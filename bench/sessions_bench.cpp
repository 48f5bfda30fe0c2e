// How long the sessions refresh takes on sshd.log files of a brute-force attack: the first refresh of
// a 16 MiB log, steady refreshes with and without new bytes, and the parse rate against a plain scan.
// Prints its figures; it passes or fails nothing.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/system.h"
#include "sessions/history.h"
#include "sessions/sshd_log.h"
#include "sessions/sshd_messages.h"

#include "bench/clock.h"

using namespace olvarin;

namespace {

// Writes the lines of an attack: many addresses, user names from a list, a few real sign-ins.
struct AttackLog {
    uint64_t session = 0;
    int64_t ms = 0;  // local time of day of the next line, in ms since 2024-03-09 00:00

    std::string stamp() {
        int64_t t = ms;
        ms += 37;
        int day = 9 + (int)(t / 86'400'000);
        t %= 86'400'000;
        char text[64];
        snprintf(text, sizeof(text), "4812 2024-03-%02d %02d:%02d:%02d.%03d ", day, (int)(t / 3'600'000),
                 (int)(t / 60'000 % 60), (int)(t / 1000 % 60), (int)(t % 1000));
        return text;
    }

    std::string next() {
        static const char* users[] = {"admin", "test", "oracle", "ubuntu", "pi", "user", "postgres", "guest"};
        uint64_t n = session++;
        char address[32];
        snprintf(address, sizeof(address), "%d.%d.%d.%d", 45 + (int)(n % 7), (int)(n / 7 % 250), (int)(n / 1750 % 250),
                 1 + (int)(n % 13));
        std::string at = std::string(address) + " port " + std::to_string(1024 + n % 64000);
        std::string out = stamp() + "Connection from " + at + " on 192.0.2.1 port 22\r\n";
        if (n % 500 == 0) {
            out += stamp() + "Accepted publickey for deploy from " + at + " ssh2: ED25519 SHA256:Vq3k0Xc\r\n";
            out += stamp() + "Received disconnect from " + at + ":11: disconnected by user\r\n";
            out += stamp() + "Disconnected from user deploy " + at + "\r\n";
            return out;
        }
        if (n % 3 == 0) {
            out += stamp() + "Failed password for root from " + at + " ssh2\r\n";
            out += stamp() + "Failed password for root from " + at + " ssh2\r\n";
            out += stamp() + "Received disconnect from " + at + ":11: Bye Bye [preauth]\r\n";
            out += stamp() + "Disconnected from authenticating user root " + at + " [preauth]\r\n";
            return out;
        }
        std::string user = users[n % 8];
        out += stamp() + "Invalid user " + user + " from " + at + "\r\n";
        out += stamp() + "Failed password for invalid user " + user + " from " + at + " ssh2\r\n";
        out += stamp() + "Connection closed by invalid user " + user + " " + at + " [preauth]\r\n";
        if (n % 10 == 1) out += stamp() + "error: kex_exchange_identification: Connection closed by remote host\r\n";
        return out;
    }

    std::string atLeast(size_t bytes) {
        std::string out;
        while (out.size() < bytes) out += next();
        return out;
    }
};

bool writeAll(const std::wstring& path, const std::string& bytes, bool append) {
    HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

struct Monitor {
    LogReaders readers;
    ConnectionHistory history;
    std::wstring log;
};

struct Timing {
    double total = 0, read = 0, merge = 0, save = 0;
    size_t updates = 0;
};

// The log part of the monitor's refresh: read, take the updates, merge, cap, save.
Timing refresh(Monitor& m) {
    Timing t;
    double start = nowMs();
    loadHistory(m.history);
    readSshdLogTail(m.readers, m.log);
    double read = nowMs();
    std::vector<Session> updates = m.readers.tracker.takeUpdates();
    std::vector<Session> kept;
    for (Session& s : updates)
        if (s.started == 0 || s.started >= m.history.clearedAt || s.result == SessionStatus::active)
            kept.push_back(std::move(s));
    if (mergeAllIntoHistory(m.history.history, std::move(kept)) > 0) m.history.historyDirty = true;
    capHistory(m.history);
    double merged = nowMs();
    if (m.history.historyDirty) saveHistory(m.history);
    double end = nowMs();
    t.total = end - start;
    t.read = read - start;
    t.merge = merged - read;
    t.save = end - merged;
    t.updates = updates.size();
    return t;
}

void printTiming(const char* what, const Timing& t) {
    printf("%-44s %9.3f ms  (read+track %.3f, merge+cap %.3f, save %.3f; %zu updates)\n", what, t.total, t.read,
           t.merge, t.save, t.updates);
}

Timing average(Monitor& m, int rounds, AttackLog* feed) {
    Timing sum;
    for (int i = 0; i < rounds; ++i) {
        if (feed) writeAll(m.log, feed->atLeast(1024), true);
        Timing t = refresh(m);
        sum.total += t.total;
        sum.read += t.read;
        sum.merge += t.merge;
        sum.save += t.save;
        sum.updates += t.updates;
    }
    sum.total /= rounds;
    sum.read /= rounds;
    sum.merge /= rounds;
    sum.save /= rounds;
    sum.updates /= (size_t)rounds;
    return sum;
}

void steadyFigures(const char* name, Monitor& m, AttackLog& feed) {
    char label[96];
    snprintf(label, sizeof(label), "steady, no new bytes, %s log", name);
    printTiming(label, average(m, 20, nullptr));
    snprintf(label, sizeof(label), "steady, 1 KiB new bytes, %s log", name);
    printTiming(label, average(m, 20, &feed));
}

}  // namespace

int main() {
    std::wstring folder = tempFilePath(L"olvarin-sessions-bench-" + std::to_wstring(GetCurrentProcessId()));
    CreateDirectoryW(folder.c_str(), nullptr);

    AttackLog bigFeed;
    std::string big = bigFeed.atLeast((size_t)kSshdLogFirstRead - 4096);
    AttackLog smallFeed;
    std::string small = smallFeed.atLeast(16 * 1024 - 1024);
    size_t lines = 0;
    for (char c : big) lines += c == '\n';
    printf("16 MiB log: %zu bytes, %zu lines, %llu sessions\n", big.size(), lines,
           (unsigned long long)bigFeed.session);

    Monitor large;
    large.log = folder + L"\\sshd-large.log";
    large.history.historyPath = folder + L"\\large.tsv";
    writeAll(large.log, big, false);
    Monitor little;
    little.log = folder + L"\\sshd-small.log";
    little.history.historyPath = folder + L"\\small.tsv";
    writeAll(little.log, small, false);

    printTiming("first refresh, 16 MiB log", refresh(large));
    printf("  history after it: %zu entries\n", large.history.history.size());
    printTiming("first refresh, 16 KiB log", refresh(little));
    steadyFigures("16 KiB", little, smallFeed);
    steadyFigures("16 MiB", large, bigFeed);

    // Parse rate against a plain scan for line ends over the same bytes in memory.
    double start = nowMs();
    std::string bytes = readFileBytes(large.log);
    double reading = nowMs() - start;
    double mb = (double)bytes.size() / (1024.0 * 1024.0);
    printf("reading the 16 MiB log into memory: %.3f ms\n", reading);
    start = nowMs();
    size_t count = 0, sum = 0, from = 0;
    for (;;) {
        const char* feed = (const char*)memchr(bytes.data() + from, '\n', bytes.size() - from);
        if (!feed) break;
        size_t end = (size_t)(feed - bytes.data());
        sum += end - from;
        ++count;
        from = end + 1;
    }
    double scan = nowMs() - start;

    start = nowMs();
    size_t recognised = 0;
    from = 0;
    int64_t time = 0;
    std::wstring_view message;
    LocalTimeCache zone;
    for (;;) {
        const char* feed = (const char*)memchr(bytes.data() + from, '\n', bytes.size() - from);
        if (!feed) break;
        size_t end = (size_t)(feed - bytes.data());
        std::wstring line = decodeUtf8OrOem(std::string_view(bytes).substr(from, end - from));
        if (parseSshdLogLine(line, time, message, zone) && parseLogEvent(message).kind != LogEventKind::none) ++recognised;
        from = end + 1;
    }
    double parse = nowMs() - start;

    start = nowMs();
    LogReaders fresh;
    applySshdLogLines(fresh, bytes);
    double track = nowMs() - start;

    printf("plain line scan:          %9.3f ms  %8.1f MiB/s  (%zu lines, %zu bytes)\n", scan, mb / (scan / 1000),
           count, sum);
    printf("parse (decode, time, message): %6.3f ms  %8.1f MiB/s  (%zu recognised)  %.1fx the scan\n", parse,
           mb / (parse / 1000), recognised, parse / scan);
    printf("parse and track:          %9.3f ms  %8.1f MiB/s  %.1fx the scan\n", track, mb / (track / 1000),
           track / scan);

    // Why the merge is indexed: the same updates merged by walking the history each time.
    LogReaders again;
    applySshdLogLines(again, bytes);
    std::vector<Session> updates = again.tracker.takeUpdates();
    size_t n = std::min<size_t>(updates.size(), 5000);
    std::vector<Session> some(updates.begin(), updates.begin() + (ptrdiff_t)n);
    std::vector<Session> plain, indexed;
    start = nowMs();
    for (const Session& s : some) mergeIntoHistory(plain, s);
    double walk = nowMs() - start;
    start = nowMs();
    mergeAllIntoHistory(indexed, some);
    double index = nowMs() - start;
    start = nowMs();
    std::vector<Session> all;
    mergeAllIntoHistory(all, std::move(updates));
    double indexAll = nowMs() - start;
    printf("merge %zu updates: walking %.3f ms, indexed %.3f ms; all %zu indexed %.3f ms\n", n, walk, index,
           all.size(), indexAll);

    start = nowMs();
    std::string file = formatHistoryFile({large.history.history, 0});
    printf("formatting the history file (%zu entries, %zu bytes): %.3f ms\n", large.history.history.size(),
           file.size(), nowMs() - start);

    DeleteFileW(large.log.c_str());
    DeleteFileW(little.log.c_str());
    DeleteFileW(large.history.historyPath.c_str());
    DeleteFileW(little.history.historyPath.c_str());
    RemoveDirectoryW(folder.c_str());
    return 0;
}
