#include "sessions/live_connections.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstring>

#include "app/system.h"

namespace olvarin {

namespace {

constexpr int kTableAttempts = 5;
constexpr size_t kTableSlack = 4096;
// Creation times outside (now - 3650 days, now + 1 day) are not believed.
constexpr int64_t kOldestCreation = 3'153'600'000'000'000;
constexpr int64_t kNewestCreation = 864'000'000'000;

bool readTable(ULONG family, size_t oneRowSize, std::vector<unsigned char>& buffer) {
    DWORD asked = 0;
    for (int attempt = 0; attempt < kTableAttempts; ++attempt) {
        buffer.assign(kTableSlack + std::max<size_t>(asked, oneRowSize), 0);
        DWORD size = (DWORD)buffer.size();
        DWORD answer = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_MODULE_ALL, 0);
        if (answer == NO_ERROR) return true;
        if (answer != ERROR_INSUFFICIENT_BUFFER) return false;
        asked = size;
    }
    return false;
}

template <typename Table>
size_t rowCount(const std::vector<unsigned char>& buffer) {
    if (buffer.size() < offsetof(Table, table)) return 0;
    DWORD count = 0;
    memcpy(&count, buffer.data(), sizeof(count));
    size_t room = (buffer.size() - offsetof(Table, table)) / sizeof(Table::table[0]);
    return std::min<size_t>(count, room);
}

int64_t largeToInt(const LARGE_INTEGER& value) { return (int64_t)value.QuadPart; }

uint16_t portOf(DWORD networkPort) { return ntohs((u_short)(networkPort & 0xFFFF)); }

MIB_TCPROW ipv4Row(const TcpRow& r) {
    MIB_TCPROW row{};
    row.dwState = r.state;
    memcpy(&row.dwLocalAddr, r.localAddress.data(), 4);
    memcpy(&row.dwRemoteAddr, r.remoteAddress.data(), 4);
    row.dwLocalPort = htons(r.localPort);
    row.dwRemotePort = htons(r.remotePort);
    return row;
}

MIB_TCP6ROW ipv6Row(const TcpRow& r) {
    MIB_TCP6ROW row{};
    row.State = (MIB_TCP_STATE)r.state;
    memcpy(&row.LocalAddr, r.localAddress.data(), 16);
    memcpy(&row.RemoteAddr, r.remoteAddress.data(), 16);
    row.dwLocalScopeId = r.localScopeId;
    row.dwRemoteScopeId = r.remoteScopeId;
    row.dwLocalPort = htons(r.localPort);
    row.dwRemotePort = htons(r.remotePort);
    return row;
}

// The data statistics of one connection, in either family.
template <typename Row, typename Get, typename Set>
TcpCounters dataCounters(Row& row, Get get, Set set) {
    TCP_ESTATS_DATA_RW_v0 rw{};
    TCP_ESTATS_DATA_ROD_v0 rod{};
    auto ask = [&] {
        return get(&row, TcpConnectionEstatsData, (PUCHAR)&rw, 0, (ULONG)sizeof(rw), nullptr, 0, 0, (PUCHAR)&rod,
                   0, (ULONG)sizeof(rod)) == NO_ERROR;
    };
    if (!ask()) return {};
    if (!rw.EnableCollection) {
        // Switching collection on needs administrator rights.
        TCP_ESTATS_DATA_RW_v0 on{};
        on.EnableCollection = TRUE;
        if (set(&row, TcpConnectionEstatsData, (PUCHAR)&on, 0, (ULONG)sizeof(on), 0) != NO_ERROR) return {};
        if (!ask() || !rw.EnableCollection) return {};
    }
    return {true, rod.DataBytesIn, rod.DataBytesOut};
}

TcpCounters systemCounters(const TcpRow& r) {
    if (r.ipv6) {
        MIB_TCP6ROW row = ipv6Row(r);
        return dataCounters(row, GetPerTcp6ConnectionEStats, SetPerTcp6ConnectionEStats);
    }
    MIB_TCPROW row = ipv4Row(r);
    return dataCounters(row, GetPerTcpConnectionEStats, SetPerTcpConnectionEStats);
}

uint32_t systemSetTcpEntry(const TcpRow& r) {
    MIB_TCPROW row = ipv4Row(r);
    return SetTcpEntry(&row);
}

Session sessionOf(const TcpRow& row, const TcpAccess& tcp, int64_t now) {
    int family = row.ipv6 ? AF_INET6 : AF_INET;
    Session s;
    s.address = ipToText(family, row.remoteAddress.data());
    if (row.ipv6) s.address = canonicalAddress(s.address);
    s.localAddress = ipToText(family, row.localAddress.data());
    s.port = row.remotePort;
    s.localPort = row.localPort;
    s.ipv6 = row.ipv6;
    if (row.created > now - kOldestCreation && row.created < now + kNewestCreation) s.started = row.created;
    if (tcp.counters) {
        TcpCounters counters = tcp.counters(row);
        s.hasTraffic = counters.ok;
        if (counters.ok) {
            s.bytesReceived = counters.bytesReceived;
            s.bytesSent = counters.bytesSent;
        }
    }
    return s;
}

void appendSshRows(std::vector<Session>& out, const std::vector<TcpRow>& rows, uint16_t port, const TcpAccess& tcp,
                   int64_t now) {
    for (const TcpRow& row : rows)
        if (row.state == MIB_TCP_STATE_ESTAB && row.localPort == port) out.push_back(sessionOf(row, tcp, now));
}

}  // namespace

TcpAccess systemTcp() { return systemTcp(runningUnderWine()); }

