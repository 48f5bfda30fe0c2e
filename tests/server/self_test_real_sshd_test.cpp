// The self-test against Debian's real OpenSSH server, started by the real_sshd ctest fixture.
#include <gtest/gtest.h>

#include "server/self_test.h"
#include "support/real_sshd.h"

using namespace olvarin;

TEST(RealSshd, SelfTestPassesWithItsIdentificationLine) {
    test::RealSshd sshd = test::realSshd();
    ASSERT_NE(sshd.port, 0) << "the real_sshd fixture did not start (run through ctest)";
    ASSERT_EQ(sshd.greeting.rfind(L"SSH-2.0-OpenSSH_", 0), 0u) << sshd.greeting;

    std::vector<std::wstring> lines;
    SelfTestSystem system{[] { return true; }, [](int) { return std::vector<std::wstring>{L"unexpected"}; }};
    SelfTestResult r = runSelfTest(ServerState{}, [&](const std::wstring& l) { lines.push_back(l); },
                                   sshd.port, 5000, system);
    EXPECT_EQ(r.kind, kSelfTestPassed);
    EXPECT_EQ(r.greeting, sshd.greeting);
    EXPECT_EQ(r.endpoint, L"127.0.0.1:" + std::to_wstring(sshd.port));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Self-test passed: sshd answers on 127.0.0.1:" + std::to_wstring(sshd.port) +
                            L" (" + sshd.greeting + L").");
}
