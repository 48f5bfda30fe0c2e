// The self-test once the program is shutting down. The shutdown flag is never cleared, so this runs
// in an executable of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/system.h"
#include "server/self_test.h"
#include "support/scripted_tcp_server.h"

using namespace olvarin;
using olvarin::test::ScriptedTcpServer;

TEST(SelfTestShutdown, EndsWaitsAndStartsNothingMore) {
    ScriptedTcpServer silent(olvarin::test::staySilent());
    ASSERT_TRUE(silent.ok());
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        requestShutdown();
    });
    auto start = std::chrono::steady_clock::now();
    SelfTestResult r = probeSsh(L"127.0.0.1", silent.port(), 5000);
    auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_EQ(r.kind, kSelfTestNoGreeting);  // as if the deadline had passed
    EXPECT_TRUE(r.detail.empty());
    EXPECT_LT(took, std::chrono::milliseconds(1000));

    // Nothing on 127.0.0.1; the first address would answer, but no fallback, retry or log follows.
    ScriptedTcpServer adapter(olvarin::test::sendThenRead("SSH-2.0-Adapter\r\n"), "127.0.0.2");
    ASSERT_TRUE(adapter.ok());
    ScriptedTcpServer refusing(nullptr, "127.0.0.1", adapter.port(), false);
    ASSERT_TRUE(refusing.ok());
    ServerState state;
    state.addresses = {L"127.0.0.2"};
    std::vector<std::wstring> lines;
    int diagnoses = 0;
    SelfTestSystem system{[] { return true; }, [&](int) {
                              ++diagnoses;
                              return std::vector<std::wstring>{L"clue"};
                          }};
    start = std::chrono::steady_clock::now();
    r = runSelfTest(state, [&](const std::wstring& l) { lines.push_back(l); }, adapter.port(), 5000,
                    system);
    took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.kind, kSelfTestNoConnection);
    EXPECT_EQ(r.endpoint, L"127.0.0.1:" + std::to_wstring(adapter.port()));
    // Refused at once, or still connecting when the flag was seen.
    EXPECT_TRUE(r.detail == L"no connection within 5.0 s" || r.detail == L"connection refused")
        << r.detail;
    EXPECT_LT(took, std::chrono::milliseconds(900));
    EXPECT_EQ(adapter.accepted(), 0);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(diagnoses, 0);
}
