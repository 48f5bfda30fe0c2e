/*
 * Reads and changes Windows Firewall through the COM INetFwPolicy2 API, behind a FirewallAccess
 * table of callables so the logic can also run against other bindings. windowsFirewall builds that
 * table around one shared ComFirewall. open must succeed first, since it fetches the policy and
 * the rules collection. A rules walk caches the COM rule objects in the same order as the returned
 * list, so update(index) writes to the rule that was read. create builds a rule that add then
 * inserts. setSshFirewall enables or disables the inbound TCP 22 allow rules, or creates one, then
 * logs the profiles where inbound traffic stays blocked. queryFirewallStatus reports profile
 * states and the profiles that the enabled SSH rules cover.
 */
#include "server/firewall.h"

#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include <memory>

#include "app/handles.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr wchar_t kSshRuleName[] = L"OpenSSH SSH Server (sshd)";

// Owns one BSTR and frees it on destruction; copying is deleted so the string cannot be freed
// twice.
class Bstr {
public:
    Bstr() = default;
    // Passing the length keeps embedded nulls; allocation failure leaves a null BSTR, which
    // writeText checks.
    explicit Bstr(const std::wstring& text) : s_(SysAllocStringLen(text.data(), (UINT)text.size())) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return s_; }
    // Frees any held string before handing out the slot, so a reused Bstr does not leak when a
    // getter fills it.
    BSTR* put() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }

private:
    BSTR s_ = nullptr;
};

void logInboundBlocks(FirewallAccess& firewall, const LogCallback& log);

// nullopt when the getter fails or returns a null BSTR, so an unread property stays distinct from
// an empty one.
std::optional<std::wstring> readText(INetFwRule* rule, HRESULT (STDMETHODCALLTYPE INetFwRule::*get)(BSTR*)) {
    Bstr text;
    if (FAILED((rule->*get)(text.put())) || !text.get()) return std::nullopt;
    return std::wstring(text.get(), SysStringLen(text.get()));
}

// Templated on the getter's out type (long or an enum type) and widened to long.
template <typename T>
std::optional<long> readNumber(INetFwRule* rule, HRESULT (STDMETHODCALLTYPE INetFwRule::*get)(T*)) {
    T value{};
    if (FAILED((rule->*get)(&value))) return std::nullopt;
    return (long)value;
}

// Each property is read on its own; a failed read leaves only that field unset, and enabled is set
// only when its read succeeds.
FirewallRule readRule(INetFwRule* rule) {
    FirewallRule r;
    r.name = readText(rule, &INetFwRule::get_Name);
    r.description = readText(rule, &INetFwRule::get_Description);
    r.grouping = readText(rule, &INetFwRule::get_Grouping);
    r.protocol = readNumber(rule, &INetFwRule::get_Protocol);
    r.localPorts = readText(rule, &INetFwRule::get_LocalPorts);
    r.remoteAddresses = readText(rule, &INetFwRule::get_RemoteAddresses);
    r.direction = readNumber(rule, &INetFwRule::get_Direction);
    r.action = readNumber(rule, &INetFwRule::get_Action);
    r.profiles = readNumber(rule, &INetFwRule::get_Profiles);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (SUCCEEDED(rule->get_Enabled(&enabled))) r.enabled = enabled != VARIANT_FALSE;
    return r;
}

// An unset value leaves the property untouched and counts as success.
HRESULT writeText(INetFwRule* rule, HRESULT (STDMETHODCALLTYPE INetFwRule::*put)(BSTR),
                  const std::optional<std::wstring>& value) {
    if (!value) return S_OK;
    Bstr text(*value);
    if (!text.get()) return E_OUTOFMEMORY;
    return (rule->*put)(text.get());
}

