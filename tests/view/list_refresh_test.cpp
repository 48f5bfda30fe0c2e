// What the App hands the view and how the owner-data lists follow: counts, selection kept by key,
// the texts the lists ask for, the update fields and the busy spinner.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/view_host.h"

namespace olvarin {
namespace {

using test::ViewHost;

Session session(const wchar_t* user, const wchar_t* address, uint16_t port, int64_t started) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = port;
    s.started = started;
    return s;
}

Account account(const wchar_t* name) { return Account{name, L"", false, false}; }

// Counts LVM_SETITEMCOUNT sent to one list.
struct ItemCountSpy {
    HWND list;
    int count = 0;
    explicit ItemCountSpy(HWND l) : list(l) { SetWindowSubclass(list, proc, 7, reinterpret_cast<DWORD_PTR>(this)); }
    ~ItemCountSpy() { RemoveWindowSubclass(list, proc, 7); }
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
        if (m == LVM_SETITEMCOUNT) ++reinterpret_cast<ItemCountSpy*>(self)->count;
        return DefSubclassProc(w, m, wp, lp);
    }
};

int itemCount(ViewHost& host, int id) { return static_cast<int>(SendMessageW(host.control(id), LVM_GETITEMCOUNT, 0, 0)); }
int selectedCount(ViewHost& host, int id) {
    return static_cast<int>(SendMessageW(host.control(id), LVM_GETSELECTEDCOUNT, 0, 0));
}

TEST(ListRefresh, SameRowsKeepTheSelectionWithoutANewCount) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.setUsers({account(L"ann"), account(L"bob"), account(L"cid")});
    v.selectRow(IdUsersList, 1);
    ItemCountSpy spy(host.control(IdUsersList));
    v.setUsers({account(L"ann"), account(L"bob"), account(L"cid")});
    EXPECT_EQ(spy.count, 0);
    EXPECT_EQ(v.selectedIndex(IdUsersList), 1);
    EXPECT_EQ(v.selectedAccount()->name, L"bob");
}

TEST(ListRefresh, AccountsCompareNamesExactly) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.setUsers({account(L"ann"), account(L"bob")});
    v.selectRow(IdUsersList, 1);
    v.setUsers({account(L"ann"), account(L"Bob")});
    EXPECT_EQ(v.selectedIndex(IdUsersList), -1) << "a name changed outside the program is no longer selected";
    EXPECT_EQ(v.selectedAccount(), nullptr);
    v.setUsers({account(L"aaron"), account(L"ann"), account(L"Bob")});
    EXPECT_EQ(itemCount(host, IdUsersList), 3);
}

TEST(ListRefresh, LiveSessionSelectionFollowsItsConnection) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.live = {session(L"ann", L"192.0.2.1", 50001, 100), session(L"bob", L"192.0.2.2", 50002, 200)};
    v.setSessions(snapshot);
    v.selectRow(IdLiveSessionsList, 1);

    // A new session before it: the selection moves with bob to row 2.
    snapshot.live.insert(snapshot.live.begin(), session(L"cid", L"192.0.2.3", 50003, 300));
    v.setSessions(snapshot);
    EXPECT_EQ(v.selectedIndex(IdLiveSessionsList), 2);
    EXPECT_EQ(selectedCount(host, IdLiveSessionsList), 1);
    EXPECT_EQ(v.sessionAt(IdLiveSessionsList, v.selectedIndex(IdLiveSessionsList))->user, L"bob");

    // The same connection started again later is another session.
    snapshot.live[2].started = 201;
    v.setSessions(snapshot);
    EXPECT_EQ(v.selectedIndex(IdLiveSessionsList), -1);

    v.selectRow(IdLiveSessionsList, 0);
    snapshot.live.erase(snapshot.live.begin());
    v.setSessions(snapshot);
    EXPECT_EQ(v.selectedIndex(IdLiveSessionsList), -1) << "the selected session ended";
    EXPECT_EQ(itemCount(host, IdLiveSessionsList), 2);
}

TEST(ListRefresh, HistoryAndBlockedAddressesKeepTheirSelection) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.history = {session(L"ann", L"[2001:DB8::1]", 50001, 100), session(L"bob", L"192.0.2.2", 50002, 200)};
    snapshot.blocked = {BlockedAddress{L"198.51.100.1", 0, true}, BlockedAddress{L"198.51.100.2", 0, true}};
    v.setSessions(snapshot);
    v.selectRow(IdHistoryList, 0);
    v.selectRow(IdBlockedList, 1);
    // The history writes the address in another form: the canonical form keeps the key.
    snapshot.history[0].address = L"2001:db8::1";
    snapshot.history.insert(snapshot.history.begin(), session(L"cid", L"192.0.2.3", 50003, 300));
    snapshot.blocked.insert(snapshot.blocked.begin(), BlockedAddress{L"198.51.100.3", 0, true});
    v.setSessions(snapshot);
    EXPECT_EQ(v.selectedHistorySession()->user, L"ann");
    EXPECT_EQ(v.selectedBlockedAddress()->address, L"198.51.100.2");
    snapshot.blocked.pop_back();
    v.setSessions(snapshot);
    EXPECT_EQ(v.selectedBlockedAddress(), nullptr);
}

