#include "server/self_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/system.h"
#include "support/scripted_tcp_server.h"

using namespace olvarin;
using olvarin::test::ScriptedTcpServer;

namespace {

const std::string kOurLine = "SSH-2.0-Olvarin_SelfTest\r\n";

std::wstring endpointOf(const wchar_t* host, uint16_t port) {
    return std::wstring(host) + L":" + std::to_wstring(port);
}

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

bool startsWith(const std::wstring& text, const std::wstring& head) {
    return text.compare(0, head.size(), head) == 0;
}

// Sends the chunks with pauses between them, then reads what the client sends until it ends.
olvarin::test::ConnectionScript sendChunks(std::vector<std::string> chunks) {
    return [chunks](SOCKET s, const std::atomic<bool>& stop) {
        for (const std::string& chunk : chunks) {
            send(s, chunk.data(), (int)chunk.size(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return olvarin::test::sendThenRead("")(s, stop);
    };
}

struct Recorder {
    std::vector<std::wstring> lines;
    int diagnoses = 0;
    LogCallback log() {
        return [this](const std::wstring& line) { lines.push_back(line); };
    }
    SelfTestSystem system(bool elevated) {
        return {[elevated] { return elevated; },
                [this](int window) {
                    ++diagnoses;
                    return std::vector<std::wstring>{L"first clue", L"window " + std::to_wstring(window)};
                }};
    }
};

}  // namespace

TEST(SelfTestText, EveryKind) {
    SelfTestResult r;
    r.endpoint = L"127.0.0.1:22";
    r.elapsedMs = 5000;
    struct Case {
        int kind;
        const wchar_t* detail;
        bool reset;
        const wchar_t* text;
    } cases[] = {
        {0, L"", false, L"not run: the service is not running."},
        {1, L"", false, L"running\u2026"},
        {2, L"", false, L"passed: sshd answers on 127.0.0.1:22 (SSH-2.0-OpenSSH_for_Windows_9.5)."},
        {3, L"", false,
         L"failed: 127.0.0.1:22 accepted the connection but sent no SSH greeting within 5.0 s. "
         L"Clients wait, then fail."},
        {3, L"the server sent data but no SSH greeting", false,
         L"failed: 127.0.0.1:22 accepted the connection but sent no SSH greeting within 5.0 s "
         L"(the server sent data but no SSH greeting). Clients wait, then fail."},
        {4, L"closed by the server", false,
         L"failed: 127.0.0.1:22 accepted the connection, then closed it after 5.0 s without the SSH "
         L"greeting. Clients report \"kex_exchange_identification: \u2026 Connection reset\"."},
        {4, L"connection reset", true,
         L"failed: 127.0.0.1:22 accepted the connection, then reset it after 5.0 s without the SSH "
         L"greeting. Clients report \"kex_exchange_identification: \u2026 Connection reset\"."},
        {5, L"", false, L"failed: nothing accepts connections on 127.0.0.1:22."},
        {5, L"connection refused", false,
         L"failed: nothing accepts connections on 127.0.0.1:22 (connection refused)."},
        {6, L"", false, L""},
        {-1, L"", false, L""},
    };
    for (const Case& c : cases) {
        r.kind = c.kind;
        r.detail = c.detail;
        r.reset = c.reset;
        r.greeting = c.kind == 2 ? L"SSH-2.0-OpenSSH_for_Windows_9.5" : L"";
        EXPECT_EQ(selfTestText(r), c.text) << c.kind;
    }
    EXPECT_EQ(secondsText(5000), L"5.0");
    EXPECT_EQ(secondsText(0), L"0.0");
    EXPECT_EQ(secondsText(21340), L"21.3");
}

TEST(SelfTestText, SocketErrors) {
    EXPECT_EQ(socketErrorText(10051), L"address unreachable");
    EXPECT_EQ(socketErrorText(10065), L"address unreachable");
    EXPECT_EQ(socketErrorText(10053), L"connection aborted");
    EXPECT_EQ(socketErrorText(10054), L"connection reset");
    EXPECT_EQ(socketErrorText(10060), L"connection timed out");
    EXPECT_EQ(socketErrorText(10061), L"connection refused");
    EXPECT_EQ(socketErrorText(10048), windowsErrorText(10048));
}

TEST(FindGreeting, Lines) {
    std::string longLine = "SSH-2.0-" + std::string(300, 'x');
    struct Case {
        std::string received;
        bool found;
        std::string line;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.5\r\n", true, "SSH-2.0-OpenSSH_9.5"},
        {"SSH-2.0-OpenSSH_9.5\n", true, "SSH-2.0-OpenSSH_9.5"},
        {"Welcome\r\nplease wait\r\nSSH-2.0-X\r\n", true, "SSH-2.0-X"},
        {"SSH-\n", true, "SSH-"},
        {"SSH-2.0-X", false, ""},         // no line end yet
        {"SSH-2.0-X\r", false, ""},       // CR alone ends no line
        {"ssh-2.0-X\r\n", false, ""},     // compared exactly
        {" SSH-2.0-X\r\n", false, ""},
        {"SSH\r\n", false, ""},
        {"", false, ""},
        {longLine + "\r\n", true, longLine.substr(0, 255)},
        {"banner\r\nSSH-2.0-A\r\nSSH-2.0-B\r\n", true, "SSH-2.0-A"},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(findGreeting(c.received, line), c.found) << c.received;
        if (c.found) {
            EXPECT_EQ(line, c.line) << c.received;
        }
    }
}

TEST(ProbeSsh, PassesAndAnswersWithItsOwnLine) {
    struct Case {
        std::vector<std::string> chunks;
        std::wstring greeting;
    } cases[] = {
        {{"SSH-2.0-OpenSSH_9.5\r\n"}, L"SSH-2.0-OpenSSH_9.5"},
        {{"SSH-2.0-Op", "enSSH", "_9.5\r", "\n"}, L"SSH-2.0-OpenSSH_9.5"},
        {{"Hello there\r\n", "SSH-1.99-Old\r\n"}, L"SSH-1.99-Old"},
        {{"SSH-2.0-" + std::string(400, 'y') + "\r\n"}, L"SSH-2.0-" + std::wstring(247, L'y')},
    };
    for (const Case& c : cases) {
        ScriptedTcpServer server(sendChunks(c.chunks));
        ASSERT_TRUE(server.ok());
        SelfTestResult r = probeSsh(L"127.0.0.1", server.port(), 3000);
        EXPECT_EQ(r.kind, kSelfTestPassed);
        EXPECT_EQ(r.greeting, c.greeting);
        EXPECT_EQ(r.endpoint, endpointOf(L"127.0.0.1", server.port()));
        EXPECT_TRUE(r.detail.empty());
        EXPECT_FALSE(r.reset);
        EXPECT_LT(r.elapsedMs, 2000);
        // Our line, then the end of the stream: the server's read ends only on the half-close.
        for (int i = 0; i < 50 && server.received().size() < kOurLine.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(server.received(), kOurLine);
    }
}

TEST(ProbeSsh, SilentListenerGivesNoGreetingAfterTheTimeOut) {
    ScriptedTcpServer server(olvarin::test::staySilent());
    ASSERT_TRUE(server.ok());
    auto start = std::chrono::steady_clock::now();
    SelfTestResult r = probeSsh(L"127.0.0.1", server.port(), 5000);
    EXPECT_EQ(r.kind, kSelfTestNoGreeting);
    EXPECT_TRUE(r.detail.empty());
    EXPECT_GE(r.elapsedMs, 4990);  // the last slice ends within a millisecond of the deadline
    EXPECT_LT(msSince(start), 5700);
    std::wstring text = selfTestText(r);
    EXPECT_TRUE(startsWith(text, L"failed: 127.0.0.1:" + std::to_wstring(server.port()) +
                                     L" accepted the connection but sent no SSH greeting within 5."))
        << text;
}

TEST(ProbeSsh, OtherDataWithoutGreeting) {
    // An unterminated line never counts, however long the wait.
    ScriptedTcpServer partial(olvarin::test::sendThenRead("SSH-2.0-NoLineEnd"));
    SelfTestResult r = probeSsh(L"127.0.0.1", partial.port(), 800);
    EXPECT_EQ(r.kind, kSelfTestNoGreeting);
    EXPECT_TRUE(r.detail.empty());

    std::string noise;
    while (noise.size() <= 8192) noise += "220 not an ssh server\r\n";
    ScriptedTcpServer chatty(olvarin::test::sendThenRead(noise));
    auto start = std::chrono::steady_clock::now();
    r = probeSsh(L"127.0.0.1", chatty.port(), 5000);
    EXPECT_EQ(r.kind, kSelfTestNoGreeting);
    EXPECT_EQ(r.detail, L"the server sent data but no SSH greeting");
    EXPECT_LT(msSince(start), 3000);
}

TEST(ProbeSsh, ClosedOrResetBeforeTheGreeting) {
    ScriptedTcpServer closing(olvarin::test::closeAtOnce());
    SelfTestResult r = probeSsh(L"127.0.0.1", closing.port(), 3000);
    EXPECT_EQ(r.kind, kSelfTestClosedEarly);
    EXPECT_EQ(r.detail, L"closed by the server");
    EXPECT_FALSE(r.reset);
    EXPECT_NE(selfTestText(r).find(L"then closed it after"), std::wstring::npos);

    ScriptedTcpServer resetting(olvarin::test::resetAfter(200));
    r = probeSsh(L"127.0.0.1", resetting.port(), 3000);
    EXPECT_EQ(r.kind, kSelfTestClosedEarly);
    if (runningUnderWine()) {
        // Wine's socket layer takes the reset's error itself and hands recv an orderly end.
        EXPECT_EQ(r.detail, r.reset ? L"connection reset" : L"closed by the server");
    } else {
        EXPECT_EQ(r.detail, L"connection reset");
        EXPECT_TRUE(r.reset);
        EXPECT_NE(selfTestText(r).find(L"then reset it after"), std::wstring::npos);
    }
    EXPECT_GE(r.elapsedMs, 150);
}

TEST(ProbeSsh, NoConnection) {
    ScriptedTcpServer refusing(nullptr, "127.0.0.1", 0, false);
    ASSERT_TRUE(refusing.ok());
    auto start = std::chrono::steady_clock::now();
    SelfTestResult r = probeSsh(L"127.0.0.1", refusing.port(), 5000);
    EXPECT_EQ(r.kind, kSelfTestNoConnection);
    EXPECT_EQ(r.detail, L"connection refused");
    EXPECT_EQ(r.endpoint, endpointOf(L"127.0.0.1", refusing.port()));
    EXPECT_LT(msSince(start), 2000);  // a refusal ends the probe at once

    for (const wchar_t* host : {L"localhost", L"::1", L"127.0.0", L""}) {
        r = probeSsh(host, 22, 1000);
        EXPECT_EQ(r.kind, kSelfTestNoConnection) << host;
        EXPECT_EQ(r.detail, L"not an IPv4 address") << host;
        EXPECT_EQ(r.endpoint, endpointOf(host, 22));
    }
}

TEST(RunSelfTest, FallsBackToTheFirstAddress) {
    // sshd bound only to the adapter address; nothing on 127.0.0.1 at that port.
    ScriptedTcpServer adapter(olvarin::test::sendThenRead("SSH-2.0-Adapter\r\n"), "127.0.0.2");
    ASSERT_TRUE(adapter.ok());
    ScriptedTcpServer refusing(nullptr, "127.0.0.1", adapter.port(), false);
    ASSERT_TRUE(refusing.ok());
    ServerState state;
    state.addresses = {L"127.0.0.2", L"127.0.0.3"};
    SelfTestResult r = runSelfTest(state, nullptr, adapter.port(), 2000);
    EXPECT_EQ(r.kind, kSelfTestPassed);
    EXPECT_EQ(r.endpoint, endpointOf(L"127.0.0.2", adapter.port()));
    EXPECT_EQ(r.greeting, L"SSH-2.0-Adapter");
}

TEST(RunSelfTest, NoFallbackWhenLoopbackAccepted) {
    ScriptedTcpServer loopback(olvarin::test::staySilent());
    ASSERT_TRUE(loopback.ok());
    ScriptedTcpServer adapter(olvarin::test::sendThenRead("SSH-2.0-Adapter\r\n"), "127.0.0.2",
                              loopback.port());
    ASSERT_TRUE(adapter.ok());
    ServerState state;
    state.addresses = {L"127.0.0.2"};
    SelfTestResult r = runSelfTest(state, nullptr, loopback.port(), 700);
    EXPECT_EQ(r.kind, kSelfTestNoGreeting);
    EXPECT_EQ(r.endpoint, endpointOf(L"127.0.0.1", loopback.port()));
    EXPECT_EQ(adapter.accepted(), 0);
}

TEST(RunSelfTest, NothingListensAnywhere) {
    ScriptedTcpServer loopback(nullptr, "127.0.0.1", 0, false);
    ASSERT_TRUE(loopback.ok());
    ScriptedTcpServer adapter(nullptr, "127.0.0.2", loopback.port(), false);
    ASSERT_TRUE(adapter.ok());
    for (bool withAddress : {true, false}) {
        ServerState state;
        if (withAddress) state.addresses = {L"127.0.0.2"};
        auto start = std::chrono::steady_clock::now();
        SelfTestResult r = runSelfTest(state, nullptr, loopback.port(), 2000);
        long long took = msSince(start);
        EXPECT_EQ(r.kind, kSelfTestNoConnection);
        EXPECT_EQ(r.detail, L"connection refused");
        EXPECT_EQ(r.endpoint, endpointOf(L"127.0.0.1", loopback.port()));
        EXPECT_GE(took, 1000);  // the pause before the second attempt
        EXPECT_LT(took, 3000);
    }
}

TEST(RunSelfTest, SecondAttemptAfterAPause) {
    // Nothing accepts at first; the server starts listening while the test pauses.
    ScriptedTcpServer late(olvarin::test::sendThenRead("SSH-2.0-Late\r\n"), "127.0.0.1", 0, false);
    ASSERT_TRUE(late.ok());
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        late.listenNow();
    });
    auto start = std::chrono::steady_clock::now();
    SelfTestResult r = runSelfTest(ServerState{}, nullptr, late.port(), 2000);
    long long took = msSince(start);
    starter.join();
    EXPECT_EQ(r.kind, kSelfTestPassed);
    EXPECT_EQ(r.greeting, L"SSH-2.0-Late");
    EXPECT_GE(took, 1000);
    EXPECT_EQ(late.accepted(), 1);
}

TEST(RunSelfTest, LogsTheResultAndWhy) {
    ScriptedTcpServer closing(olvarin::test::closeAtOnce());
    ScriptedTcpServer greeting(olvarin::test::sendThenRead("SSH-2.0-Fine\r\n"));
    ASSERT_TRUE(closing.ok() && greeting.ok());

    Recorder elevated;
    SelfTestResult r = runSelfTest(ServerState{}, elevated.log(), closing.port(), 2000,
                                   elevated.system(true));
    ASSERT_EQ(r.kind, kSelfTestClosedEarly);
    std::vector<std::wstring> expected = {L"Self-test " + selfTestText(r), L"Self-test: first clue",
                                          L"Self-test: window 10"};
    EXPECT_EQ(elevated.lines, expected);

    Recorder plain;
    r = runSelfTest(ServerState{}, plain.log(), closing.port(), 2000, plain.system(false));
    expected = {L"Self-test " + selfTestText(r), L"Self-test: run Olvarin as administrator to see why."};
    EXPECT_EQ(plain.lines, expected);
    EXPECT_EQ(plain.diagnoses, 0);

    Recorder passed;
    r = runSelfTest(ServerState{}, passed.log(), greeting.port(), 2000, passed.system(true));
    ASSERT_EQ(r.kind, kSelfTestPassed);
    expected = {L"Self-test passed: sshd answers on 127.0.0.1:" + std::to_wstring(greeting.port()) +
                L" (SSH-2.0-Fine)."};
    EXPECT_EQ(passed.lines, expected);
    EXPECT_EQ(passed.diagnoses, 0);

    Recorder silent;
    r = runSelfTest(ServerState{}, nullptr, closing.port(), 2000, silent.system(true));
    EXPECT_EQ(r.kind, kSelfTestClosedEarly);
    EXPECT_EQ(silent.diagnoses, 0);
}
