#include "server/server_switch.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "app/system.h"
#include "server/service_handle.h"
#include "support/fake_firewall.h"
#include "support/sshd_service_fixture.h"

using namespace olvarin;
using olvarin::test::FakeFirewall;
using olvarin::test::SshdServiceOptions;
using olvarin::test::TestSshdService;

namespace {

const std::wstring kCreatedLine =
    L"Firewall: created rule \"OpenSSH SSH Server (sshd)\" for TCP 22 on Domain, Private and Public networks.";

FirewallRule sshRule(bool enabled) {
    FirewallRule rule;
    rule.name = L"Someone's SSH rule";
    rule.protocol = kFwProtocolTcp;
    rule.localPorts = L"22";
    rule.direction = kFwDirectionIn;
    rule.action = kFwActionAllow;
    rule.profiles = kFwProfilePrivate;
    rule.enabled = enabled;
    return rule;
}

// The switch's surroundings: an in-memory firewall and an installation that answers as told.
struct Switch {
    FakeFirewall firewall;
    FirewallAccess access = firewall.access();
    int installs = 0;
    std::function<Result(const LogCallback&, InstallWay&)> install = [](const LogCallback&, InstallWay&) {
        return Result{false, L"no installation expected"};
    };
    std::vector<std::wstring> log;

    ServerSwitchSteps steps() {
        ServerSwitchSteps s;
        s.openService = openSshdService;
        s.install = [this](const LogCallback& l, InstallWay& way) {
            ++installs;
            return install(l, way);
        };
        s.firewall = [this](bool open, const LogCallback& l) { return setSshFirewall(open, l, access); };
        return s;
    }
    LogCallback logger() {
        return [this](const std::wstring& line) { log.push_back(line); };
    }
};

}  // namespace

TEST(EnableServer, DisabledServiceIsSetToAutomaticAndStarted) {
    SshdServiceOptions options;
    options.startType = SERVICE_DISABLED;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    Switch s;
    Result r = enableServer(s.logger(), s.steps());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"SSH server enabled.");
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_AUTO_START);
    std::vector<std::wstring> expected = {L"Service sshd: startup set to Automatic.", L"Service sshd: running.",
                                          kCreatedLine};
    EXPECT_EQ(s.log, expected);
    EXPECT_EQ(s.installs, 0);
    ASSERT_EQ(s.firewall.rules.size(), 1u);
    EXPECT_EQ(s.firewall.rules[0].localPorts, L"22");
}

TEST(EnableServer, RunningServiceIsNotStartedAgain) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    DWORD pid = sshd.processId();
    Switch s;
    s.firewall.rules.push_back(sshRule(false));
    Result r = enableServer(s.logger(), s.steps());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(sshd.processId(), pid);
    std::vector<std::wstring> expected = {
        L"Service sshd: startup set to Automatic.", L"Service sshd: running.",
        L"Firewall: port 22 open on Domain, Private and Public networks (1 rule(s) enabled)."};
    EXPECT_EQ(s.log, expected);
    EXPECT_EQ(s.firewall.rules[0].enabled, true);
    EXPECT_EQ(s.firewall.rules[0].profiles, kFwProfileAll);
}

TEST(EnableServer, InstallsAMissingServer) {
    ASSERT_TRUE(test::removeTestSshdService());
    std::optional<TestSshdService> installed;
    Switch s;
    s.install = [&](const LogCallback& log, InstallWay& way) {
        log(L"OpenSSH Server is not installed.");
        installed.emplace();
        way = InstallWay::dism;
        return Result{true, L"DISM installed the OpenSSH Server capability."};
    };
    Result r = enableServer(s.logger(), s.steps());
    ASSERT_TRUE(installed && installed->ok());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"SSH server enabled.");
    std::vector<std::wstring> expected = {L"OpenSSH Server is not installed.", L"OpenSSH Server installed.",
                                          L"Service sshd: startup set to Automatic.", L"Service sshd: running.",
                                          kCreatedLine};
    EXPECT_EQ(s.log, expected);
    EXPECT_EQ(installed->state(), (DWORD)SERVICE_RUNNING);
}

TEST(EnableServer, FailedOrIncompleteInstallation) {
    struct Case {
        bool installed;
        std::wstring installMessage;
        InstallWay way;
        std::wstring message;
    };
    const std::vector<Case> cases = {
        {false, L"Cancelled.", InstallWay::none, L"Cancelled."},
        {false, L"DISM failed (exit code 5 / 0x00000005).", InstallWay::none,
         L"DISM failed (exit code 5 / 0x00000005)."},
        {true, L"DISM installed the OpenSSH Server capability.", InstallWay::dism,
         L"DISM finished but the sshd service is still missing. A restart may be required."},
        {true, L"OpenSSH installed from the MSI.", InstallWay::localMsi,
         L"The OpenSSH installer finished but the sshd service is still missing. A restart may be required."},
        {true, L"OpenSSH installed from the MSI.", InstallWay::releaseMsi,
         L"The OpenSSH installer finished but the sshd service is still missing. A restart may be required."},
    };
    ASSERT_TRUE(test::removeTestSshdService());
    for (const Case& c : cases) {
        Switch s;
        s.install = [&](const LogCallback&, InstallWay& way) {
            way = c.way;
            return Result{c.installed, c.installMessage};
        };
        Result r = enableServer(s.logger(), s.steps());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(s.installs, 1);
        EXPECT_EQ(s.firewall.opens, 0);  // the firewall is not touched
        EXPECT_TRUE(s.log.empty());
    }
}

