// What the App hands the view, and the owner-data lists that show it: a refresh sets a row count
// and keeps the selected element selected by its key.
#include <commctrl.h>

#include <algorithm>

#include "app/text.h"
#include "view/view_impl.h"

namespace olvarin {

std::wstring sessionKey(const Session& session) {
    return connectionKey(session.address, session.port) + L"|" + std::to_wstring(session.started);
}

void View::Impl::setBusy(bool newBusy, const std::wstring& status) {
    busy = newBusy;
    statusMessage = status;
    const bool run = busy && !IsIconic(mainWindow);
    if (run != spinnerRunning) {
        spinnerRunning = run;
        if (run)
            SetTimer(mainWindow, 1, 33, nullptr);
        else
            KillTimer(mainWindow, 1);
    }
    updateControlStates();
    InvalidateRect(mainWindow, nullptr, FALSE);
}

void View::Impl::setStatus(const std::wstring& text) {
    statusMessage = text;
    RECT area = statusBarRect;
    area.top -= d(4);
    InvalidateRect(mainWindow, &area, FALSE);
}

void View::Impl::setServerState(const ServerState& state) {
    serverState = state;
    rebuildAddresses();
    updateControlStates();
    layout();
}

void View::Impl::setUsers(const std::vector<Account>& newAccounts) {
    const Account* selected = selectedAccount();
    const std::wstring remembered = selected ? selected->name : std::wstring();
    accounts = newAccounts;
    refreshList(IdUsersList, accounts.size(), [&](size_t i) { return accounts[i].name; }, remembered);
    updateUserButtons();
    layout();
}

void View::Impl::setAuthAndKeys(const KeyInventory& inventory) {
    const KeyEntry* selected = selectedKey();
    const std::wstring remembered = selected ? selected->file + L"|" + selected->blob : std::wstring();
    keys = inventory;
    refreshList(IdKeysList, keys.keys.size(), [&](size_t i) { return keys.keys[i].file + L"|" + keys.keys[i].blob; },
                remembered);
    invalidateControl(IdUsersList);
    updateSshButtons();
    layout();
}

void View::Impl::setSessions(const SessionsSnapshot& snapshot) {
    const std::wstring live = selectedSessionKey(IdLiveSessionsList, sessions.live);
    const std::wstring history = selectedSessionKey(IdHistoryList, sessions.history);
    const BlockedAddress* selectedBlock = selectedBlockedAddress();
    const std::wstring blocked = selectedBlock ? selectedBlock->address : std::wstring();

    const bool changed = snapshot.live.size() != sessions.live.size() ||
                         snapshot.history.size() != sessions.history.size() ||
                         snapshot.blocked.size() != sessions.blocked.size() || snapshot.loaded != sessions.loaded ||
                         snapshot.logSources != sessions.logSources || snapshot.historyError != sessions.historyError ||
                         snapshot.blockedError != sessions.blockedError || snapshot.blockedRead != sessions.blockedRead;
    sessions = snapshot;
    recordTrafficSample();

    refreshList(IdLiveSessionsList, sessions.live.size(), [&](size_t i) { return sessionKey(sessions.live[i]); }, live);
    refreshList(IdHistoryList, sessions.history.size(), [&](size_t i) { return sessionKey(sessions.history[i]); }, history);
    refreshList(IdBlockedList, sessions.blocked.size(), [&](size_t i) { return sessions.blocked[i].address; }, blocked);

    if (changed) {
        layout();
        invalidateControl(IdUsersList);
        if (page == 2) InvalidateRect(mainWindow, nullptr, FALSE);
    } else if (page == 0) {
        if (!sessions.live.empty()) InvalidateRect(mainWindow, &sessionsCardRect, FALSE);
        InvalidateRect(mainWindow, &trafficRect, FALSE);
    }
    updateActivityButtons();
}

void View::Impl::setUpdateState(int state, const std::wstring& version, int percent) {
    updateState = state;
    if (!version.empty()) updateVersion = version;
    updatePercent = std::clamp(percent, 0, 100);
    refreshUpdateUi();
    layout();
    invalidateControl(IdVersionItem);
}

void View::Impl::setUpdateInfo(const UpdateInfo& info) {
    updateInfo = info;
    refreshUpdateUi();
    layout();
}

void View::Impl::setInstallContext(bool canInstall, bool isElevated) {
    canInstallInPlace = canInstall;
    elevated = isElevated;
    refreshUpdateUi();
}

void View::Impl::refreshUpdateUi() {
    if (aboutPanel) aboutPanel->setUpdateStatus(currentUpdateStatus());
    updateUpdateButtons();
}

void View::Impl::refreshList(int listId, size_t count, const std::function<std::wstring(size_t)>& keyOf,
                             const std::wstring& rememberedKey) {
    const Control* list = findControl(listId);
    if (!list) return;
    int match = -1;
    if (!rememberedKey.empty()) {
        for (size_t i = 0; i < count; ++i) {
            if (keyOf(i) == rememberedKey) {
                match = static_cast<int>(i);
                break;
            }
        }
    }
    if (static_cast<size_t>(SendMessageW(list->hwnd, LVM_GETITEMCOUNT, 0, 0)) != count)
        SendMessageW(list->hwnd, LVM_SETITEMCOUNT, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    const int selected = static_cast<int>(SendMessageW(list->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (match != selected) {
        LVITEMW state{};
        if (selected >= 0) {
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = 0;
            SendMessageW(list->hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        }
        if (match >= 0) {
            state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(list->hwnd, LVM_SETITEMSTATE, match, reinterpret_cast<LPARAM>(&state));
        }
    }
    InvalidateRect(list->hwnd, nullptr, FALSE);
}

std::wstring View::Impl::selectedSessionKey(int listId, const std::vector<Session>& rows) {
    const int row = selectedIndex(listId);
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) return {};
    return sessionKey(rows[row]);
}

int View::Impl::selectedIndex(int listId) {
    const Control* list = findControl(listId);
    if (!list) return -1;
    return static_cast<int>(SendMessageW(list->hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void View::Impl::selectRow(int listId, int row) {
    const Control* list = findControl(listId);
    if (!list || row < 0) return;
    if (SendMessageW(list->hwnd, LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED) return;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    SendMessageW(list->hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list->hwnd, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
}

namespace {

template <typename T>
T* elementAt(std::vector<T>& rows, int row) {
    return row >= 0 && static_cast<size_t>(row) < rows.size() ? &rows[row] : nullptr;
}

}  // namespace

Account* View::Impl::selectedAccount() { return elementAt(accounts, selectedIndex(IdUsersList)); }
AddressEntry* View::Impl::selectedAddress() { return elementAt(addresses, selectedIndex(IdAddressesList)); }
BlockedAddress* View::Impl::selectedBlockedAddress() { return elementAt(sessions.blocked, selectedIndex(IdBlockedList)); }
Session* View::Impl::selectedHistorySession() { return elementAt(sessions.history, selectedIndex(IdHistoryList)); }
KeyEntry* View::Impl::selectedKey() { return elementAt(keys.keys, selectedIndex(IdKeysList)); }

Session* View::Impl::sessionAt(int listId, int row) {
    if (listId == IdLiveSessionsList) return elementAt(sessions.live, row);
    if (listId == IdHistoryList) return elementAt(sessions.history, row);
    return nullptr;
}

ActivityEvent* View::Impl::eventAt(int row) {
    const int count = static_cast<int>(events.size());
    return row >= 0 && row < count ? &events[count - 1 - row] : nullptr;
}

void View::Impl::onGetDispInfo(NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0) return;
    const int row = item.iItem;
    const int column = item.iSubItem;
    std::wstring text;
    switch (static_cast<int>(info->hdr.idFrom)) {
    case IdUsersList:
        if (const Account* a = elementAt(accounts, row); a && column == 0) text = a->name;
        break;
    case IdEventsList:
        if (const ActivityEvent* e = eventAt(row); e && column == 0) text = e->text;
        break;
    case IdBlockedList:
        if (const BlockedAddress* b = elementAt(sessions.blocked, row); b && column == 0) text = b->address;
        break;
    case IdKeysList:
        if (const KeyEntry* k = elementAt(keys.keys, row); k && column == 0) text = displayText(k->comment);
        break;
    case IdAddressesList:
        if (const AddressEntry* e = elementAt(addresses, row); e && (column == 0 || column == 1))
            text = e->addressText();
        break;
    case IdLiveSessionsList:
    case IdHistoryList:
        if (const Session* s = sessionAt(static_cast<int>(info->hdr.idFrom), row)) {
            if (column == 0) text = s->user.empty() ? L"unknown" : s->user;
            if (column == 1) text = s->address;
        }
        break;
    default:
        break;
    }
    const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    text.copy(item.pszText, n);
    item.pszText[n] = L'\0';
}

}  // namespace olvarin
