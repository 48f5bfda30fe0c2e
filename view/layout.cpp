// Where every control and painted area of the main window goes, in one pass over all pages.
#include <commctrl.h>

#include <algorithm>

#include "view/view_impl.h"

namespace olvarin {

namespace {

constexpr int sidebarWidth = 232;

RECT listArea(const RECT& card, int headerHeight, int bottomInset) {
    return {card.left + 1, card.top + headerHeight, card.right - 1, card.bottom - bottomInset};
}

}  // namespace

void View::Impl::layout() {
    const HWND focus = GetFocus();
    RECT client{};
    GetClientRect(mainWindow, &client);
    laidOutSize = {client.right, client.bottom};
    const int left = d(sidebarWidth) + d(16);
    const int right = client.right - d(32);
    const int top = d(100);
    const int bottom = client.bottom - d(44);

    sidebarRect = {0, 0, d(sidebarWidth), client.bottom};
    logoRect = {d(24), d(22), d(52), d(50)};
    for (int i = 0; i < 5; ++i)
        placeControl(IdOverviewNav + i, {d(12), d(72) + i * d(42), d(sidebarWidth) - d(12), d(72) + d(38) + i * d(42)});
    sidebarStatusRect = {d(24), client.bottom - d(86), d(sidebarWidth) - d(12), client.bottom - d(62)};
    placeControl(IdVersionItem, {d(12), client.bottom - d(58), d(sidebarWidth) - d(12), client.bottom - d(26)});
    statusBarRect = {left, client.bottom - d(36), right, client.bottom - d(10)};

    layoutOverviewPage(left, right, top, bottom);
    layoutSshPage(left, right, top, bottom);
    layoutSettingsPage(left, right, top, bottom);
    layoutActivityPage(left, right, top, bottom);
    if (aboutPanel) aboutPanel->place({left, top, right, bottom}, page == 4);
    keepFocusShown(focus);

    InvalidateRect(mainWindow, nullptr, FALSE);
}

void View::Impl::layoutOverviewPage(int left, int right, int top, int bottom) {
    statusCardRect = {left, top, right, top + d(84) + 6 * d(34) + d(56)};
    statusIconRect = {left + d(20), top + d(18), left + d(60), top + d(58)};
    spinnerRect = statusIconRect;
    InflateRect(&spinnerRect, d(6), d(6));
    placeControl(IdServerSwitch, {right - d(20) - d(96), top + d(22), right - d(20), top + d(54)});

    const int T = std::clamp((right - left) * 38 / 100, d(250), d(400));
    trafficRect = {right - d(20) - T, top + d(96), right - d(20), statusCardRect.bottom - d(16)};
    for (int i = 0; i < 6; ++i)
        infoRowRects[i] = {left + d(20), top + d(84) + i * d(34), trafficRect.left - d(20),
                           top + d(84) + (i + 1) * d(34)};

    // The copy buttons follow the value they copy.
    Painter& p = painter();
    const int valueX = left + d(20) + d(150);
    auto placeAfterValue = [&](int id, const RECT& row, const std::wstring& value, int style) {
        const int roomEnd = row.right - d(40);
        const int end = std::min(roomEnd, valueX + p.textWidth(value, style));
        placeControl(id, {end + d(8), row.top + d(2), end + d(38), row.bottom - d(2)});
    };
    const RECT& addressRow = infoRowRects[4];
    placeAfterValue(IdCopyAddressButton, addressRow, addressSummaryText(addressRow.right - d(40) - valueX), Body);
    const RECT& commandRow = infoRowRects[5];
    placeAfterValue(IdCopySshCommandButton, commandRow, sshCommandForEntry(serverState.userName, preferredAddress()),
                    MonoSmall);

    const Control* refresh = findControl(IdRefreshButton);
    const int refreshWidth = refresh ? buttonWidth(*refresh) : 0;
    placeControl(IdRefreshButton, {left + d(20), commandRow.bottom + d(12), left + d(20) + refreshWidth + d(24),
                                   commandRow.bottom + d(12) + d(32)});

    sessionsCardRect = {left, statusCardRect.bottom + d(12), right,
                        std::max(bottom, static_cast<int>(statusCardRect.bottom) + d(100))};
    const int historyWidth = p.textWidth(L"View history", Body);
    placeControl(IdViewHistoryLink, {right - d(40) - historyWidth - d(12), sessionsCardRect.top + d(10), right - d(12),
                                     sessionsCardRect.top + d(42)});
    sessionsHeaderRect = {left + 1, sessionsCardRect.top + d(50), right - 1, sessionsCardRect.top + d(50) + d(36)};
    sessionsListRect = {left + 1, sessionsHeaderRect.bottom, right - 1,
                        std::min(bottom, static_cast<int>(sessionsCardRect.bottom)) - d(4)};

    const int W = sessionsListRect.right - d(20) - sessionsListRect.left;
    const int actions = W < d(230) + d(236) + d(176) + d(80) + d(90) ? d(92) : d(236);
    const int user = std::max(d(110), (W - actions - d(176) - d(80) - d(90)) * 48 / 100);
    const int from = std::max(d(90), W - user - d(90) - d(80) - d(176) - actions);
    setColumnWidths(IdLiveSessionsList, {user, from, d(90), d(80), d(176), actions});
    placeList(IdLiveSessionsList, sessionsListRect, sessions.live.size());
}

void View::Impl::layoutSshPage(int left, int right, int top, int bottom) {
    authCardRect = {left, top, right, top + 3 * d(60)};
    for (int i = 0; i < 3; ++i) authRowRects[i] = {left, top + i * d(60), right, top + (i + 1) * d(60)};
    for (int i = 0; i < 3; ++i) {
        const int mid = (authRowRects[i].top + authRowRects[i].bottom) / 2;
        const int width = i == 2 ? d(190) : d(96);
        placeControl(IdPasswordAuthSwitch + i, {right - d(20) - width, mid - d(16), right - d(20), mid + d(16)});
    }

    sshTabsRect = {left, authCardRect.bottom + d(8), right, authCardRect.bottom + d(48)};
    layoutTabs({IdUsersTab, IdKeysTab}, left, sshTabsRect.top);

    const int y = sshTabsRect.bottom + d(10);
    layoutButtonRow({IdAddUserButton, IdResetPasswordButton, IdChangeRoleButton, IdDisableUserButton,
                     IdCopyUserCommandButton, IdDeleteUserButton},
                    left, y, right - d(44));
    placeControl(IdRefreshUsersButton, {right - d(32), y, right, y + d(32)});
    layoutButtonRow({IdGenerateKeyPairButton, IdImportKeyButton, IdCopyPublicKeyButton, IdCopyFingerprintButton,
                     IdRevokeKeyButton},
                    left, y, right - d(44));
    placeControl(IdRefreshKeysButton, {right - d(32), y, right, y + d(32)});

    const bool notice = !sshNotice().text.empty();
    sshNoticeRect = notice ? RECT{left, bottom - d(40), right, bottom} : RECT{};
    sshCardRect = {left, y + d(32) + d(12), right, notice ? bottom - d(52) : bottom};
    sshHeaderRect = {sshCardRect.left + 1, sshCardRect.top + 1, sshCardRect.right - 1, sshCardRect.top + d(36)};
    sshListRect = listArea(sshCardRect, d(36), d(4));

    const int W = sshListRect.right - d(20) - sshListRect.left;
    const int userName = std::max(d(150), (W - d(110) - d(140) - d(64) - d(130)) * 55 / 100);
    const int fullName = std::max(d(80), W - userName - d(130) - d(64) - d(140) - d(110));
    setColumnWidths(IdUsersList, {userName, fullName, d(130), d(64), d(140), d(110)});
    const int name = std::max(d(150), (W - d(100) - d(140) - d(100) - d(130)) * 52 / 100);
    const int fingerprint = std::max(d(80), W - name - d(130) - d(100) - d(140) - d(100));
    setColumnWidths(IdKeysList, {name, d(130), d(100), fingerprint, d(140), d(100)});
    placeList(IdUsersList, sshListRect, accounts.size());
    placeList(IdKeysList, sshListRect, keys.keys.size());
}

void View::Impl::layoutSettingsPage(int left, int right, int top, int bottom) {
    layoutTabs({IdGeneralTab, IdAddressesTab}, left, top - d(4));

    const int base = top + d(46);
    const int H = std::clamp((bottom + d(6) - base - 3 * d(30) - 2 * d(10)) / 5, d(52), d(66));
    int y = base - d(6);
    const int rowsPerCard[3] = {1, 2, 2};
    int row = 0;
    for (int section = 0; section < 3; ++section) {
        settingsSectionRects[section] = {left, y, right, y + d(30)};
        const int cardTop = y + d(30);
        settingsCardRects[section] = {left, cardTop, right, cardTop + rowsPerCard[section] * H};
        for (int k = 0; k < rowsPerCard[section]; ++k, ++row)
            settingsRowRects[row] = {left, cardTop + k * H, right, cardTop + (k + 1) * H};
        y = settingsCardRects[section].bottom + d(10);
    }

    auto placeInRow = [&](int id, int rowIndex, int width) {
        const int mid = (settingsRowRects[rowIndex].top + settingsRowRects[rowIndex].bottom) / 2;
        placeControl(id, {right - d(20) - width, mid - d(16), right - d(20), mid + d(16)});
    };
    placeInRow(IdThemeDropdown, 0, d(220));
    placeInRow(IdAutoCheckSwitch, 1, d(96));
    for (int i = 0; i < 3; ++i) {
        const Control* button = findControl(IdCheckNowButton + i);
        placeInRow(IdCheckNowButton + i, 2 + i, std::max(d(130), (button ? buttonWidth(*button) : 0) + d(32)));
    }

    layoutButtonRow({IdAddAddressButton, IdDetectPublicIpButton, IdEnableAllAddressesButton,
                     IdDisableAllAddressesButton, IdRemoveAddressButton},
                    left, top + d(46), right);
    addressesNoticeRect = {left, bottom - d(40), right, bottom};
    addressesCardRect = {left, top + d(46) + d(32) + d(12), right, bottom - d(52)};
    addressesHeaderRect = {addressesCardRect.left + 1, addressesCardRect.top + 1, addressesCardRect.right - 1,
                           addressesCardRect.top + d(36)};
    addressesListRect = listArea(addressesCardRect, d(36), d(4));
    const int W = addressesListRect.right - d(20) - addressesListRect.left;
    const int address = std::max(d(200), (W - d(110) - d(84)) * 46 / 100);
    setColumnWidths(IdAddressesList, {d(84), address, d(110), std::max(d(100), W - d(84) - address - d(110))});
    placeList(IdAddressesList, addressesListRect, addresses.size());
}

void View::Impl::layoutActivityPage(int left, int right, int top, int bottom) {
    layoutTabs({IdEventsTab, IdSessionsTab, IdBlockedTab}, left, top - d(4));
    layoutButtonRow({IdCopyAllEventsButton, IdClearEventsButton}, left, top + d(46), right);
    layoutButtonRow({IdBlockSessionAddressButton, IdCopySessionDetailsButton, IdClearHistoryButton}, left, top + d(46),
                    right);
    layoutButtonRow({IdBlockAddressButton, IdUnblockButton, IdCopyBlockedAddressButton}, left, top + d(46), right);

    const bool notice = activityTab == 2 || (activityTab == 1 && !historyNotice().text.empty());
    activityNoticeRect = notice ? RECT{left, bottom - d(40), right, bottom} : RECT{};
    activityCardRect = {left, top + d(46) + d(32) + d(12), right, notice ? bottom - d(52) : bottom};
    if (activityTab == 0) {
        activityHeaderRect = {};
        activityListRect = listArea(activityCardRect, d(4), d(4));
    } else {
        activityHeaderRect = {activityCardRect.left + 1, activityCardRect.top + 1, activityCardRect.right - 1,
                              activityCardRect.top + d(36)};
        activityListRect = listArea(activityCardRect, d(36), d(4));
    }

    const int W = activityListRect.right - d(20) - activityListRect.left;
    setColumnWidths(IdEventsList, {W});
    const int user = std::max(d(140), (W - d(120) - d(100) - d(90) - d(150)) * 50 / 100);
    const int from = std::max(d(90), W - user - d(150) - d(90) - d(100) - d(120));
    setColumnWidths(IdHistoryList, {user, from, d(150), d(90), d(100), d(120)});
    setColumnWidths(IdBlockedList, {std::max(d(120), W - d(130) - d(150) - d(180)), d(180), d(150), d(130)});
    placeList(IdEventsList, activityListRect, events.size());
    placeList(IdHistoryList, activityListRect, sessions.history.size());
    placeList(IdBlockedList, activityListRect, sessions.blocked.size());
}

bool View::Impl::isShown(const Control& control) const {
    if (control.page < 0) return true;
    if (control.page != page) return false;
    if (control.tab == -1) return true;
    switch (page) {
    case 1: return control.tab == sshTab;
    case 2: return control.tab == settingsTab;
    case 3: return control.tab == activityTab;
    default: return false;
    }
}

void View::Impl::placeControl(int id, const RECT& rect) {
    Control* control = findControl(id);
    if (!control) return;
    if (!isShown(*control)) {
        hideControl(control->hwnd);
        return;
    }
    showAt(control->hwnd, rect);
}

void View::Impl::placeList(int id, RECT rect, size_t rowCount) {
    Control* list = findControl(id);
    if (!list) return;
    if (!isShown(*list) || rowCount == 0) {
        hideControl(list->hwnd);
        return;
    }
    int rowHeight = d(44);
    RECT item{};
    item.left = LVIR_BOUNDS;
    if (SendMessageW(list->hwnd, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)) && item.bottom > item.top)
        rowHeight = item.bottom - item.top;
    const int available = rect.bottom - rect.top;
    const long long wanted = static_cast<long long>(rowCount) * rowHeight;
    const int height = wanted < available ? static_cast<int>(wanted) : available / rowHeight * rowHeight;
    if (height < rowHeight) {
        hideControl(list->hwnd);
        return;
    }
    showAt(list->hwnd, {rect.left, rect.top, rect.right, rect.top + height});
}

