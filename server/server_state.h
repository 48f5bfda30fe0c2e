// The server snapshot shown by the Overview page and the console mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace olvarin
