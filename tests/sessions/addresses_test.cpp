/*
 * Checks the address helpers from sessions/addresses.h against tables of inputs and expected
 * results. The pure helpers cover port and address parsing, IP-literal checks, the user-facing
 * validation sentences, display text and ssh commands, normalisation, merging adapter addresses
 * with stored settings, key lookup, the capped disabled list and reading a public address from a
 * response body. The registry tests use the real HKCU: ScratchKey gives a throwaway key for the
 * multi-string reader and writer. SavedAddressValues snapshots the three address values under
 * Software\Olvarin and restores or deletes them when destroyed, so it must exist before any call
 * to saveAddressSettings.
 */
#include "sessions/addresses.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace olvarin;

namespace {

// These sentences are compared for exact equality with what validateAddressInput returns, so any
// change to their wording in the library must be copied here.
const std::wstring kNotAddress =
    L"This is not an IP address or a domain. Examples: 203.0.113.7, home.example.net, "
    L"home.example.net:2222.";
const std::wstring kBadPort = L"The port after the colon must be a number from 1 to 65535.";
const std::wstring kOnlyAddress =
    L"Enter only the address, e.g. home.example.net or 203.0.113.7:2222.";

// Sets only address and port; every other field keeps its default, which is all the display-text
// and lookup tests need.
AddressEntry entry(const std::wstring& address, uint16_t port) {
    AddressEntry e;
    e.address = address;
    e.port = port;
    return e;
}

}  // namespace

// Accepts 1..65535 written with at most five digits: "00022" (five characters) gives 22 while
// "000022" (six) is refused, so length is checked as well as value. Signs, spaces and letters are
// refused.
TEST(ParsePort, Table) {
    struct Case {
        const wchar_t* text;
        int port;  // -1: refused
    } cases[] = {
        {L"1", 1},     {L"22", 22},    {L"00022", 22}, {L"65535", 65535}, {L"0", -1},
        {L"65536", -1}, {L"000022", -1}, {L"", -1},     {L" 22", -1},      {L"2a", -1},
        {L"-1", -1},   {L"99999", -1},
    };
    for (const Case& c : cases) {
        // Seeded with 7 so a refused input can be seen to leave the output untouched, while an
        // accepted one must overwrite it.
        uint16_t port = 7;
        bool ok = parsePort(c.text, port);
        EXPECT_EQ(ok, c.port >= 0) << c.text;
        EXPECT_EQ(port, c.port >= 0 ? c.port : 7) << c.text;
    }
}

