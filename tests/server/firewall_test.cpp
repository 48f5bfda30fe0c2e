#include "server/firewall.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/system.h"
#include "support/fake_firewall.h"

using namespace olvarin;
using olvarin::test::FakeFirewall;

namespace {

FirewallRule rule(const std::wstring& name, long direction, long action, long protocol,
                  std::optional<std::wstring> ports, bool enabled, long profiles) {
    FirewallRule r;
    r.name = name;
    r.direction = direction;
    r.action = action;
    r.protocol = protocol;
    r.localPorts = ports;
    r.enabled = enabled;
    r.profiles = profiles;
    return r;
}

FirewallRule sshRule(const std::wstring& name, bool enabled, long profiles) {
    return rule(name, kFwDirectionIn, kFwActionAllow, kFwProtocolTcp, L"22", enabled, profiles);
}

// Rules that look like SSH rules but are not: never counted, never changed.
std::vector<FirewallRule> lookalikes() {
    return {
        rule(L"two ports", kFwDirectionIn, kFwActionAllow, kFwProtocolTcp, L"22,2222", false, 2),
        rule(L"udp", kFwDirectionIn, kFwActionAllow, 17, L"22", false, 2),
        rule(L"outbound", 2, kFwActionAllow, kFwProtocolTcp, L"22", false, 2),
        rule(L"block", kFwDirectionIn, kFwActionBlock, kFwProtocolTcp, L"22", false, 2),
    };
}

struct Recorded {
    std::vector<std::wstring> lines;
    LogCallback callback() {
        return [this](const std::wstring& line) { lines.push_back(line); };
    }
};

}  // namespace

TEST(ProfileNames, Table) {
    struct Case {
        uint32_t mask;
        const wchar_t* text;
    } cases[] = {
        {1, L"Domain"},
        {2, L"Private"},
        {4, L"Public"},
        {3, L"Domain and Private"},
        {5, L"Domain and Public"},
        {6, L"Private and Public"},
        {7, L"Domain, Private and Public"},
        {0x7FFFFFFF, L"Domain, Private and Public"},
        {0, L""},
        {8, L""},
        {8 | 4, L"Public"},
    };
    for (const Case& c : cases) EXPECT_EQ(profileNames(c.mask), c.text) << c.mask;
}