// Sets the properties that hold a value, in a fixed order (the protocol before the ports, the
// enabled state last); the first refusal ends it.
HRESULT writeRule(INetFwRule* rule, const FirewallRule& r) {
    HRESULT hr = S_OK;
    if (FAILED(hr = writeText(rule, &INetFwRule::put_Name, r.name))) return hr;
    if (FAILED(hr = writeText(rule, &INetFwRule::put_Description, r.description))) return hr;
    if (FAILED(hr = writeText(rule, &INetFwRule::put_Grouping, r.grouping))) return hr;
    if (r.protocol && FAILED(hr = rule->put_Protocol(*r.protocol))) return hr;
    if (FAILED(hr = writeText(rule, &INetFwRule::put_LocalPorts, r.localPorts))) return hr;
    if (FAILED(hr = writeText(rule, &INetFwRule::put_RemoteAddresses, r.remoteAddresses))) return hr;
    if (r.direction && FAILED(hr = rule->put_Direction((NET_FW_RULE_DIRECTION)*r.direction))) return hr;
    if (r.action && FAILED(hr = rule->put_Action((NET_FW_ACTION)*r.action))) return hr;
    if (r.profiles && FAILED(hr = rule->put_Profiles(*r.profiles))) return hr;
    if (r.enabled && FAILED(hr = rule->put_Enabled(*r.enabled ? VARIANT_TRUE : VARIANT_FALSE))) return hr;
    return S_OK;
}

// State shared by every callable of one windowsFirewall table. walked holds the rule objects of
// the last walk, index for index with the returned list. created holds the rule from create until
// add.
struct ComFirewall {
    ComPtr<INetFwPolicy2> policy;
    ComPtr<INetFwRules> rules;
    std::vector<ComPtr<INetFwRule>> walked;
    ComPtr<INetFwRule> created;
};

HRESULT openPolicy(ComFirewall& fw) {
    // CoCreateInstance needs COM initialized on the calling thread.
    HRESULT hr = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER,
                                  __uuidof(INetFwPolicy2), fw.policy.putVoid());
    if (FAILED(hr)) return hr;
    hr = fw.policy->get_Rules(fw.rules.put());
    // Success with a null collection is turned into a failure, so later calls can rely on rules
    // being set.
    if (SUCCEEDED(hr) && !fw.rules) hr = E_POINTER;
    return hr;
}

HRESULT walkRules(ComFirewall& fw, std::vector<FirewallRule>& found) {
    found.clear();
    // Both lists are cleared first, so a failed walk leaves no stale index mapping for update.
    fw.walked.clear();
    if (!fw.rules) return E_POINTER;
    ComPtr<IUnknown> enumObject;
    HRESULT hr = fw.rules->get__NewEnum(enumObject.put());
    if (FAILED(hr)) return hr;
    if (!enumObject) return E_POINTER;
    ComPtr<IEnumVARIANT> items;
    hr = enumObject->QueryInterface(IID_IEnumVARIANT, items.putVoid());
    if (FAILED(hr)) return hr;
    if (!items) return E_POINTER;
    // Fetches one item. An item that is not a rule dispatch leaves rule empty and still returns
    // S_OK, so it is skipped without shifting indices. The rule is pushed to found and its object
    // to walked together, keeping them aligned.
    auto next = [&](std::optional<FirewallRule>& rule) -> HRESULT {
        VARIANT item;
        VariantInit(&item);
        ULONG fetched = 0;
        HRESULT answer = items->Next(1, &item, &fetched);
        // S_OK promises the one item asked for.
        if (answer == S_OK && fetched != 1) answer = E_UNEXPECTED;
        ComPtr<INetFwRule> object;
        if (answer == S_OK && item.vt == VT_DISPATCH && item.pdispVal &&
            SUCCEEDED(item.pdispVal->QueryInterface(__uuidof(INetFwRule), object.putVoid())) && object) {
            rule = readRule(object.get());
            fw.walked.push_back(std::move(object));
        }
        // Releases the item's own reference; object keeps the one it got from QueryInterface.
        VariantClear(&item);
        return answer;
    };
    hr = walkRuleList(next, found);
    if (FAILED(hr)) fw.walked.clear();
    return hr;
}

HRESULT findRule(ComFirewall& fw, const std::wstring& name, ComPtr<INetFwRule>& rule) {
    if (!fw.rules) return E_POINTER;
    Bstr text(name);
    HRESULT hr = fw.rules->Item(text.get(), rule.put());
    // A successful lookup that yields no object is reported as not found.
    if (SUCCEEDED(hr) && !rule) hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return hr;
}

