// The view's controls, fonts, theme and lifetime.
#include "view/view_impl.h"

#include <commctrl.h>
#include <uxtheme.h>

#include "app/update_check.h"
#include "toolkit/icons.h"
#include "toolkit/modal_loop.h"

namespace olvarin {

namespace {

constexpr wchar_t settingsKeyPath[] = L"Software\\Olvarin";

// One row of the control table. Creation order is also the keyboard tab order.
struct ControlSpec {
    int id;
    const wchar_t* caption;
    int kind;
    int page;
    int tab;
    int style;
    int icon;  // for a list: its number of columns
    bool onCard;
};

constexpr ControlSpec controlTable[] = {
    {IdOverviewNav, L"Overview", ControlButton, -1, -1, StyleNavItem, IconGrid, false},
    {IdSshNav, L"SSH", ControlButton, -1, -1, StyleNavItem, IconTerminal, false},
    {IdSettingsNav, L"Settings", ControlButton, -1, -1, StyleNavItem, IconSliders, false},
    {IdActivityNav, L"Activity", ControlButton, -1, -1, StyleNavItem, IconActivity, false},
    {IdAboutNav, L"About", ControlButton, -1, -1, StyleNavItem, IconInfo, false},
    {IdVersionItem, L"Version", ControlButton, -1, -1, StyleVersionItem, IconDownload, false},
    {IdServerSwitch, L"SSH server", ControlSwitch, 0, -1, StyleStandard, IconNone, true},
    {IdCopyAddressButton, L"Copy address", ControlButton, 0, -1, StyleSubtle, IconCopy, true},
    {IdCopySshCommandButton, L"Copy SSH command", ControlButton, 0, -1, StyleSubtle, IconCopy, true},
    {IdRefreshButton, L"Refresh", ControlButton, 0, -1, StyleStandard, IconRefresh, true},
    {IdViewHistoryLink, L"View history", ControlButton, 0, -1, StyleLink, IconClock, true},
    {IdLiveSessionsList, L"", ControlList, 0, -1, 0, 6, true},
    {IdPasswordAuthSwitch, L"Password authentication", ControlSwitch, 1, -1, StyleStandard, IconNone, true},
    {IdPublicKeyAuthSwitch, L"Public key authentication", ControlSwitch, 1, -1, StyleStandard, IconNone, true},
    {IdShellDropdown, L"Command Prompt", ControlButton, 1, -1, StyleDropdown, IconTerminal, true},
    {IdUsersTab, L"Users", ControlButton, 1, -1, StyleTab, IconUser, false},
    {IdKeysTab, L"Keys", ControlButton, 1, -1, StyleTab, IconKey, false},
    {IdAddUserButton, L"Add user", ControlButton, 1, 0, StyleAccent, IconUserPlus, false},
    {IdResetPasswordButton, L"Reset password", ControlButton, 1, 0, StyleStandard, IconLock, false},
    {IdChangeRoleButton, L"Change role", ControlButton, 1, 0, StyleStandard, IconShield, false},
    {IdDisableUserButton, L"Disable", ControlButton, 1, 0, StyleStandard, IconUserX, false},
    {IdCopyUserCommandButton, L"Copy SSH command", ControlButton, 1, 0, StyleStandard, IconTerminal, false},
    {IdDeleteUserButton, L"Delete", ControlButton, 1, 0, StyleStandard, IconTrash, false},
    {IdRefreshUsersButton, L"Refresh", ControlButton, 1, 0, StyleSubtle, IconRefresh, false},
    {IdUsersList, L"", ControlList, 1, 0, 0, 6, true},
    {IdGenerateKeyPairButton, L"Generate key pair", ControlButton, 1, 1, StyleAccent, IconKey, false},
    {IdImportKeyButton, L"Import public key", ControlButton, 1, 1, StyleStandard, IconDownload, false},
    {IdCopyPublicKeyButton, L"Copy public key", ControlButton, 1, 1, StyleStandard, IconCopy, false},
    {IdCopyFingerprintButton, L"Copy fingerprint", ControlButton, 1, 1, StyleStandard, IconHash, false},
    {IdRevokeKeyButton, L"Revoke", ControlButton, 1, 1, StyleStandard, IconTrash, false},
    {IdRefreshKeysButton, L"Refresh", ControlButton, 1, 1, StyleSubtle, IconRefresh, false},
    {IdKeysList, L"", ControlList, 1, 1, 0, 6, true},
    {IdGeneralTab, L"General", ControlButton, 2, -1, StyleTab, IconSliders, false},
    {IdAddressesTab, L"Addresses", ControlButton, 2, -1, StyleTab, IconGlobe, false},
    {IdThemeDropdown, L"Use Windows setting", ControlButton, 2, 0, StyleDropdown, IconMonitor, true},
    {IdAutoCheckSwitch, L"Check for updates automatically", ControlSwitch, 2, 0, StyleStandard, IconNone, true},
    {IdCheckNowButton, L"Check now", ControlButton, 2, 0, StyleStandard, IconRefresh, true},
    {IdSettingsClearHistoryButton, L"Clear history", ControlButton, 2, 0, StyleStandard, IconTrash, true},
    {IdOpenBackupsFolderButton, L"Open folder", ControlButton, 2, 0, StyleStandard, IconFolder, true},
    {IdAddAddressButton, L"Add address", ControlButton, 2, 1, StyleAccent, IconPlus, false},
    {IdDetectPublicIpButton, L"Detect public IP", ControlButton, 2, 1, StyleStandard, IconSearch, false},
    {IdEnableAllAddressesButton, L"Enable all", ControlButton, 2, 1, StyleStandard, IconCheckCircle, false},
    {IdDisableAllAddressesButton, L"Disable all", ControlButton, 2, 1, StyleStandard, IconErrorCircle, false},
    {IdRemoveAddressButton, L"Remove", ControlButton, 2, 1, StyleStandard, IconTrash, false},
    {IdAddressesList, L"", ControlList, 2, 1, 0, 4, true},
    {IdEventsTab, L"Events", ControlButton, 3, -1, StyleTab, IconActivity, false},
    {IdSessionsTab, L"Sessions", ControlButton, 3, -1, StyleTab, IconLogIn, false},
    {IdBlockedTab, L"Blocked addresses", ControlButton, 3, -1, StyleTab, IconBlocked, false},
    {IdCopyAllEventsButton, L"Copy all", ControlButton, 3, 0, StyleStandard, IconCopy, false},
    {IdClearEventsButton, L"Clear", ControlButton, 3, 0, StyleStandard, IconTrash, false},
    {IdEventsList, L"", ControlList, 3, 0, 0, 1, true},
    {IdBlockSessionAddressButton, L"Block address", ControlButton, 3, 1, StyleStandard, IconBlocked, false},
    {IdCopySessionDetailsButton, L"Copy details", ControlButton, 3, 1, StyleStandard, IconFileText, false},
    {IdClearHistoryButton, L"Clear history", ControlButton, 3, 1, StyleStandard, IconTrash, false},
    {IdHistoryList, L"", ControlList, 3, 1, 0, 6, true},
    {IdBlockAddressButton, L"Block address", ControlButton, 3, 2, StyleAccent, IconBlocked, false},
    {IdUnblockButton, L"Unblock", ControlButton, 3, 2, StyleStandard, IconCheckCircle, false},
    {IdCopyBlockedAddressButton, L"Copy address", ControlButton, 3, 2, StyleStandard, IconCopy, false},
    {IdBlockedList, L"", ControlList, 3, 2, 0, 4, true},
};

std::wstring readPreferredAddress() {
    wchar_t buffer[300] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, settingsKeyPath, L"PreferredAddress", RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
        return {};
    return buffer;
}

}  // namespace

bool isListId(int id) {
    for (int list : listIds)
        if (list == id) return true;
    return false;
}

int readThemeSetting() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, settingsKeyPath, L"Theme", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return 0;
    return value == 1 || value == 2 ? static_cast<int>(value) : 0;
}