TEST(IsSshAllowRule, Table) {
    FirewallRule noPorts = sshRule(L"", true, 7);
    noPorts.localPorts.reset();
    FirewallRule noDirection = sshRule(L"", true, 7);
    noDirection.direction.reset();
    struct Case {
        FirewallRule rule;
        bool ssh;
    } cases[] = {
        {sshRule(L"any name", true, 7), true},
        {sshRule(L"disabled is still one", false, 1), true},
        {rule(L"", kFwDirectionIn, kFwActionAllow, kFwProtocolTcp, L"22,2222", true, 7), false},
        {rule(L"", kFwDirectionIn, kFwActionAllow, kFwProtocolTcp, L" 22", true, 7), false},
        {rule(L"", kFwDirectionIn, kFwActionAllow, kFwProtocolTcp, L"*", true, 7), false},
        {rule(L"", kFwDirectionIn, kFwActionAllow, 17, L"22", true, 7), false},
        {rule(L"", 2, kFwActionAllow, kFwProtocolTcp, L"22", true, 7), false},
        {rule(L"", kFwDirectionIn, kFwActionBlock, kFwProtocolTcp, L"22", true, 7), false},
        {noPorts, false},
        {noDirection, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSshAllowRule(c.rule), c.ssh) << testing::PrintToString(c.ssh);
}

TEST(QueryFirewallStatus, Table) {
    FirewallRule unreadableProfiles = sshRule(L"profiles unreadable", true, 0);
    unreadableProfiles.profiles.reset();
    struct Case {
        const char* what;
        std::vector<FirewallRule> rules;
        std::optional<long> current;
        long on;
        long unreadable;
        uint32_t currentProfiles, allowProfiles, enabledProfiles, blocked;
    } cases[] = {
        {"private rule, public network", {sshRule(L"r", true, 2)}, 4, 7, 0, 4, 2, 7, 4},
        {"rule on all profiles", {sshRule(L"r", true, 0x7FFFFFFF)}, 4, 7, 0, 4, 0x7FFFFFFF, 7, 0},
        {"disabled rule is not counted", {sshRule(L"r", false, 7)}, 2, 7, 0, 2, 0, 7, 2},
        {"lookalikes are not counted", lookalikes(), 2, 7, 0, 2, 0, 7, 2},
        {"two rules add up", {sshRule(L"a", true, 1), sshRule(L"b", true, 4)}, 5, 7, 0, 5, 5, 7, 0},
        {"firewall off everywhere", {}, 7, 0, 0, 7, 0, 0, 0},
        {"firewall off on the current profile", {}, 2, 5, 0, 2, 0, 5, 0},
        {"current profiles 0 means all", {}, 0, 7, 0, 7, 0, 7, 7},
        {"current profiles unreadable means all", {}, std::nullopt, 7, 0, 7, 0, 7, 7},
        {"unreadable on/off counts as on", {}, 7, 0, 2, 7, 0, 2, 2},
        {"rule with unreadable profiles", {unreadableProfiles}, 7, 7, 0, 7, 0, 7, 7},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        fake.rules = c.rules;
        fake.currentProfiles = c.current;
        fake.firewallOnProfiles = c.on;
        fake.unreadableProfiles = c.unreadable;
        FirewallAccess access = fake.access();
        FirewallStatus status = queryFirewallStatus(access);
        EXPECT_EQ(status.currentProfiles, c.currentProfiles) << c.what;
        EXPECT_EQ(status.allowProfiles, c.allowProfiles) << c.what;
        EXPECT_EQ(status.firewallEnabledProfiles, c.enabledProfiles) << c.what;
        EXPECT_EQ(status.blockedProfiles(), c.blocked) << c.what;
    }
}

TEST(QueryFirewallStatus, InboundBlockedByWindowsWhateverTheRules) {
    struct Case {
        const char* what;
        long current, on, blockAll, policyState;
        HRESULT blockAllResult, policyResult;
        uint32_t blocked;
    } cases[] = {
        {"nothing set", 7, 7, 0, kFwModifyStateOk, S_OK, S_OK, 0},
        {"block all on the current profile", 4, 7, 4, kFwModifyStateOk, S_OK, S_OK, 4},
        {"block all on another profile", 2, 7, 4, kFwModifyStateOk, S_OK, S_OK, 0},
        {"block all where the firewall is off", 4, 3, 4, kFwModifyStateOk, S_OK, S_OK, 0},
        {"block all on two of three current", 7, 7, 5, kFwModifyStateOk, S_OK, S_OK, 5},
        {"group policy keeps local rules out", 1, 7, 0, kFwModifyStateGroupPolicyOverride, S_OK, S_OK, 1},
        {"inbound blocked for the current profiles", 6, 7, 0, kFwModifyStateInboundBlocked, S_OK, S_OK, 6},
        {"policy state with the firewall off", 6, 0, 0, kFwModifyStateGroupPolicyOverride, S_OK, S_OK, 0},
        // Settings that cannot be read do not invent a block.
        {"block all unreadable", 7, 7, 7, kFwModifyStateOk, E_NOTIMPL, S_OK, 0},
        {"policy state unreadable", 7, 7, 0, kFwModifyStateGroupPolicyOverride, S_OK, E_NOTIMPL, 0},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        fake.rules = {sshRule(L"r", true, kFwProfileAll)};
        fake.currentProfiles = c.current;
        fake.firewallOnProfiles = c.on;
        fake.blockAllProfiles = c.blockAll;
        fake.localPolicyState = c.policyState;
        fake.blockAllResult = c.blockAllResult;
        fake.localPolicyResult = c.policyResult;
        FirewallAccess access = fake.access();
        FirewallStatus status = queryFirewallStatus(access);
        EXPECT_EQ(status.allowProfiles, (uint32_t)kFwProfileAll) << c.what;
        EXPECT_EQ(status.blockedProfiles(), c.blocked) << c.what;
        EXPECT_EQ(status.inboundBlockedProfiles(), c.blocked) << c.what;
    }
}

TEST(InboundBlockedLine, Table) {
    auto status = [](uint32_t current, uint32_t on, uint32_t blockAll, long state) {
        FirewallStatus s;
        s.currentProfiles = current;
        s.firewallEnabledProfiles = on;
        s.blockAllInboundProfiles = blockAll;
        s.localPolicyState = state;
        return s;
    };
    struct Case {
        FirewallStatus status;
        std::wstring line;
    } cases[] = {
        {status(7, 7, 0, kFwModifyStateOk), L""},
        {status(2, 7, 4, kFwModifyStateOk), L""},
        {status(4, 7, 4, kFwModifyStateOk),
         L"Firewall: incoming connections stay blocked on the Public network (\u201CBlock all incoming connections\u201D "
         L"is set)."},
        {status(7, 7, 6, kFwModifyStateOk),
         L"Firewall: incoming connections stay blocked on the Private and Public networks (\u201CBlock all incoming "
         L"connections\u201D is set)."},
        {status(1, 7, 0, kFwModifyStateGroupPolicyOverride),
         L"Firewall: incoming connections stay blocked on the Domain network (group policy keeps local firewall "
         L"rules from taking effect)."},
        {status(5, 7, 4, kFwModifyStateGroupPolicyOverride),
         L"Firewall: incoming connections stay blocked on the Public network (\u201CBlock all incoming connections\u201D "
         L"is set) and on the Domain network (group policy keeps local firewall rules from taking effect)."},
        {status(2, 7, 0, kFwModifyStateInboundBlocked),
         L"Firewall: incoming connections stay blocked on the Private network (Windows admits no unsolicited "
         L"incoming connections there)."},
        {status(4, 3, 4, kFwModifyStateGroupPolicyOverride), L""},  // that profile's firewall is off
    };
    for (const Case& c : cases) EXPECT_EQ(inboundBlockedLine(c.status), c.line);
}

TEST(SetSshFirewall, OpeningSaysWhereWindowsStillBlocks) {
    FakeFirewall fake;
    fake.rules = {sshRule(L"r", false, 2)};
    fake.currentProfiles = 4;
    fake.blockAllProfiles = 4;
    FirewallAccess access = fake.access();
    Recorded log;
    Result result = setSshFirewall(true, log.callback(), access);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(log.lines,
              (std::vector<std::wstring>{
                  L"Firewall: port 22 open on Domain, Private and Public networks (1 rule(s) enabled).",
                  L"Firewall: incoming connections stay blocked on the Public network (\u201CBlock all incoming "
                  L"connections\u201D is set)."}));
    // And the status tells the same: blocked on Public although the rule allows everywhere.
    EXPECT_EQ(queryFirewallStatus(access).blockedProfiles(), 4u);

    FakeFirewall policy;
    policy.currentProfiles = 1;
    policy.localPolicyState = kFwModifyStateGroupPolicyOverride;
    FirewallAccess policyAccess = policy.access();
    log.lines.clear();
    result = setSshFirewall(true, log.callback(), policyAccess);
    EXPECT_TRUE(result.ok);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1],
              L"Firewall: incoming connections stay blocked on the Domain network (group policy keeps local firewall "
              L"rules from taking effect).");
}