TEST(ParseAddress, Table) {
    // A 63-character label is the longest accepted; the 64-character one further down is refused.
    std::wstring longest(63, L'a');
    std::wstring label63 = longest + L".lan";
    // 3 × 63 + 3 dots + 61 = 253 characters, the longest accepted name; name253 + "b" (254) is
    // refused.
    std::wstring name253 = longest + L"." + longest + L"." + longest + L"." + std::wstring(61, L'b');
    struct Case {
        std::wstring text;
        const wchar_t* host;  // null: refused
        uint16_t port;
    } cases[] = {
        {L"  203.0.113.7:22 \t", L"203.0.113.7", 0},
        {L"203.0.113.7", L"203.0.113.7", 0},
        {L"203.0.113.7:2222", L"203.0.113.7", 2222},
        {L"[2001:db8::5]:2222", L"2001:db8::5", 2222},
        {L"[2001:db8::5]", L"2001:db8::5", 0},
        {L"[2001:db8::5]:22", L"2001:db8::5", 0},
        {L"2001:db8::5", L"2001:db8::5", 0},
        {L"2001:db8::5:2222", L"2001:db8::5:2222", 0},
        {L"::1", L"::1", 0},
        {L"Office.LAN:22", L"Office.LAN", 0},
        {L"a-b.lan", L"a-b.lan", 0},
        {L"a_b", L"a_b", 0},
        {L"1a.lan:8022", L"1a.lan", 8022},
        {label63, label63.c_str(), 0},
        {name253, name253.c_str(), 0},
        {L"[2001:db8::5]x", nullptr, 0},
        {L"[2001:db8::5]:", nullptr, 0},
        {L"[2001:db8::5]:0", nullptr, 0},
        {L"[2001:db8::5", nullptr, 0},
        {L"[203.0.113.7]:22", nullptr, 0},
        {L"2001:db8::zz", nullptr, 0},
        {L"host:", nullptr, 0},
        {L"host:0", nullptr, 0},
        {L"host:65536", nullptr, 0},
        {L"host:ssh", nullptr, 0},
        {L":22", nullptr, 0},
        {L"-a.lan", nullptr, 0},
        {L"a-.lan", nullptr, 0},
        {L"a-", nullptr, 0},
        {L"a..b", nullptr, 0},
        {L".a", nullptr, 0},
        {L"a.", nullptr, 0},
        {L"1234", nullptr, 0},
        {L"10.0.0.256", nullptr, 0},
        {L"a b", nullptr, 0},
        {L"h\x00e9llo.lan", nullptr, 0},
        {std::wstring(64, L'a') + L".lan", nullptr, 0},
        {name253 + L"b", nullptr, 0},
        {L"", nullptr, 0},
        {L"   ", nullptr, 0},
        {std::wstring(L"10.0.0.1\0evil", 13), nullptr, 0},
        // Digits and separators of other scripts never pass for ASCII ones.
        {L"203.0.113.\xff17", nullptr, 0},                   // fullwidth 7
        {L"\xff12\xff10\xff13.0.113.7", nullptr, 0},          // fullwidth 203
        {L"203\xff0e" L"0.113.7", nullptr, 0},                   // fullwidth full stop
        {L"203.0.113.\x0667", nullptr, 0},                   // Arabic-Indic 7
        {L"203.0.113.\x096d", nullptr, 0},                   // Devanagari 7
        {L"[2001:db8::\xff15]:2222", nullptr, 0},            // fullwidth 5 in IPv6
        {L"2001:db8::\xff41", nullptr, 0},                   // fullwidth A
        {L"2001\xff1a" L"db8::5", nullptr, 0},                   // fullwidth colon
        {L"203.0.113.7:\xff12\xff12", nullptr, 0},            // fullwidth port
        {L"203.0.113.7", L"203.0.113.7", 0},                 // and the plain neighbours pass
        {L"2001:db8::a", L"2001:db8::a", 0},
    };
    for (const Case& c : cases) {
        // Stale values are only checked when parsing succeeds, so the table fixes nothing about
        // what a refused parse leaves in host and port.
        std::wstring host = L"stale";
        uint16_t port = 9;
        bool ok = parseAddress(c.text, host, port);
        EXPECT_EQ(ok, c.host != nullptr) << c.text;
        // The c.host check keeps a wrong success from dereferencing a null expected host.
        if (ok && c.host) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

// Only ASCII digits, dots, colons and hex letters count. Fullwidth or other-script digits, a
// trailing zero-width space or an embedded NUL (length 12 with the terminator inside) make both
// checks false. An IPv4-mapped IPv6 address is v6 only.
TEST(IsIpLiteral, OnlyAsciiText) {
    struct Case {
        std::wstring text;
        bool v4, v6;
    } cases[] = {
        {L"203.0.113.7", true, false},
        {L"2001:db8::7", false, true},
        {L"::ffff:203.0.113.7", false, true},
        {L"203.0.113.\xff17", false, false},
        {L"\xff12\xff10\xff13.\xff10.\xff11\xff11\xff13.\xff17", false, false},
        {L"2001:db8::\xff17", false, false},
        {L"::ffff:203.0.113.\xff17", false, false},
        {L"203.0.113.\x0667", false, false},
        {L"203.0.113.7\x200b", false, false},  // zero-width space
        {std::wstring(L"203.0.113.7\0", 12), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isIpv4(c.text), c.v4) << c.text;
        EXPECT_EQ(isIpv6(c.text), c.v6) << c.text;
    }
}

// An empty answer means the input is accepted. "ssh admin@..." gets the user-name sentence rather
// than kOnlyAddress, so the '@' case wins over the extra word. A bad port after a plain host gives
// kBadPort. A malformed bracketed form such as "[2001:db8::5]:" gives kNotAddress, as do non-ASCII
// digits even when the port is valid.
TEST(ValidateAddressInput, EverySentence) {
    struct Case {
        const wchar_t* text;
        std::wstring answer;
    } cases[] = {
        {L"", L"Enter an IP address or a domain."},
        {L" \t ", L"Enter an IP address or a domain."},
        {L"admin@203.0.113.7", L"Enter only the address, without the user name."},
        {L"ssh admin@203.0.113.7", L"Enter only the address, without the user name."},
        {L"ssh 203.0.113.7", kOnlyAddress},
        {L"http://host.lan", kOnlyAddress},
        {L" 203.0.113.7:22 ", L""},
        {L"[2001:db8::5]:2222", L""},
        {L"office.lan", L""},
        {L"host:", kBadPort},
        {L"host:0", kBadPort},
        {L"host:65536", kBadPort},
        {L"203.0.113.7:x", kBadPort},
        {L"[2001:db8::5]:", kNotAddress},
        {L"[2001:db8::5]x", kNotAddress},
        {L"-a.lan", kNotAddress},
        {L"bad!host:22", kNotAddress},
        {L"1234", kNotAddress},
        {L"203.0.113.\xff17", kNotAddress},
        {L"203.0.113.\xff17:2222", kNotAddress},
        {L"[2001:db8::\xff15]:2222", kNotAddress},
    };
    for (const Case& c : cases) EXPECT_EQ(validateAddressInput(c.text), c.answer) << c.text;
}

// addressText adds ":port" only for a nonzero port, and brackets an IPv6 host only in that case.
// The ssh command puts "-p port" first, never brackets the host, writes "<user>" for an empty user
// name, and quotes the whole user@host when the user name holds a space.
TEST(AddressEntry, DisplayTextAndSshCommand) {
    struct Case {
        AddressEntry e;
        const wchar_t* user;
        const wchar_t* text;
        const wchar_t* command;
    } cases[] = {
        {entry(L"203.0.113.7", 0), L"", L"203.0.113.7", L"ssh <user>@203.0.113.7"},
        {entry(L"203.0.113.7", 2222), L"admin", L"203.0.113.7:2222",
         L"ssh -p 2222 admin@203.0.113.7"},
        {entry(L"2001:db8::5", 2222), L"", L"[2001:db8::5]:2222", L"ssh -p 2222 <user>@2001:db8::5"},
        {entry(L"2001:db8::5", 0), L"admin", L"2001:db8::5", L"ssh admin@2001:db8::5"},
        {entry(L"Office.LAN", 0), L"Jane Doe", L"Office.LAN", L"ssh \"Jane Doe@Office.LAN\""},
        {entry(L"office.lan", 8022), L"Jane Doe", L"office.lan:8022",
         L"ssh -p 8022 \"Jane Doe@office.lan\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.addressText(), c.text);
        EXPECT_EQ(sshCommandForEntry(c.user, c.e), c.command);
    }
}

// Whitespace includes \r, \n, \v and \f. Only ASCII letters are lowered, so "\x00c9" keeps its
// case.
TEST(NormalizedAddress, TrimsAndLowersAsciiOnly) {
    EXPECT_EQ(normalizedAddress(L" \t Office.LAN:22\r\n"), L"office.lan:22");
    EXPECT_EQ(normalizedAddress(L"\x00c9.LAN"), L"\x00c9.lan");
    EXPECT_EQ(trimmed(L"\v\f x \n"), L"x");
}

// Expected order: adapter addresses in state order, then the detected public address, then custom
// entries in stored order. An adapter's label is the adapter name at the same index: the empty
// address at index 1 drops "Empty", and the address at index 4 has no name, so it gets "".
// Repeated addresses, custom entries already covered by an adapter or by the public address,
// repeated keys and unparsable text get no entry.
TEST(BuildAddressList, OrderKindsAndDuplicates) {
    ServerState state;
    state.addresses = {L"192.168.1.20", L"", L"10.0.0.5", L"192.168.1.20", L"203.0.113.7"};
    state.adapterNames = {L"Ethernet", L"Empty", L"Wi-Fi"};

    AddressSettings settings;
    settings.publicAddress = L"198.51.100.9";
    settings.custom = {
        {L"10.0.0.5", L"mine"},           // an adapter has it: the adapter entry stays
        {L"Office.LAN:22", L""},
        {L"office.lan", L"again"},        // same key as the one before
        {L"not an address", L"broken"},  // stays stored, gets no entry
        {L"[2001:db8::5]:2222", L"v6"},
        {L"198.51.100.9", L"router"},     // the public address is already listed
    };
    settings.disabled = {L"10.0.0.5", L"[2001:db8::5]:2222", L"Office.LAN"};

    std::vector<AddressEntry> list = buildAddressList(state, settings);
    struct Want {
        AddressKind kind;
        const wchar_t* text;
        const wchar_t* label;
        bool enabled;
    } want[] = {
        {AddressKind::adapter, L"192.168.1.20", L"Ethernet", true},
        {AddressKind::adapter, L"10.0.0.5", L"Wi-Fi", false},
        {AddressKind::adapter, L"203.0.113.7", L"", true},
        {AddressKind::detectedPublic, L"198.51.100.9", L"Detected over the internet", true},
        {AddressKind::custom, L"Office.LAN", L"Added by you", true},  // disabled keys are exact
        {AddressKind::custom, L"[2001:db8::5]:2222", L"v6", false},
    };
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].kind, want[i].kind) << i;
        EXPECT_EQ(list[i].addressText(), want[i].text) << i;
        EXPECT_EQ(list[i].label, want[i].label) << i;
        EXPECT_EQ(list[i].enabled, want[i].enabled) << i;
        EXPECT_FALSE(list[i].isPublic) << i;
    }
    // "Office.LAN:22" is stored with port 0, in line with parseAddress reporting 22 as 0.
    EXPECT_EQ(list[4].address, L"Office.LAN");
    EXPECT_EQ(list[4].port, 0);
    // Building the list prunes nothing from the stored settings; the refused and duplicate custom
    // items stay.
    EXPECT_EQ(settings.custom.size(), 6u);
}