TEST(EnableServer, ServiceThatCannotStartLeavesTheFirewallAlone) {
    SshdServiceOptions options;
    options.commandLine = L"C:\\nowhere\\sshd.exe";
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    Switch s;
    Result r = enableServer(s.logger(), s.steps());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind(L"Cannot start sshd: ", 0), 0u) << r.message;
    EXPECT_EQ(s.firewall.opens, 0);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_AUTO_START);  // nothing is rolled back
    std::vector<std::wstring> expected = {L"Service sshd: startup set to Automatic."};
    EXPECT_EQ(s.log, expected);
}

TEST(ServerSwitch, RefusedFirewallChangeFails) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    for (bool enable : {true, false}) {
        Switch s;
        s.firewall.rules.push_back(sshRule(!enable));
        s.firewall.updateResult = E_ACCESSDENIED;
        Result r = enable ? enableServer(s.logger(), s.steps()) : disableServer(s.logger(), s.steps());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, (enable ? L"Cannot open port 22 in Windows Firewall: "
                                     : L"Cannot close port 22 in Windows Firewall: ") +
                                 windowsErrorText((uint32_t)E_ACCESSDENIED));
        EXPECT_EQ(sshd.state(), enable ? (DWORD)SERVICE_RUNNING : (DWORD)SERVICE_STOPPED);
    }
}

TEST(DisableServer, StopsDisablesAndClosesThePort) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    for (bool running : {true, false}) {
        if (running) {
            ASSERT_TRUE(sshd.start());
        }
        Switch s;
        s.firewall.rules.push_back(sshRule(true));
        Result r = disableServer(s.logger(), s.steps());
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, L"SSH server disabled.");
        EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
        EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DISABLED);
        std::vector<std::wstring> expected = {L"Service sshd: stopped, startup set to Disabled.",
                                              L"Firewall: port 22 closed (1 rule(s) disabled)."};
        EXPECT_EQ(s.log, expected);
        EXPECT_EQ(s.firewall.rules[0].enabled, false);
        ASSERT_TRUE(sshd.setStartType(SERVICE_DEMAND_START));
    }
}

TEST(DisableServer, ServiceThatDoesNotStopInTimeChangesNothingElse) {
    SshdServiceOptions options;
    options.stopDelayMs = 34000;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    Switch s;
    s.firewall.rules.push_back(sshRule(true));
    Result r = disableServer(s.logger(), s.steps());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"sshd did not stop in time.");
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DEMAND_START);
    EXPECT_EQ(s.firewall.rules[0].enabled, true);
    EXPECT_TRUE(sshd.waitFor(SERVICE_STOPPED, 15000));
}

TEST(DisableServer, WithoutTheServiceStillClosesThePort) {
    ASSERT_TRUE(test::removeTestSshdService());
    Switch s;
    Result r = disableServer(s.logger(), s.steps());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"SSH server disabled.");
    std::vector<std::wstring> expected = {L"OpenSSH Server is not installed; nothing to stop.",
                                          L"Firewall: port 22 closed (0 rule(s) disabled)."};
    EXPECT_EQ(s.log, expected);
}

TEST(ServerSwitch, SystemBindingsAgainstTheTestService) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    std::vector<std::wstring> log;
    LogCallback logger = [&](const std::wstring& line) { log.push_back(line); };
    // The firewall step as it fares here (Wine's rules cannot be walked, which fails the step);
    // the service's part is done either way.
    Result firewallOn = setSshFirewall(true, {});
    Result on = enableServer(logger);
    EXPECT_EQ(on.ok, firewallOn.ok) << on.message;
    if (!firewallOn.ok) {
        EXPECT_EQ(on.message, firewallOn.message);
    }
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    Result firewallOff = setSshFirewall(false, {});
    Result off = disableServer(logger);
    EXPECT_EQ(off.ok, firewallOff.ok) << off.message;
    if (!firewallOff.ok) {
        EXPECT_EQ(off.message, firewallOff.message);
    }
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DISABLED);
}

TEST(ServerSwitch, OnlyAMissingServiceCountsAsNotInstalled) {
    // Wine's service manager refuses nobody, so the refusal comes from the step.
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    for (bool enable : {true, false}) {
        Switch s;
        ServerSwitchSteps steps = s.steps();
        steps.openService = [](SC_HANDLE, uint32_t, uint32_t* error) {
            *error = ERROR_ACCESS_DENIED;
            return UniqueService();
        };
        Result r = enable ? enableServer(s.logger(), steps) : disableServer(s.logger(), steps);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, sshdOpenFailure(ERROR_ACCESS_DENIED));
        EXPECT_EQ(s.installs, 0);
        EXPECT_EQ(s.firewall.opens, 0);
        EXPECT_TRUE(s.log.empty());
    }
}

TEST(EnableServer, ServiceRefusedAfterInstallation) {
    ASSERT_TRUE(test::removeTestSshdService());
    Switch s;
    int opens = 0;
    ServerSwitchSteps steps = s.steps();
    steps.openService = [&](SC_HANDLE, uint32_t, uint32_t* error) {
        *error = ++opens == 1 ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_ACCESS_DENIED;
        return UniqueService();
    };
    s.install = [](const LogCallback&, InstallWay& way) {
        way = InstallWay::dism;
        return Result{true, L"DISM installed the OpenSSH Server capability."};
    };
    Result r = enableServer(s.logger(), steps);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, sshdOpenFailure(ERROR_ACCESS_DENIED));
    EXPECT_EQ(s.firewall.opens, 0);
}