TcpAccess systemTcp(bool underWine) {
    if (underWine) return {tcpTableIpv4, tcpTableIpv6, [](const TcpRow&) { return TcpCounters{}; }, systemSetTcpEntry};
    return {tcpTableIpv4, tcpTableIpv6, systemCounters, systemSetTcpEntry};
}

bool tcpTableIpv4(std::vector<unsigned char>& buffer) {
    return readTable(AF_INET, sizeof(MIB_TCPTABLE_OWNER_MODULE), buffer);
}

bool tcpTableIpv6(std::vector<unsigned char>& buffer) {
    return readTable(AF_INET6, sizeof(MIB_TCP6TABLE_OWNER_MODULE), buffer);
}

std::vector<TcpRow> parseTcpTableIpv4(const std::vector<unsigned char>& buffer) {
    std::vector<TcpRow> rows(rowCount<MIB_TCPTABLE_OWNER_MODULE>(buffer));
    for (size_t i = 0; i < rows.size(); ++i) {
        MIB_TCPROW_OWNER_MODULE in;
        memcpy(&in, buffer.data() + offsetof(MIB_TCPTABLE_OWNER_MODULE, table) + i * sizeof(in), sizeof(in));
        TcpRow& row = rows[i];
        memcpy(row.localAddress.data(), &in.dwLocalAddr, 4);
        memcpy(row.remoteAddress.data(), &in.dwRemoteAddr, 4);
        row.localPort = portOf(in.dwLocalPort);
        row.remotePort = portOf(in.dwRemotePort);
        row.state = in.dwState;
        row.created = largeToInt(in.liCreateTimestamp);
    }
    return rows;
}

std::vector<TcpRow> parseTcpTableIpv6(const std::vector<unsigned char>& buffer) {
    std::vector<TcpRow> rows(rowCount<MIB_TCP6TABLE_OWNER_MODULE>(buffer));
    for (size_t i = 0; i < rows.size(); ++i) {
        MIB_TCP6ROW_OWNER_MODULE in;
        memcpy(&in, buffer.data() + offsetof(MIB_TCP6TABLE_OWNER_MODULE, table) + i * sizeof(in), sizeof(in));
        TcpRow& row = rows[i];
        row.ipv6 = true;
        memcpy(row.localAddress.data(), in.ucLocalAddr, 16);
        memcpy(row.remoteAddress.data(), in.ucRemoteAddr, 16);
        row.localScopeId = in.dwLocalScopeId;
        row.remoteScopeId = in.dwRemoteScopeId;
        row.localPort = portOf(in.dwLocalPort);
        row.remotePort = portOf(in.dwRemotePort);
        row.state = in.dwState;
        row.created = largeToInt(in.liCreateTimestamp);
    }
    return rows;
}

std::wstring ipToText(int family, const void* address) {
    wchar_t text[65] = {};
    if (!InetNtopW(family, const_cast<void*>(address), text, 65)) return {};
    return text;
}

std::vector<Session> liveSessions(uint16_t port, bool& ipv4TableRead) {
    bool ipv6TableRead = false;
    return liveSessions(port, ipv4TableRead, ipv6TableRead, systemTcp(), nowFileTime());
}

std::vector<Session> liveSessions(uint16_t port, bool& ipv4TableRead, bool& ipv6TableRead, const TcpAccess& tcp,
                                  int64_t now) {
    std::vector<Session> live;
    std::vector<unsigned char> buffer;
    ipv4TableRead = tcp.tableIpv4 && tcp.tableIpv4(buffer);
    if (ipv4TableRead) appendSshRows(live, parseTcpTableIpv4(buffer), port, tcp, now);
    ipv6TableRead = tcp.tableIpv6 && tcp.tableIpv6(buffer);
    if (ipv6TableRead) appendSshRows(live, parseTcpTableIpv6(buffer), port, tcp, now);
    return live;
}

std::wstring sessionLabel(const Session& session) {
    std::wstring label;
    if (!session.user.empty()) label = session.user + L" from ";
    return label + session.address + L":" + std::to_wstring(session.port);
}

Result disconnectSession(const Session& session) { return disconnectSession(session, systemTcp()); }

Result disconnectSession(const Session& session, const TcpAccess& tcp) {
    std::wstring label = sessionLabel(session);
    if (session.ipv6) return {false, L"Disconnect works for IPv4 connections only; " + label + L" uses IPv6."};
    TcpRow row;
    row.state = MIB_TCP_STATE_DELETE_TCB;
    row.localPort = session.localPort;
    row.remotePort = session.port;
    if (!parseIpLiteral(AF_INET, session.localAddress, row.localAddress.data()) ||
        !parseIpLiteral(AF_INET, session.address, row.remoteAddress.data()) || session.localPort == 0 ||
        session.port == 0)
        return {false, L"Cannot disconnect " + label + L": the connection's addresses are not known."};
    uint32_t answer = tcp.setTcpEntry ? tcp.setTcpEntry(row) : ERROR_NOT_SUPPORTED;
    switch (answer) {
    case NO_ERROR:
        return {true, L"Disconnected " + label + L". The SSH server keeps running."};
    case ERROR_ACCESS_DENIED:
    case ERROR_MR_MID_NOT_FOUND:
        return {false, L"Disconnecting needs administrator rights. Start Olvarin as administrator."};
    case ERROR_NOT_FOUND:
        return {false, label + L" is no longer connected."};
    default:
        return {false, L"Cannot disconnect " + label + L": " + windowsErrorText(answer)};
    }
}

}  // namespace olvarin
