#include "server/firewall_block.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/system.h"
#include "support/fake_firewall.h"

using namespace olvarin;
using olvarin::test::FakeFirewall;

namespace {

const std::wstring kLoopback = L"Loopback addresses cannot be blocked: the self-test connects over loopback.";
const std::wstring kAdminSentence =
    L"changing Windows Firewall needs administrator rights. Start Olvarin as administrator.";

std::wstring notOne(const std::wstring& typed) { return L"\"" + typed + L"\" is not one computer's address."; }
std::wstring notIp(const std::wstring& typed) { return L"\"" + typed + L"\" is not an IP address."; }

const int64_t kNow = parseIsoUtc(L"2026-03-04T05:06:07Z");

FirewallRule namedRule(const std::wstring& name, const std::wstring& description, bool enabled, long action) {
    FirewallRule r;
    r.name = name;
    r.description = description;
    r.enabled = enabled;
    r.action = action;
    return r;
}

}  // namespace

TEST(ValidateBlockAddress, Table) {
    struct Case {
        std::wstring typed;
        std::wstring answer;
    } cases[] = {
        {L"203.0.113.7", L""},
        {L"192.168.1.255", L""},
        {L"224.0.0.1", L""},
        {L"10.0.0.1", L""},
        {L"2001:db8::1", L""},
        {L"2001:DB8::1", L""},
        {L"fe80::1%12", L""},
        {L"[2001:db8::7]", L""},
        {L"[203.0.113.7]", L""},
        {L"::ffff:203.0.113.7", L""},
        {L"ff02::1", L""},
        {L"127.0.0.1", kLoopback},
        {L"127.255.0.9", kLoopback},
        {L"::1", kLoopback},
        {L"[::1]", kLoopback},
        {L"::ffff:127.0.0.1", kLoopback},
        {L"0:0:0:0:0:0:0:1", kLoopback},
        {L"0.0.0.0", notOne(L"0.0.0.0")},
        {L"255.255.255.255", notOne(L"255.255.255.255")},
        {L"::", notOne(L"::")},
        {L"[::]", notOne(L"[::]")},
        {L"::FFFF:0.0.0.0", notOne(L"::FFFF:0.0.0.0")},
        {L"", notIp(L"")},
        {L"server.example", notIp(L"server.example")},
        {L"203.0.113", notIp(L"203.0.113")},
        {L"203.0.113.7.1", notIp(L"203.0.113.7.1")},
        {L"256.1.1.1", notIp(L"256.1.1.1")},
        {L" 203.0.113.7", notIp(L" 203.0.113.7")},
        {L"203.0.113.7/24", notIp(L"203.0.113.7/24")},
        {L"203.0.113.7,10.0.0.1", notIp(L"203.0.113.7,10.0.0.1")},
        {L"*", notIp(L"*")},
        {L"[fe80::1%12]", notIp(L"[fe80::1%12]")},  // the zone cut takes the closing bracket too
        {std::wstring(L"10.0.0.1\0junk", 13), notIp(std::wstring(L"10.0.0.1\0junk", 13))},
        // Digits of other scripts would reach the rule name and its remote address.
        {L"203.0.113.\xff17", notIp(L"203.0.113.\xff17")},
        {L"\xff12\xff10\xff13.0.113.7", notIp(L"\xff12\xff10\xff13.0.113.7")},
        {L"203.0.113.\x0667", notIp(L"203.0.113.\x0667")},
        {L"2001:db8::\xff11", notIp(L"2001:db8::\xff11")},
        {L"::ffff:203.0.113.\xff17", notIp(L"::ffff:203.0.113.\xff17")},
        {L"\xff11\xff12\xff17.0.0.1", notIp(L"\xff11\xff12\xff17.0.0.1")},  // not even as loopback
        {L"203.0.113.7\xff05", notIp(L"203.0.113.7\xff05")},                 // fullwidth percent
    };
    for (const Case& c : cases) EXPECT_EQ(validateBlockAddress(c.typed), c.answer) << c.typed;
}