// Layout runs on every change of state; a control already shown where it belongs is left alone,
// as each move costs the window manager a round trip (several under Wine).
void View::Impl::showAt(HWND hwnd, const RECT& rect) {
    RECT now{};
    GetWindowRect(hwnd, &now);
    MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&now), 2);
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) && EqualRect(&now, &rect)) return;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOCOPYBITS);
}

// Tabs keep their size when they become the selected one: they are measured in the bold style.
void View::Impl::layoutTabs(const std::vector<int>& ids, int x, int y) {
    Painter& p = painter();
    for (int id : ids) {
        const Control* tab = findControl(id);
        if (!tab) continue;
        const int width = p.textWidth(tab->caption, BodyStrong) + (tab->icon ? d(24) : 0) + d(4);
        placeControl(id, {x, y, x + width, y + d(40)});
        x += width + d(24);
    }
}

void View::Impl::layoutButtonRow(const std::vector<int>& ids, int x, int y, int right) {
    const int count = static_cast<int>(ids.size());
    std::vector<int> naturals;
    std::vector<int> widths;
    int naturalSum = 0;
    int widthSum = 0;
    for (int id : ids) {
        const Control* control = findControl(id);
        const int natural = control ? buttonWidth(*control) : 0;
        naturals.push_back(natural);
        widths.push_back(std::max(d(80), natural + d(24)));
        naturalSum += natural;
        widthSum += widths.back();
    }
    const int gaps = (count - 1) * d(8);
    if (right - x < widthSum + gaps) {
        const int pad = std::max(d(8), (right - x - gaps - naturalSum) / std::max(1, count));
        for (int i = 0; i < count; ++i) widths[i] = naturals[i] + pad;
    }
    for (int i = 0; i < count; ++i) {
        placeControl(ids[i], {x, y, x + widths[i], y + d(32)});
        x += widths[i] + d(8);
    }
}

