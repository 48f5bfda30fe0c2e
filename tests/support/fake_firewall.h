// An in-memory Windows Firewall behind FirewallAccess, for tests of the port rules and the
// address blocks (Wine's firewall stores no rule and enumerates nothing).
//
//     olvarin::test::FakeFirewall fake;
//     fake.rules.push_back(someRule);
//     olvarin::FirewallAccess access = fake.access();
//     Result r = blockAddress(L"203.0.113.7", access, now);
//     // fake.rules now holds what the operation left; fake.writes counts its changes.
//
// Changes, additions and removals act on fake.rules; the *Result fields make a call refuse.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "server/firewall.h"

namespace olvarin::test {

struct FakeFirewall {
    std::vector<FirewallRule> rules;
    HRESULT openResult = S_OK;                // creating the policy and reading its rules
    std::optional<long> currentProfiles = 7;  // empty: the read fails
    long firewallOnProfiles = 7;              // profiles whose firewall is on
    long unreadableProfiles = 0;              // profiles whose on/off state cannot be read
    long blockAllProfiles = 0;                // "Block all incoming connections" set
    HRESULT blockAllResult = S_OK;            // reading that setting
    long localPolicyState = 0;                // LocalPolicyModifyState
    HRESULT localPolicyResult = S_OK;
    HRESULT walkResult = S_OK;                // walking the rules collection
    // The enumerator answers walkCutResult instead of the rule at that position: a walk cut short.
    std::optional<size_t> walkCutAt;
    HRESULT walkCutResult = E_FAIL;
    HRESULT updateResult = S_OK;              // every change of an existing rule
    HRESULT createResult = S_OK;              // making the new rule object
    HRESULT addResult = S_OK;
    HRESULT removeResult = S_OK;

    int opens = 0;   // open() calls
    int writes = 0;  // changes, additions and removals that were accepted

    FirewallAccess access();

private:
    FirewallRule pending_;
};

// Sets every property of change that holds a value on rule.
void applyRuleChange(FirewallRule& rule, const FirewallRule& change);

}  // namespace olvarin::test