TEST(BlockRuleFor, HoldsTheStoredFormat) {
    FirewallRule r = blockRuleFor(L"203.0.113.7", kNow);
    EXPECT_EQ(r.name, L"Olvarin - ban 203.0.113.7");
    EXPECT_EQ(r.description, L"Added by Olvarin on 2026-03-04T05:06:07Z - blocks SSH (TCP 22) from 203.0.113.7.");
    EXPECT_EQ(r.grouping, L"Olvarin");
    EXPECT_EQ(r.protocol, 6);
    EXPECT_EQ(r.localPorts, L"22");
    EXPECT_EQ(r.remoteAddresses, L"203.0.113.7");
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.action, 0);
    EXPECT_EQ(r.profiles, 0x7FFFFFFF);
    EXPECT_EQ(r.enabled, true);
    EXPECT_TRUE(isBlockRuleFor(r, L"203.0.113.7"));
    // What the listing reads back from it.
    std::vector<BlockedAddress> list;
    readBlockRule(list, r);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].address, L"203.0.113.7");
    EXPECT_EQ(list[0].addedAt, kNow);
    EXPECT_TRUE(list[0].active);
}

TEST(IsBlockRuleFor, Table) {
    auto with = [](auto change) {
        FirewallRule r = blockRuleFor(L"203.0.113.7", kNow);
        change(r);
        return r;
    };
    struct Case {
        const char* what;
        FirewallRule rule;
        std::wstring canonical;
        bool exact;
    } cases[] = {
        {"as made", with([](FirewallRule&) {}), L"203.0.113.7", true},
        {"read back with a mask", with([](FirewallRule& r) { r.remoteAddresses = L"203.0.113.7/255.255.255.255"; }), L"203.0.113.7", true},
        {"prefix length", with([](FirewallRule& r) { r.remoteAddresses = L"203.0.113.7/32"; }), L"203.0.113.7", true},
        {"other address", with([](FirewallRule& r) { r.remoteAddresses = L"203.0.113.8"; }), L"203.0.113.7", false},
        {"subnet", with([](FirewallRule& r) { r.remoteAddresses = L"203.0.113.7/255.255.255.0"; }), L"203.0.113.7", false},
        {"two addresses", with([](FirewallRule& r) { r.remoteAddresses = L"203.0.113.7,10.0.0.1"; }), L"203.0.113.7", false},
        {"any address", with([](FirewallRule& r) { r.remoteAddresses = L"*"; }), L"203.0.113.7", false},
        {"unreadable addresses", with([](FirewallRule& r) { r.remoteAddresses.reset(); }), L"203.0.113.7", false},
        {"disabled", with([](FirewallRule& r) { r.enabled = false; }), L"203.0.113.7", false},
        {"allows", with([](FirewallRule& r) { r.action = kFwActionAllow; }), L"203.0.113.7", false},
        {"outbound", with([](FirewallRule& r) { r.direction = 2; }), L"203.0.113.7", false},
        {"udp", with([](FirewallRule& r) { r.protocol = 17; }), L"203.0.113.7", false},
        {"more ports", with([](FirewallRule& r) { r.localPorts = L"22,2222"; }), L"203.0.113.7", false},
        {"one profile", with([](FirewallRule& r) { r.profiles = 4; }), L"203.0.113.7", false},
        {"three profiles", with([](FirewallRule& r) { r.profiles = 7; }), L"203.0.113.7", true},
        {"ipv6 other spelling", with([](FirewallRule& r) { r.remoteAddresses = L"2001:DB8:0:0::1"; }), L"2001:db8::1", true},
        {"ipv6 prefix", with([](FirewallRule& r) { r.remoteAddresses = L"2001:db8::1/128"; }), L"2001:db8::1", true},
        {"ipv6 subnet", with([](FirewallRule& r) { r.remoteAddresses = L"2001:db8::1/64"; }), L"2001:db8::1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBlockRuleFor(c.rule, c.canonical), c.exact) << c.what;
}

TEST(BlockAddress, SpellingsOfOneAddressShareOneRule) {
    FakeFirewall fake;
    FirewallAccess access = fake.access();
    Result first = blockAddress(L"::ffff:203.0.113.7", access, kNow);
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.message, L"Blocked 203.0.113.7: Windows Firewall blocks SSH from it.");
    ASSERT_EQ(fake.rules.size(), 1u);
    EXPECT_EQ(fake.rules[0].name, blockRuleFor(L"203.0.113.7", kNow).name);
    EXPECT_EQ(fake.rules[0].description, blockRuleFor(L"203.0.113.7", kNow).description);
    EXPECT_TRUE(isBlockRuleFor(fake.rules[0], L"203.0.113.7"));

    // The firewall reads a single address back with its mask.
    fake.rules[0].remoteAddresses = L"203.0.113.7/255.255.255.255";
    for (const wchar_t* again : {L"203.0.113.7", L"[203.0.113.7]"}) {
        Result result = blockAddress(again, access, kNow);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.message, L"203.0.113.7 is already blocked.");
    }
    EXPECT_EQ(fake.rules.size(), 1u);
    EXPECT_EQ(fake.writes, 1);  // only the first call changed anything
}

