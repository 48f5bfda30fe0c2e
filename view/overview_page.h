// What the Overview page says about the server: the status block, and the Firewall and Self-test
// values of the info rows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "server/server_state.h"

namespace olvarin {

// The content of the status block, built afresh at every call.
struct OverviewStatus {
    std::wstring badge;     // one or two words; the sidebar shows it too
    std::wstring title;
    std::wstring sentence;
    COLORREF colour = 0;    // a palette colour that marks the state
    int32_t icon = 0;       // IconId
    bool spinning = false;  // busy
};

// "Port 22 open on Private networks", "Port 22 blocked on …", "Port 22 closed".
std::wstring firewallStatusText(const ServerState& state);
// "Passed · OpenSSH_9.5", "Failed · nothing listening", "Checking…" or "—".
std::wstring selfTestStatusLine(const SelfTestResult& result);

// The traffic chart's top value: the first of 1024, 2048, 5120, 10240 … B/s that is not below the
// largest sample.
double trafficChartScale(double largestSample);

// A traffic rate as the chart and the rows use it: a rate that is not finite or is negative is 0.
double usableRate(double rate);

}  // namespace olvarin
