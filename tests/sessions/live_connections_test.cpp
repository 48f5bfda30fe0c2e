#include "sessions/live_connections.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/system.h"
#include "support/recorded_tcp.h"
#include "support/scripted_tcp_server.h"

using namespace olvarin;
using olvarin::test::RecordedTcp;
using olvarin::test::tcpRow;

namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
const int64_t kNow = parseIsoUtc(L"2024-03-09T14:05:07");

Session liveSession(const std::wstring& user, const std::wstring& address, uint16_t port,
                    const std::wstring& local = L"192.0.2.1", uint16_t localPort = 22) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = port;
    s.localAddress = local;
    s.localPort = localPort;
    s.ipv6 = address.find(L':') != std::wstring::npos;
    return s;
}

}  // namespace

TEST(LiveConnections, OnlyEstablishedConnectionsOnTheSshPort) {
    RecordedTcp tcp;
    tcp.ipv4 = {
        tcpRow(L"0.0.0.0", 22, L"0.0.0.0", 0, MIB_TCP_STATE_LISTEN),
        tcpRow(L"192.0.2.1", 22, L"198.51.100.7", 50022, MIB_TCP_STATE_ESTAB, kNow - 60 * kSecond),
        tcpRow(L"192.0.2.1", 22, L"198.51.100.8", 50023, MIB_TCP_STATE_TIME_WAIT),
        tcpRow(L"192.0.2.1", 443, L"198.51.100.9", 50024, MIB_TCP_STATE_ESTAB),
        tcpRow(L"192.0.2.1", 50025, L"198.51.100.9", 22, MIB_TCP_STATE_ESTAB),
        tcpRow(L"192.0.2.1", 22, L"203.0.113.4", 40000),
    };
    tcp.ipv6 = {
        tcpRow(L"2001:DB8::1", 22, L"2001:DB8::AB", 41000),
        tcpRow(L"::ffff:192.0.2.1", 22, L"::FFFF:203.0.113.5", 41001),
        tcpRow(L"::", 22, L"::", 0, MIB_TCP_STATE_LISTEN),
    };
    tcp.counters[L"198.51.100.7|50022"] = {true, 1234, 5678};

    bool v4 = false, v6 = false;
    std::vector<Session> live = liveSessions(22, v4, v6, tcp.access(), kNow);
    EXPECT_TRUE(v4);
    EXPECT_TRUE(v6);
    ASSERT_EQ(live.size(), 4u);
    EXPECT_EQ(live[0].address, L"198.51.100.7");
    EXPECT_EQ(live[0].port, 50022);
    EXPECT_EQ(live[0].localAddress, L"192.0.2.1");
    EXPECT_EQ(live[0].localPort, 22);
    EXPECT_FALSE(live[0].ipv6);
    EXPECT_EQ(live[0].started, kNow - 60 * kSecond);
    EXPECT_TRUE(live[0].hasTraffic);
    EXPECT_EQ(live[0].bytesReceived, 1234u);
    EXPECT_EQ(live[0].bytesSent, 5678u);
    EXPECT_EQ(live[1].address, L"203.0.113.4");
    EXPECT_FALSE(live[1].hasTraffic);
    // IPv6 remote addresses in canonical form, the local one as the system writes it.
    EXPECT_EQ(live[2].address, L"2001:db8::ab");
    EXPECT_EQ(live[2].localAddress, L"2001:db8::1");
    EXPECT_TRUE(live[2].ipv6);
    EXPECT_EQ(live[3].address, L"203.0.113.5");
    EXPECT_TRUE(live[3].ipv6);
    EXPECT_TRUE(live[3].user.empty());
    EXPECT_FALSE(live[3].signingIn);
    // Statistics are asked for the SSH connections only.
    EXPECT_EQ(tcp.counterCalls, 4);
}

TEST(LiveConnections, UnreadableTables) {
    RecordedTcp tcp;
    tcp.ipv4 = {tcpRow(L"192.0.2.1", 22, L"198.51.100.7", 50022)};
    tcp.ipv6 = {tcpRow(L"2001:db8::1", 22, L"2001:db8::2", 41000)};
    tcp.ipv4Readable = false;
    bool v4 = true, v6 = false;
    std::vector<Session> live = liveSessions(22, v4, v6, tcp.access(), kNow);
    EXPECT_FALSE(v4);
    EXPECT_TRUE(v6);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_TRUE(live[0].ipv6);

    tcp.ipv4Readable = true;
    tcp.ipv6Readable = false;
    live = liveSessions(22, v4, v6, tcp.access(), kNow);
    EXPECT_TRUE(v4);
    EXPECT_FALSE(v6);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_FALSE(live[0].ipv6);
}

