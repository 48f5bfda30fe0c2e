// The popup menus: which entries each list, card and drop-down offers in which state, the menus as
// the system shows them (captions, greyed and checked entries, icons), what each command does
// through the recorded requests, and that a refresh while a menu is open does not change what the
// chosen command acts on.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/system.h"
#include "support/clipboard.h"
#include "support/popup_menu.h"
#include "support/saved_registry_value.h"
#include "support/view_host.h"
#include "toolkit/icons.h"

namespace olvarin {
namespace {

using test::clipboardText;
using test::MenuAnswerer;
using test::MenuLine;
using test::SavedRegistryValue;
using test::ViewHost;

// The registry values these tests save, remove and read (Theme and the address settings) live
// under this key in HKEY_CURRENT_USER.
constexpr wchar_t settingsKey[] = L"Software\\Olvarin";

// One line per entry: the command, the caption, then [off] when greyed and [x] when checked.
std::vector<std::wstring> describe(const std::vector<MenuItem>& items) {
    // Any entry with command 0 becomes "-", whatever its caption. For example {13, "Enable",
    // disabled, checked} gives "13 Enable [off] [x]".
    std::vector<std::wstring> out;
    for (const MenuItem& item : items) {
        if (item.command == 0) {
            out.push_back(L"-");
            continue;
        }
        out.push_back(std::to_wstring(item.command) + L" " + item.text + (item.enabled ? L"" : L" [off]") +
                      (item.checked ? L" [x]" : L""));
    }
    return out;
}

Account account(const wchar_t* name, bool disabled = false) { return Account{name, L"", disabled, false}; }

// Every key shares its owner, type, comment and file. Only the blob and fingerprint vary, and an
// empty fingerprint is what greys "Copy fingerprint".
KeyEntry key(const wchar_t* blob, const wchar_t* fingerprint = L"SHA256:abc") {
    KeyEntry k;
    k.user = L"ann";
    k.type = L"ssh-ed25519";
    k.blob = blob;
    k.comment = L"ann@laptop";
    k.fingerprint = fingerprint;
    k.file = L"C:\\Users\\ann\\.ssh\\authorized_keys";
    return k;
}

// Only live sessions get a local address and port. Sessions built with live left false serve as
// history rows.
Session session(const wchar_t* address, uint16_t port, bool live = false) {
    Session s;
    s.user = L"ann";
    s.address = address;
    s.port = port;
    if (live) {
        s.localAddress = L"192.0.2.1";
        s.localPort = 22;
    }
    return s;
}

// The address list the view shows: two adapters, the detected public address and two added ones.
void giveAddresses(View::Impl& v) {
    // The adapter names pair with the addresses by position. The "&" in the names checks that
    // captions show it as text. rebuildAddresses must run after these fields change, so that the
    // view's address list matches them.
    v.serverState.addresses = {L"192.168.1.20", L"10.0.0.5"};
    v.serverState.adapterNames = {L"Ethernet", L"Wi-Fi & more"};
    v.serverState.userName = L"ann";
    v.addressSettings = AddressSettings{};
    v.addressSettings.publicAddress = L"203.0.113.7";
    v.addressSettings.custom = {{L"office.example.net:2222", L"R&D lab"}, {L"[2001:db8::5]:2200", L""}};
    v.storedPreferredAddress = L"";
    v.rebuildAddresses();
}

// row -1 stands for the empty area below the rows. An empty expected list means the menu has no
// entries at all.
struct TableCase {
    const char* name;
    std::function<void(View::Impl&)> setup;
    int menuId;
    int row;
    std::vector<std::wstring> expected;
};

TEST(MenuItems, EntriesFollowTheViewsState) {
    const std::wstring more = L"\u2026";
    // Each case below runs on a fresh ViewHost, so no setup carries over into the next case.
    std::vector<TableCase> cases = {
        {"theme, following Windows", [](View::Impl& v) { v.themeSetting = 0; }, IdThemeDropdown, 0,
         {L"60 Use Windows setting [x]", L"61 Light", L"62 Dark"}},
        {"theme, dark", [](View::Impl& v) { v.themeSetting = 2; }, IdThemeDropdown, 0,
         {L"60 Use Windows setting", L"61 Light", L"62 Dark [x]"}},
        {"shell, PowerShell",
         [](View::Impl& v) {
             v.serverState.installed = true;
             v.serverState.defaultShellIsPowerShell = true;
         },
         IdShellDropdown, 0, {L"70 PowerShell [x]", L"71 Command Prompt"}},
        {"shell, not installed", [](View::Impl& v) { v.serverState.installed = false; }, IdShellDropdown, 0,
         {L"70 PowerShell [off]", L"71 Command Prompt [off] [x]"}},
        {"shell, busy",
         [](View::Impl& v) {
             v.serverState.installed = true;
             v.busy = true;
         },
         IdShellDropdown, 0, {L"70 PowerShell [off]", L"71 Command Prompt [off] [x]"}},
        {"address choice, preferred second",
         [](View::Impl& v) {
             giveAddresses(v);
             v.storedPreferredAddress = L" 10.0.0.5 ";
         },
         IdCopySshCommandButton, 0,
         {L"100 192.168.1.20\tEthernet", L"101 10.0.0.5\tWi-Fi & more [x]", L"102 203.0.113.7\tPublic",
          L"103 office.example.net:2222\tR&D lab", L"104 [2001:db8::5]:2200\tCustom", L"-",
          L"20 Manage addresses" + more}},
        {"address choice, preferred switched off: the first is checked",
         [](View::Impl& v) {
             giveAddresses(v);
             v.storedPreferredAddress = L"10.0.0.5";
             // Switching off the preferred address moves the check to the first entry still
             // switched on. Switched-off addresses drop out of the choice.
             v.addressSettings.setAddressEnabled(L"10.0.0.5", false);
             v.addressSettings.setAddressEnabled(L"203.0.113.7", false);
             v.addressSettings.setAddressEnabled(L"office.example.net:2222", false);
             v.rebuildAddresses();
         },
         IdCopyUserCommandButton, 0,
         {L"100 192.168.1.20\tEthernet [x]", L"101 [2001:db8::5]:2200\tCustom", L"-", L"20 Manage addresses" + more}},
        {"address choice, nothing switched on",
         [](View::Impl& v) {
             // With no address at all, the choice shows one greyed placeholder, then the separator
             // and "Manage addresses".
             v.addressSettings = AddressSettings{};
             v.serverState.addresses.clear();
             v.rebuildAddresses();
         },
         IdCopyAddressButton, 0, {L"100 No address is switched on [off]", L"-", L"20 Manage addresses" + more}},
        {"users, a disabled account",
         [](View::Impl& v) { v.setUsers({account(L"ann"), account(L"bob", true)}); }, IdUsersList, 1,
         {L"11 Reset password" + more, L"12 Change role" + more, L"13 Enable", L"14 Copy SSH command", L"-",
          L"15 Delete" + more, L"-", L"16 Add user" + more, L"19 Refresh"}},
        {"users, busy",
         [](View::Impl& v) {
             v.setUsers({account(L"ann")});
             // Busy greys every entry that changes something. "Copy SSH command" stays enabled.
             v.busy = true;
         },
         IdUsersList, 0,
         {L"11 Reset password" + more + L" [off]", L"12 Change role" + more + L" [off]", L"13 Disable [off]",
          L"14 Copy SSH command", L"-", L"15 Delete" + more + L" [off]", L"-", L"16 Add user" + more + L" [off]",
          L"19 Refresh [off]"}},
        {"users, empty area", [](View::Impl& v) { v.setUsers({account(L"ann")}); }, IdUsersList, -1,
         {L"16 Add user" + more, L"19 Refresh"}},
        {"users, past the last row", [](View::Impl& v) { v.setUsers({account(L"ann")}); }, IdUsersList, 1, {}},
        {"events, a row", [](View::Impl& v) { v.appendEvent(L"line"); }, IdEventsList, 0, {L"10 Copy", L"50 Copy all"}},
        {"events, no row", [](View::Impl& v) { v.appendEvent(L"line"); }, IdEventsList, -1, {}},
        {"events, past the last row", [](View::Impl& v) { v.appendEvent(L"line"); }, IdEventsList, 1, {}},
        {"blocked address",
         [](View::Impl& v) {
             SessionsSnapshot s;
             // The third BlockedAddress field is true here, and the menu offers Unblock.
             s.blocked = {BlockedAddress{L"198.51.100.23", 0, true}};
             v.setSessions(s);
         },
         IdBlockedList, 0, {L"3 Unblock 198.51.100.23", L"-", L"4 Copy address"}},
        {"blocked, empty area", [](View::Impl&) {}, IdBlockedList, -1, {}},
        {"keys, a key",
         [](View::Impl& v) {
             v.serverState.installed = true;
             KeyInventory inventory;
             inventory.loaded = true;
             // Row 1 is the key with an empty fingerprint, so its "Copy fingerprint" is greyed.
             inventory.keys = {key(L"AAAA1"), key(L"AAAA2", L"")};
             v.setAuthAndKeys(inventory);
         },
         IdKeysList, 1,
         {L"7 Copy public key", L"8 Copy fingerprint [off]", L"-", L"9 Revoke" + more, L"-",
          L"17 Generate key pair" + more, L"18 Import public key" + more, L"19 Refresh"}},
        {"keys, the last usable key with password authentication off",
         [](View::Impl& v) {
             v.serverState.installed = true;
             KeyInventory inventory;
             inventory.loaded = true;
             // With password sign-in off and one usable key, Revoke is greyed and its caption
             // carries the reason.
             inventory.passwordAuthentication = false;
             // The key's owner must exist and be enabled for the key to sign in at all.
             inventory.accounts = {account(L"ann")};
             inventory.keys = {key(L"AAAA1")};
             v.setAuthAndKeys(inventory);
         },
         IdKeysList, 0,
         {L"7 Copy public key", L"8 Copy fingerprint", L"-",
          L"9 Revoke (last key \u2013 turn password authentication on first) [off]", L"-",
          L"17 Generate key pair" + more, L"18 Import public key" + more, L"19 Refresh"}},
        {"keys, not loaded: nothing can change",
         [](View::Impl& v) {
             v.serverState.installed = true;
             KeyInventory inventory;
             // loaded is left false, so Generate and Import are greyed, while Refresh stays
             // enabled.
             inventory.keys = {key(L"AAAA1")};
             v.setAuthAndKeys(inventory);
         },
         IdKeysList, -1,
         {L"17 Generate key pair" + more + L" [off]", L"18 Import public key" + more + L" [off]", L"19 Refresh"}},
        {"keys, past the last row", [](View::Impl&) {}, IdKeysList, 0, {}},
        {"addresses, one added by the user", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, 3,
         {L"21 Switch off", L"4 Copy address", L"14 Copy SSH command", L"-", L"22 Remove", L"-",
          L"23 Add address" + more, L"24 Detect public IP", L"25 Enable all [off]", L"26 Disable all"}},
        {"addresses, a switched-off adapter while detecting",
         [](View::Impl& v) {
             giveAddresses(v);
             // A switched-off adapter offers "Switch on" and, unlike the added address in row 3,
             // no Remove. Because one address is off, "Enable all" is enabled. Detecting greys
             // "Detect public IP".
             v.addressSettings.setAddressEnabled(L"192.168.1.20", false);
             v.rebuildAddresses();
             v.detectingPublicIp = true;
         },
         IdAddressesList, 0,
         {L"21 Switch on", L"4 Copy address", L"14 Copy SSH command", L"-", L"23 Add address" + more,
          L"24 Detect public IP [off]", L"25 Enable all", L"26 Disable all"}},
        {"addresses, none listed",
         [](View::Impl& v) {
             v.addressSettings = AddressSettings{};
             v.serverState.addresses.clear();
             v.rebuildAddresses();
         },
         IdAddressesList, -1,
         {L"23 Add address" + more, L"24 Detect public IP", L"25 Enable all [off]", L"26 Disable all [off]"}},
        {"live session over IPv4",
         [](View::Impl& v) {
             SessionsSnapshot s;
             // An IPv4 live session offers Disconnect and Block, each with the ellipsis.
             s.live = {session(L"198.51.100.5", 50000, true)};
             v.setSessions(s);
         },
         IdLiveSessionsList, 0,
         {L"1 Disconnect" + more, L"2 Block 198.51.100.5" + more, L"-", L"4 Copy address", L"5 Copy details", L"-",
          L"6 Show sign-in history"}},
        {"live session over IPv6",
         [](View::Impl& v) {
             SessionsSnapshot s;
             s.live = {session(L"2001:db8::9", 50000, true)};
             // Marking the session IPv6 greys Disconnect with "(IPv4 only)". Block is still
             // offered.
             s.live[0].ipv6 = true;
             v.setSessions(s);
         },
         IdLiveSessionsList, 0,
         {L"1 Disconnect (IPv4 only) [off]", L"2 Block 2001:db8::9" + more, L"-", L"4 Copy address",
          L"5 Copy details", L"-", L"6 Show sign-in history"}},
        {"history row of a blocked address with no connection",
         [](View::Impl& v) {
             SessionsSnapshot s;
             s.history = {session(L"198.51.100.5", 50000)};
             // A history row with no live session greys Disconnect. Its address is in the blocked
             // list, so Unblock replaces Block.
             s.blocked = {BlockedAddress{L"198.51.100.5", 0, false}};
             v.setSessions(s);
         },
         IdHistoryList, 0,
         {L"1 Disconnect (not connected) [off]", L"3 Unblock 198.51.100.5", L"-", L"4 Copy address", L"5 Copy details"}},
        {"history row still connected",
         [](View::Impl& v) {
             SessionsSnapshot s;
             // The same address and port are live, so the history row offers Disconnect and Block
             // as a live row does.
             s.live = {session(L"198.51.100.5", 50000, true)};
             s.history = {session(L"198.51.100.5", 50000)};
             v.setSessions(s);
         },
         IdHistoryList, 0,
         {L"1 Disconnect" + more, L"2 Block 198.51.100.5" + more, L"-", L"4 Copy address", L"5 Copy details"}},
        {"loopback cannot be blocked",
         [](View::Impl& v) {
             SessionsSnapshot s;
             // Loopback gets a greyed Block whose caption names the address.
             s.history = {session(L"127.0.0.1", 50000)};
             v.setSessions(s);
         },
         IdHistoryList, 0,
         {L"1 Disconnect (not connected) [off]", L"2 Block (not possible for 127.0.0.1) [off]", L"-",
          L"4 Copy address", L"5 Copy details"}},
        {"an unknown list finds no session",
         [](View::Impl& v) {
             // 999 is not one of the lists, so no session is found and the menu is empty.
             SessionsSnapshot s;
             s.live = {session(L"198.51.100.5", 50000, true)};
             v.setSessions(s);
         },
         999, 0, {}},
    };
    for (const TableCase& c : cases) {
        ViewHost host(1120, 720);
        c.setup(host.impl());
        // menuItems is called directly, so no popup opens. The assertion compares the described
        // lines of the entries.
        EXPECT_EQ(describe(host.impl().menuItems(c.menuId, c.row)), c.expected) << c.name;
    }
}

// Command 13 picks its icon by caption: only "Enable" exactly gives IconUserCheck. "Disable" and
// lowercase "enable" both give IconUserX, so the match is case-sensitive. Commands 100 and 107
// share IconGlobe, while 27 and 99 get IconNone.
TEST(MenuItems, DefaultIconsByCommand) {
    struct Case {
        int command;
        const wchar_t* text;
        int icon;
    } cases[] = {
        {1, L"", IconLogOut},     {2, L"", IconBlocked},          {3, L"", IconCheckCircle},
        {25, L"", IconCheckCircle}, {4, L"", IconCopy},           {7, L"", IconCopy},
        {10, L"", IconCopy},      {5, L"", IconFileText},         {6, L"", IconClock},
        {8, L"", IconHash},       {9, L"", IconTrash},            {15, L"", IconTrash},
        {22, L"", IconTrash},     {11, L"", IconLock},            {12, L"", IconShield},
        {13, L"Enable", IconUserCheck}, {13, L"Disable", IconUserX}, {13, L"enable", IconUserX},
        {14, L"", IconTerminal},  {71, L"", IconTerminal},        {16, L"", IconUserPlus},
        {17, L"", IconKey},       {18, L"", IconDownload},        {19, L"", IconRefresh},
        {20, L"", IconSliders},   {21, L"", IconPower},           {23, L"", IconPlus},
        {24, L"", IconSearch},    {26, L"", IconErrorCircle},     {50, L"", IconLayers},
        {60, L"", IconMonitor},   {61, L"", IconSun},             {62, L"", IconMoon},
        {70, L"", IconZap},       {100, L"", IconGlobe},          {107, L"", IconGlobe},
        {27, L"", IconNone},      {99, L"", IconNone},
    };
    for (const Case& c : cases) EXPECT_EQ(defaultMenuIcon(c.command, c.text), c.icon) << c.command;

    // The address choice keeps its own icons; only the placeholder entry takes the default.
    ViewHost host(1120, 720);
    // The expected icons follow the list order: the two adapters as IconMonitor, the public
    // address as IconGlobe, the two added addresses as IconBookmark, the separator as IconNone and
    // "Manage addresses" as IconSliders.
    giveAddresses(host.impl());
    std::vector<int> icons;
    for (const MenuItem& item : host.impl().contextMenu(IdCopyAddressButton, 0)) icons.push_back(item.icon);
    EXPECT_EQ(icons, (std::vector<int>{IconMonitor, IconMonitor, IconGlobe, IconBookmark, IconBookmark, IconNone,
                                       IconSliders}));
    host.impl().addressSettings = AddressSettings{};
    host.impl().serverState.addresses.clear();
    host.impl().rebuildAddresses();
    // With nothing switched on, the single placeholder entry falls back to the default icon for an
    // address command, IconGlobe.
    EXPECT_EQ(host.impl().contextMenu(IdCopyAddressButton, 0).front().icon, IconGlobe);
}

TEST(MenuItems, IconColours) {
    // The table reads: greyed entries get tertiaryText whether checked or not. Checked, enabled
    // entries get accent, even a Remove (22). Enabled, unchecked 9, 15 and 22 get error, and other
    // enabled entries get text.
    const Palette p = makePalette(true);
    struct Case {
        int command;
        bool enabled, checked;
        COLORREF colour;
    } cases[] = {
        {4, true, false, p.text},          {4, false, false, p.tertiaryText}, {60, true, true, p.accent},
        {60, false, true, p.tertiaryText}, {9, true, false, p.error},         {15, true, false, p.error},
        {22, true, false, p.error},        {9, false, false, p.tertiaryText}, {22, true, true, p.accent},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuIconColor(MenuItem{c.command, L"x", c.enabled, c.checked, IconCopy}, p), c.colour) << c.command;
}

// The colour of the bitmap's fully covered pixels, or CLR_INVALID when none is.
COLORREF solidColour(HBITMAP bitmap) {
    DIBSECTION dib{};
    // Only a DIB section with pixel memory can be read. Anything else, including a null bitmap,
    // reports CLR_INVALID.
    if (!bitmap || GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) return CLR_INVALID;
    // Pixels are read 4 bytes at a time in blue, green, red, alpha order. The first one with alpha
    // 255 gives the colour, so anti-aliased edge pixels are skipped.
    const auto* pixel = static_cast<const uint8_t*>(dib.dsBm.bmBits);
    for (int i = 0; i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; ++i, pixel += 4)
        if (pixel[3] == 255) return RGB(pixel[2], pixel[1], pixel[0]);
    return CLR_INVALID;
}

struct Shown : ViewHost {
    // Shows the window, for the tests that open real popup menus or measure rectangles on screen.
    Shown() : ViewHost(1120, 720) { show(); }
};

TEST(PopupMenu, ShowsCaptionsLiterallyWithStatesAndIcons) {
    Shown host;
    View::Impl& v = host.impl();
    const std::vector<MenuItem> items = {
        {11, L"Tom & Jerry", true, false, IconLock},
        {0, L"ignored", true, false, IconLock},
        {60, L"Checked", true, true, IconMonitor},
        {9, L"Revoke", true, false, IconTrash},
        {12, L"Greyed", false, false, IconShield},
        {13, L"No icon", true, false, IconNone},
    };
    std::vector<COLORREF> colours;
    // Records a colour for every line, separators included, then picks the checked entry's
    // command, 60.
    MenuAnswerer menus([&](const std::vector<MenuLine>& lines) {
        for (const MenuLine& line : lines) colours.push_back(solidColour(line.bitmap));
        return 60u;
    });
    EXPECT_EQ(v.showPopupMenu(items, {300, 300}, 0), 60);
    ASSERT_EQ(menus.seen.size(), 1u);
    const std::vector<MenuLine>& lines = menus.seen[0];
    ASSERT_EQ(lines.size(), 6u);
    // A lone "&" would mark a mnemonic, so it is doubled and the menu shows it as typed.
    EXPECT_EQ(lines[0].text, L"Tom && Jerry") << "no mnemonic: the & shows itself";
    // An entry with command 0 becomes a separator: its caption "ignored" and its icon are dropped.
    EXPECT_EQ(lines[1].command, 0u);
    EXPECT_EQ(lines[1].text, L"");
    EXPECT_TRUE(lines[2].checked);
    EXPECT_FALSE(lines[2].grayed);
    EXPECT_TRUE(lines[4].grayed);
    EXPECT_FALSE(lines[0].grayed || lines[0].checked);
    for (size_t i : {0, 2, 3, 4}) EXPECT_NE(lines[i].bitmap, nullptr) << i;
    // IconNone gives no bitmap at all, not an empty one.
    EXPECT_EQ(lines[5].bitmap, nullptr);
    ASSERT_EQ(colours.size(), 6u);
    EXPECT_EQ(colours[0], v.palette.text);
    EXPECT_EQ(colours[2], v.palette.accent) << "a checked entry shows the check in the accent colour";
    EXPECT_EQ(colours[3], v.palette.error);
    EXPECT_EQ(colours[4], v.palette.tertiaryText);
    EXPECT_FALSE(menus.endedByWatchdog);

    // Dismissed, and empty.
    MenuAnswerer dismiss;
    // Once dismiss answers, picking nothing makes showPopupMenu return 0.
    EXPECT_EQ(v.showPopupMenu(items, {300, 300}, 0), 0);
    EXPECT_EQ(dismiss.seen.size(), 1u);
    // An empty item list returns 0 without opening a menu, so dismiss sees no second menu.
    EXPECT_EQ(v.showPopupMenu({}, {300, 300}, 0), 0);
    EXPECT_EQ(dismiss.seen.size(), 1u) << "nothing to show opens no menu";
}

// A click on the drop-down arrives as WM_COMMAND with BN_CLICKED. Choosing Dark (62) sets the
// setting to 2, switches the view to dark, saves the setting to the registry, renames the button
// and sends one request of kind 4.
TEST(PopupMenu, ThemeDropDownSavesAppliesAndTellsTheApp) {
    Shown host;
    View::Impl& v = host.impl();
    SavedRegistryValue theme(HKEY_CURRENT_USER, settingsKey, L"Theme");
    // The value is removed first, so readThemeSetting can only return what this click saved.
    theme.remove();
    v.themeSetting = 0;
    v.applyTheme();
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 62u; });
    SendMessageW(host.window(), WM_COMMAND, MAKEWPARAM(IdThemeDropdown, BN_CLICKED),
                 reinterpret_cast<LPARAM>(host.control(IdThemeDropdown)));
    ASSERT_EQ(menus.seen.size(), 1u);
    EXPECT_EQ(menus.seen[0].size(), 3u);
    EXPECT_EQ(v.themeSetting, 2);
    EXPECT_TRUE(v.dark);
    EXPECT_EQ(readThemeSetting(), 2);
    EXPECT_EQ(v.findControl(IdThemeDropdown)->caption, L"Dark");
    EXPECT_EQ(host.kinds(), (std::vector<int>{4}));