// A public address equal to an adapter address adds no entry: the adapter entry is flagged
// isPublic and keeps its kind and label. Any other IP literal gets a detectedPublic entry that
// keeps the stored case. Stored text is not trimmed, so a leading space or non-IP text yields no
// public entry at all.
TEST(BuildAddressList, PublicAddressOnAnAdapter) {
    ServerState state;
    state.addresses = {L"192.168.1.20", L"203.0.113.7"};
    state.adapterNames = {L"Ethernet", L"Modem"};
    AddressSettings settings;
    settings.publicAddress = L" 203.0.113.7";  // not an IP literal as stored: no public address
    std::vector<AddressEntry> list = buildAddressList(state, settings);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[1].isPublic);

    settings.publicAddress = L"203.0.113.7";
    list = buildAddressList(state, settings);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].isPublic);
    EXPECT_TRUE(list[1].isPublic);
    EXPECT_EQ(list[1].kind, AddressKind::adapter);
    EXPECT_EQ(list[1].label, L"Modem");

    settings.publicAddress = L"2001:DB8::1";
    list = buildAddressList(state, settings);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].kind, AddressKind::detectedPublic);
    EXPECT_EQ(list[2].address, L"2001:DB8::1");
    EXPECT_FALSE(list[2].isPublic);

    settings.publicAddress = L"evil.example -oProxyCommand=calc";
    EXPECT_EQ(buildAddressList(state, settings).size(), 2u);
}

