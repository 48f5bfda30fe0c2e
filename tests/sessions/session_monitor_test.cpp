#include "sessions/session_monitor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "app/system.h"
#include "sessions/history.h"
#include "support/fake_firewall.h"
#include "support/paths.h"
#include "support/recorded_tcp.h"

using namespace olvarin;
using olvarin::test::RecordedTcp;
using olvarin::test::tcpRow;

namespace {

constexpr int64_t kSecond = 10'000'000;
const int64_t kT0 = parseIsoUtc(L"2024-03-09T14:05:07");
const std::wstring kServer = L"192.0.2.1";

// Everything the monitor asks of the system, recorded; time moves only when a test moves it.
struct Rig {
    test::TempFolder folder;
    RecordedTcp tcp;
    std::vector<ChannelEvent> events;
    test::FakeFirewall firewall;
    int64_t now = kT0;
    uint64_t tick = 100'000;
    int blockListReads = 0;
    std::unique_ptr<SessionMonitor> monitor;

    std::wstring historyPath() const { return folder.file(L"connections.tsv"); }

    SessionMonitorSystem system() {
        SessionMonitorSystem s;
        s.tcp = tcp.access();
        s.eventChannel.newestRecordId = [this] { return events.empty() ? 0 : events.back().recordId; };
        s.eventChannel.forEachEvent = [this](const std::wstring& query, const ChannelEventSink& sink) {
            uint64_t after = 0;
            swscanf(query.c_str(), L"*[System[EventRecordID>%llu]]", &after);
            for (const ChannelEvent& e : events)
                if (e.recordId > after) sink(e);
            return true;
        };
        s.sshdLogPath = folder.file(L"sshd.log");
        s.blockAddress = [this](const std::wstring& address) {
            FirewallAccess access = firewall.access();
            return blockAddress(address, access, now);
        };
        s.unblockAddress = [this](const std::wstring& address) {
            FirewallAccess access = firewall.access();
            return unblockAddress(address, access);
        };
        s.listBlockedAddresses = [this] {
            ++blockListReads;
            FirewallAccess access = firewall.access();
            return listBlockedAddresses(access);
        };
        s.readBlockedAddresses = [this](std::wstring& error) {
            ++blockListReads;
            FirewallAccess access = firewall.access();
            return listBlockedAddresses(access, error);
        };
        s.inspectFolder = inspectFolder;
        s.now = [this] { return now; };
        s.tick = [this] { return tick; };
        return s;
    }

    SessionMonitor& start(bool readLogs = true, int minimumSeconds = 10) {
        monitor = std::make_unique<SessionMonitor>(historyPath(), 22, readLogs, minimumSeconds, system());
        return *monitor;
    }

    void log(int64_t time, const std::wstring& text) {
        events.push_back({events.size() + 1, time, L"sshd: " + text});
    }

    // Moves the clock on by the milliseconds and takes a snapshot.
    SessionsSnapshot after(uint64_t ms) {
        now += (int64_t)ms * 10'000;
        tick += ms;
        return monitor->snapshot();
    }

    HistoryFileData savedHistory() const { return parseHistoryFile(readFileBytes(historyPath())); }
};

TcpRow sshRow(const std::wstring& remote, uint16_t port, int64_t created = 0) {
    return tcpRow(remote.find(L':') != std::wstring::npos ? L"2001:db8::1" : kServer, 22, remote, port,
                  MIB_TCP_STATE_ESTAB, created);
}

Session historyEntry(const std::wstring& address, uint16_t port, int64_t started, SessionStatus result,
                     int64_t ended = 0) {
    Session s;
    s.address = address;
    s.port = port;
    s.started = started;
    s.result = result;
    s.ended = ended;
    return s;
}

void writeHistory(const std::wstring& path, const std::vector<Session>& entries) {
    ASSERT_TRUE(test::writeFile(path, formatHistoryFile({entries, 0})));
}

const Session* findByPort(const std::vector<Session>& list, uint16_t port) {
    for (const Session& s : list)
        if (s.port == port) return &s;
    return nullptr;
}

}  // namespace

