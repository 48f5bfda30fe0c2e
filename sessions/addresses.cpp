#include "sessions/addresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "app/handles.h"
#include "app/http.h"
#include "app/settings.h"
#include "app/system.h"

namespace olvarin {

namespace {

constexpr wchar_t kSettingsKey[] = L"Software\\Olvarin";
constexpr size_t kMaxDisabled = 128;

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool convertsWhole(int family, const std::wstring& text) {
    unsigned char buffer[sizeof(IN6_ADDR)] = {};
    return parseIpLiteral(family, text, buffer);
}

bool isDomainName(const std::wstring& name) {
    if (name.empty() || name.size() > 253) return false;
    if (name.back() == L'-') return false;
    bool onlyDigitsAndDots = true;
    size_t labelLength = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c == L'.') {
            if (labelLength == 0) return false;
            labelLength = 0;
            continue;
        }
        if (!isAsciiLetter(c) && !isDigit(c) && c != L'-' && c != L'_') return false;
        if (c == L'-' && (labelLength == 0 || (i + 1 < name.size() && name[i + 1] == L'.')))
            return false;
        if (!isDigit(c)) onlyDigitsAndDots = false;
        if (++labelLength > 63) return false;
    }
    return labelLength > 0 && !onlyDigitsAndDots;
}

std::wstring keyOf(const AddressEntry& entry) { return normalizedAddress(entry.addressText()); }

// How a failure names a service: its address without the scheme.
std::wstring serviceName(const std::wstring& url) {
    size_t scheme = url.find(L"://");
    return scheme == std::wstring::npos ? url : url.substr(scheme + 3);
}

}  // namespace

std::wstring AddressEntry::addressText() const {
    if (port == 0) return address;
    std::wstring host = address.find(L':') != std::wstring::npos ? L"[" + address + L"]" : address;
    return host + L":" + std::to_wstring(port);
}

void AddressSettings::setAddressEnabled(const std::wstring& address, bool enabled) {
    std::wstring key = normalizedAddress(address);
    disabled.erase(std::remove(disabled.begin(), disabled.end(), key), disabled.end());
    if (enabled) return;
    disabled.push_back(key);
    if (disabled.size() > kMaxDisabled)
        disabled.erase(disabled.begin(), disabled.end() - kMaxDisabled);
}

