// The view's share of the main window's messages: clicks become actions and requests, list
// notifications keep the buttons in step, and the two view timers tick here.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "app/update_check.h"
#include "toolkit/icons.h"
#include "view/view_impl.h"

namespace olvarin {

bool View::Impl::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_ACTIVATE:
        if (!focusMemory.onActivate(mainWindow, wParam)) return false;
        *result = 0;
        return true;
    case WM_SIZE:
        // The first show repeats the size the window was laid out for when it was made.
        if (LOWORD(lParam) != laidOutSize.cx || HIWORD(lParam) != laidOutSize.cy) layout();
        *result = 0;
        return true;
    case WM_PAINT:
        onPaint();
        *result = 0;
        return true;
    case WM_WININICHANGE:
        // A null text is a system-wide change of no concern here.
        if (lParam && themeSetting == 0 &&
            std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)) == L"ImmersiveColorSet") {
            applyTheme();
            sendRequest(RequestKind::ThemeChanged);
        }
        return false;
    case WM_GETMINMAXINFO: {
        RECT r{0, 0, d(1000), d(640)};
        AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(mainWindow, GWL_STYLE)), FALSE,
                                 static_cast<DWORD>(GetWindowLongPtrW(mainWindow, GWL_EXSTYLE)), dpi);
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = {r.right - r.left, r.bottom - r.top};
        *result = 0;
        return true;
    }
    case WM_DRAWITEM:
        onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        *result = TRUE;
        return true;
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_NOTIFY:
        return onNotify(*reinterpret_cast<const NMHDR*>(lParam), result);
    case WM_CONTEXTMENU: {
        HWND source = reinterpret_cast<HWND>(wParam);
        if (source != mainWindow) {
            const int id = GetDlgCtrlID(source);
            const Control* list = findControl(id);
            if (!isListId(id) || !list || list->hwnd != source) return false;
            onContextMenu(source, id, lParam);
            *result = 0;
            return true;
        }
        if (GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1) return false;
        if (!onMainContextMenu(lParam)) return false;
        *result = 0;
        return true;
    }
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam));
        *result = 0;
        return true;
    case WM_TIMER:
        if (wParam == 1) {
            spinnerAngle = spinnerAngle >= 354 ? 0 : spinnerAngle + 6;
            if (page == 0) InvalidateRect(mainWindow, &spinnerRect, FALSE);
            *result = 0;
            return true;
        }
        if (wParam == 5) {
            if (!IsIconic(mainWindow)) {
                sendRequest(RequestKind::RefreshSessions);
            } else if (++minimisedTicks % 5 == 0) {
                sendRequest(RequestKind::RefreshSessions);
            }
            *result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

void View::Impl::onDrawItem(const DRAWITEMSTRUCT& item) {
    Control* control = findControl(static_cast<int>(item.CtlID));
    if (!control) return;
    RECT rect{};
    GetClientRect(control->hwnd, &rect);
    Painter& p = painter();
    p.begin(item.hDC, rect, {0, 0});
    const COLORREF background = controlBackground(*control);
    p.blendBackground = background;
    p.fillRect(rect, background, 1);
    if (control->kind == ControlSwitch)
        paintSwitch(p, *control, rect, item.itemState);
    else
        paintButton(p, *control, rect, item.itemState);
    p.end();
}

bool View::Impl::onNotify(const NMHDR& header, LRESULT* result) {
    const int id = static_cast<int>(header.idFrom);
    const Control* list = findControl(id);
    if (!isListId(id) || !list || list->hwnd != header.hwndFrom) return false;
    *result = 0;
    switch (header.code) {
    case LVN_GETDISPINFOW:
        onGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header)));
        return true;
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED:
        if (id == IdUsersList)
            updateUserButtons();
        else if (id == IdKeysList)
            updateSshButtons();
        else if (id == IdAddressesList)
            updateAddressButtons();
        else
            updateActivityButtons();
        return true;
    case NM_CUSTOMDRAW:
        *result = onListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
        return true;
    case NM_CLICK:
    case NM_DBLCLK: {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        if (id == IdAddressesList) {
            // A click flips a row on its switch; a double click flips it anywhere else, so a double
            // click on the switch (whose first click flipped it already) flips it once.
            RECT row{};
            row.left = LVIR_BOUNDS;
            if (click.iItem >= 0 && SendMessageW(header.hwndFrom, LVM_GETITEMRECT, click.iItem, reinterpret_cast<LPARAM>(&row))) {
                RECT hit = addressSwitchRect(row);
                InflateRect(&hit, d(8), d(8));
                const bool onSwitch = PtInRect(&hit, click.ptAction) != FALSE;
                if (header.code == NM_CLICK ? onSwitch : !onSwitch) flipAddress(click.iItem);
            }
            return true;
        }
        if (id == IdLiveSessionsList && header.code == NM_CLICK) {
            onSessionsClick(click);
            return true;
        }
        if (id == IdUsersList && header.code == NM_DBLCLK && selectedAccount()) {
            onCommand(IdResetPasswordButton, 0);
            return true;
        }
        return false;
    }
    case LVN_KEYDOWN:
        if (id == IdAddressesList && reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_SPACE) {
            flipAddress(selectedIndex(IdAddressesList));
            return true;
        }
        return false;
    default:
        return false;
    }
}