TEST(ListRefresh, KeysAreKeptByFileAndBlob) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    KeyInventory inventory;
    inventory.loaded = true;
    KeyEntry one;
    one.file = L"C:\\a";
    one.blob = L"AAA1";
    one.comment = L"one";
    KeyEntry two = one;
    two.blob = L"AAA2";
    two.comment = L"two";
    inventory.keys = {one, two};
    v.setAuthAndKeys(inventory);
    v.selectRow(IdKeysList, 1);
    KeyEntry moved = two;
    moved.file = L"C:\\b";
    inventory.keys = {one, moved, two};
    v.setAuthAndKeys(inventory);
    EXPECT_EQ(v.selectedIndex(IdKeysList), 2);
    EXPECT_EQ(v.selectedKey()->comment, L"two");
}

TEST(ListRefresh, ListsAskForTheirTexts) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.live = {session(L"", L"192.0.2.9", 50009, 1)};
    v.setSessions(snapshot);
    v.setUsers({account(L"ann")});
    v.events = {ActivityEvent{L"10:00:00", L"first", 0}, ActivityEvent{L"10:00:01", L"second", 0}};

    auto text = [&](int list, int row, int column, int size = 64) {
        std::wstring buffer(static_cast<size_t>(size), L'#');
        NMLVDISPINFOW info{};
        info.hdr = {host.control(list), static_cast<UINT_PTR>(list), static_cast<UINT>(LVN_GETDISPINFOW)};
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row;
        info.item.iSubItem = column;
        info.item.pszText = buffer.data();
        info.item.cchTextMax = size;
        LRESULT result = 1;
        EXPECT_TRUE(host.view().handleMessage(WM_NOTIFY, list, reinterpret_cast<LPARAM>(&info), &result));
        EXPECT_EQ(result, 0);
        return std::wstring(buffer.c_str());
    };
    EXPECT_EQ(text(IdLiveSessionsList, 0, 0), L"unknown") << "a session with an empty user";
    EXPECT_EQ(text(IdLiveSessionsList, 0, 1), L"192.0.2.9");
    EXPECT_EQ(text(IdLiveSessionsList, 0, 2), L"");
    EXPECT_EQ(text(IdLiveSessionsList, 1, 0), L"") << "a row past the data";
    EXPECT_EQ(text(IdUsersList, 0, 0), L"ann");
    EXPECT_EQ(text(IdEventsList, 0, 0), L"second") << "the newest event first";
    EXPECT_EQ(text(IdEventsList, 1, 0), L"first");
    EXPECT_EQ(text(IdUsersList, 0, 0, 3), L"an") << "cut to the buffer";

    // A key's name as drawn: a reversing control neutralised, a long one cut.
    KeyInventory inventory;
    inventory.loaded = true;
    inventory.keys.resize(3);
    inventory.keys[0].comment = L"\u202Epotpal";
    inventory.keys[1].comment = std::wstring(1000, L'k');
    inventory.keys[1].blob = L"AAA2";
    inventory.keys[2].blob = L"AAA3";
    v.setAuthAndKeys(inventory);
    EXPECT_EQ(text(IdKeysList, 0, 0), L"\uFFFDpotpal");
    EXPECT_EQ(text(IdKeysList, 1, 0, 100), std::wstring(63, L'k') + L"\u2026");
    EXPECT_EQ(text(IdKeysList, 2, 0), L"");
}

TEST(ListRefresh, UpdateFieldsAreClampedAndKept) {
    ViewHost host(1120, 720);
    View& view = host.view();
    EXPECT_EQ(view.updateState(), 0);
    view.setUpdateState(2, L"1.2.0", 0);
    view.setUpdateState(3, L"", 150);
    EXPECT_EQ(view.updateState(), 3);
    EXPECT_EQ(host.impl().updateVersion, L"1.2.0");
    EXPECT_EQ(host.impl().updatePercent, 100);
    view.setUpdateState(3, L"", -5);
    EXPECT_EQ(host.impl().updatePercent, 0);
    UpdateInfo info{L"Olvarin is up to date.", L"2026-01-02 03:04", L"", false, true};
    view.setUpdateInfo(info);
    EXPECT_EQ(host.impl().updateInfo.message, info.message);
    EXPECT_EQ(host.impl().updateInfo.lastChecked, info.lastChecked);
    EXPECT_TRUE(host.impl().updateInfo.upToDate);
    view.setInstallContext(true, false);
    EXPECT_TRUE(host.impl().canInstallInPlace);
    EXPECT_FALSE(host.impl().elevated);
}

