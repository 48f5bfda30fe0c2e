// How long one sessions snapshot takes with a full history and many live connections: 200 SSH
// connections among 2000 other sockets in a recorded TCP table, histories of several sizes, with and
// without sshd's messages. Counts the per-connection statistics asked for and the block-list reads.
// Prints its figures; it passes or fails nothing.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/system.h"
#include "sessions/history.h"
#include "sessions/session_monitor.h"

#include "bench/clock.h"

using namespace olvarin;

namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr int kLive = 200;
constexpr int kOtherSockets = 2000;

MIB_TCPROW_OWNER_MODULE tableRow(uint32_t local, uint16_t localPort, uint32_t remote, uint16_t remotePort,
                                 DWORD state, int64_t created) {
    MIB_TCPROW_OWNER_MODULE row{};
    row.dwLocalAddr = htonl(local);
    row.dwRemoteAddr = htonl(remote);
    row.dwLocalPort = htons(localPort);
    row.dwRemotePort = htons(remotePort);
    row.dwState = state;
    row.liCreateTimestamp.QuadPart = created;
    return row;
}

// 200 established SSH connections from 198.18.x.y among sockets on other ports and in other states.
std::vector<unsigned char> recordedTable(int64_t now) {
    std::vector<MIB_TCPROW_OWNER_MODULE> rows;
    for (int i = 0; i < kOtherSockets; ++i)
        rows.push_back(tableRow(0xC0000201, (uint16_t)(40000 + i), 0xCB007100 + (uint32_t)(i % 250), 443,
                                i % 3 ? MIB_TCP_STATE_ESTAB : MIB_TCP_STATE_TIME_WAIT, 0));
    for (int i = 0; i < kLive; ++i)
        rows.insert(rows.begin() + i * 10,
                    tableRow(0xC0000201, 22, 0xC6120000 + (uint32_t)i, (uint16_t)(50000 + i), MIB_TCP_STATE_ESTAB,
                             now - (int64_t)(i + 20) * kSecond));
    std::vector<unsigned char> bytes(offsetof(MIB_TCPTABLE_OWNER_MODULE, table) + rows.size() * sizeof(rows[0]));
    DWORD count = (DWORD)rows.size();
    memcpy(bytes.data(), &count, sizeof(count));
    memcpy(bytes.data() + offsetof(MIB_TCPTABLE_OWNER_MODULE, table), rows.data(), rows.size() * sizeof(rows[0]));
    return bytes;
}

// Finished sessions from elsewhere, one a minute back from now.
std::vector<Session> pastSessions(size_t count, int64_t now) {
    std::vector<Session> list;
    for (size_t i = 0; i < count; ++i) {
        Session s;
        s.user = L"deploy";
        s.address = L"203.0.113." + std::to_wstring(i % 250);
        s.port = (uint16_t)(1024 + i);
        s.method = L"publickey";
        s.started = now - (int64_t)(i + 1) * 60 * kSecond;
        s.ended = s.started + 30 * kSecond;
        s.result = SessionStatus::ended;
        list.push_back(s);
    }
    return list;
}

struct Rig {
    int64_t now = 0;
    uint64_t tick = 1'000'000;
    uint64_t counterCalls = 0;
    int blockListReads = 0;
    std::vector<unsigned char> table;
    std::vector<ChannelEvent> events;
    std::vector<BlockedAddress> blocked;