TEST(SetSshFirewall, AnUnreadableRuleWalkIsAFailureNotNoRules) {
    for (bool open : {true, false}) {
        FakeFirewall fake;
        fake.rules = {sshRule(L"r", !open, 2)};
        fake.walkResult = E_ACCESSDENIED;
        FirewallAccess access = fake.access();
        Recorded log;
        Result result = setSshFirewall(open, log.callback(), access);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, (open ? L"Cannot open port 22 in Windows Firewall: "
                                        : L"Cannot close port 22 in Windows Firewall: ") +
                                      windowsErrorText((uint32_t)E_ACCESSDENIED));
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(fake.writes, 0);  // no second rule added, nothing reported closed
        ASSERT_EQ(fake.rules.size(), 1u);
    }
    // The status reads such a walk as no allowed profile.
    FakeFirewall fake;
    fake.rules = {sshRule(L"r", true, 7)};
    fake.walkResult = E_ACCESSDENIED;
    FirewallAccess access = fake.access();
    EXPECT_EQ(queryFirewallStatus(access).allowProfiles, 0u);
}

TEST(SetSshFirewall, ARuleWalkCutShortIsAFailedWalk) {
    // The enumerator fails after some rules: what was read so far is not the whole list.
    struct Case {
        size_t cutAt;
        HRESULT failure;
    } cases[] = {{0, E_FAIL}, {1, RPC_E_DISCONNECTED}, {2, E_ACCESSDENIED}};
    for (const Case& c : cases) {
        for (bool open : {true, false}) {
            FakeFirewall fake;
            // A matching rule before the cut and one after it.
            fake.rules = {sshRule(L"first", !open, 2), lookalikes()[0], sshRule(L"later", !open, 4)};
            fake.walkCutAt = c.cutAt;
            fake.walkCutResult = c.failure;
            FirewallAccess access = fake.access();
            Recorded log;
            Result result = setSshFirewall(open, log.callback(), access);
            EXPECT_FALSE(result.ok) << c.cutAt << open;
            EXPECT_EQ(result.message, (open ? L"Cannot open port 22 in Windows Firewall: "
                                            : L"Cannot close port 22 in Windows Firewall: ") +
                                          windowsErrorText((uint32_t)c.failure));
            EXPECT_TRUE(log.lines.empty()) << c.cutAt << open;
            EXPECT_EQ(fake.writes, 0) << c.cutAt << open;  // no second rule, no rule half closed
            EXPECT_EQ(fake.rules.size(), 3u);
        }
        // The status reads it as the failed walk it is: no allowed profile from the rules seen.
        FakeFirewall fake;
        fake.rules = {sshRule(L"first", true, 2), lookalikes()[0], sshRule(L"later", true, 4)};
        fake.walkCutAt = c.cutAt;
        fake.walkCutResult = c.failure;
        FirewallAccess access = fake.access();
        EXPECT_EQ(queryFirewallStatus(access).allowProfiles, 0u) << c.cutAt;
    }
    // Only the end of the list ends a walk: the same rules without a cut are all seen.
    FakeFirewall whole;
    whole.rules = {sshRule(L"first", true, 2), lookalikes()[0], sshRule(L"later", true, 4)};
    FirewallAccess access = whole.access();
    EXPECT_EQ(queryFirewallStatus(access).allowProfiles, 6u);
}