// The rules allow port 22 now; say where Windows blocks incoming connections anyway.
void logInboundBlocks(FirewallAccess& firewall, const LogCallback& log) {
    std::wstring line = inboundBlockedLine(readProfileStatus(firewall));
    if (log && !line.empty()) log(line);
}

}  // namespace

FirewallAccess windowsFirewall() {
    // Every lambda captures the same shared_ptr, so the COM state lives as long as any copy of the
    // table.
    auto fw = std::make_shared<ComFirewall>();
    FirewallAccess access;
    access.open = [fw] { return openPolicy(*fw); };
    access.currentProfiles = [fw](long& profiles) {
        return fw->policy ? fw->policy->get_CurrentProfileTypes(&profiles) : E_POINTER;
    };
    access.firewallEnabled = [fw](long profile, bool& on) {
        // Starts at true, so a failed read reports the firewall as on.
        VARIANT_BOOL value = VARIANT_TRUE;
        HRESULT hr = fw->policy ? fw->policy->get_FirewallEnabled((NET_FW_PROFILE_TYPE2)profile, &value)
                                : E_POINTER;
        on = value != VARIANT_FALSE;
        return hr;
    };
    access.blockAllInbound = [fw](long profile, bool& blocked) {
        VARIANT_BOOL value = VARIANT_FALSE;
        HRESULT hr = fw->policy ? fw->policy->get_BlockAllInboundTraffic((NET_FW_PROFILE_TYPE2)profile, &value)
                                : E_POINTER;
        blocked = SUCCEEDED(hr) && value != VARIANT_FALSE;
        return hr;
    };
    access.localPolicyModifyState = [fw](long& state) {
        NET_FW_MODIFY_STATE value = NET_FW_MODIFY_STATE_OK;
        HRESULT hr = fw->policy ? fw->policy->get_LocalPolicyModifyState(&value) : E_POINTER;
        // A failed read reports the OK state, so it adds no policy warning.
        state = SUCCEEDED(hr) ? (long)value : kFwModifyStateOk;
        return hr;
    };
    access.rules = [fw](std::vector<FirewallRule>& rules) { return walkRules(*fw, rules); };
    access.update = [fw](size_t index, const FirewallRule& change) {
        // Indices refer to the most recent rules() walk through this table.
        if (index >= fw->walked.size()) return E_INVALIDARG;
        return writeRule(fw->walked[index].get(), change);
    };
    access.item = [fw](const std::wstring& name, FirewallRule& rule) {
        ComPtr<INetFwRule> found;
        HRESULT hr = findRule(*fw, name, found);
        if (SUCCEEDED(hr)) rule = readRule(found.get());
        return hr;
    };
    access.updateNamed = [fw](const std::wstring& name, const FirewallRule& change) {
        ComPtr<INetFwRule> found;
        HRESULT hr = findRule(*fw, name, found);
        return FAILED(hr) ? hr : writeRule(found.get(), change);
    };
    access.create = [fw](const FirewallRule& rule) {
        // Replaces any earlier created rule. The new rule is only written here; add inserts it.
        HRESULT hr = CoCreateInstance(__uuidof(NetFwRule), nullptr, CLSCTX_INPROC_SERVER,
                                      __uuidof(INetFwRule), fw->created.putVoid());
        if (SUCCEEDED(hr) && !fw->created) hr = E_POINTER;
        if (FAILED(hr)) return hr;
        return writeRule(fw->created.get(), rule);
    };
    access.add = [fw] {
        if (!fw->rules || !fw->created) return E_POINTER;
        return fw->rules->Add(fw->created.get());
    };
    access.remove = [fw](const std::wstring& name) {
        if (!fw->rules) return E_POINTER;
        Bstr text(name);
        return fw->rules->Remove(text.get());
    };
    return access;
}