    // The same choice again is saved and sent again.
    SendMessageW(host.window(), WM_COMMAND, MAKEWPARAM(IdThemeDropdown, BN_CLICKED),
                 reinterpret_cast<LPARAM>(host.control(IdThemeDropdown)));
    EXPECT_EQ(host.kinds(), (std::vector<int>{4, 4}));
    // The second menu marks Dark, entry 2, as checked, because the first choice was applied.
    EXPECT_TRUE(menus.seen[1][2].checked);
}

// A command run straight through runMenuCommand on a fresh view.
struct CommandCase {
    const char* name;
    std::function<void(View::Impl&)> setup;
    int menuId, row, command;
    std::vector<int> kinds;
    std::function<void(ViewHost&)> check;
};

TEST(MenuCommands, EachCommandDoesItsOneThing) {
    SavedRegistryValue custom(HKEY_CURRENT_USER, settingsKey, L"CustomAddresses");
    SavedRegistryValue disabled(HKEY_CURRENT_USER, settingsKey, L"DisabledAddresses");
    SavedRegistryValue publicAddress(HKEY_CURRENT_USER, settingsKey, L"PublicAddress");
    SavedRegistryValue preferred(HKEY_CURRENT_USER, settingsKey, L"PreferredAddress");
    // The address settings are removed from the registry so that address commands start from
    // defaults and earlier runs can't change what they find.
    for (SavedRegistryValue* value : {&custom, &disabled, &publicAddress, &preferred}) value->remove();

    // Returns a setup lambda, so cases can share it or compose it with more steps, as the busy
    // case does.
    auto installed = [](bool powerShell) {
        return [powerShell](View::Impl& v) {
            v.serverState.installed = true;
            v.serverState.defaultShellIsPowerShell = powerShell;
        };
    };
    auto users = [](View::Impl& v) { v.setUsers({account(L"ann"), account(L"bob", true)}); };
    auto keys = [](View::Impl& v) {
        v.serverState.installed = true;
        KeyInventory inventory;
        inventory.loaded = true;
        inventory.keys = {key(L"AAAA1"), key(L"AAAA2")};
        inventory.keys[1].options = L"no-pty";
        v.setAuthAndKeys(inventory);
    };
    auto sessions = [](View::Impl& v) {
        SessionsSnapshot s;
        s.live = {session(L"198.51.100.5", 50000, true)};
        s.history = {session(L"198.51.100.6", 50001)};
        s.blocked = {BlockedAddress{L"203.0.113.66", 0, true}};
        v.setSessions(s);
    };
    auto clipboardIs = [](std::wstring text) {
        return [text](ViewHost&) { EXPECT_EQ(clipboardText(), text); };
    };
    const std::vector<CommandCase> cases = {
        {"shell: PowerShell", installed(false), IdShellDropdown, 0, 70, {2},
         [](ViewHost& h) { EXPECT_TRUE(h.requests[0].flag); }},
        {"shell: Command Prompt", installed(true), IdShellDropdown, 0, 71, {2},
         [](ViewHost& h) { EXPECT_FALSE(h.requests[0].flag); }},
        {"shell: the one already set", installed(true), IdShellDropdown, 0, 70, {}, nullptr},
        {"shell: not installed", [](View::Impl&) {}, IdShellDropdown, 0, 70, {}, nullptr},
        {"shell: busy",
         [&](View::Impl& v) {
             // The shell differs from the chosen one, so only busy can explain why no request is
             // sent.
             installed(false)(v);
             v.busy = true;
         },
         IdShellDropdown, 0, 70, {}, nullptr},
        {"manage addresses", [](View::Impl&) {}, IdCopySshCommandButton, 0, 20, {},
         [](ViewHost& h) {
             // "Manage addresses" only navigates, to page 2 and settings tab 1, and sends no
             // request.
             EXPECT_EQ(h.impl().page, 2);
             EXPECT_EQ(h.impl().settingsTab, 1);
         }},
        {"address choice: an index past the list", [](View::Impl&) {}, IdCopySshCommandButton, 0, 105, {}, nullptr},
        {"users: enable", users, IdUsersList, 1, 13, {24},
         [](ViewHost& h) {
             EXPECT_EQ(h.requests[0].name, L"bob");
             EXPECT_TRUE(h.requests[0].flag);
             // The command keeps row 1 selected.
             EXPECT_EQ(h.impl().selectedIndex(IdUsersList), 1);
         }},
        {"users: refresh on a row", users, IdUsersList, 0, 19, {20, 14}, nullptr},
        {"users: refresh of the empty area", users, IdUsersList, -1, 19, {20, 14}, nullptr},
        {"users: a row command without a row", users, IdUsersList, -1, 13, {}, nullptr},
        {"users: busy",
         [&](View::Impl& v) {
             users(v);
             v.busy = true;
         },
         IdUsersList, 1, 13, {}, nullptr},
        {"events: copy one line without its time", [](View::Impl& v) { v.appendEvent(L"Error: a & b"); },
         IdEventsList, 0, 10, {}, clipboardIs(L"Error: a & b")},
        {"blocked: unblock", sessions, IdBlockedList, 0, 3, {13},
         [](ViewHost& h) { EXPECT_EQ(h.requests[0].name, L"203.0.113.66"); }},
        {"blocked: copy", sessions, IdBlockedList, 0, 4, {}, clipboardIs(L"203.0.113.66")},
        {"keys: refresh", keys, IdKeysList, -1, 19, {14}, nullptr},
        {"keys: copy the public key", keys, IdKeysList, 1, 7, {},
         [](ViewHost& h) {
             // The copied line puts the key's options before its type, blob and comment.
             EXPECT_EQ(clipboardText(), L"no-pty ssh-ed25519 AAAA2 ann@laptop");
             EXPECT_EQ(h.impl().selectedIndex(IdKeysList), 1);
         }},
        {"keys: copy the fingerprint", keys, IdKeysList, 0, 8, {}, clipboardIs(L"SHA256:abc")},
        {"addresses: detect", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, -1, 24, {8},
         [](ViewHost& h) {
             // Starting detection sends one request with flag set and marks the view as detecting.
             // A second detect while detecting sends nothing.
             EXPECT_TRUE(h.requests[0].flag);
             EXPECT_TRUE(h.impl().detectingPublicIp);
         }},
        {"addresses: detect while detecting",
         [](View::Impl& v) {
             giveAddresses(v);
             v.detectingPublicIp = true;
         },
         IdAddressesList, -1, 24, {}, nullptr},
        {"addresses: copy address", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, 4, 4, {},
         [](ViewHost& h) {
             EXPECT_EQ(clipboardText(), L"[2001:db8::5]:2200");
             // Copying from the addresses list leaves the stored preferred address untouched.
             EXPECT_EQ(h.impl().storedPreferredAddress, L"") << "the list's copies leave the preferred address";
         }},
        {"addresses: copy SSH command", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, 3, 14, {},
         clipboardIs(L"ssh -p 2222 ann@office.example.net")},
        {"addresses: switch off", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, 1, 21, {},
         [](ViewHost& h) {
             EXPECT_FALSE(h.impl().addresses[1].enabled);
             EXPECT_EQ(h.impl().statusMessage, L"10.0.0.5 is no longer offered when you copy an SSH command.");
         }},
        {"addresses: remove", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, 3, 22, {},
         [](ViewHost& h) {
             // Removing the added address in row 3 leaves four of the five entries.
             EXPECT_EQ(h.impl().addresses.size(), 4u);
             EXPECT_EQ(h.impl().statusMessage, L"Removed office.example.net:2222.");
         }},
        {"addresses: switch all off", [](View::Impl& v) { giveAddresses(v); }, IdAddressesList, -1, 26, {},
         [](ViewHost& h) { EXPECT_EQ(h.impl().statusMessage, L"Every address is switched off."); }},
        {"sessions: unblock from the history",
         [&](View::Impl& v) {
             sessions(v);
             // Adding the history address to the blocked list makes Unblock (3) apply to that
             // history row.
             v.sessions.blocked.push_back(BlockedAddress{L"198.51.100.6", 0, true});
         },
         IdHistoryList, 0, 3, {13}, [](ViewHost& h) { EXPECT_EQ(h.requests[0].name, L"198.51.100.6"); }},
        {"sessions: copy the address without its port", sessions, IdLiveSessionsList, 0, 4, {},
         clipboardIs(L"198.51.100.5")},
        {"sessions: copy details", sessions, IdHistoryList, 0, 5, {},
         clipboardIs(L"ann from 198.51.100.6:50001, started \u2014, ended")},
        {"sessions: sign-in history", sessions, IdLiveSessionsList, 0, 6, {9},
         [](ViewHost& h) {
             EXPECT_EQ(h.impl().page, 3);
             EXPECT_EQ(h.impl().activityTab, 1);
         }},
        {"sessions: a row that is not there", sessions, IdLiveSessionsList, 3, 4, {}, nullptr},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewHost host(1120, 720);
        c.setup(host.impl());
        // Requests made during setup are dropped, so only the command's own requests are compared.
        host.requests.clear();
        host.impl().runMenuCommand(c.menuId, c.row, c.command);
        EXPECT_EQ(host.kinds(), c.kinds);
        if (c.check) c.check(host);
    }
}