TEST(WalkRuleList, OnlyTheEndOfTheListEndsIt) {
    // Answers other than S_OK and S_FALSE, success codes among them, fail the walk.
    for (HRESULT answer : {E_FAIL, E_OUTOFMEMORY, (HRESULT)2, S_FALSE}) {
        int calls = 0;
        std::vector<FirewallRule> rules;
        HRESULT hr = walkRuleList(
            [&](std::optional<FirewallRule>& rule) -> HRESULT {
                if (++calls == 3) return answer;
                if (calls == 2) return S_OK;  // an item that is no rule
                rule = sshRule(L"r", true, 7);
                return S_OK;
            },
            rules);
        if (answer == S_FALSE) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(rules.size(), 1u);
        } else {
            EXPECT_TRUE(FAILED(hr)) << std::hex << answer;
            EXPECT_TRUE(rules.empty()) << std::hex << answer;
        }
    }
}

TEST(QueryFirewallStatus, UnavailablePolicyReadsAsBlockedEverywhere) {
    FakeFirewall fake;
    fake.openResult = REGDB_E_CLASSNOTREG;
    fake.rules = {sshRule(L"r", true, 7)};
    FirewallAccess access = fake.access();
    FirewallStatus status = queryFirewallStatus(access);
    EXPECT_EQ(status.currentProfiles, 7u);
    EXPECT_EQ(status.allowProfiles, 0u);
    EXPECT_EQ(status.firewallEnabledProfiles, 7u);
    EXPECT_EQ(status.blockedProfiles(), 7u);
}

TEST(SetSshFirewall, OpeningEnablesAndWidensEveryMatchingRule) {
    FakeFirewall fake;
    fake.rules = lookalikes();
    fake.rules.push_back(sshRule(L"mine", false, 2));
    fake.rules.push_back(sshRule(L"someone else's", true, 4));
    std::vector<FirewallRule> untouched = lookalikes();
    FirewallAccess access = fake.access();
    Recorded log;
    Result result = setSshFirewall(true, log.callback(), access);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(log.lines, std::vector<std::wstring>{
                             L"Firewall: port 22 open on Domain, Private and Public networks (2 rule(s) enabled)."});
    ASSERT_EQ(fake.rules.size(), untouched.size() + 2);
    for (size_t i = 0; i < untouched.size(); ++i) {
        EXPECT_EQ(fake.rules[i].enabled, untouched[i].enabled);
        EXPECT_EQ(fake.rules[i].profiles, untouched[i].profiles);
    }
    for (size_t i = untouched.size(); i < fake.rules.size(); ++i) {
        EXPECT_EQ(fake.rules[i].enabled, true);
        EXPECT_EQ(fake.rules[i].profiles, kFwProfileAll);
    }
    EXPECT_EQ(queryFirewallStatus(access).blockedProfiles(), 0u);
}