std::wstring trimmed(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::iswspace(text[begin])) ++begin;
    while (end > begin && std::iswspace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::wstring normalizedAddress(const std::wstring& text) {
    std::wstring key = trimmed(text);
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z') c = (wchar_t)(c - L'A' + L'a');
    return key;
}

bool isIpv4(const std::wstring& text) { return convertsWhole(AF_INET, text); }
bool isIpv6(const std::wstring& text) { return convertsWhole(AF_INET6, text); }

bool parsePort(const std::wstring& text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (wchar_t c : text) {
        if (!isDigit(c)) return false;
        value = value * 10 + (unsigned)(c - L'0');
    }
    if (value < 1 || value > 65535) return false;
    port = (uint16_t)value;
    return true;
}

bool parseAddress(const std::wstring& text, std::wstring& host, uint16_t& port) {
    host.clear();
    port = 0;
    std::wstring t = trimmed(text);
    if (t.empty()) return false;

    uint16_t parsedPort = 0;
    if (t[0] == L'[') {
        size_t close = t.find(L']');
        if (close == std::wstring::npos) return false;
        host = t.substr(1, close - 1);
        if (!isIpv6(host)) return false;
        if (close + 1 < t.size()) {
            if (t[close + 1] != L':' || !parsePort(t.substr(close + 2), parsedPort)) return false;
        }
    } else if (std::count(t.begin(), t.end(), L':') >= 2) {
        // Without brackets a colon belongs to the IPv6 literal, never to a port.
        host = t;
        if (!isIpv6(host)) return false;
    } else {
        size_t colon = t.find(L':');
        host = t.substr(0, colon);
        if (colon != std::wstring::npos && !parsePort(t.substr(colon + 1), parsedPort)) return false;
        if (!isIpv4(host) && !isDomainName(host)) return false;
    }
    port = parsedPort == 22 ? 0 : parsedPort;
    return true;
}

std::wstring validateAddressInput(const std::wstring& text) {
    std::wstring t = trimmed(text);
    if (t.empty()) return L"Enter an IP address or a domain.";
    if (t.find(L'@') != std::wstring::npos) return L"Enter only the address, without the user name.";
    if (t.find_first_of(L" /") != std::wstring::npos)
        return std::wstring(L"Enter only the address, e.g. ") + sampleDomain +
               L" or 203.0.113.7:2222.";
    std::wstring host;
    uint16_t port = 0;
    if (parseAddress(t, host, port)) return L"";
    size_t colon = t.find(L':');
    if (colon != std::wstring::npos && t.find(L':', colon + 1) == std::wstring::npos &&
        !parsePort(t.substr(colon + 1), port))
        return L"The port after the colon must be a number from 1 to 65535.";
    return std::wstring(L"This is not an IP address or a domain. Examples: 203.0.113.7, ") +
           sampleDomain + L", " + sampleDomain + L":2222.";
}

std::wstring sshCommandForEntry(const std::wstring& userName, const AddressEntry& entry) {
    std::wstring command = L"ssh ";
    if (entry.port != 0) command += L"-p " + std::to_wstring(entry.port) + L" ";
    std::wstring target = (userName.empty() ? L"<user>" : userName) + L"@" + entry.address;
    // A blank would split the target into two arguments.
    if (target.find(L' ') != std::wstring::npos) target = L"\"" + target + L"\"";
    return command + target;
}

bool containsAddress(const std::vector<AddressEntry>& entries, const std::wstring& key) {
    return findAddress(entries, key) != entries.end();
}

std::vector<AddressEntry>::const_iterator findAddress(const std::vector<AddressEntry>& entries,
                                                      const std::wstring& key) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const AddressEntry& e) { return keyOf(e) == key; });
}

std::vector<AddressEntry>::iterator findAddress(std::vector<AddressEntry>& entries,
                                                const std::wstring& key) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const AddressEntry& e) { return keyOf(e) == key; });
}

std::vector<AddressEntry> buildAddressList(const ServerState& state,
                                           const AddressSettings& settings) {
    std::vector<AddressEntry> list;
    for (size_t i = 0; i < state.addresses.size(); ++i) {
        AddressEntry entry;
        entry.kind = AddressKind::adapter;
        entry.address = state.addresses[i];
        if (i < state.adapterNames.size()) entry.label = state.adapterNames[i];
        if (entry.address.empty() || containsAddress(list, keyOf(entry))) continue;
        list.push_back(entry);
    }

    // Only an IP literal is offered: the value is read back from the registry unchecked, and it
    // ends up in a command line the user pastes.
    const std::wstring& publicAddress = settings.publicAddress;
    if (isIpv4(publicAddress) || isIpv6(publicAddress)) {
        auto found = findAddress(list, normalizedAddress(publicAddress));
        if (found != list.end()) {
            found->isPublic = true;
        } else {
            AddressEntry entry;
            entry.kind = AddressKind::detectedPublic;
            entry.address = publicAddress;
            entry.label = L"Detected over the internet";
            list.push_back(entry);
        }
    }

    for (const CustomAddress& added : settings.custom) {
        AddressEntry entry;
        entry.kind = AddressKind::custom;
        if (!parseAddress(added.address, entry.address, entry.port)) continue;
        entry.label = added.label.empty() ? L"Added by you" : added.label;
        if (containsAddress(list, keyOf(entry))) continue;
        list.push_back(entry);
    }

    for (AddressEntry& entry : list) {
        std::wstring key = keyOf(entry);
        entry.enabled = std::find(settings.disabled.begin(), settings.disabled.end(), key) ==
                        settings.disabled.end();
    }
    return list;
}