TEST(SessionMonitor, NothingLive) {
    SessionsSnapshot empty;
    EXPECT_FALSE(empty.loaded);
    EXPECT_TRUE(empty.trafficMeasurable);

    Rig rig;
    SessionsSnapshot snap = rig.start().snapshot();
    EXPECT_TRUE(snap.loaded);
    EXPECT_TRUE(snap.live.empty());
    EXPECT_TRUE(snap.history.empty());
    EXPECT_EQ(snap.receivedRate, 0);
    EXPECT_EQ(snap.sentRate, 0);
    EXPECT_TRUE(snap.trafficMeasurable);
    EXPECT_EQ(snap.logSources, L"");
    EXPECT_EQ(snap.historyPath, rig.historyPath());
    EXPECT_EQ(snap.historyError, L"");
}

TEST(SessionMonitor, DefaultHistoryPath) {
    Rig rig;
    SessionMonitor monitor(L"", 22, false, 10, rig.system());
    // Only the path is compared; the snapshot may not be able to write there.
    EXPECT_EQ(monitor.snapshot().historyPath, defaultHistoryPath());
}

TEST(SessionMonitor, LiveConnectionsMatchedToTheirSignIns) {
    Rig rig;
    rig.log(kT0 - 60 * kSecond, L"Accepted publickey for ann from 198.51.100.7 port 50022 ssh2: ED25519 SHA256:x");
    rig.log(kT0 - 5 * kSecond, L"Failed password for invalid user bob from 203.0.113.9 port 40000 ssh2");
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022), sshRow(L"203.0.113.9", 40000),
                    sshRow(L"192.0.2.200", 40001, kT0 - 30 * kSecond)};
    rig.tcp.ipv6 = {sshRow(L"2001:db8::77", 41000, kT0 - 20 * kSecond)};
    SessionsSnapshot snap = rig.start().snapshot();

    EXPECT_EQ(snap.logSources, L"the OpenSSH event log");
    ASSERT_EQ(snap.live.size(), 4u);
    // Newest first; a connection without a creation time takes the tracked start.
    const Session& ann = snap.live[3];
    EXPECT_EQ(ann.user, L"ann");
    EXPECT_EQ(ann.method, L"publickey");
    EXPECT_FALSE(ann.signingIn);
    EXPECT_EQ(ann.started, kT0 - 60 * kSecond);
    const Session& bob = *findByPort(snap.live, 40000);
    EXPECT_EQ(bob.user, L"bob");
    EXPECT_TRUE(bob.invalidUser);
    EXPECT_TRUE(bob.signingIn);
    EXPECT_EQ(bob.failures, 1);
    EXPECT_EQ(bob.started, kT0 - 5 * kSecond);
    // Unknown to the logs while they work: still signing in.
    const Session& unknown = *findByPort(snap.live, 40001);
    EXPECT_TRUE(unknown.user.empty());
    EXPECT_TRUE(unknown.signingIn);
    EXPECT_EQ(unknown.started, kT0 - 30 * kSecond);
    EXPECT_TRUE(findByPort(snap.live, 41000)->ipv6);
    for (size_t i = 1; i < snap.live.size(); ++i) EXPECT_GE(snap.live[i - 1].started, snap.live[i].started);

    // The sign-in reached the history, and the file.
    const Session* entry = findByPort(snap.history, 50022);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->user, L"ann");
    EXPECT_EQ(entry->result, SessionStatus::active);
    EXPECT_EQ(rig.savedHistory().connections.size(), snap.history.size());
}

