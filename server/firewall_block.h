// One inbound Windows Firewall rule per blocked address, keeping it away from TCP port 22. The
// rules are the only record of a block; the list is read back from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/common.h"
#include "server/firewall.h"

namespace olvarin {

// The name of a block rule is this prefix followed by the canonical address.
inline constexpr const wchar_t* kBlockRulePrefix = L"Olvarin - ban ";

struct BlockedAddress {
    std::wstring address;  // the rule's name after the prefix
    int64_t addedAt = 0;   // FILETIME (UTC) from the rule's description, 0 when it has none
    bool active = false;   // the rule is enabled and blocks
};

// Empty when the address may be blocked, else the sentence that says why not. Pure.
std::wstring validateBlockAddress(const std::wstring& address);

// Creates the address's block rule, or corrects and re-enables an existing one.
Result blockAddress(const std::wstring& address);
Result blockAddress(const std::wstring& address, FirewallAccess& firewall, int64_t now);

// Removes the address's block rule; not ok when there is none.
Result unblockAddress(const std::wstring& address);
Result unblockAddress(const std::wstring& address, FirewallAccess& firewall);

// Every rule whose name starts with the prefix, newest first (equal times keep the firewall's
// order); empty when the firewall cannot be read.
std::vector<BlockedAddress> listBlockedAddresses();
std::vector<BlockedAddress> listBlockedAddresses(FirewallAccess& firewall);
// The same, with error set to why the firewall could not be read (the list is then empty) and
// emptied when it was read, so that a failed read never passes for "nothing is blocked".
std::vector<BlockedAddress> listBlockedAddresses(std::wstring& error);
std::vector<BlockedAddress> listBlockedAddresses(FirewallAccess& firewall, std::wstring& error);

// Appends the rule to the list when its name starts with the prefix; always true (go on).
bool readBlockRule(std::vector<BlockedAddress>& list, const FirewallRule& rule);
// readBlockRule over every rule, in their order.
void collectBlockRules(const std::vector<FirewallRule>& rules, std::vector<BlockedAddress>& list);

// The rule that blocks the canonical address, with its description dated now.
FirewallRule blockRuleFor(const std::wstring& canonical, int64_t now);
// Whether an existing rule already does what blockRuleFor's rule does: enabled, inbound, block,
// TCP, local port exactly 22, remote address exactly the canonical address.
bool isBlockRuleFor(const FirewallRule& rule, const std::wstring& canonical);

// The administrator sentence for E_ACCESSDENIED, else the system's text.
std::wstring firewallErrorText(HRESULT hr);

}  // namespace olvarin