TEST(BlockAddress, ZoneIsNotPartOfTheName) {
    FakeFirewall fake;
    FirewallAccess access = fake.access();
    Result result = blockAddress(L"FE80::1%12", access, kNow);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"Blocked fe80::1: Windows Firewall blocks SSH from it.");
    ASSERT_EQ(fake.rules.size(), 1u);
    EXPECT_EQ(fake.rules[0].name, L"Olvarin - ban fe80::1");
    EXPECT_EQ(fake.rules[0].remoteAddresses, L"fe80::1");
}

TEST(BlockAddress, RefusedAddressesNeverReachTheFirewall) {
    for (const wchar_t* typed : {L"127.0.0.1", L"0.0.0.0", L"::", L"", L"server.example"}) {
        FakeFirewall fake;
        FirewallAccess access = fake.access();
        Result result = blockAddress(typed, access, kNow);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, validateBlockAddress(typed));
        EXPECT_EQ(fake.opens, 0) << typed;
    }
}

TEST(BlockAddress, ExistingRuleChangedElsewhereIsPutRight) {
    struct Case {
        const char* what;
        void (*spoil)(FirewallRule&);
    } cases[] = {
        {"disabled", [](FirewallRule& r) { r.enabled = false; }},
        {"allows", [](FirewallRule& r) { r.action = kFwActionAllow; }},
        {"any address", [](FirewallRule& r) { r.remoteAddresses = L"*"; }},
        {"other address", [](FirewallRule& r) { r.remoteAddresses = L"198.51.100.1"; }},
        {"more ports", [](FirewallRule& r) { r.localPorts = L"22,2222"; }},
        {"udp", [](FirewallRule& r) { r.protocol = 17; }},
        {"outbound", [](FirewallRule& r) { r.direction = 2; }},
        {"one profile", [](FirewallRule& r) { r.profiles = 2; }},
    };
    const int64_t earlier = parseIsoUtc(L"2025-01-01T00:00:00Z");
    for (const Case& c : cases) {
        FakeFirewall fake;
        FirewallRule old = blockRuleFor(L"203.0.113.7", earlier);
        c.spoil(old);
        fake.rules = {old};
        FirewallAccess access = fake.access();
        Result result = blockAddress(L"203.0.113.7", access, kNow);
        EXPECT_TRUE(result.ok) << c.what;
        EXPECT_EQ(result.message, L"203.0.113.7 is already blocked.") << c.what;
        ASSERT_EQ(fake.rules.size(), 1u) << c.what;
        EXPECT_TRUE(isBlockRuleFor(fake.rules[0], L"203.0.113.7")) << c.what;
        // The block keeps its date.
        EXPECT_EQ(fake.rules[0].description, blockRuleFor(L"203.0.113.7", earlier).description) << c.what;
    }
}

TEST(BlockAddress, Failures) {
    const std::wstring other = windowsErrorText((uint32_t)E_FAIL);
    struct Case {
        const char* what;
        bool existing;
        HRESULT openResult, updateResult, createResult, addResult;
        std::wstring message;
    } cases[] = {
        {"no policy", false, REGDB_E_CLASSNOTREG, S_OK, S_OK, S_OK,
         L"Firewall policy unavailable: " + windowsErrorText((uint32_t)REGDB_E_CLASSNOTREG)},
        {"no rule object", false, S_OK, S_OK, E_OUTOFMEMORY, S_OK,
         L"Cannot create a firewall rule: " + windowsErrorText((uint32_t)E_OUTOFMEMORY)},
        {"add needs rights", false, S_OK, S_OK, S_OK, E_ACCESSDENIED, L"Cannot block 203.0.113.7: " + kAdminSentence},
        {"add refused", false, S_OK, S_OK, S_OK, E_FAIL, L"Cannot block 203.0.113.7: " + other},
        {"correction needs rights", true, S_OK, E_ACCESSDENIED, S_OK, S_OK, L"Cannot block 203.0.113.7: " + kAdminSentence},
        {"correction refused", true, S_OK, E_FAIL, S_OK, S_OK, L"Cannot block 203.0.113.7: " + other},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        if (c.existing) {
            FirewallRule disabled = blockRuleFor(L"203.0.113.7", kNow);
            disabled.enabled = false;
            fake.rules = {disabled};
        }
        fake.openResult = c.openResult;
        fake.updateResult = c.updateResult;
        fake.createResult = c.createResult;
        fake.addResult = c.addResult;
        FirewallAccess access = fake.access();
        Result result = blockAddress(L"203.0.113.7", access, kNow);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_EQ(fake.writes, 0) << c.what;
    }
}