TEST(SessionMonitor, WithoutLogsConnectionsCarryNoUserAndAreNotSigningIn) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    SessionsSnapshot snap = rig.start().snapshot();
    ASSERT_EQ(snap.live.size(), 1u);
    EXPECT_FALSE(snap.live[0].signingIn);
    EXPECT_TRUE(snap.live[0].user.empty());
    EXPECT_EQ(snap.live[0].started, rig.now);
    EXPECT_EQ(snap.logSources, L"");
}

TEST(SessionMonitor, LogSourcesNamed) {
    Rig rig;
    ASSERT_TRUE(test::writeFile(rig.folder.file(L"sshd.log"),
                                "4812 2024-03-09 14:00:00.000 Accepted password for ann from 198.51.100.7 port 50022 ssh2\r\n"));
    EXPECT_EQ(rig.start().snapshot().logSources, L"sshd.log");
    rig.log(kT0, L"Accepted password for bob from 198.51.100.8 port 50023 ssh2");
    EXPECT_EQ(rig.after(1000).logSources, L"the OpenSSH event log and sshd.log");
    // Nothing is read when log reading is off.
    Rig quiet;
    quiet.log(kT0, L"Accepted password for bob from 198.51.100.8 port 50023 ssh2");
    EXPECT_EQ(quiet.start(false).snapshot().logSources, L"");
}

TEST(SessionMonitor, TrafficRates) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022), sshRow(L"198.51.100.8", 50023)};
    rig.tcp.counters[L"198.51.100.7|50022"] = {true, 1000, 500};
    rig.tcp.counters[L"198.51.100.8|50023"] = {true, 0, 0};
    SessionsSnapshot snap = rig.start().snapshot();
    EXPECT_EQ(snap.receivedRate, 0);  // a first sample gives no rate
    EXPECT_TRUE(snap.trafficMeasurable);

    struct Step {
        uint64_t ms;
        uint64_t received, sent;
        double receivedRate, sentRate;
    } steps[] = {
        {1000, 3000, 1500, 2000, 1000},  // a second later
        {150, 9000, 1500, 2000, 1000},   // too soon: the last rates stand
        {50, 9000, 1600, 6000 / 0.2, 100 / 0.2},  // 200 ms after the sample that stands
        {1000, 10, 1600, 0, 0},          // counters went back
        {500, 1010, 1600, 2000, 0},
    };
    for (const Step& step : steps) {
        rig.tcp.counters[L"198.51.100.7|50022"] = {true, step.received, step.sent};
        snap = rig.after(step.ms);
        const Session& s = *findByPort(snap.live, 50022);
        EXPECT_DOUBLE_EQ(s.receivedRate, step.receivedRate) << step.received;
        EXPECT_DOUBLE_EQ(s.sentRate, step.sentRate) << step.received;
        EXPECT_DOUBLE_EQ(snap.receivedRate, step.receivedRate);
        EXPECT_DOUBLE_EQ(snap.sentRate, step.sentRate);
    }

    // A connection without counters makes the traffic unmeasurable and adds nothing.
    rig.tcp.ipv4.push_back(sshRow(L"198.51.100.9", 50024));
    rig.tcp.counters[L"198.51.100.7|50022"] = {true, 2010, 1600};
    snap = rig.after(1000);
    EXPECT_FALSE(snap.trafficMeasurable);
    EXPECT_DOUBLE_EQ(snap.receivedRate, 1000);
    EXPECT_EQ(findByPort(snap.live, 50024)->receivedRate, 0);

    // A connection that went away loses its sample: back again, it starts over.
    rig.tcp.ipv4 = {sshRow(L"198.51.100.8", 50023)};
    rig.after(1000);
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    rig.tcp.counters[L"198.51.100.7|50022"] = {true, 9000, 9000};
    snap = rig.after(1000);
    EXPECT_EQ(snap.live[0].receivedRate, 0);
}