TEST(LiveConnections, CreationTimesOutsideTenYearsAndADayAreNotBelieved) {
    struct Case {
        int64_t created;
        int64_t started;
    } cases[] = {
        {0, 0},
        {kNow, kNow},
        {kNow - 3650 * kDay + 1, kNow - 3650 * kDay + 1},
        {kNow - 3650 * kDay, 0},
        {kNow + kDay - 1, kNow + kDay - 1},
        {kNow + kDay, 0},
        {-5, 0},
    };
    for (const Case& c : cases) {
        RecordedTcp tcp;
        tcp.ipv4 = {tcpRow(L"192.0.2.1", 22, L"198.51.100.7", 50022, MIB_TCP_STATE_ESTAB, c.created)};
        bool v4 = false, v6 = false;
        std::vector<Session> live = liveSessions(22, v4, v6, tcp.access(), kNow);
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0].started, c.started) << c.created;
    }
}

TEST(LiveConnections, DamagedTableGivesItsWholeRows) {
    std::vector<TcpRow> rows = {tcpRow(L"192.0.2.1", 22, L"198.51.100.7", 1), tcpRow(L"192.0.2.1", 22, L"198.51.100.8", 2)};
    std::vector<unsigned char> bytes = test::tcpTableBytes(rows, false);
    bytes.pop_back();  // the count says 2, the buffer holds one and a half
    std::vector<TcpRow> parsed = parseTcpTableIpv4(bytes);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].remotePort, 1);
    EXPECT_TRUE(parseTcpTableIpv6({1, 0}).empty());
    std::vector<unsigned char> v6 = test::tcpTableBytes({tcpRow(L"::1", 22, L"fe80::1", 3)}, true);
    parsed = parseTcpTableIpv6(v6);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_TRUE(parsed[0].ipv6);
    EXPECT_EQ(parsed[0].remotePort, 3);
}

TEST(LiveConnections, IpToText) {
    unsigned char v4[4] = {192, 0, 2, 33};
    EXPECT_EQ(ipToText(AF_INET, v4), L"192.0.2.33");
    unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 1;
    EXPECT_EQ(ipToText(AF_INET6, v6), L"2001:db8::1");
    EXPECT_EQ(ipToText(12345, v4), L"");
}

// The whole host's table under Wine; on Windows the system's. Either way it reads.
TEST(LiveConnections, ReadsTheSystemTables) {
    // Wine builds the table from the whole host's sockets, which other tests open and close by the
    // hundred meanwhile; a read may meet that churn, and the monitor treats a failed read as "no
    // change". The glue has to work, not every single time.
    std::vector<unsigned char> buffer;
    bool read = false;
    for (int attempt = 0; attempt < 5 && !read; ++attempt) {
        read = tcpTableIpv4(buffer);
        if (!read) Sleep(200);
    }
    ASSERT_TRUE(read);
    EXPECT_GE(buffer.size(), 4096u);
    parseTcpTableIpv4(buffer);
    buffer.clear();
    if (tcpTableIpv6(buffer)) parseTcpTableIpv6(buffer);
}