TEST(UnblockAddress, RemovesOnlyTheAddresssOwnRule) {
    FakeFirewall fake;
    FirewallRule foreign = blockRuleFor(L"203.0.113.7", kNow);
    foreign.name = L"Someone's SSH block";
    fake.rules = {foreign, blockRuleFor(L"203.0.113.7", kNow), blockRuleFor(L"198.51.100.1", kNow)};
    FirewallAccess access = fake.access();

    Result result = unblockAddress(L"[::FFFF:203.0.113.7]", access);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, L"Unblocked 203.0.113.7: it can connect over SSH again.");
    ASSERT_EQ(fake.rules.size(), 2u);
    EXPECT_EQ(fake.rules[0].name, L"Someone's SSH block");
    EXPECT_EQ(fake.rules[1].name, L"Olvarin - ban 198.51.100.1");

    // No validation: any text without a rule is simply not blocked.
    for (const wchar_t* typed : {L"203.0.113.7", L"server.example", L"127.0.0.1"}) {
        result = unblockAddress(typed, access);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, canonicalAddress(typed) + L" is not blocked.");
    }
    EXPECT_EQ(fake.rules.size(), 2u);
}

TEST(UnblockAddress, Failures) {
    struct Case {
        HRESULT openResult, removeResult;
        std::wstring message;
    } cases[] = {
        {REGDB_E_CLASSNOTREG, S_OK, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)REGDB_E_CLASSNOTREG)},
        {S_OK, E_ACCESSDENIED, L"Cannot unblock 198.51.100.1: " + kAdminSentence},
        {S_OK, E_FAIL, L"Cannot unblock 198.51.100.1: " + windowsErrorText((uint32_t)E_FAIL)},
    };
    for (const Case& c : cases) {
        FakeFirewall fake;
        fake.rules = {blockRuleFor(L"198.51.100.1", kNow)};
        fake.openResult = c.openResult;
        fake.removeResult = c.removeResult;
        FirewallAccess access = fake.access();
        Result result = unblockAddress(L"198.51.100.1", access);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(fake.rules.size(), 1u);
    }
}

TEST(ListBlockedAddresses, NewestFirstFromTheNamesAlone) {
    FirewallRule unreadable;
    unreadable.name = L"Olvarin - ban 192.0.2.9";
    FirewallRule foreign = blockRuleFor(L"192.0.2.1", kNow);
    foreign.name = L"Block SSH from 192.0.2.1";
    FirewallRule lowerCase = blockRuleFor(L"192.0.2.2", kNow);
    lowerCase.name = L"olvarin - ban 192.0.2.2";
    FirewallRule nameless = blockRuleFor(L"192.0.2.3", kNow);
    nameless.name.reset();
    FakeFirewall fake;
    fake.rules = {
        namedRule(L"Olvarin - ban 10.0.0.1", L"Added by Olvarin on 2025-05-01T10:00:00Z - blocks SSH (TCP 22) from 10.0.0.1.", true, kFwActionBlock),
        foreign,
        namedRule(L"Olvarin - ban 10.0.0.2", L"no date here", true, kFwActionBlock),
        namedRule(L"Olvarin - ban 10.0.0.3", L"Added by Olvarin on 2026-01-01T00:00:00Z - blocks SSH (TCP 22) from 10.0.0.3.", false, kFwActionBlock),
        lowerCase,
        namedRule(L"Olvarin - ban 10.0.0.4", L"Added by Olvarin on 2025-05-01T10:00:00Z - later, same second", true, kFwActionAllow),
        namedRule(L"Olvarin - ban 10.0.0.5", L"made on someday", true, kFwActionBlock),
        unreadable,
        nameless,
        namedRule(L"Olvarin - ban ", L"Added by Olvarin on 2024-12-31T23:59:59Z", true, kFwActionBlock),
        namedRule(L"Olvarin - ban 10.0.0.6", L" on", true, kFwActionBlock),
    };
    FirewallAccess access = fake.access();
    std::vector<BlockedAddress> list = listBlockedAddresses(access);
    struct Expected {
        const wchar_t* address;
        int64_t addedAt;
        bool active;
    } expected[] = {
        {L"10.0.0.3", parseIsoUtc(L"2026-01-01T00:00:00Z"), false},
        {L"10.0.0.1", parseIsoUtc(L"2025-05-01T10:00:00Z"), true},
        {L"10.0.0.4", parseIsoUtc(L"2025-05-01T10:00:00Z"), false},  // equal times keep their order
        {L"", parseIsoUtc(L"2024-12-31T23:59:59Z"), true},
        {L"10.0.0.2", 0, true},
        {L"10.0.0.5", 0, true},
        {L"192.0.2.9", 0, true},  // unreadable properties count as blocking
        {L"10.0.0.6", 0, true},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].address, expected[i].address) << i;
        EXPECT_EQ(list[i].addedAt, expected[i].addedAt) << i;
        EXPECT_EQ(list[i].active, expected[i].active) << i;
    }
    EXPECT_EQ(fake.writes, 0);
}

