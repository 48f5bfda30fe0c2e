#include "sessions/session_monitor.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/system.h"
#include "sessions/history.h"
#include "sessions/session_tracker.h"
#include "sessions/sshd_log.h"

namespace olvarin {

namespace {

constexpr int64_t kSecond = 10'000'000;
// Two samples closer than this give no new rate.
constexpr uint64_t kRateIntervalMs = 200;
// The block rules are read again after this long even when no action made them stale.
constexpr int64_t kBlockListAge = 30 * kSecond;

struct TrafficSample {
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t tickMs = 0;  // 0 = no sample yet
    double receivedRate = 0;
    double sentRate = 0;
};

void takeSample(TrafficSample& sample, const Session& connection, uint64_t tick, double received, double sent) {
    sample = {connection.bytesReceived, connection.bytesSent, tick, received, sent};
}

// Brings the connection's sample up to date with its counters.
void updateSample(TrafficSample& sample, const Session& connection, uint64_t tick) {
    if (sample.tickMs == 0 || sample.tickMs >= tick) {
        takeSample(sample, connection, tick, 0, 0);
    } else if (tick - sample.tickMs < kRateIntervalMs) {
        // Too soon for a fair rate: keep the last one.
    } else if (connection.bytesReceived < sample.bytesReceived || connection.bytesSent < sample.bytesSent) {
        takeSample(sample, connection, tick, 0, 0);
    } else {
        double seconds = (double)(tick - sample.tickMs) / 1000.0;
        takeSample(sample, connection, tick, (double)(connection.bytesReceived - sample.bytesReceived) / seconds,
                   (double)(connection.bytesSent - sample.bytesSent) / seconds);
    }
}

// Whether a connection key names an IPv6 connection (its canonical address keeps a colon).
bool isIpv6Key(const std::wstring& key) {
    size_t bar = key.rfind(L'|');
    return key.find(L':') < bar;
}

std::wstring logSourcesText(bool eventLog, bool sshdLog) {
    if (eventLog && sshdLog) return L"the OpenSSH event log and sshd.log";
    if (eventLog) return L"the OpenSSH event log";
    if (sshdLog) return L"sshd.log";
    return {};
}

std::wstring countSentence(size_t count, const wchar_t* one, const wchar_t* many) {
    return L" " + std::to_wstring(count) + (count == 1 ? one : many);
}

}  // namespace

SessionMonitorSystem systemSessionMonitor() {
    SessionMonitorSystem s;
    s.tcp = systemTcp();
    s.eventChannel = systemEventChannel();
    s.sshdLogPath = defaultSshdLogPath();
    s.blockAddress = [](const std::wstring& address) { return blockAddress(address); };
    s.unblockAddress = [](const std::wstring& address) { return unblockAddress(address); };
    s.listBlockedAddresses = [] { return listBlockedAddresses(); };
    s.readBlockedAddresses = [](std::wstring& error) { return listBlockedAddresses(error); };
    s.inspectFolder = inspectFolder;
    s.now = nowFileTime;
    s.tick = [] { return (uint64_t)GetTickCount64(); };
    return s;
}

struct SessionMonitor::Impl {
    SessionMonitorSystem system;
    uint16_t port = 22;
    bool readLogs = true;
    int64_t minimumDuration = 10 * kSecond;
    LogReaders readers;
    ConnectionHistory history;
    std::set<std::wstring> previousLiveKeys;
    // Keys from the IPv6 table at its last reading: IPv4 clients of a dual-stack socket appear there too.
    std::set<std::wstring> ipv6TableKeys;
    std::map<std::wstring, TrafficSample> traffic;
    std::vector<BlockedAddress> blocked;
    std::wstring blockedError;
    bool blockedRead = false;
    int64_t blockedReadAt = 0;
    bool blockedStale = true;