// The argument is compared with the lowercase display text of each entry, so the caller must pass
// a key: "Office.LAN" fails, and an IPv6 address with a port needs brackets and the port.
TEST(FindAddress, ComparesKeysOfDisplayTexts) {
    std::vector<AddressEntry> list = {entry(L"Office.LAN", 0), entry(L"2001:db8::5", 2222)};
    EXPECT_TRUE(containsAddress(list, L"office.lan"));
    EXPECT_FALSE(containsAddress(list, L"Office.LAN"));  // the caller passes a key
    EXPECT_FALSE(containsAddress(list, L"2001:db8::5"));
    auto found = findAddress(list, L"[2001:db8::5]:2222");
    ASSERT_NE(found, list.end());
    EXPECT_EQ(found->port, 2222);
    // The entry has port 0, so its text carries no ":22" and this key matches nothing.
    EXPECT_EQ(findAddress(list, L"office.lan:22"), list.end());
}

// Disabling normalises the text, moves an existing item to the end or appends a new one, then
// drops items from the front down to 128. So 130 inserts leave host2..host129. Enabling removes
// the item, and enabling an absent one changes nothing.
TEST(SetAddressEnabled, KeepsTheNewest128) {
    AddressSettings settings;
    for (int i = 0; i < 130; ++i) settings.setAddressEnabled(L"host" + std::to_wstring(i), false);
    ASSERT_EQ(settings.disabled.size(), 128u);
    EXPECT_EQ(settings.disabled.front(), L"host2");
    EXPECT_EQ(settings.disabled.back(), L"host129");

    // Normalises to "host5", which is already listed, so it moves rather than growing the list.
    settings.setAddressEnabled(L"  HOST5 ", false);  // moves to the end, once
    EXPECT_EQ(settings.disabled.size(), 128u);
    EXPECT_EQ(settings.disabled.back(), L"host5");
    settings.setAddressEnabled(L"Host5", true);
    EXPECT_EQ(settings.disabled.size(), 127u);
    EXPECT_EQ(std::count(settings.disabled.begin(), settings.disabled.end(), L"host5"), 0);
    settings.setAddressEnabled(L"elsewhere", true);
    EXPECT_EQ(settings.disabled.size(), 127u);
}

