// The addresses of the Copy SSH command: which are offered and preferred, what each copy button
// copies (read back from the clipboard), the Addresses tab's changes as the registry of the test
// prefix keeps them, and a public-address detection through loopback echo servers.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/clipboard.h"
#include "support/http_fixture.h"
#include "support/popup_menu.h"
#include "support/saved_registry_value.h"
#include "support/view_host.h"
#include "view/address_list.h"

namespace olvarin {
namespace {

using test::clipboardText;
using test::HttpReply;
using test::HttpServer;
using test::MenuAnswerer;
using test::MenuLine;
using test::SavedRegistryValue;
using test::ViewHost;

// Every value this file reads or cleans lives under this subkey of HKEY_CURRENT_USER.
constexpr wchar_t settingsKey[] = L"Software\\Olvarin";

std::wstring registryText(const wchar_t* name) {
    wchar_t buffer[600] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, settingsKey, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

// Every value this test changes starts empty and is put back afterwards.
struct CleanSettings {
    SavedRegistryValue custom{HKEY_CURRENT_USER, settingsKey, L"CustomAddresses"};
    SavedRegistryValue disabled{HKEY_CURRENT_USER, settingsKey, L"DisabledAddresses"};
    SavedRegistryValue publicAddress{HKEY_CURRENT_USER, settingsKey, L"PublicAddress"};
    SavedRegistryValue preferred{HKEY_CURRENT_USER, settingsKey, L"PreferredAddress"};
    // All four values are removed before any test runs. The saved originals are put back when the
    // fixture goes.
    CleanSettings() {
        for (SavedRegistryValue* value : {&custom, &disabled, &publicAddress, &preferred}) value->remove();
    }
};

// Bases are built in declaration order, so the settings are cleared before the view window exists.
// They are destroyed in reverse order, so the values are restored only after the view is gone.
struct Host : CleanSettings, ViewHost {
    explicit Host(std::vector<std::wstring> adapters = {L"192.168.1.20", L"10.0.0.5"},
                  std::vector<std::wstring> names = {L"Ethernet", L"Wi-Fi"})
        : ViewHost(1120, 720) {
        show();
        ServerState state;
        state.installed = true;
        state.addresses = std::move(adapters);
        state.adapterNames = std::move(names);
        state.userName = L"ann";
        impl().setServerState(state);
        // Drops whatever setServerState queued, so each test counts only the requests it causes
        // itself.
        requests.clear();
    }
    // Delivers the same WM_COMMAND a real button click sends, with the button's handle in lParam.
    void click(int id) {
        SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
    }
};

// Renders each entry's address text, adding " off" when the entry is switched off, so on/off
// states compare as plain strings.
std::vector<std::wstring> texts(const std::vector<AddressEntry>& entries) {
    std::vector<std::wstring> out;
    for (const AddressEntry& e : entries) out.push_back(e.addressText() + (e.enabled ? L"" : L" off"));
    return out;
}

// An adapter shows its own name, even an empty one. A detected address shows Public. A custom
// address shows Custom only for an empty label or exactly "Added by you"; the lower-case variant
// is kept as typed, so that match is case-sensitive.
TEST(AddressSource, Labels) {
    struct Case {
        AddressKind kind;
        const wchar_t *label, *source;
    } cases[] = {
        {AddressKind::adapter, L"Ethernet", L"Ethernet"},
        {AddressKind::adapter, L"", L""},
        {AddressKind::detectedPublic, L"Detected over the internet", L"Public"},
        {AddressKind::custom, L"", L"Custom"},
        {AddressKind::custom, L"Added by you", L"Custom"},
        {AddressKind::custom, L"added by you", L"added by you"},
        {AddressKind::custom, L"Router", L"Router"},
    };
    for (const Case& c : cases) {
        AddressEntry e;
        e.kind = c.kind;
        e.label = c.label;
        EXPECT_EQ(addressSourceLabel(e), c.source) << c.label;
    }
}

// Keys come from the parsed address. Host letter case is ignored, port 22 is dropped
// ("Office.LAN:22" matches "office.lan"), and IPv6 is compared in lower case. An unparseable entry
// has no key, so neither its own text nor "" finds it. findCustomAddress returns the first match:
// "office.lan" finds index 1, not the later index 3.
TEST(CustomAddressKeys, ByTheParsedDisplayText) {
    const std::vector<CustomAddress> custom = {
        {L"not an address", L""}, {L"Office.LAN:22", L"a"}, {L"[2001:DB8::5]:2222", L"b"}, {L"office.lan", L"c"}};
    EXPECT_TRUE(customAddressHasKey(L"office.lan", custom[1]));
    EXPECT_TRUE(customAddressHasKey(L"[2001:db8::5]:2222", custom[2]));
    EXPECT_FALSE(customAddressHasKey(L"", custom[0])) << "an address that does not parse has no key";
    EXPECT_FALSE(customAddressHasKey(L"not an address", custom[0]));
    EXPECT_EQ(findCustomAddress(custom, L"office.lan") - custom.begin(), 1);
    EXPECT_EQ(findCustomAddress(custom, L"[2001:db8::5]:2222") - custom.begin(), 2);
    EXPECT_EQ(findCustomAddress(custom, L"other.lan"), custom.end());
    EXPECT_EQ(findCustomAddress(custom, L""), custom.end());
}

TEST(PreferredAddress, StandsInForTheStoredOneByKey) {
    Host host;
    View::Impl& v = host.impl();
    EXPECT_EQ(texts(v.switchedOnAddresses()), (std::vector<std::wstring>{L"192.168.1.20", L"10.0.0.5"}));
    v.storedPreferredAddress = L" 10.0.0.5";
    EXPECT_EQ(v.indexOfPreferredAddress(v.switchedOnAddresses()), 1u);
    EXPECT_EQ(v.preferredAddress().address, L"10.0.0.5");
    EXPECT_EQ(v.indexOfPreferredAddress({}), 0u);

    // Switched off: the first switched-on one stands in, the stored text stays.
    v.flipAddress(1);
    EXPECT_EQ(v.preferredAddress().address, L"192.168.1.20");
    EXPECT_EQ(v.storedPreferredAddress, L" 10.0.0.5");
    v.flipAddress(1);
    EXPECT_EQ(v.preferredAddress().address, L"10.0.0.5");

    v.flipAddress(7);
    v.flipAddress(-1);
    EXPECT_EQ(texts(v.addresses), (std::vector<std::wstring>{L"192.168.1.20", L"10.0.0.5"}));

    v.setAllAddressesOffered(false);
    const AddressEntry placeholder = v.preferredAddress();
    EXPECT_EQ(placeholder.address, L"<this-pc-ip>");
    EXPECT_EQ(placeholder.kind, AddressKind::adapter);
    EXPECT_EQ(placeholder.port, 0);
    EXPECT_EQ(placeholder.label, L"");
    EXPECT_TRUE(placeholder.enabled);
    EXPECT_FALSE(placeholder.isPublic);
}

// With exactly one switched-on address no menu is shown. The address is copied, reported, made
// preferred and written to the registry. The SSH command then uses the server's user ann, with no
// -p because the entry has no port.
TEST(CopyAddress, OneSwitchedOnAddressCopiesAtOnceAndBecomesPreferred) {
    Host host({L"203.0.113.7"}, {L"Ethernet"});
    View::Impl& v = host.impl();
    MenuAnswerer menus;
    host.click(IdCopyAddressButton);
    EXPECT_TRUE(menus.seen.empty());
    EXPECT_EQ(clipboardText(), L"203.0.113.7");
    EXPECT_EQ(v.statusMessage, L"Copied: 203.0.113.7");
    EXPECT_EQ(v.storedPreferredAddress, L"203.0.113.7");
    EXPECT_EQ(registryText(L"PreferredAddress"), L"203.0.113.7");
    host.click(IdCopySshCommandButton);
    EXPECT_EQ(clipboardText(), L"ssh ann@203.0.113.7");
}

// With several addresses a menu opens, and the answer chooses the added IPv6 entry. Its label's &
// is doubled so the menu shows it literally rather than as an accelerator. The copied command
// takes the port into -p and drops the brackets. The next menu checks that choice, and the Users
// button puts the selected bob in place of ann.
TEST(CopyAddress, SeveralOpenTheChoiceAndTheChoiceIsRemembered) {
    Host host;
    View::Impl& v = host.impl();
    v.addAddress(L"[2001:db8::5]:2222", L"R&D");
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 102u; });
    host.click(IdCopySshCommandButton);
    ASSERT_EQ(menus.seen.size(), 1u);
    EXPECT_EQ(menus.seen[0][2].text, L"[2001:db8::5]:2222\tR&&D");
    EXPECT_TRUE(menus.seen[0][0].checked) << "nothing preferred yet: the first";
    EXPECT_EQ(clipboardText(), L"ssh -p 2222 ann@2001:db8::5");
    EXPECT_EQ(registryText(L"PreferredAddress"), L"[2001:db8::5]:2222");