TEST(SessionMonitor, RecordingWithoutLogs) {
    Rig rig;
    rig.start();
    // Live at one refresh only: never recorded.
    rig.tcp.ipv4 = {sshRow(L"198.51.100.8", 50023, kT0 - 60 * kSecond)};
    rig.after(0);
    rig.tcp.ipv4.clear();
    EXPECT_TRUE(rig.after(1000).history.empty());

    // Live for 12 s across refreshes a second apart: recorded once 10 s old, ended when gone.
    int64_t created = rig.now;
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022, created)};
    SessionsSnapshot snap;
    for (int second = 0; second <= 12; ++second) {
        snap = rig.after(second == 0 ? 0 : 1000);
        EXPECT_EQ(snap.history.size(), second >= 10 ? 1u : 0u) << second;
    }
    ASSERT_EQ(snap.history.size(), 1u);
    EXPECT_EQ(snap.history[0].result, SessionStatus::active);
    EXPECT_EQ(snap.history[0].started, created);
    EXPECT_TRUE(snap.history[0].user.empty());
    rig.tcp.ipv4.clear();
    snap = rig.after(1000);
    ASSERT_EQ(snap.history.size(), 1u);
    EXPECT_EQ(snap.history[0].result, SessionStatus::ended);
    EXPECT_EQ(snap.history[0].ended, rig.now);
    HistoryFileData saved = rig.savedHistory();
    ASSERT_EQ(saved.connections.size(), 1u);
    EXPECT_EQ(saved.connections[0].ended, rig.now);
}

TEST(SessionMonitor, MinimumDurationOfZero) {
    Rig rig;
    rig.start(true, -5);
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    EXPECT_TRUE(rig.after(0).history.empty());  // seen once
    EXPECT_EQ(rig.after(1000).history.size(), 1u);
}

TEST(SessionMonitor, WithWorkingLogsOnlyTheLogsFeedTheHistory) {
    Rig rig;
    rig.log(kT0, L"Connection from 203.0.113.9 port 40000 on 192.0.2.1 port 22");
    rig.start();
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022, kT0 - 60 * kSecond)};
    rig.after(0);
    EXPECT_TRUE(rig.after(1000).history.empty());
}

TEST(SessionMonitor, ActiveEntryFromTheFileEndsWithUnknownTime) {
    Rig rig;
    writeHistory(rig.historyPath(), {historyEntry(L"198.51.100.7", 50022, kT0 - 3600 * kSecond, SessionStatus::active),
                                     historyEntry(L"198.51.100.8", 50023, kT0 - 1800 * kSecond, SessionStatus::active)});
    rig.tcp.ipv4 = {sshRow(L"198.51.100.8", 50023)};
    SessionsSnapshot snap = rig.start().snapshot();
    EXPECT_EQ(findByPort(snap.history, 50022)->result, SessionStatus::ended);
    EXPECT_EQ(findByPort(snap.history, 50022)->ended, 0);
    EXPECT_EQ(findByPort(snap.history, 50023)->result, SessionStatus::active);
    HistoryFileData saved = rig.savedHistory();
    EXPECT_EQ(findByPort(saved.connections, 50022)->result, SessionStatus::ended);
}

TEST(SessionMonitor, UnreadableIpv4TableEndsNothing) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    rig.tcp.counters[L"198.51.100.7|50022"] = {true, 1000, 0};
    writeHistory(rig.historyPath(), {historyEntry(L"198.51.100.7", 50022, kT0 - 60 * kSecond, SessionStatus::active)});
    rig.start().snapshot();
    rig.tcp.ipv4Readable = false;
    SessionsSnapshot snap = rig.after(1000);
    EXPECT_TRUE(snap.live.empty());
    EXPECT_EQ(snap.history[0].result, SessionStatus::active);
    // The sample and the previous keys stayed: the rate spans both refreshes, and the end is known.
    rig.tcp.ipv4Readable = true;
    rig.tcp.counters[L"198.51.100.7|50022"] = {true, 3000, 0};
    snap = rig.after(1000);
    EXPECT_DOUBLE_EQ(snap.live[0].receivedRate, 1000);
    rig.tcp.ipv4.clear();
    rig.tcp.ipv4Readable = false;
    rig.after(1000);
    rig.tcp.ipv4Readable = true;
    snap = rig.after(1000);
    EXPECT_EQ(snap.history[0].result, SessionStatus::ended);
    EXPECT_EQ(snap.history[0].ended, rig.now);
}