// The cap is applied only when disabling. Enabling h139 leaves 139 items. Adding "new" makes 140,
// and 140 − 128 = 12 items (h0..h11) are dropped from the front, so h12 comes first.
TEST(SetAddressEnabled, LongerStoredListStaysUntilChanged) {
    AddressSettings settings;
    for (int i = 0; i < 140; ++i) settings.disabled.push_back(L"h" + std::to_wstring(i));
    settings.setAddressEnabled(L"h139", true);
    EXPECT_EQ(settings.disabled.size(), 139u);  // switching on only removes
    settings.setAddressEnabled(L"new", false);
    ASSERT_EQ(settings.disabled.size(), 128u);
    EXPECT_EQ(settings.disabled.front(), L"h12");
    EXPECT_EQ(settings.disabled.back(), L"new");
}

// The body is refused whole when over 65 bytes, before any trimming: 11 address bytes + 54 spaces
// = 65 passes and 66 fails. Markup, non-ASCII bytes, NUL, an incomplete IPv4 address and an empty
// body all give "".
TEST(AddressFromBody, Table) {
    struct Case {
        std::string body;
        const wchar_t* address;
    } cases[] = {
        {"203.0.113.7\n", L"203.0.113.7"},
        {" \r\n2001:db8::5\r\n", L"2001:db8::5"},
        {"203.0.113.7" + std::string(54, ' '), L"203.0.113.7"},  // 65 bytes
        {"203.0.113.7" + std::string(55, ' '), L""},             // 66 bytes
        {"<html>203.0.113.7</html>", L""},
        {"203.0.113.7\xc2\xa0", L""},
        {std::string("203.0.113.7\0", 12), L""},
        {"203.0.113", L""},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(addressFromBody(c.body), c.address) << c.body;
}

// Registry tests: they work in the test prefix's HKCU and put back what they change.
namespace {

// The key that saveAddressSettings and loadAddressSettings use, as the round-trip test shows by
// reading it directly.
constexpr wchar_t kSettingsKey[] = L"Software\\Olvarin";
constexpr wchar_t kScratchKey[] = L"Software\\Olvarin-test-addresses";

struct RawValue {
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Two-call query: the first call gets the type and size, the second fills the buffer. A missing
// value or any failed call gives nullopt, which the tests use to check that a value was deleted.
std::optional<RawValue> readRaw(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    RawValue value{type, std::vector<BYTE>(size)};
    if (RegQueryValueExW(key, name, nullptr, &type, value.data.data(), &size) != ERROR_SUCCESS)
        return {};
    // Shrinks to the size the second call reports, which may be smaller than the first.
    value.data.resize(size);
    return value;
}

// A failed write records a fatal failure and returns from this helper only; the calling test
// carries on.
void writeRaw(HKEY key, const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), (DWORD)bytes),
              ERROR_SUCCESS);
}