// A right click on the empty part of the Users, Keys or Addresses card opens that list's menu
// for no row.
bool View::Impl::onMainContextMenu(LPARAM position) {
    RECT card{};
    int listId = 0;
    if (page == 2 && settingsTab == 1) {
        card = addressesCardRect;
        listId = IdAddressesList;
    } else if (page == 1) {
        card = sshCardRect;
        listId = sshTab == 1 ? IdKeysList : IdUsersList;
    } else {
        return false;
    }
    const POINT screen{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    POINT client = screen;
    ScreenToClient(mainWindow, &client);
    if (!PtInRect(&card, client)) return false;
    if (Control* list = findControl(listId)) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        SendMessageW(list->hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    }
    openMenu(listId, -1, screen);
    return true;
}

void View::Impl::showDropdownMenu(int id) {
    if (findControl(id)) openMenu(id, 0, menuPointBelow(id));
}

void View::Impl::onCommand(int id, int notification) {
    if (notification != BN_CLICKED) return;
    switch (id) {
    case IdServerSwitch:
        if (!busy)
            sendRequest(serverState.installed && serverState.running && serverState.firewallOpen
                            ? RequestKind::DisableServer
                            : RequestKind::EnableServer);
        break;
    case IdRefreshButton:
        if (!busy) sendRequest(RequestKind::RefreshStatus);
        break;
    case IdCopyAddressButton:
    case IdCopySshCommandButton:
    case IdCopyUserCommandButton:
        copyAddressOrCommand(id, nullptr);
        break;
    case IdViewHistoryLink:
        selectPage(3);
        selectActivityTab(1);
        break;
    case IdVersionItem:
        if (updateState == 0) {
            Request request;
            request.kind = RequestKind::CheckForUpdates;
            request.flag = true;
            requestSink(request);
        } else if (updateState == 2) {
            const std::wstring version = updateVersion;
            showUpdateAvailable(version);
        }
        break;
    case IdOverviewNav:
    case IdSshNav:
    case IdSettingsNav:
    case IdActivityNav:
    case IdAboutNav:
        selectPage(id - IdOverviewNav);
        break;
    case IdAddUserButton:
        if (!busy) addUserDialog();
        break;
    case IdResetPasswordButton:
        if (!busy) resetPasswordDialog();
        break;
    case IdChangeRoleButton:
        if (!busy) changeRoleDialog();
        break;
    case IdDisableUserButton:
        if (const Account* account = selectedAccount(); account && !busy) {
            Request request;
            request.kind = RequestKind::SetAccountEnabled;
            request.name = account->name;
            request.flag = account->disabled;
            requestSink(request);
        }
        break;
    case IdDeleteUserButton:
        if (!busy) confirmDeleteUser();
        break;
    case IdRefreshUsersButton:
        if (!busy) {
            sendRequest(RequestKind::RefreshAccounts);
            sendRequest(RequestKind::RefreshKeys);
        }
        break;
    case IdEventsTab:
    case IdSessionsTab:
    case IdBlockedTab:
        selectActivityTab(id - IdEventsTab);
        break;
    case IdCopyAllEventsButton:
        copyAllEvents();
        break;
    case IdClearEventsButton:
        clearEvents();
        break;
    case IdBlockSessionAddressButton:
        if (const Session* session = selectedHistorySession()) {
            const std::wstring address = session->address;
            confirmBlockAddress(address);
        }
        break;
    case IdCopySessionDetailsButton:
        if (const Session* session = selectedHistorySession()) copyToClipboard(sessionDetailsText(*session));
        break;
    case IdClearHistoryButton:
    case IdSettingsClearHistoryButton:
        if (!sessions.history.empty()) confirmClearHistory();
        break;
    case IdBlockAddressButton:
        blockAddressDialog();
        break;
    case IdUnblockButton:
        if (const BlockedAddress* blocked = selectedBlockedAddress()) {
            const std::wstring address = blocked->address;
            requestUnblock(address);
        }
        break;
    case IdCopyBlockedAddressButton:
        if (const BlockedAddress* blocked = selectedBlockedAddress()) {
            const std::wstring address = blocked->address;
            copyToClipboard(address);
        }
        break;
    case IdPasswordAuthSwitch:
        changeAuthentication(true);
        break;
    case IdPublicKeyAuthSwitch:
        changeAuthentication(false);
        break;
    case IdShellDropdown:
    case IdThemeDropdown:
        showDropdownMenu(id);
        break;
    case IdUsersTab:
    case IdKeysTab:
        sshTab = id - IdUsersTab;
        layout();
        redrawAll();
        break;
    case IdGenerateKeyPairButton:
        generateKeyPairDialog();
        break;
    case IdImportKeyButton:
        importPublicKeyDialog();
        break;
    case IdCopyPublicKeyButton:
        if (const KeyEntry* key = selectedKey()) copyToClipboard(authorizedKeyLine(*key));
        break;
    case IdCopyFingerprintButton:
        if (const KeyEntry* key = selectedKey()) {
            const std::wstring fingerprint = key->fingerprint;
            copyToClipboard(fingerprint);
        }
        break;
    case IdRevokeKeyButton:
        if (const KeyEntry* key = selectedKey()) {
            const KeyEntry copy = *key;
            revokeKeyDialog(copy);
        }
        break;
    case IdRefreshKeysButton:
        if (!busy) sendRequest(RequestKind::RefreshKeys);
        break;
    case IdAutoCheckSwitch:
        autoCheck = !autoCheck;
        update::setAutoCheck(autoCheck);
        setChecked(IdAutoCheckSwitch, autoCheck);
        setStatus(autoCheck ? L"Olvarin checks for updates when it starts and every 12 hours."
                            : L"Automatic update checks are off. Check now still checks.");
        break;
    case IdCheckNowButton:
        activateUpdateAction(currentUpdateStatus(), requestSink, mainWindow);
        break;
    case IdOpenBackupsFolderButton:
        openBackupsFolder();
        break;
    case IdGeneralTab:
    case IdAddressesTab:
        settingsTab = id - IdGeneralTab;
        layout();
        redrawAll();
        break;
    case IdAddAddressButton:
        addAddressDialog();
        break;
    case IdDetectPublicIpButton:
        detectPublicIp();
        break;
    case IdEnableAllAddressesButton:
        setAllAddressesOffered(true);
        break;
    case IdDisableAllAddressesButton:
        setAllAddressesOffered(false);
        break;
    case IdRemoveAddressButton:
        if (const AddressEntry* entry = selectedAddress()) {
            const AddressEntry copy = *entry;
            removeCustomAddress(copy);
        }
        break;
    default:
        break;
    }
}

void View::Impl::enableControl(int id, bool enabled) {
    const Control* control = findControl(id);
    if (!control) return;
    if ((IsWindowEnabled(control->hwnd) != FALSE) == enabled) return;
    // Disabling the focused window leaves the focus nowhere and the keyboard dead: hand it on first.
    if (!enabled && GetFocus() == control->hwnd) handFocusOn(control->hwnd);
    EnableWindow(control->hwnd, enabled);
}

// A window of the page content, not of the sidebar, on the page that shows.
bool View::Impl::onShownPage(HWND window) {
    HWND top = window;
    while (top && GetParent(top) != mainWindow) top = GetParent(top);
    if (!top) return false;
    const int id = GetDlgCtrlID(top);
    if (id == IdAboutPanel) return page == 4;
    const Control* control = findControl(id);
    return control && control->hwnd == top && control->page == page && isShown(*control);
}

// The focus leaves a window that goes away for the next tab stop on the page that shows, else the
// next tab stop, else the main window itself.
void View::Impl::handFocusOn(HWND leaving) {
    HWND first = GetNextDlgTabItem(mainWindow, leaving, FALSE);
    if (first == leaving) first = nullptr;
    HWND next = first;
    // Bounded: the search goes round the tab stops and comes back to the first.
    for (size_t steps = 0; next && !onShownPage(next); ++steps) {
        next = GetNextDlgTabItem(mainWindow, next, FALSE);
        if (next == first || next == leaving || steps > controls.size() + 16) next = nullptr;
    }
    SetFocus(next ? next : first ? first : mainWindow);
}

// A hidden window keeps the focus it had and takes the keys it cannot show (Space on a hidden link
// runs it). When the layout has hidden the window that had the focus before it, the focus moves on
// to what shows, also where hiding gave it to the main window itself.
void View::Impl::keepFocusShown(HWND focusBefore) {
    // Laid out in no room at all, a minimised window hides its lists until it is restored.
    if (!focusBefore || !IsChild(mainWindow, focusBefore) || IsIconic(mainWindow)) return;
    const HWND focus = GetFocus();
    if (focus != focusBefore && focus != mainWindow) return;
    for (HWND window = focusBefore; window && window != mainWindow; window = GetParent(window)) {
        if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE)) {
            handFocusOn(focusBefore);
            return;
        }
    }
}