void saveTheme(int setting) {
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = setting == 1 || setting == 2 ? static_cast<DWORD>(setting) : 0;
    RegSetValueExW(key.get(), L"Theme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

bool windowsAppsUseDark() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return false;
    return value == 0;
}

View::Impl::Impl(HWND window, RequestSink sink) : mainWindow(window), requestSink(std::move(sink)) {
    sessions.trafficMeasurable = true;
}

View::Impl::~Impl() {
    dropWaitingDialogs(this);
    aboutPanel.reset();
    if (spinnerRunning) KillTimer(mainWindow, 1);
    KillTimer(mainWindow, 5);
    // The controls go before the image lists they share, so no list ever holds a destroyed one.
    for (auto& [id, control] : controls)
        if (IsWindow(control.hwnd)) DestroyWindow(control.hwnd);
    if (rowImages) ImageList_Destroy(rowImages);
    if (eventRowImages) ImageList_Destroy(eventRowImages);
    for (auto& [colour, brush] : brushes) DeleteObject(brush);
}

void View::Impl::create() {
    dpi = static_cast<int32_t>(GetDpiForWindow(mainWindow));
    if (dpi <= 0) dpi = 96;
    themeSetting = readThemeSetting();
    storedPreferredAddress = readPreferredAddress();
    addressSettings = loadAddressSettings();
    autoCheck = update::autoCheckEnabled();

    for (const ControlSpec& spec : controlTable) {
        if (spec.kind == ControlList) {
            createList(spec.id, spec.icon, spec.page, spec.tab);
            continue;
        }
        Control& control = createControl(spec.id, spec.caption, spec.kind, spec.page, spec.tab);
        control.style = spec.style;
        control.icon = spec.icon;
        control.onCard = spec.onCard;
    }

    built = true;
    applyFonts();
    applyTheme();

    aboutPanel = std::make_unique<AboutPanel>(mainWindow, IdAboutPanel, requestSink);
    aboutPanel->update(palette, dpi, currentUpdateStatus());

    updateUpdateButtons();
    rebuildAddresses();
    updateControlStates();
    updateActivityButtons();
    SetTimer(mainWindow, 5, 1000, nullptr);
    layout();
}

Control& View::Impl::createControl(int id, const wchar_t* caption, int kind, int page, int tab) {
    DWORD style = WS_CHILD | WS_TABSTOP;
    if (kind == ControlList)
        style |= LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_OWNERDATA |
                 LVS_NOCOLUMNHEADER;
    else
        style |= BS_OWNERDRAW;
    // Made where hidden controls are parked, so the first layout need not move them there.
    HWND hwnd = CreateWindowExW(0, kind == ControlList ? WC_LISTVIEWW : L"BUTTON", caption, style, -32000, -32000,
                                d(100), d(30), mainWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    Control& control = controls[id];
    control = Control{};
    control.hwnd = hwnd;
    control.id = id;
    control.page = page;
    control.tab = tab;
    control.kind = kind;
    control.caption = caption;
    if (hwnd) SetWindowSubclass(hwnd, controlSubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    return control;
}

void View::Impl::createList(int id, int columns, int page, int tab) {
    Control& control = createControl(id, L"", ControlList, page, tab);
    control.onCard = true;
    if (!control.hwnd) return;
    SendMessageW(control.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < columns; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        column.cx = d(90);
        SendMessageW(control.hwnd, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
}

Control* View::Impl::findControl(int id) {
    auto found = controls.find(id);
    return found == controls.end() ? nullptr : &found->second;
}

void View::Impl::invalidateControl(int id) {
    if (Control* control = findControl(id)) InvalidateRect(control->hwnd, nullptr, FALSE);
}

void View::Impl::hideControl(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&r), 2);
    if (IsWindowVisible(hwnd) || r.left >= -9999)
        SetWindowPos(hwnd, nullptr, -32000, -32000, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

void View::Impl::applyFonts() {
    Painter& p = painter();
    p.setDpi(dpi);
    HFONT font = p.font(Body);
    for (auto& [id, control] : controls)
        SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

    // The lists draw no images: the image height alone sets the row height. The new lists are
    // handed over before the old ones go.
    HIMAGELIST rows = ImageList_Create(1, d(44), ILC_COLOR32, 1, 1);
    HIMAGELIST eventRows = ImageList_Create(1, d(48), ILC_COLOR32, 1, 1);
    for (int id : {IdUsersList, IdKeysList, IdLiveSessionsList, IdHistoryList, IdBlockedList, IdAddressesList})
        if (Control* list = findControl(id)) SendMessageW(list->hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(rows));
    if (Control* list = findControl(IdEventsList))
        SendMessageW(list->hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(eventRows));
    if (rowImages) ImageList_Destroy(rowImages);
    if (eventRowImages) ImageList_Destroy(eventRowImages);
    rowImages = rows;
    eventRowImages = eventRows;
}

void View::Impl::applyTheme() {
    dark = themeSetting == 2 || (themeSetting == 0 && windowsAppsUseDark());
    palette = makePalette(dark);
    for (auto& [colour, brush] : brushes) DeleteObject(brush);
    brushes.clear();

    for (int id :
         {IdUsersList, IdKeysList, IdLiveSessionsList, IdHistoryList, IdBlockedList, IdEventsList, IdAddressesList}) {
        Control* list = findControl(id);
        if (!list) continue;
        SetWindowTheme(list->hwnd, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
        SendMessageW(list->hwnd, LVM_SETBKCOLOR, 0, palette.card);
        SendMessageW(list->hwnd, LVM_SETTEXTBKCOLOR, 0, palette.card);
    }

    if (themeSetting == 1)
        setCaption(IdThemeDropdown, L"Light", IconSun);
    else if (themeSetting == 2)
        setCaption(IdThemeDropdown, L"Dark", IconMoon);
    else
        setCaption(IdThemeDropdown, L"Use Windows setting", IconMonitor);
    // The theme is applied once before the panel exists.
    if (aboutPanel) aboutPanel->setPalette(palette);

    RedrawWindow(mainWindow, nullptr, nullptr, RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

UpdateStatus View::Impl::currentUpdateStatus() const {
    UpdateStatus status;
    status.state = updateState;
    status.version = updateVersion;
    status.percent = updatePercent;
    status.info = updateInfo;
    status.canInstallInPlace = canInstallInPlace;
    status.elevated = elevated;
    return status;
}

void View::Impl::sendRequest(int kind) {
    Request request;
    request.kind = static_cast<RequestKind>(kind);
    requestSink(request);
}

HBRUSH View::Impl::backgroundBrush(COLORREF colour) {
    auto found = brushes.find(colour);
    if (found != brushes.end()) return found->second;
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) brushes[colour] = brush;
    return brush;
}

COLORREF View::Impl::controlBackground(const Control& control) const {
    return control.onCard ? palette.card : palette.windowBackground;
}

LRESULT CALLBACK View::Impl::controlSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                 UINT_PTR subclassId, DWORD_PTR refData) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, controlSubclassProc, subclassId);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<Impl*>(refData);
    Control* control = self->findControl(GetDlgCtrlID(hwnd));
    if (!control || control->hwnd != hwnd || control->kind == ControlList)
        return DefSubclassProc(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(hwnd, &client);
        if (HBRUSH brush = self->backgroundBrush(self->controlBackground(*control)))
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_SETCURSOR:
        if (IsWindowEnabled(hwnd) && (control->style == StyleLink || control->style == StyleVersionItem)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        if (!control->hover) {
            control->hover = true;
            TRACKMOUSEEVENT track{};
            track.cbSize = sizeof(track);
            track.dwFlags = TME_LEAVE;
            track.hwndTrack = hwnd;
            TrackMouseEvent(&track);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case WM_MOUSELEAVE:
        control->hover = false;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace olvarin
