// Closing the real Olvarin.exe while it waits: on a service that takes its time to start, on a
// public-address service and on an update server that accept the connection and never answer.
// The window goes at once and the process ends soon after with exit code 0 and no thread left.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "support/olvarin_process.h"
#include "support/saved_registry_value.h"
#include "support/silent_proxy.h"
#include "support/sshd_service_fixture.h"

using namespace olvarin;
using olvarin::test::OlvarinOptions;
using olvarin::test::OlvarinProcess;
using olvarin::test::SavedRegistryValue;
using olvarin::test::SilentProxy;
using Clock = std::chrono::steady_clock;

namespace {

// WinINet's own time-outs are 15 s and a service start may take 30 s: longer than these. An idle
// close takes about 2.5 s under Wine, twice that on a loaded machine.
constexpr int kWindowGoneMs = 1000;
constexpr int kProcessEndMs = 10000;

// Closes the window and expects it gone at once and the process ended soon. Where the platform
// cannot end a waiting network call (Wine), serverGivesUp closes the server's side instead.
void expectPromptEnd(OlvarinProcess& olvarin, const std::function<void()>& serverGivesUp = {}) {
    const Clock::time_point closed = Clock::now();
    olvarin.close();
    EXPECT_TRUE(test::waitUntil([&] { return !olvarin.windowVisible(); }, kWindowGoneMs));
    if (!olvarin.waitForExit(kProcessEndMs) && serverGivesUp && test::runningUnderWine()) {
        // Wine's WinINet neither ends a call whose handle the shutdown closes nor applies the
        // receive time-out to a request waiting for its answer: the update thread, joined at the
        // window's end, waits until the server closes the connection.
        std::printf("still running %d ms after the close; the server closes now\n", kProcessEndMs);
        serverGivesUp();
    }
    ASSERT_TRUE(olvarin.waitForExit(kProcessEndMs))
        << "still running " << kProcessEndMs << " ms after the window was closed";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count();
    EXPECT_EQ(olvarin.exitCode(), 0u);
    EXPECT_EQ(olvarin.threadsLeft(), 0);
    std::printf("process ended %lld ms after the close\n", static_cast<long long>(took));
}

class EndToEndShutdown : public ::testing::Test {
protected:
    SavedRegistryValue autoCheck{HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck"};
};

}  // namespace

TEST_F(EndToEndShutdown, ClosedWhileTurningOnAServiceThatIsSlowToStart) {
    autoCheck.setDword(0);
    test::SshdServiceOptions slow;
    slow.startDelayMs = 10000;
    test::TestSshdService sshd(slow);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    OlvarinProcess olvarin;
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    ASSERT_FALSE(olvarin.waitForLogLine(L"Ready.").empty());

    olvarin.click(IdServerSwitch);
    ASSERT_FALSE(olvarin.waitForLogLine(L"Service sshd: startup set to Automatic.").empty());
    ASSERT_TRUE(sshd.waitFor(SERVICE_START_PENDING, 5000));
    expectPromptEnd(olvarin);
    // Started, the stand-in can be stopped and removed for the next test.
    EXPECT_TRUE(sshd.waitFor(SERVICE_RUNNING, 15000));
}

TEST_F(EndToEndShutdown, ClosedWhileDetectingThePublicAddress) {
    ASSERT_TRUE(test::removeTestSshdService());
    autoCheck.setDword(0);
    SilentProxy proxy;
    ASSERT_TRUE(proxy.ok());
    OlvarinOptions options;
    options.httpProxy = proxy.url();
    OlvarinProcess olvarin(options);
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    // The detection starts with the window and asks the first IP-echo service.
    ASSERT_TRUE(proxy.waitForRequest("api.ipify.org", 20000));
    expectPromptEnd(olvarin);
}

TEST_F(EndToEndShutdown, ClosedWhileCheckingForUpdates) {
    ASSERT_TRUE(test::removeTestSshdService());
    autoCheck.setDword(1);
    auto proxy = std::make_unique<SilentProxy>();
    ASSERT_TRUE(proxy->ok());
    OlvarinOptions options;
    options.httpProxy = proxy->url();
    OlvarinProcess olvarin(options);
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    // The check at start waits for the release information that never comes.
    ASSERT_TRUE(proxy->waitForRequest("olvarin.example", 20000));
    expectPromptEnd(olvarin, [&] { proxy.reset(); });
}