    // The Users tab copies for the selected account, or for the Windows user without one.
    host.impl().setUsers({Account{L"bob", L"", false, false}});
    v.selectRow(IdUsersList, 0);
    host.click(IdCopyUserCommandButton);
    ASSERT_EQ(menus.seen.size(), 2u);
    EXPECT_TRUE(menus.seen[1][2].checked) << "the preferred address is checked";
    EXPECT_EQ(clipboardText(), L"ssh -p 2222 bob@2001:db8::5");
}

// Copy address gives address:port. The user command uses the selected account and falls back to
// the server's user without a selection. Any other id, like 777, gives the plain SSH command. An
// empty server user name prints <user>.
TEST(CopyAddress, TextByButton) {
    Host host;
    View::Impl& v = host.impl();
    AddressEntry entry;
    entry.address = L"203.0.113.7";
    entry.port = 2222;
    v.setUsers({Account{L"bob", L"", false, false}});
    EXPECT_EQ(v.copyTextFor(IdCopyAddressButton, entry), L"203.0.113.7:2222");
    EXPECT_EQ(v.copyTextFor(IdCopySshCommandButton, entry), L"ssh -p 2222 ann@203.0.113.7");
    EXPECT_EQ(v.copyTextFor(IdCopyUserCommandButton, entry), L"ssh -p 2222 ann@203.0.113.7") << "no account selected";
    EXPECT_EQ(v.copyTextFor(777, entry), L"ssh -p 2222 ann@203.0.113.7");
    v.selectRow(IdUsersList, 0);
    EXPECT_EQ(v.copyTextFor(IdCopyUserCommandButton, entry), L"ssh -p 2222 bob@203.0.113.7");
    EXPECT_EQ(v.copyTextFor(IdCopySshCommandButton, entry), L"ssh -p 2222 ann@203.0.113.7");
    v.serverState.userName.clear();
    EXPECT_EQ(v.copyTextFor(IdCopySshCommandButton, entry), L"ssh -p 2222 <user>@203.0.113.7");
}

// The menu then holds three lines: the grayed notice, a separator line, and Manage addresses….
// Choosing the last opens page 2 on settings tab 1, and no preferred address is written.
TEST(CopyAddress, NothingSwitchedOnOffersOnlyTheWayToTheSettings) {
    Host host;
    View::Impl& v = host.impl();
    v.setAllAddressesOffered(false);
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 20u; });
    host.click(IdCopyAddressButton);
    ASSERT_EQ(menus.seen.size(), 1u);
    ASSERT_EQ(menus.seen[0].size(), 3u);
    EXPECT_EQ(menus.seen[0][0].text, L"No address is switched on");
    EXPECT_TRUE(menus.seen[0][0].grayed);
    EXPECT_EQ(menus.seen[0][2].text, L"Manage addresses\u2026");
    EXPECT_EQ(v.page, 2);
    EXPECT_EQ(v.settingsTab, 1);
    EXPECT_EQ(registryText(L"PreferredAddress"), L"<none>");
}

