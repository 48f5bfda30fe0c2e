// What the program knows about SSH sessions: one refresh joins the live TCP connections on the SSH
// port (with their traffic), the sessions followed through sshd's messages and the connection
// history into a SessionsSnapshot. It also blocks and unblocks addresses. One request at a time,
// from the activity thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/data_folder.h"
#include "server/firewall_block.h"
#include "sessions/live_connections.h"
#include "sessions/openssh_events.h"
#include "sessions/session.h"

namespace olvarin {

struct SessionsSnapshot {
    std::vector<Session> live;             // newest first
    std::vector<Session> history;          // newest first, at most kHistoryLimit
    // Newest first. When the firewall could not be read, the list of the last read that worked
    // (empty when there was none).
    std::vector<BlockedAddress> blocked;
    std::wstring blockedError;             // why the last read of the block rules failed; empty when it worked
    bool blockedRead = false;              // some read of the block rules has worked
    std::wstring logSources;               // which sources have supplied sshd messages; empty for none
    std::wstring historyPath;
    std::wstring historyError;             // the save error, else the load error
    bool loaded = false;                   // false only in a default-made snapshot
    double receivedRate = 0;               // bytes per second, summed over the live connections
    double sentRate = 0;
    bool trafficMeasurable = true;         // false when some live connection has no counters
};

// Everything the monitor asks of the system; tests replace parts of it.
struct SessionMonitorSystem {
    TcpAccess tcp;
    EventChannelAccess eventChannel;
    std::wstring sshdLogPath;
    std::function<Result(const std::wstring& address)> blockAddress;
    std::function<Result(const std::wstring& address)> unblockAddress;
    std::function<std::vector<BlockedAddress>()> listBlockedAddresses;
    // The same with the reason of a failed read; used instead of listBlockedAddresses when set, so
    // a copy of systemSessionMonitor() that replaces one of the two replaces both.
    std::function<std::vector<BlockedAddress>(std::wstring& error)> readBlockedAddresses;
    FolderInspector inspectFolder;
    std::function<int64_t()> now;      // FILETIME UTC
    std::function<uint64_t()> tick;    // milliseconds
};

// The real system.
SessionMonitorSystem systemSessionMonitor();

class SessionMonitor {
public:
    // An empty history path means defaultHistoryPath(); a negative minimum counts as 0. Reads nothing.
    SessionMonitor(const std::wstring& historyPath, uint16_t port, bool readLogs, int minimumSeconds);
    SessionMonitor(const std::wstring& historyPath, uint16_t port, bool readLogs, int minimumSeconds,
                   SessionMonitorSystem system);
    ~SessionMonitor();
    SessionMonitor(const SessionMonitor&) = delete;
    SessionMonitor& operator=(const SessionMonitor&) = delete;

    SessionsSnapshot snapshot();
    Result clearHistory();
    // Blocks the address and disconnects its live IPv4 connections.
    Result banAddress(const std::wstring& address);
    Result unbanAddress(const std::wstring& address);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace olvarin