TEST(ListRefresh, SpinnerRunsOnlyWhileBusyAndShown) {
    ViewHost host(1120, 720);
    ShowWindow(host.window(), SW_MINIMIZE);
    host.view().setBusy(true, L"Working");
    EXPECT_FALSE(host.impl().spinnerRunning) << "minimised";
    EXPECT_FALSE(KillTimer(host.window(), 1));
    EXPECT_TRUE(host.impl().busy);
    ShowWindow(host.window(), SW_RESTORE);
    host.view().setBusy(true, L"Working");
    EXPECT_TRUE(host.impl().spinnerRunning);
    host.view().setBusy(false, L"Done.");
    EXPECT_FALSE(host.impl().spinnerRunning);
    EXPECT_FALSE(KillTimer(host.window(), 1)) << "killed";
    EXPECT_EQ(host.impl().statusMessage, L"Done.");
    host.view().setStatus(L"Next.");
    EXPECT_EQ(host.impl().statusMessage, L"Next.");
    EXPECT_FALSE(host.impl().busy);
}

bool mainWindowNeedsPaint(ViewHost& host) { return GetUpdateRect(host.window(), nullptr, FALSE) != FALSE; }

TEST(ListRefresh, QuietSessionRefreshRepaintsOnlyTheLists) {
    ViewHost host(1120, 720);
    ShowWindow(host.window(), SW_SHOWNORMAL);
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.logSources = L"sshd.log";
    snapshot.live = {session(L"ann", L"192.0.2.1", 50001, 100)};
    snapshot.history = {session(L"bob", L"192.0.2.2", 50002, 200)};
    v.setSessions(snapshot);
    v.selectPage(2);
    UpdateWindow(host.window());
    ASSERT_FALSE(mainWindowNeedsPaint(host));
    snapshot.live[0].receivedRate = 1000;
    v.setSessions(snapshot);
    EXPECT_FALSE(mainWindowNeedsPaint(host)) << "the Settings page is left alone";

    v.selectPage(0);
    UpdateWindow(host.window());
    v.setSessions(snapshot);
    RECT dirty{};
    GetUpdateRect(host.window(), &dirty, FALSE);
    RECT both{};
    UnionRect(&both, &v.sessionsCardRect, &v.trafficRect);
    EXPECT_TRUE(EqualRect(&dirty, &both)) << "the Overview repaints its sessions card and traffic panel";

    UpdateWindow(host.window());
    snapshot.history.push_back(session(L"cid", L"192.0.2.3", 50003, 300));
    v.setSessions(snapshot);
    GetUpdateRect(host.window(), &dirty, FALSE);
    RECT client{};
    GetClientRect(host.window(), &client);
    EXPECT_TRUE(EqualRect(&dirty, &client)) << "a new count lays the window out again";
}

TEST(ListRefresh, ServerStateReachesSwitchAndAddresses) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.addressSettings = {};
    ServerState state;
    state.installed = state.running = state.firewallOpen = true;
    state.addresses = {L"192.0.2.10", L"192.0.2.11"};
    state.adapterNames = {L"Ethernet", L"Wi-Fi"};
    host.view().setServerState(state);
    EXPECT_TRUE(v.findControl(IdServerSwitch)->checked);
    EXPECT_EQ(v.addresses.size(), 2u);
    EXPECT_EQ(itemCount(host, IdAddressesList), 2);
    EXPECT_TRUE(IsWindowEnabled(host.control(IdCopyAddressButton)));
    v.selectRow(IdAddressesList, 1);
    state.addresses = {L"192.0.2.9", L"192.0.2.10", L"192.0.2.11"};
    state.adapterNames = {L"VPN", L"Ethernet", L"Wi-Fi"};
    host.view().setServerState(state);
    EXPECT_EQ(v.selectedAddress()->address, L"192.0.2.11");
}

TEST(ListRefresh, SelectRowSelectsOneRowAndLeavesASelectedRowAlone) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    v.setUsers({account(L"a"), account(L"b"), account(L"c")});
    v.selectRow(IdUsersList, 2);
    v.selectRow(IdUsersList, 0);
    EXPECT_EQ(selectedCount(host, IdUsersList), 1);
    EXPECT_EQ(v.selectedIndex(IdUsersList), 0);
    EXPECT_EQ(SendMessageW(host.control(IdUsersList), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
    v.selectRow(IdUsersList, -1);
    v.selectRow(999, 1);
    EXPECT_EQ(v.selectedIndex(IdUsersList), 0);
    EXPECT_EQ(v.selectedIndex(999), -1);
    EXPECT_EQ(v.sessionAt(IdUsersList, 0), nullptr);
    EXPECT_EQ(v.eventAt(0), nullptr);
}

}  // namespace
}  // namespace olvarin