// requestUnblock records exactly one request of kind 13, carrying the address as given.
TEST(MenuCommands, RequestUnblockSendsTheAddressAtOnce) {
    ViewHost host(1120, 720);
    host.impl().requestUnblock(L"2001:db8::77");
    ASSERT_EQ(host.kinds(), (std::vector<int>{13}));
    EXPECT_EQ(host.requests[0].name, L"2001:db8::77");
}

TEST(MenuCommands, BackupsFolderOpensInExplorerByItsFullPath) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    std::vector<std::wstring> started;
    auto record = [&](HWND owner, const std::wstring& file, const std::wstring& parameters) {
        EXPECT_EQ(owner, host.window());
        started.push_back(file + L"|" + parameters);
    };
    // A folder that does not exist starts nothing and explains in the status line instead.
    v.openBackupsFolder(L"C:\\no\\such\\folder", record);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(v.statusMessage, L"No backups yet: Olvarin saves the first one before it changes sshd_config.");

    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    v.setStatus(L"");
    // The system32 folder is used because it surely exists.
    const std::wstring folder = std::wstring(windows) + L"\\system32";
    v.openBackupsFolder(folder, record);
    // Explorer comes from the Windows directory by its full path, and the folder is passed in
    // quotes as its one parameter.
    EXPECT_EQ(started, (std::vector<std::wstring>{std::wstring(windows) + L"\\explorer.exe|\"" + folder + L"\""}));
    EXPECT_EQ(v.statusMessage, L"");
}

