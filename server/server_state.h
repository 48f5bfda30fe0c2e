// The server snapshot shown by the Overview page and the console mode.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/common.h"

namespace olvarin {

enum SelfTestKind {
    kSelfTestNotRun = 0,
    kSelfTestRunning = 1,
    kSelfTestPassed = 2,
    kSelfTestNoGreeting = 3,
    kSelfTestClosedEarly = 4,
    kSelfTestNoConnection = 5,
};

struct SelfTestResult {
    int kind = kSelfTestNotRun;
    std::wstring endpoint;  // host ":" port
    std::wstring greeting;  // the identification line, without CR LF
    std::wstring detail;
    bool reset = false;
    int elapsedMs = 0;
};

struct ServerState {
    bool installed = false;
    bool running = false;
    uint32_t startType = 0xFFFFFFFF;
    bool firewallOpen = false;
    bool sshRuleEnabled = false;
    uint32_t currentProfiles = 0;
    uint32_t blockedProfiles = 0;
    bool defaultShellIsPowerShell = false;
    std::vector<std::wstring> addresses;
    std::vector<std::wstring> adapterNames;
    std::wstring userName;
    SelfTestResult selfTest;
};

// Reads the service, the firewall, the default shell, the adapter addresses and the user name.
// Never fails: whatever cannot be read keeps its default.
ServerState queryServerState();

// Restarts sshd when it runs. The message is empty on success; wasRunning tells whether a restart
// happened. A missing service is nothing to restart; a service that cannot be opened for another
// reason (no administrator rights) is a failure.
Result restartSshd(const LogCallback& log, bool* wasRunning);

// Writes (PowerShell) or removes (Command Prompt) HKLM\SOFTWARE\OpenSSH DefaultShell.
Result setDefaultShell(bool powerShell);

// "ssh user@address" for the address at index (the first one when index is past the end).
std::wstring sshCommandFor(const ServerState& state, size_t index);
std::wstring sshCommand(const ServerState& state);

// Polls the service every 250 ms until its current state is wanted (SERVICE_STOPPED 1,
// SERVICE_RUNNING 4); false when the status cannot be read, the seconds have passed or the
// shutdown flag is set.
bool waitForServiceState(SC_HANDLE service, uint32_t wanted, int seconds);

// Whether a DefaultShell value names PowerShell (Windows PowerShell or PowerShell 7).
bool shellNamesPowerShell(const std::wstring& value);

// One network adapter as queryServerState sees it.
struct AdapterInfo {
    bool up = false;
    uint32_t interfaceType = 0;  // IF_TYPE_SOFTWARE_LOOPBACK is 24
    std::wstring friendlyName;
    std::vector<std::wstring> ipv4;  // dotted texts, in the adapter's order
};

// Fills state.addresses and state.adapterNames from the adapters, in their order: adapters that are
// up and not loopback, addresses other than 169.254.x.y, one entry per address.
void addAdapterAddresses(const std::vector<AdapterInfo>& adapters, ServerState& state);

}  // namespace olvarin
