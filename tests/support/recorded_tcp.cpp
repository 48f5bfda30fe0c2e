#include "support/recorded_tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>

#include "sessions/session.h"

namespace olvarin::test {

namespace {

void putAddress(std::array<uint8_t, 16>& out, const std::wstring& text, bool ipv6) {
    InetPtonW(ipv6 ? AF_INET6 : AF_INET, text.c_str(), out.data());
}

template <typename Table, typename Row, typename Fill>
std::vector<unsigned char> tableOf(const std::vector<TcpRow>& rows, Fill fill) {
    std::vector<unsigned char> bytes(offsetof(Table, table) + rows.size() * sizeof(Row), 0);
    DWORD count = (DWORD)rows.size();
    memcpy(bytes.data(), &count, sizeof(count));
    for (size_t i = 0; i < rows.size(); ++i) {
        Row row{};
        fill(row, rows[i]);
        memcpy(bytes.data() + offsetof(Table, table) + i * sizeof(Row), &row, sizeof(Row));
    }
    return bytes;
}

}  // namespace

TcpRow tcpRow(const std::wstring& local, uint16_t localPort, const std::wstring& remote, uint16_t remotePort,
              uint32_t state, int64_t created) {
    TcpRow row;
    row.ipv6 = remote.find(L':') != std::wstring::npos;
    putAddress(row.localAddress, local, row.ipv6);
    putAddress(row.remoteAddress, remote, row.ipv6);
    row.localPort = localPort;
    row.remotePort = remotePort;
    row.state = state;
    row.created = created;
    return row;
}

std::vector<unsigned char> tcpTableBytes(const std::vector<TcpRow>& rows, bool ipv6) {
    if (ipv6)
        return tableOf<MIB_TCP6TABLE_OWNER_MODULE, MIB_TCP6ROW_OWNER_MODULE>(rows, [](auto& out, const TcpRow& in) {
            memcpy(out.ucLocalAddr, in.localAddress.data(), 16);
            memcpy(out.ucRemoteAddr, in.remoteAddress.data(), 16);
            out.dwLocalScopeId = in.localScopeId;
            out.dwRemoteScopeId = in.remoteScopeId;
            out.dwLocalPort = htons(in.localPort);
            out.dwRemotePort = htons(in.remotePort);
            out.dwState = in.state;
            out.dwOwningPid = 4242;
            out.liCreateTimestamp.QuadPart = in.created;
        });
    return tableOf<MIB_TCPTABLE_OWNER_MODULE, MIB_TCPROW_OWNER_MODULE>(rows, [](auto& out, const TcpRow& in) {
        memcpy(&out.dwLocalAddr, in.localAddress.data(), 4);
        memcpy(&out.dwRemoteAddr, in.remoteAddress.data(), 4);
        out.dwLocalPort = htons(in.localPort);
        out.dwRemotePort = htons(in.remotePort);
        out.dwState = in.state;
        out.dwOwningPid = 4242;
        out.liCreateTimestamp.QuadPart = in.created;
    });
}

TcpAccess RecordedTcp::access() {
    TcpAccess a;
    a.tableIpv4 = [this](std::vector<unsigned char>& buffer) {
        if (!ipv4Readable) return false;
        buffer = tcpTableBytes(ipv4, false);
        return true;
    };
    a.tableIpv6 = [this](std::vector<unsigned char>& buffer) {
        if (!ipv6Readable) return false;
        buffer = tcpTableBytes(ipv6, true);
        return true;
    };
    a.counters = [this](const TcpRow& row) {
        ++counterCalls;
        std::wstring key =
            connectionKey(ipToText(row.ipv6 ? AF_INET6 : AF_INET, row.remoteAddress.data()), row.remotePort);
        auto found = counters.find(key);
        return found == counters.end() ? TcpCounters{} : found->second;
    };
    a.setTcpEntry = [this](const TcpRow& row) {
        setRows.push_back(row);
        return setAnswer;
    };
    return a;
}

}  // namespace olvarin::test