std::vector<std::wstring> readMultiString(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < 2)
        return {};
    // Two NULs more than the value needs, so a value stored without its terminators still ends.
    std::vector<wchar_t> buffer((size & ~1u) / sizeof(wchar_t) + 2, L'\0');
    DWORD read = (DWORD)(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_MULTI_SZ, nullptr, buffer.data(), &read) !=
        ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    size_t i = 0;
    while (i < buffer.size() && buffer[i] != L'\0') {
        size_t end = i;
        while (end < buffer.size() && buffer[end] != L'\0') ++end;
        strings.emplace_back(buffer.data() + i, end - i);
        i = end + 1;
    }
    return strings;
}

void writeMultiString(HKEY key, const wchar_t* name, const std::vector<std::wstring>& strings) {
    // An empty string would end the list when it is read back, so it is left out.
    std::wstring joined;
    for (const std::wstring& s : strings) {
        if (s.empty()) continue;
        joined += s;
        joined += L'\0';
    }
    if (joined.empty()) {
        RegDeleteValueW(key, name);
        return;
    }
    joined += L'\0';
    RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(joined.data()),
                   (DWORD)(joined.size() * sizeof(wchar_t)));
}

AddressSettings loadAddressSettings() {
    AddressSettings settings;
    UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return settings;

    for (const std::wstring& s : readMultiString(key.get(), L"CustomAddresses")) {
        size_t tab = s.find(L'\t');
        if (tab == std::wstring::npos)
            settings.custom.push_back({s, L""});
        else
            settings.custom.push_back({s.substr(0, tab), s.substr(tab + 1)});
    }
    settings.disabled = readMultiString(key.get(), L"DisabledAddresses");

    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(key.get(), nullptr, L"PublicAddress", RRF_RT_REG_SZ, nullptr, buffer, &size) ==
        ERROR_SUCCESS) {
        std::wstring stored(buffer);
        // Anything but an IP literal counts as no public address.
        if (isIpv4(stored) || isIpv6(stored)) settings.publicAddress = stored;
    }
    return settings;
}

void saveAddressSettings(const AddressSettings& settings) {
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;

    std::vector<std::wstring> custom;
    for (const CustomAddress& c : settings.custom)
        custom.push_back(c.label.empty() ? c.address : c.address + L"\t" + c.label);
    writeMultiString(key.get(), L"CustomAddresses", custom);
    writeMultiString(key.get(), L"DisabledAddresses", settings.disabled);

    const std::wstring& publicAddress = settings.publicAddress;
    if (publicAddress.empty()) {
        RegDeleteValueW(key.get(), L"PublicAddress");
    } else {
        RegSetValueExW(key.get(), L"PublicAddress", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(publicAddress.c_str()),
                       (DWORD)((publicAddress.size() + 1) * sizeof(wchar_t)));
    }
}

std::wstring addressFromBody(const std::string& body) {
    if (body.size() > 65) return L"";
    std::wstring text;
    for (char c : body) {
        if ((unsigned char)c >= 0x80) return L"";
        text += (wchar_t)(unsigned char)c;
    }
    text = trimmed(text);
    return isIpv4(text) || isIpv6(text) ? text : L"";
}

Result detectPublicAddressFrom(const std::vector<std::wstring>& serviceUrls,
                               std::wstring& address) {
    address.clear();
    std::wstring failure;  // only the first one is reported
    for (const std::wstring& url : serviceUrls) {
        std::string body;
        int status = 0;
        std::wstring error = httpGet(url, 256, body, status);
        if (error.empty() && status == 200) {
            std::wstring ip = addressFromBody(body);
            if (!ip.empty()) {
                address = ip;
                return {true, L"Public IP address: " + ip + L"."};
            }
            if (failure.empty()) failure = serviceName(url) + L" did not answer with an IP address.";
        } else if (failure.empty()) {
            failure = !error.empty() ? error
                                     : serviceName(url) + L" answered HTTP " +
                                           std::to_wstring(status) + L".";
        }
        if (shutdownRequested()) break;
    }
    if (failure.empty()) failure = L"no answer.";
    return {false, L"Cannot detect the public IP address: " + failure};
}

Result detectPublicAddress(std::wstring& address) {
    std::vector<std::wstring> urls;
    for (const wchar_t* host : ipEchoHosts) urls.push_back(std::wstring(L"https://") + host);
    return detectPublicAddressFrom(urls, address);
}

}  // namespace olvarin
