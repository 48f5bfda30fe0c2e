#include "server/server_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <vector>

#include "app/handles.h"
#include "app/system.h"
#include "server/service_handle.h"
#include "support/sshd_service_fixture.h"

using namespace olvarin;
using olvarin::test::SshdServiceOptions;
using olvarin::test::TestSshdService;

namespace {

UniqueService openSshd(DWORD rights) {
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    if (!manager) return {};
    return openSshdService(manager.get(), rights, &error);
}

long long millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Recorded {
    std::vector<std::wstring> lines;
    LogCallback callback() {
        return [this](const std::wstring& line) { lines.push_back(line); };
    }
};

const wchar_t kOpenSshKey[] = L"SOFTWARE\\OpenSSH";

void writeShellValue(DWORD type, const std::wstring& text) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOpenSshKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), L"DefaultShell", 0, type,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             (DWORD)((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// The DefaultShell text in the 64-bit view; "<missing>" when there is none.
std::wstring readShellValue() {
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof(buffer);
    LSTATUS rc = RegGetValueW(HKEY_LOCAL_MACHINE, kOpenSshKey, L"DefaultShell",
                              RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &bytes);
    return rc == ERROR_SUCCESS ? std::wstring(buffer) : L"<missing>";
}

}  // namespace

TEST(ShellNamesPowerShell, Table) {
    struct Case {
        const wchar_t* value;
        bool powerShell;
    } cases[] = {
        {L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", true},
        {L"C:\\WINDOWS\\SYSTEM32\\WINDOWSPOWERSHELL\\V1.0\\POWERSHELL.EXE", true},
        {L"C:\\Program Files\\PowerShell\\7\\pwsh.exe", true},
        {L"D:\\Tools\\PWSH.EXE", true},
        {L"C:\\Windows\\System32\\cmd.exe", false},
        {L"C:\\Program Files\\PowerShell\\7\\pwsh", false},
        {L"powershell", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shellNamesPowerShell(c.value), c.powerShell) << c.value;
}

TEST(AddAdapterAddresses, KeepsUpAdaptersInOrderWithoutLoopbackOrLinkLocal) {
    std::vector<AdapterInfo> adapters = {
        {true, 6, L"Ethernet", {L"192.168.1.20", L"10.0.0.5"}},
        {false, 71, L"Wi-Fi (down)", {L"192.168.1.30"}},
        {true, 24, L"Loopback Pseudo-Interface 1", {L"127.0.0.1"}},
        {true, 71, L"Wi-Fi", {L"169.254.10.1", L"172.16.0.9"}},
        {true, 53, L"", {L"10.8.0.2"}},
        {true, 6, L"Ethernet 2", {L"192.168.1.20"}},
    };
    ServerState state;
    addAdapterAddresses(adapters, state);
    std::vector<std::wstring> addresses = {L"192.168.1.20", L"10.0.0.5", L"172.16.0.9", L"10.8.0.2",
                                           L"192.168.1.20"};
    std::vector<std::wstring> names = {L"Ethernet", L"Ethernet", L"Wi-Fi", L"", L"Ethernet 2"};
    EXPECT_EQ(state.addresses, addresses);
    EXPECT_EQ(state.adapterNames, names);
}

TEST(SshCommandFor, Table) {
    ServerState two;
    two.userName = L"alice";
    two.addresses = {L"192.168.1.20", L"10.0.0.5"};
    ServerState none;
    ServerState blank;
    blank.userName = L"Jane Doe";
    blank.addresses = {L"10.0.0.5"};
    struct Case {
        const ServerState* state;
        size_t index;
        const wchar_t* command;
    } cases[] = {
        {&two, 0, L"ssh alice@192.168.1.20"},
        {&two, 1, L"ssh alice@10.0.0.5"},
        {&two, 2, L"ssh alice@192.168.1.20"},
        {&two, (size_t)-1, L"ssh alice@192.168.1.20"},
        {&none, 0, L"ssh <user>@<this-pc-ip>"},
        {&none, 3, L"ssh <user>@<this-pc-ip>"},
        {&blank, 0, L"ssh \"Jane Doe@10.0.0.5\""},
    };
    for (const Case& c : cases) EXPECT_EQ(sshCommandFor(*c.state, c.index), c.command) << c.command;
    EXPECT_EQ(sshCommand(two), L"ssh alice@192.168.1.20");
}

TEST(QueryServerState, WithoutTheService) {
    ASSERT_TRUE(test::removeTestSshdService());
    uint32_t error = 0;
    UniqueService manager = openServiceManager(&error);
    ASSERT_TRUE(manager);
    EXPECT_FALSE(openSshdService(manager.get(), SERVICE_QUERY_STATUS, &error));
    EXPECT_EQ(error, (uint32_t)ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(sshdOpenFailure(ERROR_ACCESS_DENIED), L"Cannot open sshd: " + windowsErrorText(ERROR_ACCESS_DENIED));

    ServerState state = queryServerState();
    EXPECT_FALSE(state.installed);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.startType, 0xFFFFFFFFu);
    // The other parts are read all the same.
    EXPECT_FALSE(state.userName.empty());
    EXPECT_EQ(state.addresses.size(), state.adapterNames.size());
    for (const std::wstring& address : state.addresses) {
        EXPECT_NE(address.rfind(L"127.", 0), 0u) << address;
        EXPECT_NE(address.rfind(L"169.254.", 0), 0u) << address;
    }
    EXPECT_NE(state.currentProfiles & 7, 0u);
    EXPECT_EQ(state.firewallOpen, state.blockedProfiles == 0);
    EXPECT_EQ(state.selfTest.kind, kSelfTestNotRun);
}

TEST(QueryServerState, ReadsRunningStateAndStartType) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();

    ServerState stopped = queryServerState();
    EXPECT_TRUE(stopped.installed);
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.startType, (uint32_t)SERVICE_DEMAND_START);

    ASSERT_TRUE(sshd.start());
    ServerState running = queryServerState();
    EXPECT_TRUE(running.installed);
    EXPECT_TRUE(running.running);

    struct Case {
        DWORD startType;
    } cases[] = {{SERVICE_AUTO_START}, {SERVICE_DISABLED}, {SERVICE_DEMAND_START}};
    for (const Case& c : cases) {
        ASSERT_TRUE(sshd.setStartType(c.startType));
        EXPECT_EQ(queryServerState().startType, (uint32_t)c.startType);
    }
}

TEST(WaitForServiceState, WaitsThroughPendingStatesAndGivesUpAtTheLimit) {
    SshdServiceOptions options;
    options.startDelayMs = 1500;
    options.stopDelayMs = 2500;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    UniqueService service = openSshd(SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_TRUE(service);

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr));
    EXPECT_TRUE(waitForServiceState(service.get(), SERVICE_RUNNING, 30));
    EXPECT_GE(millisSince(start), 1000);
    EXPECT_EQ(serviceCurrentState(service.get()), (uint32_t)SERVICE_RUNNING);

    // A state that does not come: false once the limit has passed, not sooner.
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waitForServiceState(service.get(), SERVICE_STOPPED, 1));
    EXPECT_GE(millisSince(start), 950);
    EXPECT_LT(millisSince(start), 3000);

    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    EXPECT_FALSE(waitForServiceState(service.get(), SERVICE_STOPPED, 1));
    EXPECT_EQ(serviceCurrentState(service.get()), (uint32_t)SERVICE_STOP_PENDING);
    EXPECT_TRUE(waitForServiceState(service.get(), SERVICE_STOPPED, 30));
}