TEST(PreferredAddress, WrittenOnlyWhenItChanges) {
    Host host;
    View::Impl& v = host.impl();
    v.setPreferredAddress(L"10.0.0.5");
    EXPECT_EQ(registryText(L"PreferredAddress"), L"10.0.0.5");
    host.preferred.setString(L"changed elsewhere");
    v.setPreferredAddress(L"10.0.0.5");
    EXPECT_EQ(registryText(L"PreferredAddress"), L"changed elsewhere");
    v.setPreferredAddress(L"");
    EXPECT_EQ(registryText(L"PreferredAddress"), L"<none>");
    EXPECT_EQ(v.storedPreferredAddress, L"");
}

TEST(AddAddress, StoresTheNormalFormAndSelectsItsRow) {
    Host host;
    View::Impl& v = host.impl();
    v.selectPage(2);
    v.selectSettingsTab(1);
    v.addressSettings.setAddressEnabled(L"203.0.113.7", false);  // switched off before
    EXPECT_TRUE(v.addAddress(L" 203.0.113.7:22 ", L"Home\trouter\r\n"));
    EXPECT_EQ(v.statusMessage, L"Added 203.0.113.7.");
    EXPECT_EQ(texts(v.addresses), (std::vector<std::wstring>{L"192.168.1.20", L"10.0.0.5", L"203.0.113.7"}));
    EXPECT_EQ(v.selectedIndex(IdAddressesList), 2);
    const AddressSettings stored = loadAddressSettings();
    ASSERT_EQ(stored.custom.size(), 1u);
    EXPECT_EQ(stored.custom[0].address, L"203.0.113.7");
    EXPECT_EQ(stored.custom[0].label, L"Home router  ");
    EXPECT_TRUE(stored.disabled.empty()) << "an added address starts switched on";

    EXPECT_FALSE(v.addAddress(L"203.0.113.7", L"again"));
    EXPECT_FALSE(v.addAddress(L"192.168.1.20", L"an adapter's"));
    EXPECT_FALSE(v.addAddress(L"not an address", L""));
    EXPECT_EQ(loadAddressSettings().custom.size(), 1u);

    EXPECT_TRUE(v.addAddress(L"Office.Example.NET:2222", L""));
    EXPECT_EQ(loadAddressSettings().custom[1].address, L"Office.Example.NET:2222") << "letter case as typed";
    EXPECT_EQ(v.selectedIndex(IdAddressesList), 3);
}