// A key that exists for one test and is deleted with its values afterwards.
class ScratchKey {
public:
    // Creates the key or opens an existing one; on failure key_ stays null, which each test checks
    // through get().
    ScratchKey() {
        RegCreateKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
    }
    // Closes the handle before deleting. RegDeleteKeyW removes the key with its values, and the
    // tests create no subkeys.
    ~ScratchKey() {
        RegCloseKey(key_);
        RegDeleteKeyW(HKEY_CURRENT_USER, kScratchKey);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Keeps the three address values of HKCU\Software\Olvarin and puts them back.
class SavedAddressValues {
public:
    // Records whether the key existed and, if it did, each value's raw type and bytes; an absent
    // value is kept as nullopt.
    SavedAddressValues() {
        HKEY key = nullptr;
        existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_QUERY_VALUE, &key) ==
                   ERROR_SUCCESS;
        if (!existed_) return;
        for (int i = 0; i < 3; ++i) saved_[i] = readRaw(key, kNames[i]);
        RegCloseKey(key);
    }
    // Writes back each saved value and deletes each one that was absent. If the key did not exist
    // before and is now empty, it is removed too.
    ~SavedAddressValues() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < 3; ++i) {
            if (saved_[i])
                RegSetValueExW(key, kNames[i], 0, saved_[i]->type, saved_[i]->data.data(),
                               (DWORD)saved_[i]->data.size());
            else
                RegDeleteValueW(key, kNames[i]);
        }
        // Starting at 1 means a failed query never looks like an empty key, so the key is then
        // kept.
        DWORD values = 1, subkeys = 1;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
        if (!existed_ && values == 0 && subkeys == 0) RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    }

    // Creates the settings key if needed and opens it with full access. The caller closes the
    // handle, and null means failure.
    static HKEY open() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        return key;
    }

private:
    static constexpr const wchar_t* kNames[3] = {L"CustomAddresses", L"DisabledAddresses",
                                                 L"PublicAddress"};
    bool existed_ = false;
    // nullopt marks a value to delete on restore, because it was absent or could not be read.
    std::optional<RawValue> saved_[3];
};

}  // namespace