void View::Impl::setChecked(int id, bool checked) {
    Control* control = findControl(id);
    if (!control || control->checked == checked) return;
    control->checked = checked;
    InvalidateRect(control->hwnd, nullptr, FALSE);
}

void View::Impl::setCaption(int id, const std::wstring& caption, int icon) {
    Control* control = findControl(id);
    if (!control || (control->caption == caption && control->icon == icon)) return;
    if (control->caption != caption) {
        control->caption = caption;
        SetWindowTextW(control->hwnd, caption.c_str());
    }
    control->icon = icon;
    InvalidateRect(control->hwnd, nullptr, FALSE);
}

void View::Impl::updateControlStates() {
    const bool serverOn = serverState.installed && serverState.running && serverState.firewallOpen;
    enableControl(IdServerSwitch, !busy);
    setChecked(IdServerSwitch, serverOn);
    enableControl(IdRefreshButton, !busy);
    enableControl(IdCopyAddressButton, !addresses.empty());
    setChecked(IdAutoCheckSwitch, autoCheck);
    updateAddressButtons();
    updateUserButtons();
    updateSshButtons();
    updateActivityButtons();
    updateUpdateButtons();
}

void View::Impl::updateAddressButtons() {
    const AddressEntry* selected = selectedAddress();
    const size_t on = static_cast<size_t>(
        std::count_if(addresses.begin(), addresses.end(), [](const AddressEntry& e) { return e.enabled; }));
    enableControl(IdRemoveAddressButton, selected && selected->kind == AddressKind::custom);
    enableControl(IdDetectPublicIpButton, !detectingPublicIp);
    enableControl(IdEnableAllAddressesButton, on < addresses.size());
    enableControl(IdDisableAllAddressesButton, on > 0);
}