TEST(SessionMonitor, UnreadableIpv6TableLeavesIpv6ConnectionsAsTheyWere) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    // An IPv4 client of a dual-stack socket is listed in the IPv6 table.
    rig.tcp.ipv6 = {sshRow(L"2001:db8::77", 41000), sshRow(L"::ffff:203.0.113.5", 41001)};
    rig.tcp.counters[L"2001:db8::77|41000"] = {true, 1000, 0};
    writeHistory(rig.historyPath(), {historyEntry(L"198.51.100.7", 50022, kT0 - 60 * kSecond, SessionStatus::active),
                                     historyEntry(L"2001:db8::77", 41000, kT0 - 50 * kSecond, SessionStatus::active),
                                     historyEntry(L"203.0.113.5", 41001, kT0 - 40 * kSecond, SessionStatus::active)});
    rig.start().snapshot();

    rig.tcp.ipv4.clear();
    rig.tcp.ipv6Readable = false;
    SessionsSnapshot snap = rig.after(1000);
    EXPECT_EQ(findByPort(snap.history, 50022)->result, SessionStatus::ended);
    EXPECT_EQ(findByPort(snap.history, 41000)->result, SessionStatus::active);
    EXPECT_EQ(findByPort(snap.history, 41001)->result, SessionStatus::active);

    // Readable again: the sample survived, and the key still counts as live at the previous refresh.
    rig.tcp.ipv6Readable = true;
    rig.tcp.counters[L"2001:db8::77|41000"] = {true, 3000, 0};
    snap = rig.after(1000);
    EXPECT_DOUBLE_EQ(findByPort(snap.live, 41000)->receivedRate, 1000);
    rig.tcp.ipv6Readable = false;
    rig.after(1000);
    rig.tcp.ipv6Readable = true;
    rig.tcp.ipv6.clear();
    snap = rig.after(1000);
    EXPECT_EQ(findByPort(snap.history, 41000)->result, SessionStatus::ended);
    EXPECT_EQ(findByPort(snap.history, 41000)->ended, rig.now);
}

TEST(SessionMonitor, HistoryCutToTheNewest) {
    Rig rig;
    std::vector<Session> entries;
    for (int i = 0; i < 2005; ++i)
        entries.push_back(historyEntry(L"198.51.100.7", (uint16_t)(1000 + i), kT0 - i * kSecond, SessionStatus::ended,
                                       kT0 - i * kSecond + 1));
    writeHistory(rig.historyPath(), entries);
    SessionsSnapshot snap = rig.start().snapshot();
    ASSERT_EQ(snap.history.size(), 2000u);
    EXPECT_EQ(snap.history.front().port, 1000);
    EXPECT_EQ(snap.history.back().port, 2999);
    EXPECT_EQ(rig.savedHistory().connections.size(), 2000u);
}

TEST(SessionMonitor, ClearHistoryDropsOlderFinishedSessions) {
    Rig rig;
    rig.log(kT0 - 60 * kSecond, L"Accepted publickey for ann from 198.51.100.7 port 50022 ssh2: ED25519 SHA256:x");
    rig.tcp.ipv4 = {sshRow(L"198.51.100.7", 50022)};
    SessionMonitor& monitor = rig.start();
    EXPECT_EQ(monitor.snapshot().history.size(), 1u);

    Result r = monitor.clearHistory();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Connection history cleared. The Windows event log was not changed.");
    EXPECT_TRUE(rig.savedHistory().connections.empty());
    EXPECT_NE(rig.savedHistory().clearedAt, 0);

    // The session started before the clearing ends afterwards: it stays out.
    rig.log(kT0, L"Disconnected from user ann 198.51.100.7 port 50022");
    rig.tcp.ipv4.clear();
    EXPECT_TRUE(rig.after(1000).history.empty());
}