// Only custom entries can be removed: an adapter is ignored. Removing office.example.net also
// drops its switched-off key, while the key of the unlisted gone.example.net stays.
TEST(RemoveAddress, OnlyAddedOnesAndTheirSwitchedOffKey) {
    Host host;
    View::Impl& v = host.impl();
    v.addAddress(L"office.example.net", L"");
    v.setAddressOffered(v.addresses[2], false);
    v.addressSettings.setAddressEnabled(L"gone.example.net", false);  // no longer listed
    ASSERT_EQ(loadAddressSettings().disabled.size(), 1u);

    v.removeCustomAddress(v.addresses[0]);  // an adapter: nothing happens
    EXPECT_EQ(v.addresses.size(), 3u);

    const AddressEntry added = v.addresses[2];
    v.removeCustomAddress(added);
    EXPECT_EQ(v.statusMessage, L"Removed office.example.net.");
    EXPECT_EQ(v.addresses.size(), 2u);
    const AddressSettings stored = loadAddressSettings();
    EXPECT_TRUE(stored.custom.empty());
    EXPECT_EQ(stored.disabled, (std::vector<std::wstring>{L"gone.example.net"}));
}

// Switching all off disables the disable-all button, and switching all on disables the enable-all
// button. Neither touches the key of an address that is not listed.
TEST(SwitchAddresses, OneAllAndBack) {
    Host host;
    View::Impl& v = host.impl();
    v.addressSettings.setAddressEnabled(L"gone.example.net", false);
    v.setAddressOffered(v.addresses[0], false);
    EXPECT_EQ(v.statusMessage, L"192.168.1.20 is no longer offered when you copy an SSH command.");
    v.setAddressOffered(v.addresses[0], true);
    EXPECT_EQ(v.statusMessage, L"192.168.1.20 is offered when you copy an SSH command.");

    v.setAllAddressesOffered(false);
    EXPECT_EQ(v.statusMessage, L"Every address is switched off.");
    EXPECT_EQ(texts(v.addresses), (std::vector<std::wstring>{L"192.168.1.20 off", L"10.0.0.5 off"}));
    EXPECT_FALSE(IsWindowEnabled(host.control(IdDisableAllAddressesButton)));
    v.setAllAddressesOffered(true);
    EXPECT_EQ(v.statusMessage, L"Every address is switched on.");
    EXPECT_EQ(loadAddressSettings().disabled, (std::vector<std::wstring>{L"gone.example.net"}));
    EXPECT_FALSE(IsWindowEnabled(host.control(IdEnableAllAddressesButton)));
}

// With no addresses, switching all off changes neither the status nor the stored value.
TEST(SwitchAddresses, AnEmptyListWritesNothing) {
    Host host({}, {});
    View::Impl& v = host.impl();
    ASSERT_TRUE(v.addresses.empty());
    host.disabled.setString(L"left alone");
    v.setStatus(L"before");
    v.setAllAddressesOffered(false);
    EXPECT_EQ(v.statusMessage, L"before");
    EXPECT_EQ(registryText(L"DisabledAddresses"), L"left alone") << "not rewritten";
}