void View::Impl::updateUserButtons() {
    const Account* account = selectedAccount();
    for (int id : {IdResetPasswordButton, IdChangeRoleButton, IdDisableUserButton, IdDeleteUserButton})
        enableControl(id, account && !busy);
    enableControl(IdAddUserButton, !busy);
    enableControl(IdRefreshUsersButton, !busy);
    if (account && account->disabled)
        setCaption(IdDisableUserButton, L"Enable", IconUserCheck);
    else
        setCaption(IdDisableUserButton, L"Disable", IconUserX);
}

void View::Impl::updateSshButtons() {
    const bool ready = serverState.installed && keys.loaded && !busy;
    for (int id : {IdPasswordAuthSwitch, IdPublicKeyAuthSwitch, IdGenerateKeyPairButton, IdImportKeyButton})
        enableControl(id, ready);
    setChecked(IdPasswordAuthSwitch, keys.passwordAuthentication);
    setChecked(IdPublicKeyAuthSwitch, keys.pubkeyAuthentication);
    const KeyEntry* key = selectedKey();
    enableControl(IdRevokeKeyButton, ready && key);
    enableControl(IdCopyPublicKeyButton, key != nullptr);
    enableControl(IdCopyFingerprintButton, key && !key->fingerprint.empty());
    enableControl(IdRefreshKeysButton, !busy);
    enableControl(IdShellDropdown, serverState.installed && !busy);
    const Control* shell = findControl(IdShellDropdown);
    setCaption(IdShellDropdown, serverState.defaultShellIsPowerShell ? L"PowerShell" : L"Command Prompt",
               shell ? shell->icon : IconTerminal);
}

