#include "support/firewall_refusal.h"

#include <windows.h>

#include <vector>

#include "app/system.h"
#include "app/text.h"
#include "server/firewall.h"

namespace olvarin::test {

std::string firewallRefusal(bool open) {
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    HRESULT hr = firewall.open();
    if (FAILED(hr)) return wideToUtf8(L"Firewall policy unavailable: " + windowsErrorText((uint32_t)hr));
    std::vector<FirewallRule> rules;
    hr = firewall.rules(rules);
    if (SUCCEEDED(hr)) return {};
    return wideToUtf8((open ? L"Cannot open port 22 in Windows Firewall: " : L"Cannot close port 22 in Windows Firewall: ") +
                      windowsErrorText((uint32_t)hr));
}

}  // namespace olvarin::test