// A second detectPublicIp call while one is pending queues nothing. The button stays disabled
// until publicIpResult arrives, after which a new request can be sent.
TEST(DetectPublicIp, AsksOnceUntilTheResultComes) {
    Host host;
    View::Impl& v = host.impl();
    v.detectPublicIp();
    v.detectPublicIp();
    ASSERT_EQ(host.kinds(), (std::vector<int>{8}));
    EXPECT_TRUE(host.requests[0].flag);
    EXPECT_FALSE(IsWindowEnabled(host.control(IdDetectPublicIpButton)));
    v.publicIpResult(L"", false, L"Cannot detect the public IP address: no answer.", false);
    EXPECT_FALSE(v.detectingPublicIp);
    EXPECT_TRUE(IsWindowEnabled(host.control(IdDetectPublicIpButton)));
    v.detectPublicIp();
    EXPECT_EQ(host.kinds(), (std::vector<int>{8, 8}));
}

// One detection against a loopback echo service, handed to the view as the App hands it.
void detectThrough(View::Impl& v, const HttpReply& reply, bool userInitiated) {
    HttpServer service;
    service.script("/", {reply});
    std::wstring address;
    const Result result = detectPublicAddressFrom({service.url("")}, address);
    v.publicIpResult(address, result.ok, result.message, userInitiated);
}

// A success adds a row labelled "Detected over the internet", stores the address and logs it as
// info. A failure the user asked for is logged as an error whose status names the loopback
// service. The address found before stays stored and listed.
TEST(DetectPublicIp, ResultThroughLoopbackEchoServices) {
    Host host;
    View::Impl& v = host.impl();
    v.detectPublicIp();
    detectThrough(v, HttpReply::bytes("198.51.100.77\n"), true);
    EXPECT_FALSE(v.detectingPublicIp);
    EXPECT_EQ(v.statusMessage, L"Public IP address: 198.51.100.77.");
    ASSERT_FALSE(v.events.empty());
    EXPECT_EQ(v.events.back().text, L"Public IP address: 198.51.100.77.");
    EXPECT_EQ(v.events.back().level, LogInfo);
    EXPECT_EQ(texts(v.addresses), (std::vector<std::wstring>{L"192.168.1.20", L"10.0.0.5", L"198.51.100.77"}));
    EXPECT_EQ(v.addresses[2].label, L"Detected over the internet");
    EXPECT_EQ(loadAddressSettings().publicAddress, L"198.51.100.77");

    // A failure asked for by the user is logged as an error; the address found before stays.
    v.detectPublicIp();
    detectThrough(v, HttpReply::status(503), true);
    EXPECT_EQ(v.events.back().level, LogError);
    EXPECT_EQ(v.statusMessage.rfind(L"Error: Cannot detect the public IP address: 127.0.0.1:", 0), 0u)
        << testing::PrintToString(v.statusMessage);
    EXPECT_EQ(loadAddressSettings().publicAddress, L"198.51.100.77");
    EXPECT_EQ(v.addresses.size(), 3u);
}

// At start (userInitiated false) neither status nor log changes, yet the address is still listed
// and stored. A failure is silent too.
TEST(DetectPublicIp, TheDetectionAtStartIsSilent) {
    Host host;
    View::Impl& v = host.impl();
    v.setStatus(L"before");
    detectThrough(v, HttpReply::bytes("198.51.100.78"), false);
    EXPECT_EQ(v.statusMessage, L"before");
    EXPECT_TRUE(v.events.empty());
    EXPECT_EQ(v.addresses.size(), 3u);
    EXPECT_EQ(loadAddressSettings().publicAddress, L"198.51.100.78");
    detectThrough(v, HttpReply::status(500), false);
    EXPECT_TRUE(v.events.empty());
}

// A detected address equal to an adapter's gets no row of its own. That adapter is marked public
// instead, and the status names it in parentheses, or leaves the parentheses out when its name is
// empty.
TEST(DetectPublicIp, AnAdaptersOwnAddressIsNamed) {
    Host host({L"192.168.1.20", L"198.51.100.79", L"198.51.100.80"}, {L"Ethernet", L"Uplink", L""});
    View::Impl& v = host.impl();
    detectThrough(v, HttpReply::bytes("198.51.100.79"), true);
    EXPECT_EQ(v.statusMessage, L"The public IP address 198.51.100.79 is this PC's own address (Uplink).");
    EXPECT_EQ(v.addresses.size(), 3u) << "no row of its own";
    EXPECT_TRUE(v.addresses[1].isPublic);
    detectThrough(v, HttpReply::bytes("198.51.100.80"), true);
    EXPECT_EQ(v.statusMessage, L"The public IP address 198.51.100.80 is this PC's own address.");
}

}  // namespace
}  // namespace olvarin
