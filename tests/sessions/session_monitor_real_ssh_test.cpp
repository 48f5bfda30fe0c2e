// The monitor over the real TCP table: Debian's ssh client held connected to Debian's sshd on
// loopback (the ctest fixture ssh_client, tests/sessions/ssh_client.sh) must show up as a live session.
#include "sessions/session_monitor.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;

TEST(SessionMonitorRealSsh, TheClientsConnectionIsLive) {
    std::wstring state = test::binaryDir() + L"\\ssh-client\\";
    uint16_t serverPort = (uint16_t)atoi(readFileBytes(state + L"sshd\\port").c_str());
    uint16_t clientPort = (uint16_t)atoi(readFileBytes(state + L"client_port").c_str());
    ASSERT_NE(serverPort, 0) << "the ssh_client fixture did not start its sshd";
    ASSERT_NE(clientPort, 0) << "the ssh_client fixture did not connect";

    test::TempFolder folder;
    SessionMonitorSystem system = systemSessionMonitor();
    // The statistics end the process under Wine; count the calls instead.
    int counterCalls = 0;
    system.tcp.counters = [&](const TcpRow&) {
        ++counterCalls;
        return TcpCounters{};
    };
    system.tcp.setTcpEntry = [](const TcpRow&) { return (uint32_t)ERROR_NOT_SUPPORTED; };
    SessionMonitor monitor(folder.file(L"connections.tsv"), serverPort, false, 10, system);
    SessionsSnapshot snap = monitor.snapshot();

    const Session* client = nullptr;
    for (const Session& s : snap.live)
        if (s.address == L"127.0.0.1" && s.port == clientPort) client = &s;
    ASSERT_NE(client, nullptr) << snap.live.size() << " live connections";
    EXPECT_EQ(client->localAddress, L"127.0.0.1");
    EXPECT_EQ(client->localPort, serverPort);
    EXPECT_FALSE(client->ipv6);
    EXPECT_NE(client->started, 0);
    EXPECT_FALSE(client->signingIn);
    EXPECT_FALSE(client->hasTraffic);
    EXPECT_FALSE(snap.trafficMeasurable);
    // Every live connection is one on the server's port, and only those were measured.
    for (const Session& s : snap.live) EXPECT_EQ(s.localPort, serverPort);
    EXPECT_EQ(counterCalls, (int)snap.live.size());

    // Seen again a moment later, still the same connection.
    Sleep(300);
    snap = monitor.snapshot();
    bool again = false;
    for (const Session& s : snap.live) again = again || (s.address == L"127.0.0.1" && s.port == clientPort);
    EXPECT_TRUE(again);
}
