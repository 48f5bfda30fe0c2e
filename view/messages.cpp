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
        if (id == 130)
            updateUserButtons();
        else if (id == 175)
            updateSshButtons();
        else if (id == 197)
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
        if (id == 197) {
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
        if (id == 104 && header.code == NM_CLICK) {
            onSessionsClick(click);
            return true;
        }
        if (id == 130 && header.code == NM_DBLCLK && selectedAccount()) {
            onCommand(132, 0);
            return true;
        }
        return false;
    }
    case LVN_KEYDOWN:
        if (id == 197 && reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_SPACE) {
            flipAddress(selectedIndex(197));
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
        listId = 197;
    } else if (page == 1) {
        card = sshCardRect;
        listId = sshTab == 1 ? 175 : 130;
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
    case 100:
        if (!busy)
            sendRequest(serverState.installed && serverState.running && serverState.firewallOpen
                            ? RequestKind::DisableServer
                            : RequestKind::EnableServer);
        break;
    case 101:
        if (!busy) sendRequest(RequestKind::RefreshStatus);
        break;
    case 102:
    case 103:
    case 135:
        copyAddressOrCommand(id, nullptr);
        break;
    case 105:
        selectPage(3);
        selectActivityTab(1);
        break;
    case 110:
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
    case 120:
    case 121:
    case 122:
    case 123:
    case 124:
        selectPage(id - 120);
        break;
    case 131:
        if (!busy) addUserDialog();
        break;
    case 132:
        if (!busy) resetPasswordDialog();
        break;
    case 133:
        if (!busy) changeRoleDialog();
        break;
    case 134:
        if (const Account* account = selectedAccount(); account && !busy) {
            Request request;
            request.kind = RequestKind::SetAccountEnabled;
            request.name = account->name;
            request.flag = account->disabled;
            requestSink(request);
        }
        break;
    case 136:
        if (!busy) confirmDeleteUser();
        break;
    case 137:
        if (!busy) {
            sendRequest(RequestKind::RefreshAccounts);
            sendRequest(RequestKind::RefreshKeys);
        }
        break;
    case 150:
    case 151:
    case 152:
        selectActivityTab(id - 150);
        break;
    case 154:
        copyAllEvents();
        break;
    case 155:
        clearEvents();
        break;
    case 157:
        if (const Session* session = selectedHistorySession()) {
            const std::wstring address = session->address;
            confirmBlockAddress(address);
        }
        break;
    case 158:
        if (const Session* session = selectedHistorySession()) copyToClipboard(sessionDetailsText(*session));
        break;
    case 159:
    case 193:
        if (!sessions.history.empty()) confirmClearHistory();
        break;
    case 161:
        blockAddressDialog();
        break;
    case 162:
        if (const BlockedAddress* blocked = selectedBlockedAddress()) {
            const std::wstring address = blocked->address;
            requestUnblock(address);
        }
        break;
    case 163:
        if (const BlockedAddress* blocked = selectedBlockedAddress()) {
            const std::wstring address = blocked->address;
            copyToClipboard(address);
        }
        break;
    case 170:
        changeAuthentication(true);
        break;
    case 171:
        changeAuthentication(false);
        break;
    case 172:
    case 190:
        showDropdownMenu(id);
        break;
    case 173:
    case 174:
        sshTab = id - 173;
        layout();
        redrawAll();
        break;
    case 176:
        generateKeyPairDialog();
        break;
    case 177:
        importPublicKeyDialog();
        break;
    case 178:
        if (const KeyEntry* key = selectedKey()) copyToClipboard(authorizedKeyLine(*key));
        break;
    case 179:
        if (const KeyEntry* key = selectedKey()) {
            const std::wstring fingerprint = key->fingerprint;
            copyToClipboard(fingerprint);
        }
        break;
    case 180:
        if (const KeyEntry* key = selectedKey()) {
            const KeyEntry copy = *key;
            revokeKeyDialog(copy);
        }
        break;
    case 181:
        if (!busy) sendRequest(RequestKind::RefreshKeys);
        break;
    case 191:
        autoCheck = !autoCheck;
        update::setAutoCheck(autoCheck);
        setChecked(191, autoCheck);
        setStatus(autoCheck ? L"Olvarin checks for updates when it starts and every 12 hours."
                            : L"Automatic update checks are off. Check now still checks.");
        break;
    case 192:
        activateUpdateAction(currentUpdateStatus(), requestSink, mainWindow);
        break;
    case 194:
        openBackupsFolder();
        break;
    case 195:
    case 196:
        settingsTab = id - 195;
        layout();
        redrawAll();
        break;
    case 198:
        addAddressDialog();
        break;
    case 199:
        detectPublicIp();
        break;
    case 200:
        setAllAddressesOffered(true);
        break;
    case 201:
        setAllAddressesOffered(false);
        break;
    case 202:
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
    if (!enabled && GetFocus() == control->hwnd) {
        HWND next = GetNextDlgTabItem(mainWindow, control->hwnd, FALSE);
        SetFocus(next && next != control->hwnd ? next : mainWindow);
    }
    EnableWindow(control->hwnd, enabled);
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
    enableControl(100, !busy);
    setChecked(100, serverOn);
    enableControl(101, !busy);
    enableControl(102, !addresses.empty());
    setChecked(191, autoCheck);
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
    enableControl(202, selected && selected->kind == AddressKind::custom);
    enableControl(199, !detectingPublicIp);
    enableControl(200, on < addresses.size());
    enableControl(201, on > 0);
}