TEST(SessionMonitor, HistoryErrorInTheSnapshot) {
    Rig rig;
    // A folder where the file should be: it cannot be read.
    CreateDirectoryW(rig.historyPath().c_str(), nullptr);
    SessionsSnapshot snap = rig.start().snapshot();
    EXPECT_EQ(snap.historyError.rfind(L"Cannot read " + rig.historyPath() + L": ", 0), 0u) << snap.historyError;
}

TEST(SessionMonitor, AnUnreadableFirewallKeepsTheLastListAndSaysWhy) {
    Rig rig;
    rig.firewall.openResult = E_ACCESSDENIED;
    SessionMonitor& monitor = rig.start();
    SessionsSnapshot snap = monitor.snapshot();
    EXPECT_TRUE(snap.blocked.empty());
    EXPECT_FALSE(snap.blockedRead) << "nothing was read, so nothing may be said to be unblocked";
    EXPECT_EQ(snap.blockedError, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)E_ACCESSDENIED));

    rig.firewall.openResult = S_OK;
    EXPECT_TRUE(monitor.banAddress(L"203.0.113.7").ok);
    snap = rig.after(1);
    ASSERT_EQ(snap.blocked.size(), 1u);
    EXPECT_TRUE(snap.blockedRead);
    EXPECT_EQ(snap.blockedError, L"");

    // The walk fails after a block: the list read before stays, with the reason beside it.
    rig.firewall.walkResult = RPC_E_DISCONNECTED;
    EXPECT_TRUE(monitor.banAddress(L"198.51.100.1").ok);
    snap = rig.after(1);
    ASSERT_EQ(snap.blocked.size(), 1u);
    EXPECT_EQ(snap.blocked[0].address, L"203.0.113.7");
    EXPECT_TRUE(snap.blockedRead);
    EXPECT_EQ(snap.blockedError, L"Cannot read the firewall rules: " + windowsErrorText((uint32_t)RPC_E_DISCONNECTED));
    snap = rig.after(1);
    EXPECT_EQ(snap.blocked.size(), 1u) << "kept between reads too";

    rig.firewall.walkResult = S_OK;
    snap = rig.after(30'001);
    EXPECT_EQ(snap.blocked.size(), 2u);
    EXPECT_EQ(snap.blockedError, L"");
}

TEST(SessionMonitor, TheListOnlySeamReportsNoFailure) {
    Rig rig;
    SessionMonitorSystem system = rig.system();
    system.readBlockedAddresses = nullptr;
    rig.firewall.rules = {blockRuleFor(L"203.0.113.7", kT0)};
    SessionMonitor monitor(rig.historyPath(), 22, true, 10, system);
    SessionsSnapshot snap = monitor.snapshot();
    EXPECT_EQ(rig.blockListReads, 1);
    EXPECT_EQ(snap.blocked.size(), 1u);
    EXPECT_TRUE(snap.blockedRead);
    EXPECT_EQ(snap.blockedError, L"");
}