    SessionMonitorSystem system(const std::wstring& folder) {
        SessionMonitorSystem s;
        s.tcp.tableIpv4 = [this](std::vector<unsigned char>& buffer) {
            buffer = table;
            return true;
        };
        s.tcp.tableIpv6 = [](std::vector<unsigned char>&) { return false; };
        s.tcp.counters = [this](const TcpRow& row) {
            ++counterCalls;
            return TcpCounters{true, tick * 3 + row.remotePort, tick + row.remotePort};
        };
        s.tcp.setTcpEntry = [](const TcpRow&) { return 0u; };
        s.eventChannel.newestRecordId = [this] { return events.empty() ? 0 : events.back().recordId; };
        s.eventChannel.forEachEvent = [this](const std::wstring& query, const ChannelEventSink& sink) {
            if (query == L"*")
                for (const ChannelEvent& e : events) sink(e);
            return true;
        };
        s.sshdLogPath = folder + L"\\no-sshd.log";
        s.blockAddress = [](const std::wstring&) { return Result{true, L""}; };
        s.unblockAddress = [](const std::wstring&) { return Result{true, L""}; };
        s.listBlockedAddresses = [this] {
            ++blockListReads;
            return blocked;
        };
        s.inspectFolder = inspectFolder;
        s.now = [this] { return now; };
        s.tick = [this] { return tick; };
        return s;
    }
};

void run(const std::wstring& folder, size_t historyEntries, bool withLogs) {
    Rig rig;
    rig.now = nowFileTime();
    rig.table = recordedTable(rig.now);
    for (int i = 0; i < 20; ++i) rig.blocked.push_back({L"203.0.113." + std::to_wstring(i), rig.now, true});
    if (withLogs) {
        // One sign-in recognised: the connections are then matched, not recorded without logs.
        rig.events.push_back({1, rig.now - 25 * kSecond,
                              L"sshd: Accepted publickey for ann from 198.18.0.5 port 50005 ssh2: ED25519 SHA256:x"});
    }
    std::wstring path = folder + L"\\connections-" + std::to_wstring(historyEntries) + (withLogs ? L"-logs" : L"") +
                        L".tsv";
    std::string file = formatHistoryFile({pastSessions(historyEntries, rig.now), 0});
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(h, file.data(), (DWORD)file.size(), &written, nullptr);
    CloseHandle(h);

    SessionMonitor monitor(path, 22, true, 10, rig.system(folder));
    double start = nowMs();
    SessionsSnapshot first = monitor.snapshot();
    double firstMs = nowMs() - start;
    uint64_t firstCalls = rig.counterCalls;

    // Steady refreshes a second apart; the first two sightings also record the connections
    // (without logs), after which nothing changes in the history.
    constexpr int rounds = 35;  // past the 30 s age of the block list
    double total = 0, worst = 0;
    size_t saves = 0;
    SessionsSnapshot snap;
    for (int i = 0; i < rounds; ++i) {
        rig.now += kSecond;
        rig.tick += 1000;
        FILETIME before{};
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) before = data.ftLastWriteTime;
        double t0 = nowMs();
        snap = monitor.snapshot();
        double ms = nowMs() - t0;
        if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
            CompareFileTime(&before, &data.ftLastWriteTime) != 0)
            ++saves;
        if (i >= 2) {
            total += ms;
            worst = std::max(worst, ms);
        }
    }
    printf("%5zu in file, %-12s first %8.3f ms (%zu kept); steady %7.3f ms avg, %7.3f max; "
           "%zu live, %zu history, %d block-list reads, %zu saves; statistics calls %llu first, %.1f per refresh\n",
           historyEntries, withLogs ? "with logs," : "without logs,", firstMs, first.history.size(),
           total / (rounds - 2), worst, snap.live.size(), snap.history.size(), rig.blockListReads, saves,
           (unsigned long long)firstCalls, (double)(rig.counterCalls - firstCalls) / rounds);
    DeleteFileW(path.c_str());
}

}  // namespace

int main() {
    std::wstring folder = tempFilePath(L"olvarin-monitor-bench-" + std::to_wstring(GetCurrentProcessId()));
    CreateDirectoryW(folder.c_str(), nullptr);
    printf("snapshot with %d SSH connections among %d other sockets (IPv4 table of %d rows)\n", kLive, kOtherSockets,
           kLive + kOtherSockets);
    for (size_t entries : {0, 500, 1000, 2000, 4000, 8000}) run(folder, entries, false);
    for (size_t entries : {2000, 8000}) run(folder, entries, true);
    RemoveDirectoryW(folder.c_str());
    return 0;
}