TEST(RestartSshd, WithoutTheServiceNothingHappens) {
    ASSERT_TRUE(test::removeTestSshdService());
    Recorded log;
    bool wasRunning = true;
    Result result = restartSshd(log.callback(), &wasRunning);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"");
    EXPECT_FALSE(wasRunning);
    EXPECT_TRUE(log.lines.empty());
}

TEST(RestartSshd, StoppedServiceStaysStopped) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    Recorded log;
    bool wasRunning = true;
    Result result = restartSshd(log.callback(), &wasRunning);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"");
    EXPECT_FALSE(wasRunning);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
}

TEST(RestartSshd, RunningServiceGetsANewProcess) {
    SshdServiceOptions options;
    options.stopDelayMs = 500;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    DWORD before = sshd.processId();
    ASSERT_NE(before, 0u);

    Recorded log;
    bool wasRunning = false;
    Result result = restartSshd(log.callback(), &wasRunning);
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, L"");
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(log.lines, std::vector<std::wstring>{L"Service sshd: restarted."});
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    DWORD after = sshd.processId();
    EXPECT_NE(after, 0u);
    EXPECT_NE(after, before);
}

TEST(RestartSshd, ServiceStuckStoppingFailsAfterThirtySeconds) {
    SshdServiceOptions options;
    options.stopDelayMs = 34000;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());

    Recorded log;
    bool wasRunning = false;
    auto start = std::chrono::steady_clock::now();
    Result result = restartSshd(log.callback(), &wasRunning);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, L"sshd did not stop in time.");
    EXPECT_GE(waited, std::chrono::seconds(29));
    EXPECT_LT(waited, std::chrono::seconds(33));
    EXPECT_TRUE(sshd.waitFor(SERVICE_STOPPED, 15000));
}

TEST(DefaultShell, SetReadAndRemovedInTheRegistry) {
    const std::wstring command = L"SSH sessions now start in Command Prompt (new sessions; open ones keep their shell).";
    Result result = setDefaultShell(true);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"SSH sessions now start in PowerShell (new sessions; open ones keep their shell).");
    EXPECT_EQ(readShellValue(), systemPath(L"WindowsPowerShell\\v1.0\\powershell.exe"));
    EXPECT_TRUE(queryServerState().defaultShellIsPowerShell);

    struct Case {
        DWORD type;
        std::wstring text;
        bool powerShell;
    } cases[] = {
        {REG_SZ, L"C:\\Program Files\\PowerShell\\7\\PWSH.EXE", true},
        {REG_SZ, L"C:\\Windows\\System32\\cmd.exe", false},
        {REG_EXPAND_SZ, L"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe", false},
        {REG_SZ, std::wstring(251, L'x') + L"\\pwsh.exe", false},  // 260 characters: too long
        {REG_SZ, std::wstring(250, L'x') + L"\\pwsh.exe", true},
        {REG_SZ, std::wstring(240, L'x') + L"\\pwsh.exe", true},
    };
    for (const Case& c : cases) {
        writeShellValue(c.type, c.text);
        EXPECT_EQ(queryServerState().defaultShellIsPowerShell, c.powerShell) << c.text;
    }

    result = setDefaultShell(false);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, command);
    EXPECT_EQ(readShellValue(), L"<missing>");
    EXPECT_FALSE(queryServerState().defaultShellIsPowerShell);

    // Nothing to remove is no failure.
    result = setDefaultShell(false);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, command);
}

TEST(QueryServerState, ServiceThatCannotStart) {
    SshdServiceOptions options;
    options.commandLine = L"%SystemRoot%\\System32\\OpenSSH\\sshd.exe";
    options.startType = SERVICE_AUTO_START;
    TestSshdService sshd(options);
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    EXPECT_FALSE(sshd.start());
    ServerState state = queryServerState();
    EXPECT_TRUE(state.installed);
    EXPECT_FALSE(state.running);
    EXPECT_EQ(state.startType, (uint32_t)SERVICE_AUTO_START);
}