// Empty strings are dropped when writing, so {"a", "", "bc", ""} is stored as "a\0bc\0\0". A list
// with nothing left to store deletes the value.
TEST(MultiString, WrittenBytesAndReadBack) {
    ScratchKey scratch;
    ASSERT_TRUE(scratch.get());
    writeMultiString(scratch.get(), L"List", {L"a", L"", L"bc", L""});
    std::optional<RawValue> raw = readRaw(scratch.get(), L"List");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, (DWORD)REG_MULTI_SZ);
    const wchar_t expected[] = L"a\0bc\0";  // plus the array's own NUL: the list's end
    // Six wide characters, 12 bytes with Windows' two-byte wchar_t.
    ASSERT_EQ(raw->data.size(), sizeof(expected));
    EXPECT_EQ(memcmp(raw->data.data(), expected, sizeof(expected)), 0);
    EXPECT_EQ(readMultiString(scratch.get(), L"List"), (std::vector<std::wstring>{L"a", L"bc"}));

    writeMultiString(scratch.get(), L"List", {L"", L""});  // nothing left to write: deleted
    EXPECT_FALSE(readRaw(scratch.get(), L"List"));
    // Writing a value first shows that an empty list removes an existing value rather than only
    // skipping the write.
    writeMultiString(scratch.get(), L"List", {L"x"});
    writeMultiString(scratch.get(), L"List", {});
    EXPECT_FALSE(readRaw(scratch.get(), L"List"));
}

// Data written by other programs is read leniently. A missing final NUL still yields the last
// string, reading stops at the first empty string, and an odd byte count gives no extra strings. A
// wrong type, a zero-length value or a missing value give an empty list.
TEST(MultiString, ReadsWhatOthersStored) {
    ScratchKey scratch;
    ASSERT_TRUE(scratch.get());
    const wchar_t unterminated[] = {L'o', L'n', L'e', 0, L't', L'w', L'o'};
    writeRaw(scratch.get(), L"Unterminated", REG_MULTI_SZ, unterminated, sizeof(unterminated));
    EXPECT_EQ(readMultiString(scratch.get(), L"Unterminated"),
              (std::vector<std::wstring>{L"one", L"two"}));

    const wchar_t gap[] = L"one\0\0after\0";  // an empty string ends the list
    writeRaw(scratch.get(), L"Gap", REG_MULTI_SZ, gap, sizeof(gap));
    EXPECT_EQ(readMultiString(scratch.get(), L"Gap"), (std::vector<std::wstring>{L"one"}));

    const BYTE odd[] = {'a', 0, 'b'};
    writeRaw(scratch.get(), L"Odd", REG_MULTI_SZ, odd, sizeof(odd));
    std::vector<std::wstring> oddRead = readMultiString(scratch.get(), L"Odd");
    ASSERT_EQ(oddRead.size(), 1u);  // the odd byte may or may not join the string; nothing more
    EXPECT_EQ(oddRead[0].substr(0, 1), L"a");

    // 8 bytes are "one" plus its NUL, stored as REG_SZ; the type alone makes the read empty.
    writeRaw(scratch.get(), L"Text", REG_SZ, L"one", 8);
    EXPECT_TRUE(readMultiString(scratch.get(), L"Text").empty());
    writeRaw(scratch.get(), L"Empty", REG_MULTI_SZ, L"", 0);
    EXPECT_TRUE(readMultiString(scratch.get(), L"Empty").empty());
    EXPECT_TRUE(readMultiString(scratch.get(), L"Missing").empty());
}