TEST(SetSshFirewall, OpeningWithoutARuleCreatesOne) {
    FakeFirewall fake;
    fake.rules = lookalikes();
    FirewallAccess access = fake.access();
    Recorded log;
    Result result = setSshFirewall(true, log.callback(), access);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"Firewall rule created.");
    EXPECT_EQ(log.lines, std::vector<std::wstring>{L"Firewall: created rule \"OpenSSH SSH Server (sshd)\" for TCP 22 on Domain, Private and Public networks."});
    ASSERT_EQ(fake.rules.size(), lookalikes().size() + 1);
    const FirewallRule& made = fake.rules.back();
    EXPECT_EQ(made.name, L"OpenSSH SSH Server (sshd)");
    EXPECT_EQ(made.description, L"Inbound rule for OpenSSH SSH Server (sshd)");
    EXPECT_EQ(made.protocol, 6);
    EXPECT_EQ(made.localPorts, L"22");
    EXPECT_EQ(made.direction, 1);
    EXPECT_EQ(made.action, 1);
    EXPECT_EQ(made.profiles, 0x7FFFFFFF);
    EXPECT_EQ(made.enabled, true);
    EXPECT_FALSE(made.grouping);
    EXPECT_FALSE(made.remoteAddresses);
    EXPECT_EQ(queryFirewallStatus(access).blockedProfiles(), 0u);
}

TEST(SetSshFirewall, ClosingDisablesMatchingRulesOnly) {
    struct Case {
        std::vector<FirewallRule> ssh;
        const wchar_t* line;
    } cases[] = {
        {{sshRule(L"a", true, 2), sshRule(L"b", true, 0x7FFFFFFF)}, L"Firewall: port 22 closed (2 rule(s) disabled)."},
        {{}, L"Firewall: port 22 closed (0 rule(s) disabled)."},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        fake.rules = c.ssh;
        FirewallAccess access = fake.access();
        Recorded log;
        Result result = setSshFirewall(false, log.callback(), access);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, L"");
        EXPECT_EQ(log.lines, std::vector<std::wstring>{c.line});
        ASSERT_EQ(fake.rules.size(), c.ssh.size());  // nothing created or deleted
        for (size_t i = 0; i < c.ssh.size(); ++i) {
            EXPECT_EQ(fake.rules[i].enabled, false);
            EXPECT_EQ(fake.rules[i].profiles, c.ssh[i].profiles);
        }
    }
}

TEST(SetSshFirewall, Failures) {
    struct Case {
        const char* what;
        bool open;
        bool withRule;
        HRESULT openResult, updateResult, createResult, addResult;
        std::wstring message;
    } cases[] = {
        {"no policy", true, false, REGDB_E_CLASSNOTREG, S_OK, S_OK, S_OK,
         L"Firewall policy unavailable: " + windowsErrorText((uint32_t)REGDB_E_CLASSNOTREG)},
        {"rule object refused", true, false, S_OK, S_OK, E_OUTOFMEMORY, S_OK,
         L"Cannot create a firewall rule: " + windowsErrorText((uint32_t)E_OUTOFMEMORY)},
        {"add refused", true, false, S_OK, S_OK, S_OK, E_ACCESSDENIED,
         L"Cannot add the firewall rule: " + windowsErrorText((uint32_t)E_ACCESSDENIED)},
        {"enabling refused", true, true, S_OK, E_ACCESSDENIED, S_OK, S_OK,
         L"Cannot open port 22 in Windows Firewall: " + windowsErrorText((uint32_t)E_ACCESSDENIED)},
        {"disabling refused", false, true, S_OK, E_ACCESSDENIED, S_OK, S_OK,
         L"Cannot close port 22 in Windows Firewall: " + windowsErrorText((uint32_t)E_ACCESSDENIED)},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        if (c.withRule) fake.rules = {sshRule(L"r", !c.open, 2)};
        fake.openResult = c.openResult;
        fake.updateResult = c.updateResult;
        fake.createResult = c.createResult;
        fake.addResult = c.addResult;
        FirewallAccess access = fake.access();
        Recorded log;
        Result result = setSshFirewall(c.open, log.callback(), access);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_TRUE(log.lines.empty()) << c.what;
        EXPECT_EQ(fake.writes, 0) << c.what;
    }
}

// Wine's firewall objects answer little; the COM glue must still come back with the defaults.
TEST(QueryFirewallStatus, WindowsFirewallAnswers) {
    FirewallStatus status = queryFirewallStatus();
    EXPECT_NE(status.currentProfiles & 7, 0u);
    EXPECT_EQ(status.firewallEnabledProfiles & ~7u, 0u);
}