TEST(SessionMonitor, BlockListReadAtStartAfterActionsAndEvery30Seconds) {
    Rig rig;
    SessionMonitor& monitor = rig.start();
    monitor.snapshot();
    EXPECT_EQ(rig.blockListReads, 1);
    rig.after(30'000);
    EXPECT_EQ(rig.blockListReads, 1);
    rig.after(1);
    EXPECT_EQ(rig.blockListReads, 2);

    EXPECT_TRUE(monitor.banAddress(L"203.0.113.7").ok);
    SessionsSnapshot snap = rig.after(1);
    EXPECT_EQ(rig.blockListReads, 3);
    ASSERT_EQ(snap.blocked.size(), 1u);
    EXPECT_EQ(snap.blocked[0].address, L"203.0.113.7");

    EXPECT_TRUE(monitor.unbanAddress(L"203.0.113.7").ok);
    snap = rig.after(1);
    EXPECT_EQ(rig.blockListReads, 4);
    EXPECT_TRUE(snap.blocked.empty());

    // A refused block is read again too.
    Result refused = monitor.banAddress(L"127.0.0.1");
    EXPECT_FALSE(refused.ok);
    rig.after(1);
    EXPECT_EQ(rig.blockListReads, 5);

    Rig off;
    off.start(false).snapshot();
    off.monitor->banAddress(L"203.0.113.7");
    off.after(60'000);
    EXPECT_EQ(off.blockListReads, 0);
}

TEST(SessionMonitor, BanDisconnectsTheAddressesIpv4Connections) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"203.0.113.7", 50001), sshRow(L"198.51.100.7", 50002), sshRow(L"203.0.113.7", 50003)};
    rig.tcp.ipv6 = {sshRow(L"::ffff:203.0.113.7", 50004)};
    SessionMonitor& monitor = rig.start();
    Result r = monitor.banAddress(L"203.0.113.7");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Blocked 203.0.113.7: Windows Firewall blocks SSH from it. 2 sessions were disconnected."
                         L" 1 connection could not be disconnected and stays open until it ends.");
    ASSERT_EQ(rig.tcp.setRows.size(), 2u);
    EXPECT_EQ(rig.tcp.setRows[0].remotePort, 50001);
    EXPECT_EQ(rig.tcp.setRows[1].remotePort, 50003);
    EXPECT_EQ(rig.tcp.setRows[0].state, 12u);
    EXPECT_EQ(rig.firewall.rules.size(), 1u);
}

TEST(SessionMonitor, BanCounts) {
    struct Case {
        std::vector<TcpRow> ipv4;
        uint32_t answer;
        std::wstring tail;
    } cases[] = {
        {{}, 0, L""},
        {{sshRow(L"203.0.113.7", 50001)}, 0, L" 1 session was disconnected."},
        {{sshRow(L"203.0.113.7", 50001), sshRow(L"203.0.113.7", 50002)}, 1168,
         L" 2 connections could not be disconnected and stays open until it ends."},
        {{sshRow(L"203.0.113.7", 50001)}, 5, L" 1 connection could not be disconnected and stays open until it ends."},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.tcp.ipv4 = c.ipv4;
        rig.tcp.setAnswer = c.answer;
        Result r = rig.start().banAddress(L"203.0.113.7");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, L"Blocked 203.0.113.7: Windows Firewall blocks SSH from it." + c.tail);
    }
}

TEST(SessionMonitor, RefusedBanDisconnectsNothing) {
    Rig rig;
    rig.tcp.ipv4 = {sshRow(L"203.0.113.7", 50001)};
    rig.firewall.addResult = E_ACCESSDENIED;
    SessionMonitor& monitor = rig.start();
    monitor.snapshot();
    Result r = monitor.banAddress(L"203.0.113.7");
    Result direct = [&] {
        FirewallAccess access = rig.firewall.access();
        return blockAddress(L"203.0.113.7", access, rig.now);
    }();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, direct.message);
    EXPECT_TRUE(rig.tcp.setRows.empty());
}

TEST(SessionMonitor, UnbanReturnsTheFirewallsResult) {
    Rig rig;
    SessionMonitor& monitor = rig.start();
    Result r = monitor.unbanAddress(L"203.0.113.7");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"203.0.113.7 is not blocked.");
    ASSERT_TRUE(monitor.banAddress(L"203.0.113.7").ok);
    r = monitor.unbanAddress(L"203.0.113.7");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"Unblocked 203.0.113.7: it can connect over SSH again.");
    EXPECT_TRUE(rig.firewall.rules.empty());
}
