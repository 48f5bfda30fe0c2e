#include "server/firewall_block.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "app/system.h"

namespace olvarin {

namespace {

// The address's bytes (4 or 16) when the text is an IPv4 or IPv6 literal; empty otherwise.
std::vector<unsigned char> addressBytes(const std::wstring& text) {
    IN_ADDR v4{};
    if (parseIpLiteral(AF_INET, text, &v4)) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v4);
        return std::vector<unsigned char>(b, b + 4);
    }
    IN6_ADDR v6{};
    if (parseIpLiteral(AF_INET6, text, &v6)) {
        const auto* b = reinterpret_cast<const unsigned char*>(&v6);
        return std::vector<unsigned char>(b, b + 16);
    }
    return {};
}

// Whether a rule's remote addresses name exactly this one address. The firewall reads a single
// address back with a full mask ("203.0.113.7/255.255.255.255"), so that form counts as well.
bool remoteIsExactly(const std::wstring& remote, const std::wstring& canonical) {
    if (remote.find(L',') != std::wstring::npos) return false;
    size_t slash = remote.find(L'/');
    std::wstring address = remote.substr(0, slash);
    std::wstring mask = slash == std::wstring::npos ? L"" : remote.substr(slash + 1);
    std::vector<unsigned char> wanted = addressBytes(canonical);
    if (wanted.empty() || addressBytes(address) != wanted) return false;
    if (mask.empty()) return true;
    if (wanted.size() == 4) return mask == L"255.255.255.255" || mask == L"32";
    return mask == L"128";
}

}  // namespace

std::wstring firewallErrorText(HRESULT hr) {
    if (hr == E_ACCESSDENIED)
        return L"changing Windows Firewall needs administrator rights. Start Olvarin as administrator.";
    return windowsErrorText((uint32_t)hr);
}

std::wstring validateBlockAddress(const std::wstring& address) {
    std::vector<unsigned char> b = addressBytes(canonicalAddress(address));
    const std::wstring loopback =
        L"Loopback addresses cannot be blocked: the self-test connects over loopback.";
    const std::wstring notOne = L"\"" + address + L"\" is not one computer's address.";
    if (b.size() == 4) {
        if (b[0] == 127) return loopback;
        bool zeros = std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 0; });
        bool ones = std::all_of(b.begin(), b.end(), [](unsigned char c) { return c == 255; });
        return zeros || ones ? notOne : L"";
    }
    if (b.size() == 16) {
        bool headZero = std::all_of(b.begin(), b.end() - 1, [](unsigned char c) { return c == 0; });
        if (headZero && b[15] == 1) return loopback;
        if (headZero && b[15] == 0) return notOne;
        return L"";
    }
    return L"\"" + address + L"\" is not an IP address.";
}

FirewallRule blockRuleFor(const std::wstring& canonical, int64_t now) {
    FirewallRule rule;
    rule.name = kBlockRulePrefix + canonical;
    rule.description = L"Added by Olvarin on " + isoUtcText(now) + L" - blocks SSH (TCP 22) from " +
                       canonical + L".";
    rule.grouping = L"Olvarin";
    rule.protocol = kFwProtocolTcp;
    rule.localPorts = L"22";
    rule.remoteAddresses = canonical;
    rule.direction = kFwDirectionIn;
    rule.action = kFwActionBlock;
    rule.profiles = kFwProfileAll;
    rule.enabled = true;
    return rule;
}

bool isBlockRuleFor(const FirewallRule& rule, const std::wstring& canonical) {
    return rule.enabled == true && rule.direction == kFwDirectionIn &&
           rule.action == kFwActionBlock && rule.protocol == kFwProtocolTcp &&
           rule.localPorts == std::wstring(L"22") && rule.profiles && (*rule.profiles & 7) == 7 &&
           rule.remoteAddresses && remoteIsExactly(*rule.remoteAddresses, canonical);
}

Result blockAddress(const std::wstring& address) {
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    return blockAddress(address, firewall, nowFileTime());
}