int View::Impl::buttonWidth(const Control& control) {
    Painter& p = painter();
    int captionWidth = p.textWidth(control.caption, Body);
    // The Enable/Disable button keeps one width for both captions.
    if (control.id == IdDisableUserButton)
        captionWidth = std::max(p.textWidth(L"Enable", Body), p.textWidth(L"Disable", Body));
    return captionWidth + (control.icon ? d(16) + d(8) : 0);
}

void View::Impl::setColumnWidths(int listId, const std::vector<int>& widths) {
    Control* list = findControl(listId);
    if (!list) return;
    // A list given a column's width again still recomputes and repaints itself.
    for (size_t i = 0; i < widths.size(); ++i) {
        const int width = std::max(0, widths[i]);
        if (SendMessageW(list->hwnd, LVM_GETCOLUMNWIDTH, i, 0) != width)
            SendMessageW(list->hwnd, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(width, 0));
    }
}

void View::Impl::columnLayout(HWND list, const RECT& row, int count, std::vector<int>& x, std::vector<int>& width) {
    x.assign(std::max(0, count), 0);
    width.assign(std::max(0, count), 0);
    int next = row.left + d(16);
    for (int c = 0; c < count; ++c) {
        x[c] = next;
        width[c] = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
        next += width[c];
    }
}

int View::Impl::controlLeft(int id) {
    const Control* control = findControl(id);
    if (!control) return 0;
    RECT r{};
    GetWindowRect(control->hwnd, &r);
    MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&r), 2);
    return r.left;
}

}  // namespace olvarin
