// The popup menus of the lists, cards and drop-down buttons, and what their commands do.
#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "app/system.h"
#include "signin/auth_switch.h"
#include "toolkit/icons.h"
#include "toolkit/modal_loop.h"
#include "toolkit/popup_menu.h"
#include "view/address_list.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

MenuItem entry(int command, std::wstring text, bool enabled = true, bool checked = false, int icon = IconNone) {
    return MenuItem{command, std::move(text), enabled, checked, icon};
}

MenuItem separator() { return MenuItem{}; }

int addressIcon(const AddressEntry& address) {
    switch (address.kind) {
    case AddressKind::detectedPublic:
        return IconGlobe;
    case AddressKind::custom:
        return IconBookmark;
    default:
        return IconMonitor;
    }
}

bool inRange(int row, size_t count) { return row >= 0 && static_cast<size_t>(row) < count; }

std::wstring keyIdentity(const KeyEntry& key) { return key.file + L"|" + key.blob; }

// The row that now shows the record a menu was opened for; -1 when it is gone.
template <typename T, typename Key>
int rowOf(const std::vector<T>& rows, const Key& key) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (key(rows[i])) return static_cast<int>(i);
    return -1;
}

std::wstring windowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring(L"C:\\Windows");
}

void shellStart(HWND owner, const std::wstring& file, const std::wstring& parameters) {
    // The shell may hand the call to extensions that need a single-threaded COM apartment.
    static thread_local const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    (void)com;
    ShellExecuteW(owner, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace

int32_t defaultMenuIcon(int32_t command, const std::wstring& text) {
    if (command >= 100) return IconGlobe;
    switch (command) {
    case 1: return IconLogOut;
    case 2: return IconBlocked;
    case 3: case 25: return IconCheckCircle;
    case 4: case 7: case 10: return IconCopy;
    case 5: return IconFileText;
    case 6: return IconClock;
    case 8: return IconHash;
    case 9: case 15: case 22: return IconTrash;
    case 11: return IconLock;
    case 12: return IconShield;
    case 13: return text == L"Enable" ? IconUserCheck : IconUserX;
    case 14: case 71: return IconTerminal;
    case 16: return IconUserPlus;
    case 17: return IconKey;
    case 18: return IconDownload;
    case 19: return IconRefresh;
    case 20: return IconSliders;
    case 21: return IconPower;
    case 23: return IconPlus;
    case 24: return IconSearch;
    case 26: return IconErrorCircle;
    case 50: return IconLayers;
    case 60: return IconMonitor;
    case 61: return IconSun;
    case 62: return IconMoon;
    case 70: return IconZap;
    default: return IconNone;
    }
}

COLORREF menuIconColor(const MenuItem& item, const Palette& palette) {
    if (!item.enabled) return palette.tertiaryText;
    if (item.checked) return palette.accent;
    if (item.command == 9 || item.command == 15 || item.command == 22) return palette.error;
    return palette.text;
}

ShellCommand openFolderCommand(const std::wstring& folder) {
    return {windowsFolder() + L"\\explorer.exe", L"\"" + folder + L"\""};
}

std::vector<MenuItem> View::Impl::menuItems(int menuId, int row) {
    std::vector<MenuItem> items;
    switch (menuId) {
    case IdThemeDropdown:
        return {entry(60, L"Use Windows setting", true, themeSetting == 0),
                entry(61, L"Light", true, themeSetting == 1), entry(62, L"Dark", true, themeSetting == 2)};
    case IdShellDropdown: {
        const bool can = serverState.installed && !busy;
        const bool powerShell = serverState.defaultShellIsPowerShell;
        return {entry(70, L"PowerShell", can, powerShell), entry(71, L"Command Prompt", can, !powerShell)};
    }
    case IdCopyAddressButton:
    case IdCopySshCommandButton:
    case IdCopyUserCommandButton: {
        const std::vector<AddressEntry> on = switchedOnAddresses();
        const size_t preferred = indexOfPreferredAddress(on);
        for (size_t i = 0; i < on.size(); ++i) {
            std::wstring caption = on[i].addressText();
            const std::wstring source = addressSourceLabel(on[i]);
            // Text after a tab goes to the menu's right-hand column.
            if (!source.empty()) caption += L"\t" + source;
            items.push_back(entry(100 + static_cast<int>(i), caption, true, i == preferred, addressIcon(on[i])));
        }
        if (on.empty()) items.push_back(entry(100, L"No address is switched on", false));
        items.push_back(separator());
        items.push_back(entry(20, L"Manage addresses\u2026"));
        return items;
    }
    case IdUsersList:
        if (row >= static_cast<int>(accounts.size())) return {};
        if (row >= 0) {
            const Account& account = accounts[row];
            items = {entry(11, L"Reset password\u2026", !busy),
                     entry(12, L"Change role\u2026", !busy),
                     entry(13, account.disabled ? L"Enable" : L"Disable", !busy),
                     entry(14, L"Copy SSH command"),
                     separator(),
                     entry(15, L"Delete\u2026", !busy),
                     separator()};
        }
        items.push_back(entry(16, L"Add user\u2026", !busy));
        items.push_back(entry(19, L"Refresh", !busy));
        return items;
    case IdEventsList:
        if (!eventAt(row)) return {};
        return {entry(10, L"Copy"), entry(50, L"Copy all")};
    case IdBlockedList:
        if (!inRange(row, sessions.blocked.size())) return {};
        return {entry(3, L"Unblock " + sessions.blocked[row].address), separator(), entry(4, L"Copy address")};
    case IdKeysList: {
        if (row >= static_cast<int>(keys.keys.size())) return {};
        const bool canChange = serverState.installed && keys.loaded && !busy;
        if (row >= 0) {
            const KeyEntry& key = keys.keys[row];
            items = {entry(7, L"Copy public key"), entry(8, L"Copy fingerprint", !key.fingerprint.empty()),
                     separator()};
            if (isLastUsableKey(key))
                items.push_back(entry(9, L"Revoke (last key \u2013 turn password authentication on first)", false));
            else
                items.push_back(entry(9, L"Revoke\u2026", canChange));
            items.push_back(separator());
        }
        items.push_back(entry(17, L"Generate key pair\u2026", canChange));
        items.push_back(entry(18, L"Import public key\u2026", canChange));
        items.push_back(entry(19, L"Refresh", !busy));
        return items;
    }
    case IdAddressesList: {
        if (row >= static_cast<int>(addresses.size())) return {};
        if (row >= 0) {
            const AddressEntry& address = addresses[row];
            items = {entry(21, address.enabled ? L"Switch off" : L"Switch on"), entry(4, L"Copy address"),
                     entry(14, L"Copy SSH command")};
            if (address.kind == AddressKind::custom) {
                items.push_back(separator());
                items.push_back(entry(22, L"Remove"));
            }
            items.push_back(separator());
        }
        const size_t on = static_cast<size_t>(
            std::count_if(addresses.begin(), addresses.end(), [](const AddressEntry& e) { return e.enabled; }));
        items.push_back(entry(23, L"Add address\u2026"));
        items.push_back(entry(24, L"Detect public IP", !detectingPublicIp));
        items.push_back(entry(25, L"Enable all", on < addresses.size()));
        items.push_back(entry(26, L"Disable all", on > 0));
        return items;
    }
    default: {
        // The live sessions, the history; any other id finds no session.
        const Session* session = sessionAt(menuId, row);
        if (!session) return {};
        const Session* live = liveConnectionFor(*session);
        if (!live)
            items.push_back(entry(1, L"Disconnect (not connected)", false));
        else if (live->ipv6)
            items.push_back(entry(1, L"Disconnect (IPv4 only)", false));
        else
            items.push_back(entry(1, L"Disconnect\u2026"));
        const std::wstring& address = session->address;
        if (isBlocked(address))
            items.push_back(entry(3, L"Unblock " + address));
        else if (!validateBlockAddress(address).empty())
            items.push_back(entry(2, L"Block (not possible for " + address + L")", false));
        else
            items.push_back(entry(2, L"Block " + address + L"\u2026"));
        items.push_back(separator());
        items.push_back(entry(4, L"Copy address"));
        items.push_back(entry(5, L"Copy details"));
        if (menuId == IdLiveSessionsList) {
            items.push_back(separator());
            items.push_back(entry(6, L"Show sign-in history"));
        }
        return items;
    }
    }
}

std::vector<MenuItem> View::Impl::contextMenu(int menuId, int row) {
    std::vector<MenuItem> items = menuItems(menuId, row);
    for (MenuItem& item : items)
        if (item.command != 0 && item.icon == IconNone) item.icon = defaultMenuIcon(item.command, item.text);
    return items;
}

int View::Impl::showPopupMenu(const std::vector<MenuItem>& items, POINT screenPoint, UINT flags) {
    if (items.empty()) return 0;
    HMENU menu = CreatePopupMenu();
    if (!menu) return 0;
    std::vector<UniqueBitmap> bitmaps;
    for (const MenuItem& item : items) {
        if (item.command == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT state = MF_STRING | (item.checked ? MF_CHECKED : 0) | (item.enabled ? 0 : MF_GRAYED);
        AppendMenuW(menu, state, static_cast<UINT_PTR>(item.command), doubledAmpersands(item.text).c_str());
        if (item.icon != IconNone)
            setMenuIcon(menu, static_cast<UINT>(item.command), false, item.checked ? IconCheck : item.icon,
                        menuIconColor(item, palette), d(16), bitmaps);
    }
    applyMenuTheme(dark);
    // The menu's loop dispatches the window's messages; if the window is destroyed meanwhile, this
    // view is gone too and nothing of it may be touched afterwards.
    const HWND owner = mainWindow;
    const ModalLoopScope modal;
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | flags,
                                                       screenPoint.x, screenPoint.y, 0, owner, nullptr));
    DestroyMenu(menu);
    return IsWindow(owner) ? chosen : 0;
}

MenuTarget View::Impl::menuTarget(int menuId, int row) {
    MenuTarget target;
    target.menuId = menuId;
    target.row = row;
    switch (menuId) {
    case IdCopyAddressButton:
    case IdCopySshCommandButton:
    case IdCopyUserCommandButton:
        target.choices = switchedOnAddresses();
        break;
    case IdUsersList:
        if (inRange(row, accounts.size())) target.account = accounts[row];
        break;
    case IdEventsList:
        if (const ActivityEvent* event = eventAt(row)) target.event = *event;
        break;
    case IdBlockedList:
        if (inRange(row, sessions.blocked.size())) target.blocked = sessions.blocked[row];
        break;
    case IdKeysList:
        if (inRange(row, keys.keys.size())) target.key = keys.keys[row];
        break;
    case IdAddressesList:
        if (inRange(row, addresses.size())) target.address = addresses[row];
        break;
    default:
        if (const Session* session = sessionAt(menuId, row)) target.session = *session;
        break;
    }
    return target;
}

void View::Impl::runMenuCommand(int menuId, int row, int command) { runMenuCommand(menuTarget(menuId, row), command); }

// Works on the records copied when the menu opened. An account, key, address or block that has
// gone from its list meanwhile is left alone; sessions and events are taken as the menu showed them.
void View::Impl::runMenuCommand(const MenuTarget& target, int command) {
    switch (target.menuId) {
    case IdThemeDropdown:
        themeSetting = command == 61 ? 1 : command == 62 ? 2 : 0;
        saveTheme(themeSetting);
        applyTheme();
        sendRequest(RequestKind::ThemeChanged);
        return;
    case IdShellDropdown:
        if ((command == 70 || command == 71) && !busy && serverState.installed &&
            (command == 70) != serverState.defaultShellIsPowerShell) {
            Request request;
            request.kind = RequestKind::SetDefaultShell;
            request.flag = command == 70;
            requestSink(request);
        }
        return;
    case IdCopyAddressButton:
    case IdCopySshCommandButton:
    case IdCopyUserCommandButton:
        if (command == 20) {
            selectPage(2);
            selectSettingsTab(1);
        } else if (command >= 100 && static_cast<size_t>(command - 100) < target.choices.size()) {
            copyForAddress(target.menuId, target.choices[command - 100]);
        }
        return;
    case IdUsersList: {
        int row = -1;
        if (target.account) {
            const std::wstring& name = target.account->name;
            row = rowOf(accounts, [&](const Account& a) { return a.name == name; });
            selectRow(IdUsersList, row);
        }
        if (command == 16 || command == 19) {
            onCommand(command == 16 ? IdAddUserButton : IdRefreshUsersButton, BN_CLICKED);
            return;
        }
        if (row < 0) return;
        switch (command) {
        case 11:
            onCommand(IdResetPasswordButton, BN_CLICKED);
            break;
        case 12:
            onCommand(IdChangeRoleButton, BN_CLICKED);
            break;
        case 13:
            // As the menu showed it: "Enable" asks to enable even if the flag changed meanwhile.
            if (!busy) {
                Request request;
                request.kind = RequestKind::SetAccountEnabled;
                request.name = target.account->name;
                request.flag = target.account->disabled;
                requestSink(request);
            }
            break;
        case 14: {
            POINT cursor{};
            GetCursorPos(&cursor);
            copyAddressOrCommand(IdCopyUserCommandButton, &cursor);
            break;
        }
        case 15:
            onCommand(IdDeleteUserButton, BN_CLICKED);
            break;
        default:
            break;
        }
        return;
    }
    case IdEventsList:
        if (command == 10 && target.event) copyToClipboard(target.event->text);
        if (command == 50) copyAllEvents();
        return;
    case IdBlockedList:
        if (!target.blocked || rowOf(sessions.blocked, [&](const BlockedAddress& b) {
                                   return b.address == target.blocked->address;
                               }) < 0)
            return;
        if (command == 3) requestUnblock(target.blocked->address);
        if (command == 4) copyToClipboard(target.blocked->address);
        return;
    case IdKeysList: {
        const bool canChange = serverState.installed && keys.loaded && !busy;
        if (command == 17) {
            if (canChange) generateKeyPairDialog();
            return;
        }
        if (command == 18) {
            if (canChange) importPublicKeyDialog();
            return;
        }
        if (command == 19) {
            if (!busy) sendRequest(RequestKind::RefreshKeys);
            return;
        }
        if (!target.key) return;
        const KeyEntry& key = *target.key;
        const std::wstring identity = keyIdentity(key);
        const int row = rowOf(keys.keys, [&](const KeyEntry& k) { return keyIdentity(k) == identity; });
        if (row < 0) return;
        selectRow(IdKeysList, row);
        if (command == 7) copyToClipboard(authorizedKeyLine(key));
        if (command == 8) copyToClipboard(key.fingerprint);
        if (command == 9 && canChange && !isLastUsableKey(key)) revokeKeyDialog(key);
        return;
    }
    case IdAddressesList: {
        if (command == 23) addAddressDialog();
        if (command == 24) detectPublicIp();
        if (command == 25 || command == 26) setAllAddressesOffered(command == 25);
        if (!target.address || (command != 21 && command != 4 && command != 14 && command != 22)) return;
        const AddressEntry& address = *target.address;
        const std::wstring key = normalizedAddress(address.addressText());
        const int row = rowOf(addresses, [&](const AddressEntry& a) { return normalizedAddress(a.addressText()) == key; });
        if (row < 0) return;
        selectRow(IdAddressesList, row);
        if (command == 21) setAddressOffered(address, !address.enabled);
        if (command == 4) copyToClipboard(address.addressText());
        if (command == 14) copyToClipboard(sshCommandForEntry(serverState.userName, address));
        if (command == 22) removeCustomAddress(address);
        return;
    }
    default: {
        if (!target.session) return;
        const Session& session = *target.session;
        switch (command) {
        case 1:
            if (const Session* live = liveConnectionFor(session)) {
                const Session connection = *live;
                confirmDisconnect(connection);
            }
            break;
        case 2:
            confirmBlockAddress(session.address);
            break;
        case 3:
            requestUnblock(session.address);
            break;
        case 4:
            copyToClipboard(session.address);
            break;
        case 5:
            copyToClipboard(sessionDetailsText(session));
            break;
        case 6:
            selectPage(3);
            selectActivityTab(1);
            break;
        default:
            break;
        }
        return;
    }
    }
}

// The choice runs on copies of what the menu showed: the menu's own message loop goes on
// dispatching posted results, so the lists may change while it is open.
void View::Impl::openMenu(int menuId, int row, POINT screenPoint) {
    const MenuTarget target = menuTarget(menuId, row);
    const std::vector<MenuItem> items = contextMenu(menuId, row);
    if (const int command = showPopupMenu(items, screenPoint, 0)) runMenuCommand(target, command);
}

// The lower left corner of a button, 2 DIP further down; (0, 0) for an unknown id.
POINT View::Impl::menuPointBelow(int controlId) {
    const Control* control = findControl(controlId);
    if (!control) return {0, 0};
    RECT r{};
    GetWindowRect(control->hwnd, &r);
    return {r.left, r.bottom + d(2)};
}

void View::Impl::onContextMenu(HWND list, int id, LPARAM position) {
    const bool emptyAreaMenu = id == IdUsersList || id == IdKeysList || id == IdAddressesList;
    POINT at{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    int row = -1;
    if (at.x == -1 && at.y == -1) {
        // The menu key or Shift+F10: below the selected row, or near the list's top left corner.
        row = selectedIndex(id);
        if (row < 0 && !emptyAreaMenu) return;
        POINT client{d(40), d(8)};
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        if (row >= 0 && SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds)))
            client = {bounds.left + d(40), bounds.bottom};
        ClientToScreen(list, &client);
        at = client;
    } else {
        LVHITTESTINFO hit{};
        hit.pt = at;
        ScreenToClient(list, &hit.pt);
        const int found = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (found >= 0) {
            row = found;
            selectRow(id, row);
        } else {
            if (!emptyAreaMenu) return;
            LVITEMW state{};
            state.stateMask = LVIS_SELECTED;
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        }
    }
    openMenu(id, row, at);
}

void View::Impl::openBackupsFolder() { openBackupsFolder(backupFolder(), shellStart); }

void View::Impl::openBackupsFolder(const std::wstring& folder, const ShellStarter& start) {
    if (!folderExists(folder)) {
        setStatus(L"No backups yet: Olvarin saves the first one before it changes sshd_config.");
        return;
    }
    // Explorer by its full path: a bare name would be looked up where the user may put programs.
    const ShellCommand command = openFolderCommand(folder);
    start(mainWindow, command.file, command.parameters);
}

void View::Impl::requestUnblock(const std::wstring& address) {
    Request request;
    request.kind = RequestKind::UnblockAddress;
    request.name = address;
    requestSink(request);
}

}  // namespace olvarin