// Collects rules until next returns S_FALSE. Any other code than S_OK or S_FALSE discards the
// whole list, and a success code other than those becomes E_UNEXPECTED.
HRESULT walkRuleList(const NextRuleCall& next, std::vector<FirewallRule>& rules) {
    rules.clear();
    for (;;) {
        std::optional<FirewallRule> rule;
        HRESULT hr = next(rule);
        if (hr == S_FALSE) return S_OK;
        if (hr != S_OK) {
            // A list cut short is no list: a matching rule may follow the failure.
            rules.clear();
            return FAILED(hr) ? hr : E_UNEXPECTED;
        }
        if (rule) rules.push_back(std::move(*rule));
    }
}

bool isSshAllowRule(const FirewallRule& rule) {
    // Unset optional fields never compare equal. The ports must be exactly "22", so "22,2222" does
    // not match.
    return rule.direction == kFwDirectionIn && rule.action == kFwActionAllow &&
           rule.protocol == kFwProtocolTcp && rule.localPorts == std::wstring(L"22");
}

HRESULT enableSshRules(FirewallAccess& firewall, bool open, int& count) {
    count = 0;
    // A walk that cannot be read is no "no rules": closing would report nothing closed while the
    // rules stay on, and opening would add a second rule.
    std::vector<FirewallRule> rules;
    HRESULT walk = firewall.rules(rules);
    if (FAILED(walk)) return walk;
    // Index i matches the cached rule objects because the list comes straight from this walk.
    for (size_t i = 0; i < rules.size(); ++i) {
        if (!isSshAllowRule(rules[i])) continue;
        ++count;
        FirewallRule change;
        // Opening also widens the rule to all profiles; closing only disables the rule and leaves
        // its profiles as they were.
        if (open) change.profiles = kFwProfileAll;
        change.enabled = open;
        HRESULT hr = firewall.update(i, change);
        // The first failure stops the loop; count then includes the rule that failed.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

Result setSshFirewall(bool open, const LogCallback& log) {
    // Declared before firewall so that, with locals destroyed in reverse order, the COM objects
    // are released before the guard is destroyed.
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    return setSshFirewall(open, log, firewall);
}

Result setSshFirewall(bool open, const LogCallback& log, FirewallAccess& firewall) {
    HRESULT hr = firewall.open();
    if (FAILED(hr)) return {false, L"Firewall policy unavailable: " + windowsErrorText((uint32_t)hr)};
    int count = 0;
    hr = enableSshRules(firewall, open, count);
    if (FAILED(hr)) {
        return {false, (open ? L"Cannot open port 22 in Windows Firewall: "
                             : L"Cannot close port 22 in Windows Firewall: ") +
                           windowsErrorText((uint32_t)hr)};
    }
    // Closing never creates a rule, even when none matched.
    if (!open) {
        if (log) log(L"Firewall: port 22 closed (" + std::to_wstring(count) + L" rule(s) disabled).");
        return {true, L""};
    }
    // Any matching rule, now enabled, counts as open, so no second rule is added.
    if (count > 0) {
        if (log)
            log(L"Firewall: port 22 open on Domain, Private and Public networks (" +
                std::to_wstring(count) + L" rule(s) enabled).");
        logInboundBlocks(firewall, log);
        return {true, L""};
    }
    FirewallRule rule;
    rule.name = kSshRuleName;
    rule.description = L"Inbound rule for OpenSSH SSH Server (sshd)";
    rule.protocol = kFwProtocolTcp;
    rule.localPorts = L"22";
    rule.direction = kFwDirectionIn;
    rule.action = kFwActionAllow;
    rule.profiles = kFwProfileAll;
    rule.enabled = true;
    hr = firewall.create(rule);
    if (FAILED(hr)) return {false, L"Cannot create a firewall rule: " + windowsErrorText((uint32_t)hr)};
    hr = firewall.add();
    if (FAILED(hr)) return {false, L"Cannot add the firewall rule: " + windowsErrorText((uint32_t)hr)};
    if (log)
        log(std::wstring(L"Firewall: created rule \"") + kSshRuleName +
            L"\" for TCP 22 on Domain, Private and Public networks.");
    logInboundBlocks(firewall, log);
    return {true, L"Firewall rule created."};
}

void collectSshRuleProfiles(const std::vector<FirewallRule>& rules, FirewallStatus& status) {
    for (const FirewallRule& rule : rules) {
        // enabled must be exactly true; a rule whose state could not be read adds nothing.
        if (!isSshAllowRule(rule) || rule.enabled != true || !rule.profiles) continue;
        status.allowProfiles |= (uint32_t)*rule.profiles;
    }
}

FirewallStatus queryFirewallStatus() {
    comUninitializeGuard com;
    FirewallAccess firewall = windowsFirewall();
    return queryFirewallStatus(firewall);
}

FirewallStatus readProfileStatus(FirewallAccess& firewall) {
    FirewallStatus status;
    long current = 0;
    // Profile bits 1, 2 and 4 are named Domain, Private and Public by profileNames. A failed read,
    // or a mask with none of them, counts as all three (7).
    if (FAILED(firewall.currentProfiles(current)) || (current & 7) == 0) current = 7;
    status.currentProfiles = (uint32_t)current;
    status.firewallEnabledProfiles = 0;
    for (long profile : {kFwProfileDomain, kFwProfilePrivate, kFwProfilePublic}) {
        bool on = true;
        // A profile whose state cannot be read counts as protected.
        if (FAILED(firewall.firewallEnabled(profile, on))) on = true;
        if (on) status.firewallEnabledProfiles |= (uint32_t)profile;
        bool blocked = false;
        // Bits are set only on a successful read, and only when that callable is bound.
        if (firewall.blockAllInbound && SUCCEEDED(firewall.blockAllInbound(profile, blocked)) && blocked)
            status.blockAllInboundProfiles |= (uint32_t)profile;
    }
    long state = kFwModifyStateOk;
    if (firewall.localPolicyModifyState && SUCCEEDED(firewall.localPolicyModifyState(state)))
        status.localPolicyState = state;
    return status;
}

FirewallStatus queryFirewallStatus(FirewallAccess& firewall) {
    FirewallStatus status;
    // Without the policy, the default-constructed status is returned.
    if (FAILED(firewall.open())) return status;
    status = readProfileStatus(firewall);
    std::vector<FirewallRule> rules;
    // An unreadable walk adds no profile: the port reads as blocked.
    if (SUCCEEDED(firewall.rules(rules))) collectSshRuleProfiles(rules, status);
    return status;
}

std::wstring inboundBlockedLine(const FirewallStatus& status) {
    // Only profiles that are both current and enabled can block anything.
    uint32_t active = status.firewallEnabledProfiles & status.currentProfiles & 7;
    uint32_t blockAll = status.blockAllInboundProfiles & active;
    // A local policy state other than OK marks the active profiles not already explained by
    // block-all. For example, current 2, enabled 7, no block-all and a non-OK state give "on the
    // Private network (...)".
    uint32_t policy = status.localPolicyState != kFwModifyStateOk ? active & ~blockAll : 0;
    auto networks = [](uint32_t mask) {
        // A single bit gives the singular "network".
        bool one = mask == 1 || mask == 2 || mask == 4;
        return L"on the " + profileNames(mask) + (one ? L" network" : L" networks");
    };
    std::wstring parts;
    if (blockAll) parts = networks(blockAll) + L" (\u201CBlock all incoming connections\u201D is set)";
    if (policy) {
        if (!parts.empty()) parts += L" and ";
        parts += networks(policy) + (status.localPolicyState == kFwModifyStateGroupPolicyOverride
                                         ? L" (group policy keeps local firewall rules from taking effect)"
                                         : L" (Windows admits no unsolicited incoming connections there)");
    }
    if (parts.empty()) return {};
    return L"Firewall: incoming connections stay blocked " + parts + L".";
}

// Joins the names with commas and a final "and": 7 gives "Domain, Private and Public", 5 gives
// "Domain and Public", and 0 gives an empty string.
std::wstring profileNames(uint32_t mask) {
    std::vector<const wchar_t*> names;
    if (mask & 1) names.push_back(L"Domain");
    if (mask & 2) names.push_back(L"Private");
    if (mask & 4) names.push_back(L"Public");
    std::wstring text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? L" and " : L", ";
        text += names[i];
    }
    return text;
}

}  // namespace olvarin