// The system binding over a real loopback connection. Under Wine asking for the per-connection
// statistics ends the process, so there the binding must report the connection without counters.
TEST(LiveConnections, SystemBindingReportsNoCountersUnderWine) {
    test::ScriptedTcpServer server([](SOCKET, const std::atomic<bool>& stop) {
        while (!stop) Sleep(20);
        return std::string();
    });
    ASSERT_TRUE(server.ok());
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(client, INVALID_SOCKET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, (sockaddr*)&to, sizeof(to)), 0);
    sockaddr_in from{};
    int fromSize = sizeof(from);
    ASSERT_EQ(getsockname(client, (sockaddr*)&from, &fromSize), 0);
    uint16_t clientPort = ntohs(from.sin_port);

    // The host's table churns under Wine (see above): look a few times.
    const Session* found = nullptr;
    std::vector<Session> live;
    for (int attempt = 0; attempt < 10 && !found; ++attempt) {
        bool v4 = false, v6 = false;
        live = liveSessions(server.port(), v4, v6, systemTcp(), nowFileTime());
        for (const Session& s : live)
            if (s.address == L"127.0.0.1" && s.port == clientPort) found = &s;
        if (!found) Sleep(200);
    }
    ASSERT_NE(found, nullptr);
    if (runningUnderWine()) {
        EXPECT_FALSE(found->hasTraffic);
    }
    closesocket(client);

    // The Wine binding never asks the system, wherever it runs.
    EXPECT_FALSE(systemTcp(true).counters(tcpRow(L"127.0.0.1", server.port(), L"127.0.0.1", clientPort)).ok);
}

TEST(Disconnect, Labels) {
    EXPECT_EQ(sessionLabel(liveSession(L"", L"198.51.100.7", 50022)), L"198.51.100.7:50022");
    EXPECT_EQ(sessionLabel(liveSession(L"ann", L"198.51.100.7", 50022)), L"ann from 198.51.100.7:50022");
}

TEST(Disconnect, AnswersAndRefusals) {
    struct Case {
        Session session;
        uint32_t answer;
        bool ok;
        std::wstring message;
        bool asked;
    } cases[] = {
        {liveSession(L"ann", L"198.51.100.7", 50022), 0, true,
         L"Disconnected ann from 198.51.100.7:50022. The SSH server keeps running.", true},
        {liveSession(L"", L"198.51.100.7", 50022), 5, false,
         L"Disconnecting needs administrator rights. Start Olvarin as administrator.", true},
        {liveSession(L"", L"198.51.100.7", 50022), 317, false,
         L"Disconnecting needs administrator rights. Start Olvarin as administrator.", true},
        {liveSession(L"ann", L"198.51.100.7", 50022), 1168, false, L"ann from 198.51.100.7:50022 is no longer connected.",
         true},
        {liveSession(L"", L"198.51.100.7", 50022), 87, false,
         L"Cannot disconnect 198.51.100.7:50022: " + windowsErrorText(87), true},
        {liveSession(L"bob", L"2001:db8::5", 41000, L"2001:db8::1"), 0, false,
         L"Disconnect works for IPv4 connections only; bob from 2001:db8::5:41000 uses IPv6.", false},
        {liveSession(L"", L"host.example", 50022), 0, false,
         L"Cannot disconnect host.example:50022: the connection's addresses are not known.", false},
        {liveSession(L"", L"198.51.100.7", 50022, L""), 0, false,
         L"Cannot disconnect 198.51.100.7:50022: the connection's addresses are not known.", false},
        {liveSession(L"", L"198.51.100.7", 0), 0, false,
         L"Cannot disconnect 198.51.100.7:0: the connection's addresses are not known.", false},
        {liveSession(L"", L"198.51.100.7", 50022, L"192.0.2.1", 0), 0, false,
         L"Cannot disconnect 198.51.100.7:50022: the connection's addresses are not known.", false},
    };
    for (const Case& c : cases) {
        RecordedTcp tcp;
        tcp.setAnswer = c.answer;
        Result r = disconnectSession(c.session, tcp.access());
        EXPECT_EQ(r.ok, c.ok) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(tcp.setRows.size(), c.asked ? 1u : 0u) << c.message;
    }
}

TEST(Disconnect, AsksTheSystemToDeleteThatConnection) {
    RecordedTcp tcp;
    ASSERT_TRUE(disconnectSession(liveSession(L"", L"198.51.100.7", 50022, L"192.0.2.1", 2222), tcp.access()).ok);
    ASSERT_EQ(tcp.setRows.size(), 1u);
    const TcpRow& row = tcp.setRows[0];
    TcpRow expected = tcpRow(L"192.0.2.1", 2222, L"198.51.100.7", 50022, MIB_TCP_STATE_DELETE_TCB);
    EXPECT_EQ(row.state, 12u);
    EXPECT_EQ(row.localAddress, expected.localAddress);
    EXPECT_EQ(row.remoteAddress, expected.remoteAddress);
    EXPECT_EQ(row.localPort, 2222);
    EXPECT_EQ(row.remotePort, 50022);
}