int itemCount(ViewHost& host, int id) { return static_cast<int>(SendMessageW(host.control(id), LVM_GETITEMCOUNT, 0, 0)); }

// Right-click and menu-key positions, in screen coordinates.
POINT rowPoint(ViewHost& host, int listId, int row) {
    // LVM_GETITEMRECT reads the kind of rectangle from left on input, so LVIR_BOUNDS goes there
    // first. The point is 30 pixels in from the row's left edge, at its vertical middle.
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageW(host.control(listId), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    POINT p{r.left + 30, (r.top + r.bottom) / 2};
    ClientToScreen(host.control(listId), &p);
    return p;
}
LPARAM at(POINT p) { return MAKELPARAM(p.x, p.y); }
// (-1, -1) is the position that WM_CONTEXTMENU carries when the menu key opened the menu, not the
// mouse.
LPARAM keyboard() { return MAKELPARAM(-1, -1); }

TEST(ListMenus, MouseAndKeyboardPickTheRow) {
    Shown host;
    View::Impl& v = host.impl();
    // Page 1 is where the users list is shown, so its rows have real on-screen rectangles.
    v.selectPage(1);
    v.setUsers({account(L"ann"), account(L"bob", true)});
    HWND users = host.control(IdUsersList);

    MenuAnswerer menus;
    v.onContextMenu(users, IdUsersList, at(rowPoint(host, IdUsersList, 1)));
    EXPECT_EQ(v.selectedIndex(IdUsersList), 1) << "a right click selects the row";
    ASSERT_EQ(menus.seen.size(), 1u);
    // bob is disabled, so the third entry reads "Enable".
    EXPECT_EQ(menus.seen[0][2].text, L"Enable");

    // Below the last row: no selection, only the empty-area entries.
    POINT belowRows = rowPoint(host, IdUsersList, 1);
    // 200 pixels below bob's row lies past the last row: the selection clears and only "Add user"
    // and "Refresh" are offered.
    belowRows.y += 200;
    v.onContextMenu(users, IdUsersList, at(belowRows));
    EXPECT_EQ(v.selectedIndex(IdUsersList), -1);
    ASSERT_EQ(menus.seen.size(), 2u);
    EXPECT_EQ(menus.seen[1].size(), 2u);
    EXPECT_EQ(menus.seen[1][0].command, 16u);

    // The menu key: below the selected row, 40 DIP in from its left edge.
    v.selectRow(IdUsersList, 0);
    v.onContextMenu(users, IdUsersList, keyboard());
    ASSERT_EQ(menus.seen.size(), 3u);
    EXPECT_EQ(menus.seen[2].size(), 9u);
    EXPECT_EQ(menus.seen[2][2].text, L"Disable");
}

TEST(ListMenus, ListsWithoutAnEmptyAreaMenuShowNothingOffTheirRows) {
    Shown host;
    View::Impl& v = host.impl();
    v.selectPage(3);
    // Events are listed newest first, so row 1 is "one".
    for (const wchar_t* line : {L"one", L"two"}) v.appendEvent(line);
    v.selectRow(IdEventsList, 1);
    HWND events = host.control(IdEventsList);
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 10u; });
    POINT off = rowPoint(host, IdEventsList, 1);
    off.y += 300;
    v.onContextMenu(events, IdEventsList, at(off));
    EXPECT_TRUE(menus.seen.empty());
    EXPECT_EQ(v.selectedIndex(IdEventsList), 1) << "the selection stays";

    v.onContextMenu(events, IdEventsList, keyboard());
    ASSERT_EQ(menus.seen.size(), 1u);
    EXPECT_EQ(clipboardText(), L"one") << "the selected row, newest first";

    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    // Index -1 with a zero state clears the selection of every row.
    SendMessageW(events, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    v.onContextMenu(events, IdEventsList, keyboard());
    EXPECT_EQ(menus.seen.size(), 1u) << "the menu key with no selected row shows nothing here";
}

