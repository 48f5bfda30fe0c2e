#include "sessions/session_tracker.h"

#include <gtest/gtest.h>

using namespace olvarin;

namespace {

constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kT0 = 133'500'000'000'000'000;

std::wstring from(const std::wstring& address, int port) {
    return L"from " + address + L" port " + std::to_wstring(port);
}

}  // namespace

TEST(SessionTracker, AcceptedThenDisconnectedIsOneSession) {
    LogSessionTracker t;
    EXPECT_TRUE(t.applyLogLine(kT0, L"Connection " + from(L"192.0.2.5", 2222) + L" on 192.0.2.1 port 22"));
    EXPECT_TRUE(t.takeUpdates().empty());  // a bare connection is never handed out
    EXPECT_TRUE(t.applyLogLine(kT0 + kSecond, L"Accepted password for ann " + from(L"192.0.2.5", 2222) + L" ssh2"));
    std::vector<Session> updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].user, L"ann");
    EXPECT_EQ(updates[0].method, L"password");
    EXPECT_EQ(updates[0].started, kT0);
    EXPECT_EQ(updates[0].result, SessionStatus::active);
    EXPECT_EQ(updates[0].ended, 0);
    EXPECT_FALSE(updates[0].signingIn);
    EXPECT_TRUE(t.takeUpdates().empty());  // unchanged: not handed out again

    EXPECT_TRUE(t.applyLogLine(kT0 + 60 * kSecond, L"Received disconnect " + from(L"192.0.2.5", 2222) + L":11: bye"));
    updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].result, SessionStatus::ended);
    EXPECT_EQ(updates[0].ended, kT0 + 60 * kSecond);
    EXPECT_TRUE(t.openSessions.empty());
    EXPECT_FALSE(t.applyLogLine(kT0, L"Server listening on 0.0.0.0 port 22."));
}

TEST(SessionTracker, FailuresAndBareConnections) {
    LogSessionTracker t;
    t.applyLogLine(kT0, L"Connection " + from(L"192.0.2.5", 40000) + L" on 192.0.2.1 port 22");
    t.applyLogLine(kT0, L"Invalid user guest " + from(L"192.0.2.5", 40000));
    t.applyLogLine(kT0, L"Failed password for invalid user guest " + from(L"192.0.2.5", 40000) + L" ssh2");
    t.applyLogLine(kT0, L"Failed password for invalid user guest " + from(L"192.0.2.5", 40000) + L" ssh2");
    t.applyLogLine(kT0 + kSecond, L"Connection closed by invalid user guest 192.0.2.5 port 40000 [preauth]");
    // Opened and closed without a word: nothing.
    t.applyLogLine(kT0, L"Connection " + from(L"192.0.2.6", 40001) + L" on 192.0.2.1 port 22");
    t.applyLogLine(kT0, L"Connection closed by 192.0.2.6 port 40001 [preauth]");
    std::vector<Session> updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].result, SessionStatus::failed);
    EXPECT_EQ(updates[0].failures, 2);
    EXPECT_EQ(updates[0].user, L"guest");
    EXPECT_TRUE(updates[0].invalidUser);
    EXPECT_EQ(updates[0].ended, kT0 + kSecond);
}

TEST(SessionTracker, NewConnectionOnAnOpenKeyEndsTheOldOneWithUnknownEnd) {
    LogSessionTracker t;
    t.applyLogLine(kT0, L"Accepted publickey for ann " + from(L"192.0.2.5", 2222) + L" ssh2");
    t.takeUpdates();
    t.applyLogLine(kT0 + kSecond, L"Connection " + from(L"::ffff:192.0.2.5", 2222) + L" on 192.0.2.1 port 22");
    std::vector<Session> updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);  // the new one is bare
    EXPECT_EQ(updates[0].result, SessionStatus::ended);
    EXPECT_EQ(updates[0].ended, 0);
    ASSERT_EQ(t.openSessions.size(), 1u);
    EXPECT_EQ(t.openSessions.begin()->first, L"192.0.2.5|2222");
    EXPECT_EQ(t.openSessions.begin()->second.session.started, kT0 + kSecond);

    // A second acceptance on a signed-in key is a new session too.
    t.applyLogLine(kT0 + 2 * kSecond, L"Accepted password for bob " + from(L"192.0.2.5", 2222) + L" ssh2");
    t.applyLogLine(kT0 + 3 * kSecond, L"Accepted password for bob " + from(L"192.0.2.5", 2222) + L" ssh2");
    updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].result, SessionStatus::ended);
    EXPECT_EQ(updates[0].started, kT0 + kSecond);
    EXPECT_EQ(updates[1].result, SessionStatus::active);
    EXPECT_EQ(updates[1].started, kT0 + 3 * kSecond);

    // A bare connection ended by a new one is not handed out.
    LogSessionTracker bare;
    const std::wstring connect = L"Connection " + from(L"192.0.2.7", 2222) + L" on 192.0.2.1 port 22";
    bare.applyLogLine(kT0, connect);
    bare.applyLogLine(kT0 + kSecond, connect);
    EXPECT_TRUE(bare.takeUpdates().empty());
    ASSERT_EQ(bare.openSessions.size(), 1u);
    EXPECT_EQ(bare.openSessions.begin()->second.session.started, kT0 + kSecond);
}

TEST(SessionTracker, ShedsBareConnectionsAtTheOpenLimit) {
    LogSessionTracker t;
    for (int i = 0; i < 4000; ++i)
        t.applyLogLine(kT0, L"Connection " + from(L"10.0.0.1", 1000 + i) + L" on 192.0.2.1 port 22");
    for (int i = 0; i < 96; ++i)
        t.applyLogLine(kT0, L"Invalid user u " + from(L"10.0.0.2", 1000 + i));
    ASSERT_EQ(t.openSessions.size(), 4096u);
    t.applyLogLine(kT0, L"Connection " + from(L"10.0.0.3", 5000) + L" on 192.0.2.1 port 22");
    EXPECT_EQ(t.openSessions.size(), 97u);
    EXPECT_EQ(t.takeUpdates().size(), 96u);
}

TEST(SessionTracker, AForgedUserNameEndsNoOtherSession) {
    LogSessionTracker t;
    t.applyLogLine(kT0, L"Accepted publickey for ann " + from(L"192.0.2.7", 40000) + L" ssh2");
    t.applyLogLine(kT0, L"Invalid user x " + from(L"192.0.2.5", 2222));
    t.takeUpdates();
    // The attacker's user name names ann's address and port; its own connection is the one that ends.
    t.applyLogLine(kT0 + kSecond,
                   L"Connection closed by invalid user x 192.0.2.7 port 40000 192.0.2.5 port 2222 [preauth]");
    std::vector<Session> updates = t.takeUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].address, L"192.0.2.5");
    EXPECT_EQ(updates[0].result, SessionStatus::failed);
    ASSERT_EQ(t.openSessions.size(), 1u);
    EXPECT_EQ(t.openSessions.begin()->first, L"192.0.2.7|40000");
    EXPECT_EQ(t.openSessions.begin()->second.session.result, SessionStatus::active);
}
