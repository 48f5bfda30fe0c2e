// Recorded TCP tables behind TcpAccess, for tests of the live connections and the session monitor
// (under Wine the per-connection statistics end the process and SetTcpEntry closes nothing).
//
//     olvarin::test::RecordedTcp tcp;
//     tcp.ipv4.push_back(tcpRow(L"192.0.2.1", 22, L"198.51.100.7", 50022));
//     tcp.counters[L"198.51.100.7|50022"] = {true, 1000, 2000};
//     liveSessions(22, v4, v6, tcp.access(), now);
//     // tcp.counterCalls counts the statistics asked for; tcp.setRows holds the SetTcpEntry rows.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sessions/live_connections.h"

namespace olvarin::test {

// A row of the family of its addresses (IPv6 when the remote text holds a colon).
TcpRow tcpRow(const std::wstring& local, uint16_t localPort, const std::wstring& remote, uint16_t remotePort,
              uint32_t state = MIB_TCP_STATE_ESTAB, int64_t created = 0);

// The rows in the system's table layout (MIB_TCPTABLE_OWNER_MODULE or MIB_TCP6TABLE_OWNER_MODULE).
std::vector<unsigned char> tcpTableBytes(const std::vector<TcpRow>& rows, bool ipv6);

struct RecordedTcp {
    std::vector<TcpRow> ipv4;
    std::vector<TcpRow> ipv6;
    bool ipv4Readable = true;
    bool ipv6Readable = true;
    // By connection key of the remote end; a connection without an entry has no counters.
    std::map<std::wstring, TcpCounters> counters;
    uint32_t setAnswer = 0;  // what SetTcpEntry answers

    int counterCalls = 0;
    std::vector<TcpRow> setRows;  // every row handed to SetTcpEntry

    TcpAccess access();
};

}  // namespace olvarin::test