    SessionsSnapshot refresh();
    void readBlocked();
    void readSignIns();
    void endGoneEntries(const std::set<std::wstring>& current, bool ipv6TableRead, int64_t now);
    bool unknownIpv6(const std::wstring& key, bool ipv6TableRead) const;
};

void SessionMonitor::Impl::readSignIns() {
    if (readLogs) {
        readOpenSshEvents(readers, system.eventChannel);
        readSshdLogTail(readers, system.sshdLogPath);
    }
    std::vector<Session> kept;
    for (Session& s : readers.tracker.takeUpdates()) {
        // Finished sessions from before the last clearing stay cleared.
        if (s.started == 0 || s.started >= history.clearedAt || s.result == SessionStatus::active)
            kept.push_back(std::move(s));
    }
    if (mergeAllIntoHistory(history.history, std::move(kept)) > 0) history.historyDirty = true;
}

// A read that fails keeps the list of the last one that worked: an unreadable firewall is not
// one without blocks.
void SessionMonitor::Impl::readBlocked() {
    std::wstring error;
    std::vector<BlockedAddress> list =
        system.readBlockedAddresses ? system.readBlockedAddresses(error) : system.listBlockedAddresses();
    if (error.empty()) {
        blocked = std::move(list);
        blockedRead = true;
    }
    blockedError = std::move(error);
}

// Whether an unread IPv6 table leaves the connection's fate open.
bool SessionMonitor::Impl::unknownIpv6(const std::wstring& key, bool ipv6TableRead) const {
    return !ipv6TableRead && (isIpv6Key(key) || ipv6TableKeys.count(key));
}

// Ends the open history entries whose connection is gone, drops their samples and remembers the
// current keys. With the IPv6 table unread, what is known of IPv6 connections stays as it was.
void SessionMonitor::Impl::endGoneEntries(const std::set<std::wstring>& current, bool ipv6TableRead, int64_t now) {
    auto unknown = [&](const std::wstring& key) { return unknownIpv6(key, ipv6TableRead); };
    for (Session& entry : history.history) {
        if (entry.result != SessionStatus::active || entry.ended != 0) continue;
        std::wstring key = connectionKey(entry.address, entry.port);
        if (current.count(key) || unknown(key)) continue;
        entry.result = SessionStatus::ended;
        entry.ended = previousLiveKeys.count(key) ? now : 0;
        history.historyDirty = true;
    }
    for (auto i = traffic.begin(); i != traffic.end();) {
        if (current.count(i->first) || unknown(i->first))
            ++i;
        else
            i = traffic.erase(i);
    }
    std::set<std::wstring> keys = current;
    for (const std::wstring& key : previousLiveKeys)
        if (unknown(key)) keys.insert(key);
    previousLiveKeys = std::move(keys);
}

SessionsSnapshot SessionMonitor::Impl::refresh() {
    loadHistory(history);
    readSignIns();

    int64_t now = system.now();
    bool ipv4TableRead = false, ipv6TableRead = false;
    std::vector<Session> live = liveSessions(port, ipv4TableRead, ipv6TableRead, system.tcp, now);
    uint64_t tick = system.tick();

    SessionsSnapshot snap;
    std::set<std::wstring> current;
    std::set<std::wstring> currentIpv6;
    std::vector<Session> unlogged;
    const LogSessionTracker& tracker = readers.tracker;
    for (Session& connection : live) {
        std::wstring key = connectionKey(connection.address, connection.port);
        current.insert(key);
        if (connection.ipv6) currentIpv6.insert(key);

        if (connection.hasTraffic) {
            TrafficSample& sample = traffic[key];
            updateSample(sample, connection, tick);
            connection.receivedRate = sample.receivedRate;
            connection.sentRate = sample.sentRate;
            snap.receivedRate += sample.receivedRate;
            snap.sentRate += sample.sentRate;
        } else {
            snap.trafficMeasurable = false;
        }

        auto tracked = tracker.openSessions.find(key);
        if (tracked != tracker.openSessions.end()) {
            const Session& signIn = tracked->second.session;
            connection.user = signIn.user;
            connection.method = signIn.method;
            connection.signingIn = signIn.signingIn;
            connection.failures = signIn.failures;
            connection.invalidUser = signIn.invalidUser;
            if (connection.started == 0) connection.started = signIn.started != 0 ? signIn.started : now;
        } else {
            // With working logs, a connection sshd has said nothing about is still signing in.
            connection.signingIn = tracker.sawEvents;
            if (connection.started == 0) connection.started = now;
        }

        // Without sshd's messages, a connection seen twice and old enough is all the history gets.
        if (!tracker.sawEvents && previousLiveKeys.count(key) && now - connection.started >= minimumDuration) {
            Session entry = connection;
            entry.result = SessionStatus::active;
            entry.hasTraffic = false;
            entry.bytesReceived = entry.bytesSent = 0;
            entry.receivedRate = entry.sentRate = 0;
            unlogged.push_back(std::move(entry));
        }
    }
    if (mergeAllIntoHistory(history.history, std::move(unlogged)) > 0) history.historyDirty = true;

    // An unreadable IPv4 table says nothing about which connections are gone.
    if (ipv4TableRead) endGoneEntries(current, ipv6TableRead, now);
    if (ipv6TableRead) ipv6TableKeys = std::move(currentIpv6);

    capHistory(history);
    if (history.historyDirty) saveHistory(history, system.inspectFolder);

    std::stable_sort(live.begin(), live.end(), [](const Session& a, const Session& b) { return a.started > b.started; });

    if (readLogs && (blockedStale || now - blockedReadAt > kBlockListAge)) {
        readBlocked();
        blockedReadAt = now;
        blockedStale = false;
    }

    snap.live = std::move(live);
    snap.history = history.history;
    snap.blocked = blocked;
    snap.blockedError = blockedError;
    snap.blockedRead = blockedRead;
    snap.logSources = logSourcesText(readers.eventLogUsed, readers.sshdLogUsed);
    snap.historyPath = history.historyPath;
    snap.historyError = !history.saveError.empty() ? history.saveError : history.loadError;
    snap.loaded = true;
    return snap;
}

SessionMonitor::SessionMonitor(const std::wstring& historyPath, uint16_t port, bool readLogs, int minimumSeconds)
    : SessionMonitor(historyPath, port, readLogs, minimumSeconds, systemSessionMonitor()) {}

SessionMonitor::SessionMonitor(const std::wstring& historyPath, uint16_t port, bool readLogs, int minimumSeconds,
                               SessionMonitorSystem system)
    : impl(std::make_unique<Impl>()) {
    impl->system = std::move(system);
    impl->port = port;
    impl->readLogs = readLogs;
    impl->minimumDuration = (int64_t)std::max(minimumSeconds, 0) * kSecond;
    impl->history.historyPath = historyPath.empty() ? defaultHistoryPath() : historyPath;
}

SessionMonitor::~SessionMonitor() = default;

SessionsSnapshot SessionMonitor::snapshot() { return impl->refresh(); }

Result SessionMonitor::clearHistory() { return olvarin::clearHistory(impl->history, impl->system.inspectFolder); }

Result SessionMonitor::banAddress(const std::wstring& address) {
    Result result = impl->system.blockAddress(address);
    impl->blockedStale = true;
    if (!result.ok) return result;

    bool ipv4TableRead = false, ipv6TableRead = false;
    std::vector<Session> live =
        liveSessions(impl->port, ipv4TableRead, ipv6TableRead, impl->system.tcp, impl->system.now());
    std::wstring target = canonicalAddress(address);
    size_t disconnected = 0, stayOpen = 0;
    for (const Session& connection : live) {
        if (canonicalAddress(connection.address) != target) continue;
        if (!connection.ipv6 && disconnectSession(connection, impl->system.tcp).ok)
            ++disconnected;
        else
            ++stayOpen;
    }
    if (disconnected > 0)
        result.message += countSentence(disconnected, L" session was disconnected.", L" sessions were disconnected.");
    if (stayOpen > 0)
        result.message += countSentence(stayOpen, L" connection", L" connections") +
                          L" could not be disconnected and stays open until it ends.";
    return result;
}

Result SessionMonitor::unbanAddress(const std::wstring& address) {
    impl->blockedStale = true;
    return impl->system.unblockAddress(address);
}

}  // namespace olvarin
