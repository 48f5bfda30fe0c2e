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
    {120, L"Overview", ControlButton, -1, -1, StyleNavItem, IconGrid, false},
    {121, L"SSH", ControlButton, -1, -1, StyleNavItem, IconTerminal, false},
    {122, L"Settings", ControlButton, -1, -1, StyleNavItem, IconSliders, false},
    {123, L"Activity", ControlButton, -1, -1, StyleNavItem, IconActivity, false},
    {124, L"About", ControlButton, -1, -1, StyleNavItem, IconInfo, false},
    {110, L"Version", ControlButton, -1, -1, StyleVersionItem, IconDownload, false},
    {100, L"SSH server", ControlSwitch, 0, -1, StyleStandard, IconNone, true},
    {102, L"Copy address", ControlButton, 0, -1, StyleSubtle, IconCopy, true},
    {103, L"Copy SSH command", ControlButton, 0, -1, StyleSubtle, IconCopy, true},
    {101, L"Refresh", ControlButton, 0, -1, StyleStandard, IconRefresh, true},
    {105, L"View history", ControlButton, 0, -1, StyleLink, IconClock, true},
    {104, L"", ControlList, 0, -1, 0, 6, true},
    {170, L"Password authentication", ControlSwitch, 1, -1, StyleStandard, IconNone, true},
    {171, L"Public key authentication", ControlSwitch, 1, -1, StyleStandard, IconNone, true},
    {172, L"Command Prompt", ControlButton, 1, -1, StyleDropdown, IconTerminal, true},
    {173, L"Users", ControlButton, 1, -1, StyleTab, IconUser, false},
    {174, L"Keys", ControlButton, 1, -1, StyleTab, IconKey, false},
    {131, L"Add user", ControlButton, 1, 0, StyleAccent, IconUserPlus, false},
    {132, L"Reset password", ControlButton, 1, 0, StyleStandard, IconLock, false},
    {133, L"Change role", ControlButton, 1, 0, StyleStandard, IconShield, false},
    {134, L"Disable", ControlButton, 1, 0, StyleStandard, IconUserX, false},
    {135, L"Copy SSH command", ControlButton, 1, 0, StyleStandard, IconTerminal, false},
    {136, L"Delete", ControlButton, 1, 0, StyleStandard, IconTrash, false},
    {137, L"Refresh", ControlButton, 1, 0, StyleSubtle, IconRefresh, false},
    {130, L"", ControlList, 1, 0, 0, 6, true},
    {176, L"Generate key pair", ControlButton, 1, 1, StyleAccent, IconKey, false},
    {177, L"Import public key", ControlButton, 1, 1, StyleStandard, IconDownload, false},
    {178, L"Copy public key", ControlButton, 1, 1, StyleStandard, IconCopy, false},
    {179, L"Copy fingerprint", ControlButton, 1, 1, StyleStandard, IconHash, false},
    {180, L"Revoke", ControlButton, 1, 1, StyleStandard, IconTrash, false},
    {181, L"Refresh", ControlButton, 1, 1, StyleSubtle, IconRefresh, false},
    {175, L"", ControlList, 1, 1, 0, 6, true},
    {195, L"General", ControlButton, 2, -1, StyleTab, IconSliders, false},
    {196, L"Addresses", ControlButton, 2, -1, StyleTab, IconGlobe, false},
    {190, L"Use Windows setting", ControlButton, 2, 0, StyleDropdown, IconMonitor, true},
    {191, L"Check for updates automatically", ControlSwitch, 2, 0, StyleStandard, IconNone, true},
    {192, L"Check now", ControlButton, 2, 0, StyleStandard, IconRefresh, true},
    {193, L"Clear history", ControlButton, 2, 0, StyleStandard, IconTrash, true},
    {194, L"Open folder", ControlButton, 2, 0, StyleStandard, IconFolder, true},
    {198, L"Add address", ControlButton, 2, 1, StyleAccent, IconPlus, false},
    {199, L"Detect public IP", ControlButton, 2, 1, StyleStandard, IconSearch, false},
    {200, L"Enable all", ControlButton, 2, 1, StyleStandard, IconCheckCircle, false},
    {201, L"Disable all", ControlButton, 2, 1, StyleStandard, IconErrorCircle, false},
    {202, L"Remove", ControlButton, 2, 1, StyleStandard, IconTrash, false},
    {197, L"", ControlList, 2, 1, 0, 4, true},
    {150, L"Events", ControlButton, 3, -1, StyleTab, IconActivity, false},
    {151, L"Sessions", ControlButton, 3, -1, StyleTab, IconLogIn, false},
    {152, L"Blocked addresses", ControlButton, 3, -1, StyleTab, IconBlocked, false},
    {154, L"Copy all", ControlButton, 3, 0, StyleStandard, IconCopy, false},
    {155, L"Clear", ControlButton, 3, 0, StyleStandard, IconTrash, false},
    {153, L"", ControlList, 3, 0, 0, 1, true},
    {157, L"Block address", ControlButton, 3, 1, StyleStandard, IconBlocked, false},
    {158, L"Copy details", ControlButton, 3, 1, StyleStandard, IconFileText, false},
    {159, L"Clear history", ControlButton, 3, 1, StyleStandard, IconTrash, false},
    {156, L"", ControlList, 3, 1, 0, 6, true},
    {161, L"Block address", ControlButton, 3, 2, StyleAccent, IconBlocked, false},
    {162, L"Unblock", ControlButton, 3, 2, StyleStandard, IconCheckCircle, false},
    {163, L"Copy address", ControlButton, 3, 2, StyleStandard, IconCopy, false},
    {160, L"", ControlList, 3, 2, 0, 4, true},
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

    aboutPanel = std::make_unique<AboutPanel>(mainWindow, 140, requestSink);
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
    for (int id : {130, 175, 104, 156, 160, 197})
        if (Control* list = findControl(id)) SendMessageW(list->hwnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(rows));
    if (Control* list = findControl(153))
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

    for (int id : {130, 175, 104, 156, 160, 153, 197}) {
        Control* list = findControl(id);
        if (!list) continue;
        SetWindowTheme(list->hwnd, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
        SendMessageW(list->hwnd, LVM_SETBKCOLOR, 0, palette.card);
        SendMessageW(list->hwnd, LVM_SETTEXTBKCOLOR, 0, palette.card);
    }

    if (themeSetting == 1)
        setCaption(190, L"Light", IconSun);
    else if (themeSetting == 2)
        setCaption(190, L"Dark", IconMoon);
    else
        setCaption(190, L"Use Windows setting", IconMonitor);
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
