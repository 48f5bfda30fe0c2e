// The addresses at which this PC can be reached, as offered by Copy SSH command: adapter
// addresses, the detected public address and addresses the user added, with the user's choices
// kept under HKCU\Software\Olvarin. Everything but detectPublicAddress is quick work on values and
// the registry, safe on the UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/common.h"
#include "server/server_state.h"

namespace olvarin {

// A reserved documentation name shown wherever the program gives an example domain.
inline constexpr wchar_t sampleDomain[] = L"home.example.net";

enum class AddressKind : int32_t {
    adapter = 0,         // an IPv4 address of a local adapter
    detectedPublic = 1,  // the stored public address, when no adapter has it
    custom = 2,          // an address the user added
};

struct AddressEntry {
    AddressKind kind = AddressKind::adapter;
    std::wstring address;  // the host only: an IP literal without brackets, or a domain name
    uint16_t port = 0;     // 0 is the default port 22; 22 itself is never stored
    std::wstring label;
    bool enabled = true;
    bool isPublic = false;  // an adapter entry that is also the stored public address

    // "host", "host:port" or "[IPv6]:port".
    std::wstring addressText() const;
};

struct CustomAddress {
    std::wstring address;  // the display text of the address when it was added
    std::wstring label;    // may be empty
};

struct AddressSettings {
    std::vector<CustomAddress> custom;   // oldest first
    std::vector<std::wstring> disabled;  // keys of switched-off addresses, oldest first
    std::wstring publicAddress;          // the last public address detected; empty for none

    // Switching off appends the key (keeping the newest 128); switching on only removes it.
    void setAddressEnabled(const std::wstring& address, bool enabled);
};

// Without leading and trailing white space (iswspace).
std::wstring trimmed(const std::wstring& text);
// The key by which addresses compare: trimmed, A to Z lowered.
std::wstring normalizedAddress(const std::wstring& text);

bool isIpv4(const std::wstring& text);
bool isIpv6(const std::wstring& text);
// 1 to 5 decimal digits with a value from 1 to 65535; port is untouched on failure.
bool parsePort(const std::wstring& text, uint16_t& port);
// An IPv4 literal, a domain name, either with ":port", an IPv6 literal, or "[IPv6]:port".
// Port 22 comes back as 0.
bool parseAddress(const std::wstring& text, std::wstring& host, uint16_t& port);
// Empty when parseAddress accepts the text, else the sentence for the user.
std::wstring validateAddressInput(const std::wstring& text);

// "ssh [-p port ]user@host", the user "<user>" when empty, user@host quoted when it has a blank.
std::wstring sshCommandForEntry(const std::wstring& userName, const AddressEntry& entry);

bool containsAddress(const std::vector<AddressEntry>& entries, const std::wstring& key);
std::vector<AddressEntry>::const_iterator findAddress(const std::vector<AddressEntry>& entries,
                                                      const std::wstring& key);
std::vector<AddressEntry>::iterator findAddress(std::vector<AddressEntry>& entries,
                                                const std::wstring& key);

// Adapters, then the public address, then the custom addresses; each address once.
std::vector<AddressEntry> buildAddressList(const ServerState& state,
                                           const AddressSettings& settings);

// HKCU\Software\Olvarin CustomAddresses, DisabledAddresses and PublicAddress. Missing or unreadable
// values read as empty; writes fail silently.
AddressSettings loadAddressSettings();
void saveAddressSettings(const AddressSettings& settings);

// REG_MULTI_SZ values: strings up to the first empty one; writing skips empty strings and deletes
// the value when none remain.
std::vector<std::wstring> readMultiString(HKEY key, const wchar_t* name);
void writeMultiString(HKEY key, const wchar_t* name, const std::vector<std::wstring>& strings);

// The IP literal a public-IP echo service answered with, or empty.
std::wstring addressFromBody(const std::string& body);

// Asks the two public-IP echo services in turn for this PC's address as the internet sees it.
// Slow (network): never on the UI thread. Only the first failure is reported.
Result detectPublicAddress(std::wstring& address);
// The same against the given service addresses, in order.
Result detectPublicAddressFrom(const std::vector<std::wstring>& serviceUrls, std::wstring& address);

}  // namespace olvarin