TEST(ListBlockedAddresses, UnreadableFirewallGivesAnEmptyList) {
    FakeFirewall fake;
    fake.rules = {blockRuleFor(L"10.0.0.1", kNow)};
    fake.openResult = E_ACCESSDENIED;
    FirewallAccess access = fake.access();
    EXPECT_TRUE(listBlockedAddresses(access).empty());
    // Wine's firewall lists no rule at all; the COM walk must come back without one.
    EXPECT_TRUE(listBlockedAddresses().empty());
}

TEST(ListBlockedAddresses, AFailedReadSaysWhy) {
    // The caller must be able to tell an unreadable firewall from one without block rules.
    FakeFirewall fake;
    fake.rules = {blockRuleFor(L"10.0.0.1", kNow)};
    FirewallAccess access = fake.access();
    std::wstring error = L"left from before";
    EXPECT_EQ(listBlockedAddresses(access, error).size(), 1u);
    EXPECT_EQ(error, L"");

    struct Case {
        HRESULT open, walk;
        std::optional<size_t> cutAt;
        std::wstring error;
    } cases[] = {
        {E_ACCESSDENIED, S_OK, std::nullopt, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)E_ACCESSDENIED)},
        {S_OK, E_NOTIMPL, std::nullopt, L"Cannot read the firewall rules: " + windowsErrorText((uint32_t)E_NOTIMPL)},
        {S_OK, S_OK, 0, L"Cannot read the firewall rules: " + windowsErrorText((uint32_t)RPC_E_DISCONNECTED)},
    };
    for (const Case& c : cases) {
        fake.openResult = c.open;
        fake.walkResult = c.walk;
        fake.walkCutAt = c.cutAt;
        fake.walkCutResult = RPC_E_DISCONNECTED;
        EXPECT_TRUE(listBlockedAddresses(access, error).empty());
        EXPECT_EQ(error, c.error);
    }
    // Wine's firewall enumerates no rule: the real COM walk must report that it read nothing.
    EXPECT_TRUE(listBlockedAddresses(error).empty());
    EXPECT_NE(error, L"");
}

TEST(ListBlockedAddresses, AWalkCutShortGivesAnEmptyList) {
    // A list cut short would pass for the whole one: an address that is blocked would show as not.
    FakeFirewall fake;
    fake.rules = {blockRuleFor(L"10.0.0.1", kNow), blockRuleFor(L"10.0.0.2", kNow)};
    fake.walkCutAt = 1;
    fake.walkCutResult = RPC_E_DISCONNECTED;
    FirewallAccess access = fake.access();
    EXPECT_TRUE(listBlockedAddresses(access).empty());
    fake.walkCutAt.reset();
    EXPECT_EQ(listBlockedAddresses(access).size(), 2u);
}

TEST(FirewallErrorText, AccessDeniedAsksForAdministratorRights) {
    EXPECT_EQ(firewallErrorText(E_ACCESSDENIED), kAdminSentence);
    EXPECT_EQ(firewallErrorText(E_FAIL), windowsErrorText((uint32_t)E_FAIL));
}