void View::Impl::updateActivityButtons() {
    const Session* session = selectedHistorySession();
    enableControl(IdBlockSessionAddressButton, session && canBlockAddress(session->address));
    enableControl(IdCopySessionDetailsButton, session != nullptr);
    enableControl(IdClearHistoryButton, !sessions.history.empty());
    enableControl(IdSettingsClearHistoryButton, !sessions.history.empty());
    const bool blocked = selectedBlockedAddress() != nullptr;
    enableControl(IdUnblockButton, blocked);
    enableControl(IdCopyBlockedAddressButton, blocked);
}

void View::Impl::updateUpdateButtons() {
    enableControl(IdVersionItem, updateState == 0 || updateState == 2);
    const UpdateStatus status = currentUpdateStatus();
    const UpdateButtonState button = updateButtonState(status, L"Check now");
    setCaption(IdCheckNowButton, button.label, updateIcon(status));
    enableControl(IdCheckNowButton, button.enabled);
    Control* control = findControl(IdCheckNowButton);
    const int style = button.primary ? StyleAccent : StyleStandard;
    if (control && control->style != style) {
        control->style = style;
        invalidateControl(IdCheckNowButton);
    }
}

void View::Impl::selectPage(int newPage) {
    page = std::clamp(newPage, 0, 4);
    if (page == 3 && activityBadge) {
        activityBadge = false;
        invalidateControl(IdActivityNav);
    }
    for (int id = IdOverviewNav; id <= IdAboutNav; ++id) invalidateControl(id);
    layout();
    redrawAll();
    if (page == 1) {
        if (accounts.empty() && !busy) sendRequest(RequestKind::RefreshAccounts);
        sendRequest(RequestKind::RefreshKeys);
    } else if (page == 0 || page == 3) {
        sendRequest(RequestKind::RefreshSessions);
    }
}

void View::Impl::selectActivityTab(int tab) {
    activityTab = tab == 1 || tab == 2 ? tab : 0;
    layout();
    redrawAll();
}

void View::Impl::selectSettingsTab(int tab) {
    settingsTab = tab == 1 ? 1 : 0;
    layout();
    redrawAll();
}

void View::Impl::selectSshTab(int tab) {
    sshTab = tab == 1 ? 1 : 0;
    layout();
    redrawAll();
}

void View::Impl::redrawAll() { RedrawWindow(mainWindow, nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE); }

void View::Impl::dpiChanged() {
    const int newDpi = static_cast<int>(GetDpiForWindow(mainWindow));
    if (newDpi > 0 && newDpi != dpi) {
        dpi = newDpi;
        applyFonts();
        if (aboutPanel) aboutPanel->setDpi(dpi);
    }
    layout();
}

}  // namespace olvarin