Result blockAddress(const std::wstring& address, FirewallAccess& firewall, int64_t now) {
    std::wstring reason = validateBlockAddress(address);
    if (!reason.empty()) return {false, reason};
    std::wstring canonical = canonicalAddress(address);
    std::wstring name = kBlockRulePrefix + canonical;
    HRESULT hr = firewall.open();
    if (FAILED(hr)) return {false, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)hr)};

    FirewallRule existing;
    if (SUCCEEDED(firewall.item(name, existing))) {
        // A rule of this name that was changed elsewhere is put back to what a block rule does.
        if (!isBlockRuleFor(existing, canonical)) {
            FirewallRule change = blockRuleFor(canonical, now);
            change.name.reset();
            change.description.reset();
            change.grouping.reset();
            hr = firewall.updateNamed(name, change);
            if (FAILED(hr)) return {false, L"Cannot block " + canonical + L": " + firewallErrorText(hr)};
        }
        return {true, canonical + L" is already blocked."};
    }

    hr = firewall.create(blockRuleFor(canonical, now));
    if (FAILED(hr)) return {false, L"Cannot create a firewall rule: " + windowsErrorText((uint32_t)hr)};
    hr = firewall.add();
    if (FAILED(hr)) return {false, L"Cannot block " + canonical + L": " + firewallErrorText(hr)};
    return {true, L"Blocked " + canonical + L": Windows Firewall blocks SSH from it."};
}

Result unblockAddress(const std::wstring& address) {
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    return unblockAddress(address, firewall);
}

Result unblockAddress(const std::wstring& address, FirewallAccess& firewall) {
    std::wstring canonical = canonicalAddress(address);
    std::wstring name = kBlockRulePrefix + canonical;
    HRESULT hr = firewall.open();
    if (FAILED(hr)) return {false, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)hr)};
    FirewallRule existing;
    if (FAILED(firewall.item(name, existing))) return {false, canonical + L" is not blocked."};
    hr = firewall.remove(name);
    if (FAILED(hr)) return {false, L"Cannot unblock " + canonical + L": " + firewallErrorText(hr)};
    return {true, L"Unblocked " + canonical + L": it can connect over SSH again."};
}

bool readBlockRule(std::vector<BlockedAddress>& list, const FirewallRule& rule) {
    const std::wstring prefix = kBlockRulePrefix;
    if (!rule.name || rule.name->compare(0, prefix.size(), prefix) != 0) return true;
    BlockedAddress entry;
    entry.address = rule.name->substr(prefix.size());
    if (rule.description && rule.description->size() >= 4) {
        size_t on = rule.description->find(L" on ");
        if (on != std::wstring::npos) entry.addedAt = parseIsoUtc(rule.description->substr(on + 4));
    }
    // A property that cannot be read counts as blocking.
    entry.active = rule.enabled.value_or(true) && rule.action.value_or(kFwActionBlock) == kFwActionBlock;
    list.push_back(std::move(entry));
    return true;
}

void collectBlockRules(const std::vector<FirewallRule>& rules, std::vector<BlockedAddress>& list) {
    for (const FirewallRule& rule : rules)
        if (!readBlockRule(list, rule)) break;
}

std::vector<BlockedAddress> listBlockedAddresses() {
    std::wstring error;
    return listBlockedAddresses(error);
}

std::vector<BlockedAddress> listBlockedAddresses(FirewallAccess& firewall) {
    std::wstring error;
    return listBlockedAddresses(firewall, error);
}

std::vector<BlockedAddress> listBlockedAddresses(std::wstring& error) {
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    return listBlockedAddresses(firewall, error);
}

std::vector<BlockedAddress> listBlockedAddresses(FirewallAccess& firewall, std::wstring& error) {
    error.clear();
    std::vector<BlockedAddress> list;
    HRESULT hr = firewall.open();
    if (FAILED(hr)) {
        error = L"Firewall policy unavailable: " + windowsErrorText((uint32_t)hr);
        return list;
    }
    std::vector<FirewallRule> rules;
    hr = firewall.rules(rules);
    if (FAILED(hr)) {
        error = L"Cannot read the firewall rules: " + windowsErrorText((uint32_t)hr);
        return list;
    }
    collectBlockRules(rules, list);
    std::stable_sort(list.begin(), list.end(), [](const BlockedAddress& a, const BlockedAddress& b) {
        return a.addedAt > b.addedAt;
    });
    return list;
}

}  // namespace olvarin