// Custom items are stored as REG_MULTI_SZ strings of the form "address\tlabel", with the TAB and
// label left out when the label is empty. The public address is stored as REG_SZ with its NUL, 12
// wide characters in all.
TEST(AddressSettingsRegistry, RoundTrip) {
    SavedAddressValues saved;
    AddressSettings settings;
    settings.custom = {{L"office.lan:2222", L"Office"}, {L"[2001:db8::5]:2200", L""}};
    settings.disabled = {L"192.168.1.20", L"office.lan:2222"};
    settings.publicAddress = L"203.0.113.7";
    saveAddressSettings(settings);

    HKEY key = SavedAddressValues::open();
    ASSERT_TRUE(key);
    std::optional<RawValue> custom = readRaw(key, L"CustomAddresses");
    std::optional<RawValue> publicAddress = readRaw(key, L"PublicAddress");
    ASSERT_TRUE(custom && publicAddress);
    // The array's own NUL supplies the list's closing terminator.
    const wchar_t customBytes[] = L"office.lan:2222\tOffice\0[2001:db8::5]:2200\0";
    EXPECT_EQ(custom->data.size(), sizeof(customBytes));
    EXPECT_EQ(memcmp(custom->data.data(), customBytes, sizeof(customBytes)), 0);
    EXPECT_EQ(publicAddress->type, (DWORD)REG_SZ);
    EXPECT_EQ(publicAddress->data.size(), sizeof(L"203.0.113.7"));

    AddressSettings back = loadAddressSettings();
    ASSERT_EQ(back.custom.size(), 2u);
    EXPECT_EQ(back.custom[0].address, L"office.lan:2222");
    EXPECT_EQ(back.custom[0].label, L"Office");
    EXPECT_EQ(back.custom[1].address, L"[2001:db8::5]:2200");
    EXPECT_EQ(back.custom[1].label, L"");
    EXPECT_EQ(back.disabled, settings.disabled);
    EXPECT_EQ(back.publicAddress, L"203.0.113.7");

    // A label with a TAB of its own is split at the first one only.
    settings.custom = {{L"a.lan", L"x\ty"}};
    // Loading splits each item at its first TAB only, so the label's own TAB survives.
    saveAddressSettings(settings);
    back = loadAddressSettings();
    ASSERT_EQ(back.custom.size(), 1u);
    EXPECT_EQ(back.custom[0].label, L"x\ty");

    // Empty parts delete their values rather than storing empty ones.
    saveAddressSettings(AddressSettings{});
    EXPECT_FALSE(readRaw(key, L"CustomAddresses"));
    EXPECT_FALSE(readRaw(key, L"DisabledAddresses"));
    EXPECT_FALSE(readRaw(key, L"PublicAddress"));
    back = loadAddressSettings();
    EXPECT_TRUE(back.custom.empty() && back.disabled.empty() && back.publicAddress.empty());
    RegCloseKey(key);
}

// The stored public address is read only as REG_SZ holding an IP literal. The longest full IPv6
// form (39 characters) is kept, while a 64-character value, non-IP text, a leading space, an empty
// string or a REG_MULTI_SZ value all load as "".
TEST(AddressSettingsRegistry, StoredPublicAddress) {
    SavedAddressValues saved;
    HKEY key = SavedAddressValues::open();
    ASSERT_TRUE(key);
    std::wstring v6max = L"1234:5678:9abc:def0:1234:5678:9abc:def0";
    struct Case {
        DWORD type;
        std::wstring value;
        const wchar_t* read;
    } cases[] = {
        {REG_SZ, L"198.51.100.9", L"198.51.100.9"},
        {REG_SZ, v6max, v6max.c_str()},
        {REG_SZ, L"1::" + std::wstring(61, L'0'), L""},  // 64 characters: more than is read
        {REG_SZ, L"evil.example -oProxyCommand=calc", L""},
        {REG_SZ, L" 198.51.100.9", L""},
        {REG_SZ, L"", L""},
        {REG_MULTI_SZ, L"198.51.100.9", L""},
    };
    for (const Case& c : cases) {
        // Adds the string's NUL, plus a second NUL for REG_MULTI_SZ to close the list.
        std::wstring data = c.value + L'\0';
        if (c.type == REG_MULTI_SZ) data += L'\0';
        // Each case overwrites the same value; the size is given in bytes, characters ×
        // sizeof(wchar_t).
        writeRaw(key, L"PublicAddress", c.type, data.data(), data.size() * sizeof(wchar_t));
        EXPECT_EQ(loadAddressSettings().publicAddress, c.read) << c.value;
    }

    RegCloseKey(key);
}
