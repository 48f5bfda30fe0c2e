#include "support/fake_firewall.h"

namespace olvarin::test {

namespace {

template <typename T>
void take(std::optional<T>& to, const std::optional<T>& from) {
    if (from) to = from;
}

const HRESULT kNoSuchRule = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

}  // namespace

void applyRuleChange(FirewallRule& rule, const FirewallRule& change) {
    take(rule.name, change.name);
    take(rule.description, change.description);
    take(rule.grouping, change.grouping);
    take(rule.protocol, change.protocol);
    take(rule.localPorts, change.localPorts);
    take(rule.remoteAddresses, change.remoteAddresses);
    take(rule.direction, change.direction);
    take(rule.action, change.action);
    take(rule.profiles, change.profiles);
    take(rule.enabled, change.enabled);
}

FirewallAccess FakeFirewall::access() {
    FirewallAccess a;
    a.open = [this] {
        ++opens;
        return openResult;
    };
    a.currentProfiles = [this](long& profiles) {
        if (!currentProfiles) return E_NOTIMPL;
        profiles = *currentProfiles;
        return S_OK;
    };
    a.firewallEnabled = [this](long profile, bool& on) {
        if (unreadableProfiles & profile) return E_NOTIMPL;
        on = (firewallOnProfiles & profile) != 0;
        return S_OK;
    };
    a.blockAllInbound = [this](long profile, bool& blocked) {
        if (FAILED(blockAllResult)) return blockAllResult;
        blocked = (blockAllProfiles & profile) != 0;
        return S_OK;
    };
    a.localPolicyModifyState = [this](long& state) {
        if (FAILED(localPolicyResult)) return localPolicyResult;
        state = localPolicyState;
        return S_OK;
    };
    a.rules = [this](std::vector<FirewallRule>& walked) {
        walked.clear();
        if (FAILED(walkResult)) return walkResult;
        // Through the program's own walk, one rule per answer as the enumerator gives them.
        size_t position = 0;
        auto next = [&](std::optional<FirewallRule>& rule) -> HRESULT {
            if (walkCutAt && position == *walkCutAt) return walkCutResult;
            if (position == rules.size()) return S_FALSE;
            rule = rules[position++];
            return S_OK;
        };
        return walkRuleList(next, walked);
    };
    a.update = [this](size_t index, const FirewallRule& change) {
        if (index >= rules.size()) return E_INVALIDARG;
        if (FAILED(updateResult)) return updateResult;
        applyRuleChange(rules[index], change);
        ++writes;
        return S_OK;
    };
    a.item = [this](const std::wstring& name, FirewallRule& rule) {
        for (const FirewallRule& r : rules) {
            if (r.name == name) {
                rule = r;
                return S_OK;
            }
        }
        return kNoSuchRule;
    };
    a.updateNamed = [this](const std::wstring& name, const FirewallRule& change) {
        for (FirewallRule& r : rules) {
            if (r.name != name) continue;
            if (FAILED(updateResult)) return updateResult;
            applyRuleChange(r, change);
            ++writes;
            return S_OK;
        }
        return kNoSuchRule;
    };
    a.create = [this](const FirewallRule& rule) {
        if (FAILED(createResult)) return createResult;
        pending_ = rule;
        return S_OK;
    };
    a.add = [this] {
        if (FAILED(addResult)) return addResult;
        rules.push_back(pending_);
        ++writes;
        return S_OK;
    };
    a.remove = [this](const std::wstring& name) {
        if (FAILED(removeResult)) return removeResult;
        for (size_t i = 0; i < rules.size(); ++i) {
            if (rules[i].name == name) {
                rules.erase(rules.begin() + (long)i);
                ++writes;
                return S_OK;
            }
        }
        return kNoSuchRule;
    };
    return a;
}

}  // namespace olvarin::test
