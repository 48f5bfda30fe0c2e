// The established connections on the SSH port, read from the system's TCP tables with their byte
// counters, and closing one of them. The system calls sit behind TcpAccess, so the rules run on
// recorded tables too.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/common.h"
#include "sessions/session.h"

namespace olvarin {

// One row of a TCP table, for either family.
struct TcpRow {
    bool ipv6 = false;
    std::array<uint8_t, 16> localAddress{};   // network form; IPv4 uses the first 4 bytes
    std::array<uint8_t, 16> remoteAddress{};
    uint32_t localScopeId = 0;
    uint32_t remoteScopeId = 0;
    uint16_t localPort = 0;   // host byte order
    uint16_t remotePort = 0;
    uint32_t state = 0;       // MIB_TCP_STATE_*
    int64_t created = 0;      // FILETIME UTC, 0 when the system does not say
};

// A connection's byte counters; ok false when they cannot be read or collection cannot be switched on.
struct TcpCounters {
    bool ok = false;
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
};

struct TcpAccess {
    // The extended table (with owner module information, all states) in the system's layout.
    std::function<bool(std::vector<unsigned char>& buffer)> tableIpv4;
    std::function<bool(std::vector<unsigned char>& buffer)> tableIpv6;
    // The per-connection statistics of one established connection, switching collection on when it is off.
    std::function<TcpCounters(const TcpRow& row)> counters;
    // Sets the connection's state (SetTcpEntry, IPv4 only); returns the system's answer.
    std::function<uint32_t(const TcpRow& row)> setTcpEntry;
};

// The real calls. Under Wine the per-connection statistics end the process, so there every
// connection is reported without counters.
TcpAccess systemTcp();
TcpAccess systemTcp(bool underWine);

bool tcpTableIpv4(std::vector<unsigned char>& buffer);
bool tcpTableIpv6(std::vector<unsigned char>& buffer);

// The rows of a table read by tcpTableIpv4 or tcpTableIpv6; a short or damaged buffer gives the
// rows it holds whole.
std::vector<TcpRow> parseTcpTableIpv4(const std::vector<unsigned char>& buffer);
std::vector<TcpRow> parseTcpTableIpv6(const std::vector<unsigned char>& buffer);

// InetNtopW of an address in network form (AF_INET or AF_INET6); empty on failure.
std::wstring ipToText(int family, const void* address);

// The established connections whose local port is port: IPv4 first, then IPv6, each in table
// order. The flags tell which tables could be read.
std::vector<Session> liveSessions(uint16_t port, bool& ipv4TableRead);
std::vector<Session> liveSessions(uint16_t port, bool& ipv4TableRead, bool& ipv6TableRead, const TcpAccess& tcp,
                                  int64_t now);

// "user from address:port", or "address:port" without a user.
std::wstring sessionLabel(const Session& session);

// Closes one live IPv4 connection.
Result disconnectSession(const Session& session);
Result disconnectSession(const Session& session, const TcpAccess& tcp);

}  // namespace olvarin
