// Proves that sshd really answers: connects, waits for its identification line, answers with ours
// and reports what it saw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/common.h"
#include "server/server_state.h"

namespace olvarin {

// What the self-test needs beyond the network, bound to the real calls by default.
struct SelfTestSystem {
    std::function<bool()> isElevated;
    // The diagnosis lines for a window in minutes.
    std::function<std::vector<std::wstring>(int windowMinutes)> diagnose;
};

SelfTestSystem systemSelfTest();

// The whole test: 127.0.0.1, then the state's first address, and once more after a second when
// nothing accepted. With a log callback it logs the outcome and, on failure, why.
SelfTestResult runSelfTest(const ServerState& state, const LogCallback& log, uint16_t port,
                           int timeoutMs);
SelfTestResult runSelfTest(const ServerState& state, const LogCallback& log, uint16_t port,
                           int timeoutMs, const SelfTestSystem& system);

// One TCP probe of a dotted IPv4 address; never resolves names.
SelfTestResult probeSsh(const std::wstring& host, uint16_t port, int timeoutMs);

// The first complete line starting with "SSH-", without its line end and cut to 255 bytes.
bool findGreeting(const std::string& received, std::string& line);

std::wstring socketErrorText(int code);
// Milliseconds as seconds with one decimal: 5000 gives "5.0".
std::wstring secondsText(int ms);
// The one-line text of a result for the log and the console.
std::wstring selfTestText(const SelfTestResult& result);

}  // namespace olvarin