void View::Impl::updateUserButtons() {
    const Account* account = selectedAccount();
    for (int id : {132, 133, 134, 136}) enableControl(id, account && !busy);
    enableControl(131, !busy);
    enableControl(137, !busy);
    if (account && account->disabled)
        setCaption(134, L"Enable", IconUserCheck);
    else
        setCaption(134, L"Disable", IconUserX);
}

void View::Impl::updateSshButtons() {
    const bool ready = serverState.installed && keys.loaded && !busy;
    for (int id : {170, 171, 176, 177}) enableControl(id, ready);
    setChecked(170, keys.passwordAuthentication);
    setChecked(171, keys.pubkeyAuthentication);
    const KeyEntry* key = selectedKey();
    enableControl(180, ready && key);
    enableControl(178, key != nullptr);
    enableControl(179, key && !key->fingerprint.empty());
    enableControl(181, !busy);
    enableControl(172, serverState.installed && !busy);
    const Control* shell = findControl(172);
    setCaption(172, serverState.defaultShellIsPowerShell ? L"PowerShell" : L"Command Prompt",
               shell ? shell->icon : IconTerminal);
}

void View::Impl::updateActivityButtons() {
    const Session* session = selectedHistorySession();
    enableControl(157, session && canBlockAddress(session->address));
    enableControl(158, session != nullptr);
    enableControl(159, !sessions.history.empty());
    enableControl(193, !sessions.history.empty());
    const bool blocked = selectedBlockedAddress() != nullptr;
    enableControl(162, blocked);
    enableControl(163, blocked);
}

void View::Impl::updateUpdateButtons() {
    enableControl(110, updateState == 0 || updateState == 2);
    const UpdateStatus status = currentUpdateStatus();
    const UpdateButtonState button = updateButtonState(status, L"Check now");
    setCaption(192, button.label, updateIcon(status));
    enableControl(192, button.enabled);
    Control* control = findControl(192);
    const int style = button.primary ? StyleAccent : StyleStandard;
    if (control && control->style != style) {
        control->style = style;
        invalidateControl(192);
    }
}

void View::Impl::selectPage(int newPage) {
    page = std::clamp(newPage, 0, 4);
    if (page == 3 && activityBadge) {
        activityBadge = false;
        invalidateControl(123);
    }
    for (int id = 120; id <= 124; ++id) invalidateControl(id);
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