TEST(ListMenus, KeysMenuKeyWithoutASelectionOpensNearTheTopLeftCorner) {
    Shown host;
    View::Impl& v = host.impl();
    v.selectPage(1);
    v.selectSshTab(1);
    v.serverState.installed = true;
    KeyInventory inventory;
    inventory.loaded = true;
    inventory.keys = {key(L"AAAA1")};
    v.setAuthAndKeys(inventory);
    HWND keys = host.control(IdKeysList);
    ASSERT_TRUE(IsWindowVisible(keys));
    RECT menuRect{};
    MenuAnswerer menus;
    // "#32768" is the system's window class for popup menus. The rectangle is read while the menu
    // is open.
    menus.whileOpen = [&] {
        HWND window = FindWindowW(L"#32768", nullptr);
        GetWindowRect(window, &menuRect);
    };
    // With no key selected, the menu opens at a fixed offset from the list's top-left corner.
    v.onContextMenu(keys, IdKeysList, keyboard());
    ASSERT_EQ(menus.seen.size(), 1u);
    EXPECT_EQ(menus.seen[0].size(), 3u) << "the empty-area entries";
    POINT corner{v.d(40), v.d(8)};
    ClientToScreen(keys, &corner);
    EXPECT_EQ(menuRect.left, corner.x);
    EXPECT_EQ(menuRect.top, corner.y);

    v.selectRow(IdKeysList, 0);
    v.onContextMenu(keys, IdKeysList, keyboard());
    RECT row{};
    row.left = LVIR_BOUNDS;
    SendMessageW(keys, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    // With a row selected, the menu opens at the row's bottom edge instead, at the same left
    // offset.
    POINT below{row.left + v.d(40), row.bottom};
    ClientToScreen(keys, &below);
    EXPECT_EQ(menuRect.left, below.x);
    EXPECT_EQ(menuRect.top, below.y);
}

TEST(ListMenus, ARefreshWhileTheMenuIsOpenDoesNotChangeWhatItActsOn) {
    Shown host;
    View::Impl& v = host.impl();
    v.selectPage(1);
    v.setUsers({account(L"ann"), account(L"bob", true)});
    // bob, row 1, is disabled, and the answer 13 means Enable.
    v.selectRow(IdUsersList, 1);
    host.requests.clear();
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 13u; });  // "Enable"
    // bob moves down a row and, outside the program, gets enabled meanwhile.
    menus.whileOpen = [&] { v.setUsers({account(L"aaron", true), account(L"ann"), account(L"bob")}); };
    v.onContextMenu(host.control(IdUsersList), IdUsersList, keyboard());
    ASSERT_EQ(host.kinds(), (std::vector<int>{24}));
    EXPECT_EQ(host.requests[0].name, L"bob");
    EXPECT_TRUE(host.requests[0].flag) << "enable, as the menu said";
    EXPECT_EQ(v.selectedIndex(IdUsersList), 2);

    // The account is gone by the time the command runs: nothing happens.
    host.requests.clear();
    // Here bob is gone by the time the answer comes, so no request is made.
    menus.whileOpen = [&] { v.setUsers({account(L"ann")}); };
    v.onContextMenu(host.control(IdUsersList), IdUsersList, keyboard());
    EXPECT_TRUE(host.requests.empty());

    // The events list copies the line it showed, even after new lines pushed it down.
    v.selectPage(3);
    v.appendEvent(L"shown line");
    v.selectRow(IdEventsList, 0);
    MenuAnswerer copyMenus([](const std::vector<MenuLine>&) { return 10u; });
    // The newer line and the clearing happen while the menu is open. The copy still takes the line
    // that was selected when the menu opened, and the list ends up with one row.
    copyMenus.whileOpen = [&] {
        v.appendEvent(L"newer line");
        v.clearEvents();
        v.appendEvent(L"after clearing");
    };
    v.onContextMenu(host.control(IdEventsList), IdEventsList, keyboard());
    EXPECT_EQ(clipboardText(), L"shown line");
    EXPECT_EQ(itemCount(host, IdEventsList), 1);
}

TEST(ListMenus, AWindowClosedWhileTheMenuIsOpenRunsNothing) {
    Shown host;
    View::Impl& v = host.impl();
    v.selectPage(1);
    v.setUsers({account(L"ann")});
    v.selectRow(IdUsersList, 0);
    HWND window = host.window();
    HWND users = host.control(IdUsersList);
    // As the App does at WM_DESTROY: the view goes with the window, while its menu is open.
    MenuAnswerer menus([](const std::vector<MenuLine>&) { return 13u; });
    // The view and then its window are destroyed while the menu is open. After the menu returns,
    // Enable must run nothing.
    menus.whileOpen = [&] {
        host.destroyView();
        DestroyWindow(window);
    };
    host.requests.clear();
    v.onContextMenu(users, IdUsersList, keyboard());
    EXPECT_EQ(menus.seen.size(), 1u);
    EXPECT_TRUE(host.requests.empty());
}

}  // namespace
}  // namespace olvarin
