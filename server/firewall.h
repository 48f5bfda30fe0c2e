// Windows Firewall: the inbound allow rules for TCP port 22 and how far they open the port.
// Rules are recognised by what they do, never by name. Every decision is made over plain
// FirewallRule records; the COM glue only reads and writes them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/common.h"
#include "app/handles.h"

namespace olvarin {

// Values of the firewall interface.
inline constexpr long kFwProfileDomain = 1;
inline constexpr long kFwProfilePrivate = 2;
inline constexpr long kFwProfilePublic = 4;
inline constexpr long kFwProfileAll = 0x7FFFFFFF;
inline constexpr long kFwDirectionIn = 1;
inline constexpr long kFwActionBlock = 0;
inline constexpr long kFwActionAllow = 1;
inline constexpr long kFwProtocolTcp = 6;
// NET_FW_MODIFY_STATE: whether rules of the local policy take effect in the current profiles.
inline constexpr long kFwModifyStateOk = 0;
inline constexpr long kFwModifyStateGroupPolicyOverride = 1;
inline constexpr long kFwModifyStateInboundBlocked = 2;

// The properties of one firewall rule that the program reads or writes. A property that could not
// be read (or read as null) is empty; when writing, only the properties that hold a value are set.
struct FirewallRule {
    std::optional<std::wstring> name;
    std::optional<std::wstring> description;
    std::optional<std::wstring> grouping;
    std::optional<long> protocol;
    std::optional<std::wstring> localPorts;
    std::optional<std::wstring> remoteAddresses;
    std::optional<long> direction;
    std::optional<long> action;
    std::optional<long> profiles;
    std::optional<bool> enabled;
};

struct FirewallStatus {
    uint32_t currentProfiles = 7;          // profile types active now
    uint32_t allowProfiles = 0;            // union of the profiles of enabled SSH allow rules
    uint32_t firewallEnabledProfiles = 7;  // profiles whose firewall is on
    // Profiles set to "Block all incoming connections" (BlockAllInboundTraffic): no allow rule
    // counts there.
    uint32_t blockAllInboundProfiles = 0;
    // LocalPolicyModifyState of the current profiles: not kFwModifyStateOk when the rules of the
    // local policy do not take effect there (group policy, or all inbound traffic blocked).
    long localPolicyState = kFwModifyStateOk;
    // Active profiles whose firewall is on and on which the local SSH allow rules do not apply;
    // the port counts as open exactly when this is 0.
    uint32_t inboundBlockedProfiles() const {
        uint32_t notEffective = localPolicyState != kFwModifyStateOk ? 7u : 0u;
        return (blockAllInboundProfiles | notEffective) & firewallEnabledProfiles & currentProfiles & 7;
    }
    uint32_t blockedProfiles() const {
        return (~allowProfiles | inboundBlockedProfiles()) & firewallEnabledProfiles & currentProfiles & 7;
    }
};

// The firewall calls of one operation, on one policy object. The default binding
// (windowsFirewall) talks to Windows Firewall over COM; tests pass recorded rules.
struct FirewallAccess {
    // Creates the policy and reads its rules collection.
    std::function<HRESULT()> open;
    std::function<HRESULT(long& profiles)> currentProfiles;
    std::function<HRESULT(long profile, bool& on)> firewallEnabled;
    // Whether "Block all incoming connections" is set for the profile.
    std::function<HRESULT(long profile, bool& blocked)> blockAllInbound;
    // LocalPolicyModifyState for the current profiles.
    std::function<HRESULT(long& state)> localPolicyModifyState;
    // Every rule in the collection's own order; a failure when the walk cannot start.
    std::function<HRESULT(std::vector<FirewallRule>& rules)> rules;
    // Sets the given properties of the rule at that position of the last rules() walk.
    std::function<HRESULT(size_t index, const FirewallRule& change)> update;
    // The rule of that name; a failure when there is none.
    std::function<HRESULT(const std::wstring& name, FirewallRule& rule)> item;
    // Sets the given properties of the rule of that name.
    std::function<HRESULT(const std::wstring& name, const FirewallRule& change)> updateNamed;
    // A new rule object with the given properties, kept for add().
    std::function<HRESULT(const FirewallRule& rule)> create;
    // Adds the rule made by create() to the collection.
    std::function<HRESULT()> add;
    std::function<HRESULT(const std::wstring& name)> remove;
};

// One answer of a rule collection's enumerator (IEnumVARIANT::Next for one item): S_OK with the
// rule it fetched (left empty for an item that is no rule), S_FALSE at the end of the list.
using NextRuleCall = std::function<HRESULT(std::optional<FirewallRule>& rule)>;

// Reads every rule through next, in the collection's order. Only S_FALSE ends the walk; any other
// answer than S_OK fails it (rules is then empty), so a walk cut short never passes for the whole.
HRESULT walkRuleList(const NextRuleCall& next, std::vector<FirewallRule>& rules);

// The COM binding. Call it after COM is initialised on the thread (comUninitializeGuard) and
// drop it before the guard ends.
FirewallAccess windowsFirewall();

// Holds the result of CoInitializeEx (apartment-threaded) and undoes it at the end of the scope
// when it succeeded.
struct comUninitializeGuard : ComApartment {
    comUninitializeGuard() : ComApartment(COINIT_APARTMENTTHREADED) {}
};

// An inbound allow rule for TCP whose local ports are exactly "22", whatever its name.
bool isSshAllowRule(const FirewallRule& rule);

// The rule walk of setSshFirewall: opening sets every SSH allow rule to all profiles and enables
// it, closing disables it. count receives the number of matching rules; a walk that cannot be
// read or the first refused write ends it with its HRESULT.
HRESULT enableSshRules(FirewallAccess& firewall, bool open, int& count);

// Opens (re-enables every SSH allow rule on all profiles, or creates one when there is none) or
// closes (disables them) port 22. Logs one line on success, and when opening one more for the
// profiles on which Windows still blocks incoming connections whatever the rules say.
Result setSshFirewall(bool open, const LogCallback& log);
Result setSshFirewall(bool open, const LogCallback& log, FirewallAccess& firewall);

// Never fails: when the firewall cannot be read, the defaults stand (blocked everywhere).
FirewallStatus queryFirewallStatus();
FirewallStatus queryFirewallStatus(FirewallAccess& firewall);

// ORs the profiles of every enabled SSH allow rule into status.allowProfiles.
void collectSshRuleProfiles(const std::vector<FirewallRule>& rules, FirewallStatus& status);

// The profile masks without the rules: current profiles, firewall on, block-all and the local
// policy's state. Reads that fail leave the defaults (a profile whose firewall state cannot be
// read counts as on; block-all and the policy state as not set).
FirewallStatus readProfileStatus(FirewallAccess& firewall);

// "Firewall: incoming connections stay blocked on the Public network ("Block all incoming
// connections" is set)." and the like, naming each profile of inboundBlockedProfiles and why;
// empty when there is none.
std::wstring inboundBlockedLine(const FirewallStatus& status);

// "Domain", "Private" and "Public" for the bits 1, 2 and 4, as "A", "A and B" or "A, B and C".
std::wstring profileNames(uint32_t mask);

}  // namespace olvarin
