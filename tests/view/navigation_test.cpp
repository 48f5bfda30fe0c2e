// Navigation by mouse and keyboard, what each button asks of the App, the enabled state of the
// buttons, the timers and the messages the view answers.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/update_check.h"
#include "support/popup_menu.h"
#include "support/saved_registry_value.h"
#include "support/view_host.h"

namespace olvarin {
namespace {

using test::childRect;
using test::isVisibleStyle;
using test::SavedRegistryValue;
using test::ViewHost;

constexpr wchar_t settingsKey[] = L"Software\\Olvarin";

Account account(const wchar_t* name, bool disabled = false) { return Account{name, L"", disabled, false}; }

Session session(const wchar_t* user, const wchar_t* address, uint16_t port) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = port;
    return s;
}

void click(ViewHost& host, int id) { host.command(id); }

// A mouse click posted to a control, as the user's button press and release.
void mouseClick(ViewHost& host, int id) {
    HWND control = host.control(id);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    host.pump();
}

void key(ViewHost& host, UINT vk) {
    PostMessageW(GetFocus(), WM_KEYDOWN, vk, 1);
    PostMessageW(GetFocus(), WM_KEYUP, vk, 0xC0000001);
    host.pump();
}

int focusedId() { return GetDlgCtrlID(GetFocus()); }

// Sets the view up and puts the focus on the control a case names.
void focusAfterSetUp(ViewHost& host, const std::function<void(ViewHost&)>& setUp, int focused) {
    setUp(host);
    host.pump();
    SetFocus(host.control(focused));
    ASSERT_EQ(focusedId(), focused);
}

// The focus stands on a window of the main window that shows and takes the keyboard.
void expectFocusUsable(ViewHost& host) {
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(IsWindowEnabled(focus));
    EXPECT_TRUE(IsWindowVisible(focus));
    EXPECT_TRUE(IsChild(host.window(), focus));
}

struct Shown : ViewHost {
    Shown() : ViewHost(1120, 720) { show(); }
};

TEST(Navigation, ServerSwitchAsksForOnOrOff) {
    struct Case {
        bool busy, installed, running, firewallOpen;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {true, true, true, true, {}},           // busy: nothing
        {false, false, false, false, {0}},      // not installed: turn on
        {false, true, true, false, {0}},        // running but port 22 closed: turn on
        {false, true, false, true, {0}},        // stopped: turn on
        {false, true, true, true, {1}},         // fully on: turn off
    };
    for (const Case& c : cases) {
        ViewHost host(1120, 720);
        host.impl().busy = c.busy;
        host.impl().serverState.installed = c.installed;
        host.impl().serverState.running = c.running;
        host.impl().serverState.firewallOpen = c.firewallOpen;
        click(host, IdServerSwitch);
        EXPECT_EQ(host.kinds(), c.kinds) << c.busy << c.installed << c.running << c.firewallOpen;
    }
}

TEST(Navigation, ButtonsSendTheirRequests) {
    struct Case {
        const char* name;
        int id;
        std::function<void(View::Impl&)> setUp;
        std::vector<int> kinds;
    };
    auto none = [](View::Impl&) {};
    auto busy = [](View::Impl& v) { v.busy = true; };
    const Case cases[] = {
        {"Refresh", IdRefreshButton, none, {3}},
        {"Refresh while busy", IdRefreshButton, busy, {}},
        {"Users Refresh", IdRefreshUsersButton, none, {20, 14}},
        {"Users Refresh while busy", IdRefreshUsersButton, busy, {}},
        {"Keys Refresh", IdRefreshKeysButton, none, {14}},
        {"Keys Refresh while busy", IdRefreshKeysButton, busy, {}},
        {"View history", IdViewHistoryLink, none, {9}},
        {"version item, idle", IdVersionItem, none, {5}},
        {"version item, checking", IdVersionItem, [](View::Impl& v) { v.updateState = 1; }, {}},
        {"Overview item", IdOverviewNav, none, {9}},
        {"SSH item, no accounts", IdSshNav, none, {20, 14}},
        {"SSH item, no accounts, busy", IdSshNav, busy, {14}},
        {"SSH item, accounts", IdSshNav, [](View::Impl& v) { v.setUsers({account(L"ann")}); }, {14}},
        {"Settings item", IdSettingsNav, none, {}},
        {"Activity item", IdActivityNav, none, {9}},
        {"About item", IdAboutNav, none, {}},
        {"Users tab", IdUsersTab, none, {}},
        {"Blocked tab", IdBlockedTab, none, {}},
        {"Addresses tab", IdAddressesTab, none, {}},
        {"Disable without a selection", IdDisableUserButton, none, {}},
        {"a button of no command", IdAboutPanel, none, {}},
    };
    for (const Case& c : cases) {
        ViewHost host(1120, 720);
        c.setUp(host.impl());
        host.requests.clear();
        click(host, c.id);
        EXPECT_EQ(host.kinds(), c.kinds) << c.name;
    }

    ViewHost host(1120, 720);
    click(host, IdVersionItem);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_TRUE(host.requests[0].flag) << "a check asked for by the user";
}

TEST(Navigation, EnableOrDisableTheSelectedAccount) {
    ViewHost host(1120, 720);
    host.impl().page = 1;
    host.impl().setUsers({account(L"ann"), account(L"bob", true)});
    host.impl().selectRow(IdUsersList, 1);
    EXPECT_EQ(host.impl().findControl(IdDisableUserButton)->caption, L"Enable");
    EXPECT_EQ(host.impl().findControl(IdDisableUserButton)->icon, 72);
    host.requests.clear();
    click(host, IdDisableUserButton);
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::SetAccountEnabled);
    EXPECT_EQ(host.requests[0].name, L"bob");
    EXPECT_TRUE(host.requests[0].flag) << "disabled now: the request enables it";
    host.impl().selectRow(IdUsersList, 0);
    EXPECT_EQ(host.impl().findControl(IdDisableUserButton)->caption, L"Disable");
    host.impl().busy = true;
    host.requests.clear();
    click(host, IdDisableUserButton);
    EXPECT_TRUE(host.requests.empty()) << "busy";
}

TEST(Navigation, ViewHistoryOpensTheSessionsTab) {
    ViewHost host(1120, 720);
    click(host, IdViewHistoryLink);
    EXPECT_EQ(host.impl().page, 3);
    EXPECT_EQ(host.impl().activityTab, 1);
    EXPECT_TRUE(isVisibleStyle(host.control(IdBlockSessionAddressButton)));
}

TEST(Navigation, PagesAreClamped) {
    ViewHost host(1120, 720);
    host.view().selectPage(7);
    EXPECT_EQ(host.impl().page, 4);
    host.view().selectPage(-2);
    EXPECT_EQ(host.impl().page, 0);
    host.view().selectActivityTab(5);
    EXPECT_EQ(host.impl().activityTab, 0);
    host.view().selectActivityTab(2);
    EXPECT_EQ(host.impl().activityTab, 2);
    host.view().selectSettingsTab(3);
    EXPECT_EQ(host.impl().settingsTab, 0);
    host.view().selectSshTab(1);
    EXPECT_EQ(host.impl().sshTab, 1);
}

TEST(Navigation, ActivityBadgeClearsOnlyOnTheActivityPage) {
    ViewHost host(1120, 720);
    host.impl().activityBadge = true;
    host.view().selectPage(1);
    EXPECT_TRUE(host.impl().activityBadge);
    host.view().selectPage(3);
    EXPECT_FALSE(host.impl().activityBadge);
}

TEST(Navigation, MouseSelectsPagesAndTabs) {
    Shown host;
    mouseClick(host, IdSshNav);
    EXPECT_EQ(host.impl().page, 1);
    EXPECT_EQ(host.kinds(), (std::vector<int>{20, 14}));
    mouseClick(host, IdKeysTab);
    EXPECT_EQ(host.impl().sshTab, 1);
    EXPECT_TRUE(isVisibleStyle(host.control(IdGenerateKeyPairButton)));
    EXPECT_FALSE(isVisibleStyle(host.control(IdAddUserButton)));
    mouseClick(host, IdActivityNav);
    EXPECT_EQ(host.impl().page, 3);
    mouseClick(host, IdBlockedTab);
    EXPECT_EQ(host.impl().activityTab, 2);
    EXPECT_TRUE(isVisibleStyle(host.control(IdBlockAddressButton)));
    mouseClick(host, IdSettingsNav);
    mouseClick(host, IdAddressesTab);
    EXPECT_EQ(host.impl().page, 2);
    EXPECT_EQ(host.impl().settingsTab, 1);
    EXPECT_TRUE(isVisibleStyle(host.control(IdAddAddressButton)));
}

TEST(Navigation, KeyboardTabOrderAndSpace) {
    Shown host;
    SetFocus(host.control(IdOverviewNav));
    ASSERT_EQ(focusedId(), IdOverviewNav);
    // Overview with nothing to copy from and no live sessions: Copy address is disabled, the sessions list hidden.
    std::vector<int> visited{focusedId()};
    for (int i = 0; i < 10; ++i) {
        key(host, VK_TAB);
        visited.push_back(focusedId());
    }
    EXPECT_EQ(visited, (std::vector<int>{IdOverviewNav, IdSshNav, IdSettingsNav, IdActivityNav, IdAboutNav,
                                         IdVersionItem, IdServerSwitch, IdCopySshCommandButton, IdRefreshButton,
                                         IdViewHistoryLink, IdOverviewNav}));

    // Space on a navigation item opens its page; Tab then reaches that page's tabs.
    SessionsSnapshot snapshot;
    snapshot.history.push_back(session(L"ann", L"192.0.2.7", 50000));
    host.impl().setSessions(snapshot);
    SetFocus(host.control(IdActivityNav));
    key(host, VK_SPACE);
    EXPECT_EQ(host.impl().page, 3);
    SetFocus(host.control(IdEventsTab));
    key(host, VK_TAB);
    ASSERT_EQ(focusedId(), IdSessionsTab);
    key(host, VK_SPACE);
    EXPECT_EQ(host.impl().activityTab, 1);
    key(host, VK_TAB);
    EXPECT_EQ(focusedId(), IdBlockedTab);
    key(host, VK_TAB);
    EXPECT_EQ(focusedId(), IdClearHistoryButton)
        << "the Sessions toolbar follows the tabs; Block address and Copy details wait for a selection";
    key(host, VK_TAB);
    EXPECT_EQ(focusedId(), IdHistoryList);
}

TEST(Navigation, SpaceOnTheServerSwitchLeavesTheKeyboardAlive) {
    Shown host;
    // The App marks the view busy as soon as it takes a server task.
    host.onRequest = [&](const Request&) { host.view().setBusy(true, L""); };
    SetFocus(host.control(IdServerSwitch));
    ASSERT_EQ(focusedId(), IdServerSwitch);
    key(host, VK_SPACE);
    EXPECT_EQ(host.kinds(), (std::vector<int>{0}));
    EXPECT_FALSE(IsWindowEnabled(host.control(IdServerSwitch)));
    // A disabled window takes no keys: the focus went on to the next enabled tab stop.
    EXPECT_EQ(focusedId(), IdCopySshCommandButton);
    key(host, VK_TAB);
    EXPECT_EQ(focusedId(), IdViewHistoryLink) << "Refresh is disabled while busy";
    key(host, VK_TAB);
    EXPECT_EQ(focusedId(), IdOverviewNav);
}

TEST(Navigation, AFocusedButtonThatBecomesDisabledHandsOnTheFocus) {
    struct Case {
        const char* name;
        std::function<void(ViewHost&)> setUp;
        int focused;
        std::function<void(ViewHost&)> disable;
    };
    const Case cases[] = {
        {"the selected account went away",
         [](ViewHost& h) {
             h.view().selectPage(1);
             h.impl().setUsers({account(L"ann"), account(L"bob")});
             h.impl().selectRow(IdUsersList, 0);
         },
         IdDeleteUserButton, [](ViewHost& h) { h.impl().setUsers({account(L"bob")}); }},
        {"the history was cleared",
         [](ViewHost& h) {
             SessionsSnapshot snapshot;
             snapshot.history.push_back(session(L"ann", L"192.0.2.7", 50000));
             h.impl().setSessions(snapshot);
             h.view().selectActivityTab(1);
             h.view().selectPage(3);
         },
         IdClearHistoryButton, [](ViewHost& h) { h.impl().setSessions(SessionsSnapshot{}); }},
        {"the view became busy",
         [](ViewHost& h) {
             h.view().selectPage(1);
             h.impl().setUsers({account(L"ann")});
         },
         IdRefreshUsersButton, [](ViewHost& h) { h.view().setBusy(true, L""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown host;
        ASSERT_NO_FATAL_FAILURE(focusAfterSetUp(host, c.setUp, c.focused));
        c.disable(host);
        host.pump();
        EXPECT_FALSE(IsWindowEnabled(host.control(c.focused)));
        ASSERT_NO_FATAL_FAILURE(expectFocusUsable(host));
        HWND focus = GetFocus();
        // The keyboard still moves the focus on.
        key(host, VK_TAB);
        EXPECT_NE(GetFocus(), focus);
        EXPECT_TRUE(GetFocus() && IsWindowEnabled(GetFocus()));
    }
}

TEST(Navigation, AFocusedControlThatTheLayoutHidesHandsTheFocusToThePageThatShows) {
    SessionsSnapshot withHistory;
    withHistory.history.push_back(session(L"ann", L"192.0.2.7", 50000));
    struct Case {
        const char* name;
        std::function<void(ViewHost&)> setUp;
        int focused;
        std::function<void(ViewHost&)> hide;
        int page;
        int expected;  // the next tab stop of the page that shows
    };
    const Case cases[] = {
        {"Space on View history shows the Activity page",
         [&](ViewHost& h) {
             h.impl().setSessions(withHistory);
             h.view().selectPage(0);
         },
         IdViewHistoryLink, [](ViewHost& h) { key(h, VK_SPACE); }, 3, IdEventsTab},
        {"the focused history list emptied",
         [&](ViewHost& h) {
             h.impl().setSessions(withHistory);
             h.view().selectActivityTab(1);
             h.view().selectPage(3);
         },
         IdHistoryList, [](ViewHost& h) { h.impl().setSessions(SessionsSnapshot{}); }, 3, IdEventsTab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown host;
        ASSERT_NO_FATAL_FAILURE(focusAfterSetUp(host, c.setUp, c.focused));
        c.hide(host);
        host.pump();
        EXPECT_EQ(host.impl().page, c.page);
        EXPECT_FALSE(isVisibleStyle(host.control(c.focused)));
        ASSERT_NO_FATAL_FAILURE(expectFocusUsable(host));
        EXPECT_EQ(focusedId(), c.expected);
    }

    // Space again works the control that shows, not the hidden link.
    Shown host;
    host.impl().setSessions(withHistory);
    host.view().selectPage(0);
    SetFocus(host.control(IdViewHistoryLink));
    key(host, VK_SPACE);
    ASSERT_EQ(host.impl().activityTab, 1);
    host.requests.clear();
    key(host, VK_SPACE);
    EXPECT_EQ(host.impl().page, 3);
    EXPECT_EQ(host.impl().activityTab, 0) << "Space went to the Events tab";
    EXPECT_TRUE(host.requests.empty());
}

// A minimised window is laid out in no room, which hides its lists until it is restored; the focus
// is not handed on meanwhile.
TEST(Navigation, MinimisingAndRestoringLeavesTheFocusWhereItWas) {
    Shown host;
    SessionsSnapshot withHistory;
    withHistory.history.push_back(session(L"ann", L"192.0.2.7", 50000));
    host.impl().setSessions(withHistory);
    host.view().selectActivityTab(1);
    host.view().selectPage(3);
    host.pump();
    SetFocus(host.control(IdHistoryList));
    ASSERT_EQ(focusedId(), IdHistoryList);
    ShowWindow(host.window(), SW_MINIMIZE);
    // Windows activates another window; Wine leaves the minimised one active.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    host.pump();
    EXPECT_FALSE(isVisibleStyle(host.control(IdHistoryList)));
    ShowWindow(host.window(), SW_RESTORE);
    SetForegroundWindow(host.window());
    host.pump();
    EXPECT_TRUE(isVisibleStyle(host.control(IdHistoryList)));
    EXPECT_EQ(focusedId(), IdHistoryList);
    DestroyWindow(other);
}

TEST(Navigation, RightClickOnTheEmptyUsersCardClearsTheSelection) {
    ViewHost host(1120, 720);
    test::MenuAnswerer menus;  // closes the card's menu
    host.view().selectPage(1);
    host.impl().setUsers({account(L"ann"), account(L"bob")});
    host.impl().selectRow(IdUsersList, 1);
    const RECT list = childRect(host.control(IdUsersList));
    POINT below{(host.impl().sshCardRect.left + host.impl().sshCardRect.right) / 2, list.bottom + 10};
    ASSERT_LT(below.y, host.impl().sshCardRect.bottom);
    ClientToScreen(host.window(), &below);
    LRESULT result = 5;
    EXPECT_TRUE(host.view().handleMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.window()),
                                          MAKELPARAM(below.x, below.y), &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.impl().selectedIndex(IdUsersList), -1);
    EXPECT_EQ(menus.seen.size(), 1u);

    host.impl().selectRow(IdUsersList, 0);
    POINT sidebar{100, 300};
    ClientToScreen(host.window(), &sidebar);
    EXPECT_FALSE(host.view().handleMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.window()),
                                           MAKELPARAM(sidebar.x, sidebar.y), &result));
    EXPECT_FALSE(host.view().handleMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.window()),
                                           MAKELPARAM(-1, -1), &result))
        << "the keyboard's menu key on the window itself";
    EXPECT_EQ(host.impl().selectedIndex(IdUsersList), 0);

    host.view().selectPage(0);
    POINT overview{600, 500};
    ClientToScreen(host.window(), &overview);
    EXPECT_FALSE(host.view().handleMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.window()),
                                           MAKELPARAM(overview.x, overview.y), &result));
}

TEST(Navigation, ContextMenuPositionsAreSigned) {
    // A second monitor left of the first gives negative screen coordinates.
    ViewHost host(1120, 720);
    test::MenuAnswerer menus;
    host.view().selectPage(1);
    SetWindowPos(host.window(), nullptr, -1500, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.impl().setUsers({account(L"ann")});
    host.impl().selectRow(IdUsersList, 0);
    POINT inCard{host.impl().sshCardRect.left + 20, host.impl().sshCardRect.bottom - 20};
    ClientToScreen(host.window(), &inCard);
    ASSERT_LT(inCard.x, 0);
    LRESULT result = 0;
    EXPECT_TRUE(host.view().handleMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(host.window()),
                                          MAKELPARAM(inCard.x, inCard.y), &result));
    EXPECT_EQ(host.impl().selectedIndex(IdUsersList), -1);
    EXPECT_EQ(menus.seen.size(), 1u);
}

TEST(Navigation, WindowsColourChangeFollowsOnlyTheWindowsSetting) {
    ViewHost host(1120, 720);
    LRESULT result = 0;
    const wchar_t* colourSet = L"ImmersiveColorSet";
    for (int setting : {1, 2}) {
        host.impl().themeSetting = setting;
        host.impl().applyTheme();
        const bool dark = host.impl().dark;
        host.requests.clear();
        EXPECT_FALSE(host.view().handleMessage(WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(colourSet), &result));
        EXPECT_TRUE(host.requests.empty());
        EXPECT_EQ(host.impl().dark, dark);
    }
    host.impl().themeSetting = 0;
    host.requests.clear();
    EXPECT_FALSE(host.view().handleMessage(WM_WININICHANGE, 0, 0, &result)) << "a null text is ignored";
    EXPECT_FALSE(host.view().handleMessage(WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(L"intl"), &result));
    EXPECT_TRUE(host.requests.empty());
    EXPECT_FALSE(host.view().handleMessage(WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(colourSet), &result));
    EXPECT_EQ(host.kinds(), (std::vector<int>{4}));
}

TEST(Navigation, SmallestWindowKeepsA1000By640DipClientArea) {
    ViewHost host(1120, 720);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(host.window(), GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(host.window(), GWL_EXSTYLE));
    for (int dpi : {96, 144}) {
        host.impl().dpi = dpi;
        MINMAXINFO info{};
        LRESULT result = 1;
        ASSERT_TRUE(host.view().handleMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), &result));
        EXPECT_EQ(result, 0);
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi);
        EXPECT_EQ(info.ptMinTrackSize.x, MulDiv(1000, dpi, 96) + (frame.right - frame.left)) << dpi;
        EXPECT_EQ(info.ptMinTrackSize.y, MulDiv(640, dpi, 96) + (frame.bottom - frame.top)) << dpi;
    }
}

TEST(Navigation, SpinnerAndSessionsTimers) {
    Shown host;
    LRESULT result = 0;
    host.impl().spinnerAngle = 348;
    host.view().handleMessage(WM_TIMER, 1, 0, &result);
    EXPECT_EQ(host.impl().spinnerAngle, 354);
    host.view().handleMessage(WM_TIMER, 1, 0, &result);
    EXPECT_EQ(host.impl().spinnerAngle, 0);
    EXPECT_FALSE(host.view().handleMessage(WM_TIMER, 2, 0, &result)) << "the App's timers are not the view's";

    host.view().handleMessage(WM_TIMER, 5, 0, &result);
    EXPECT_EQ(host.kinds(), (std::vector<int>{9}));
    ShowWindow(host.window(), SW_MINIMIZE);
    host.requests.clear();
    for (int i = 0; i < 7; ++i) host.view().handleMessage(WM_TIMER, 5, 0, &result);
    EXPECT_EQ(host.kinds(), (std::vector<int>{9})) << "one refresh in five ticks while minimised";
    EXPECT_EQ(host.impl().minimisedTicks, 7);
    ShowWindow(host.window(), SW_RESTORE);
    ShowWindow(host.window(), SW_MINIMIZE);
    host.requests.clear();
    for (int i = 0; i < 3; ++i) host.view().handleMessage(WM_TIMER, 5, 0, &result);
    EXPECT_EQ(host.kinds(), (std::vector<int>{9})) << "the rhythm goes on from the stored count (tick 10)";
}

TEST(Navigation, ButtonStatesFollowTheView) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    auto enabled = [&](int id) { return IsWindowEnabled(host.control(id)) != FALSE; };
    v.updateControlStates();
    for (int id : {IdResetPasswordButton, IdChangeRoleButton, IdDisableUserButton, IdDeleteUserButton,
                   IdPasswordAuthSwitch, IdPublicKeyAuthSwitch, IdGenerateKeyPairButton, IdImportKeyButton,
                   IdCopyPublicKeyButton, IdCopyFingerprintButton, IdRevokeKeyButton, IdShellDropdown,
                   IdBlockSessionAddressButton, IdCopySessionDetailsButton, IdClearHistoryButton,
                   IdSettingsClearHistoryButton, IdUnblockButton, IdCopyBlockedAddressButton, IdCopyAddressButton})
        EXPECT_FALSE(enabled(id)) << id;
    for (int id : {IdServerSwitch, IdRefreshButton, IdCopySshCommandButton, IdAddUserButton, IdCopyUserCommandButton,
                   IdRefreshUsersButton, IdRefreshKeysButton, IdVersionItem, IdOverviewNav, IdThemeDropdown,
                   IdAutoCheckSwitch, IdOpenBackupsFolderButton, IdAddAddressButton, IdDetectPublicIpButton})
        EXPECT_TRUE(enabled(id)) << id;

    v.serverState.installed = true;
    v.serverState.defaultShellIsPowerShell = true;
    KeyInventory inventory;
    inventory.loaded = true;
    inventory.passwordAuthentication = false;
    inventory.keys.push_back(KeyEntry{L"ann", L"ssh-ed25519", L"AAAA", L"laptop", L"", L"", L"C:\\k", 0, false, false});
    v.setAuthAndKeys(inventory);
    for (int id :
         {IdPasswordAuthSwitch, IdPublicKeyAuthSwitch, IdGenerateKeyPairButton, IdImportKeyButton, IdShellDropdown})
        EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(v.findControl(IdPasswordAuthSwitch)->checked);
    EXPECT_TRUE(v.findControl(IdPublicKeyAuthSwitch)->checked);
    EXPECT_EQ(v.findControl(IdShellDropdown)->caption, L"PowerShell");
    v.selectRow(IdKeysList, 0);
    EXPECT_TRUE(enabled(IdRevokeKeyButton));
    EXPECT_TRUE(enabled(IdCopyPublicKeyButton));
    EXPECT_FALSE(enabled(IdCopyFingerprintButton)) << "no fingerprint";
    v.setBusy(true, L"");
    for (int id : {IdServerSwitch, IdRefreshButton, IdPasswordAuthSwitch, IdPublicKeyAuthSwitch,
                   IdGenerateKeyPairButton, IdImportKeyButton, IdRevokeKeyButton, IdShellDropdown, IdRefreshKeysButton,
                   IdAddUserButton, IdRefreshUsersButton})
        EXPECT_FALSE(enabled(id)) << id;
    EXPECT_TRUE(enabled(IdCopyPublicKeyButton)) << "copying needs no idle App";
    v.setBusy(false, L"");

    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.history.push_back(session(L"ann", L"192.0.2.7", 50000));
    snapshot.blocked.push_back(BlockedAddress{L"198.51.100.9", 0, true});
    v.setSessions(snapshot);
    EXPECT_TRUE(enabled(IdClearHistoryButton));
    EXPECT_TRUE(enabled(IdSettingsClearHistoryButton));
    EXPECT_FALSE(enabled(IdCopySessionDetailsButton));
    v.selectRow(IdHistoryList, 0);
    EXPECT_TRUE(enabled(IdCopySessionDetailsButton));
    v.selectRow(IdBlockedList, 0);
    EXPECT_TRUE(enabled(IdUnblockButton));
    EXPECT_TRUE(enabled(IdCopyBlockedAddressButton));

    v.updateUpdateButtons();
    v.setUpdateState(3, L"1.2.0", 10);
    EXPECT_FALSE(enabled(IdVersionItem)) << "downloading";
    v.setUpdateState(2, L"", 0);
    EXPECT_TRUE(enabled(IdVersionItem));
}

// Keeps the address values this test writes.
struct SavedAddressValues {
    SavedRegistryValue custom{HKEY_CURRENT_USER, settingsKey, L"CustomAddresses"};
    SavedRegistryValue disabled{HKEY_CURRENT_USER, settingsKey, L"DisabledAddresses"};
    SavedRegistryValue publicAddress{HKEY_CURRENT_USER, settingsKey, L"PublicAddress"};
};

TEST(Navigation, AddressSwitchFlipsOncePerClickOrDoubleClick) {
    SavedAddressValues saved;
    Shown host;
    View::Impl& v = host.impl();
    v.addressSettings = {};
    ServerState state;
    state.addresses = {L"192.0.2.10"};
    state.adapterNames = {L"Ethernet"};
    v.setServerState(state);
    v.selectPage(2);
    v.selectSettingsTab(1);
    HWND list = host.control(IdAddressesList);
    ASSERT_TRUE(isVisibleStyle(list));
    RECT row{};
    row.left = LVIR_BOUNDS;
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    const RECT toggle = v.addressSwitchRect(row);
    const POINT onSwitch{(toggle.left + toggle.right) / 2, (toggle.top + toggle.bottom) / 2};
    const POINT offSwitch{toggle.right + 60, onSwitch.y};
    auto on = [&] { return v.addresses.at(0).enabled; };

    struct Case {
        UINT code;
        POINT at;
        bool flips;
    };
    for (const Case& c : {Case{NM_CLICK, onSwitch, true}, Case{NM_CLICK, offSwitch, false},
                          Case{NM_DBLCLK, onSwitch, false}, Case{NM_DBLCLK, offSwitch, true},
                          Case{NM_CLICK, {toggle.left - 7, onSwitch.y}, true}}) {
        const bool before = on();
        NMITEMACTIVATE note{};
        note.hdr = {list, IdAddressesList, c.code};
        note.iItem = 0;
        note.ptAction = c.at;
        LRESULT result = 1;
        EXPECT_TRUE(host.view().handleMessage(WM_NOTIFY, IdAddressesList, reinterpret_cast<LPARAM>(&note), &result));
        EXPECT_EQ(on() != before, c.flips) << (c.code == NM_CLICK ? "click" : "double click") << " at " << c.at.x;
    }

    // A real double click on the switch: one flip.
    const bool before = on();
    const LPARAM at = MAKELPARAM(onSwitch.x, onSwitch.y);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    host.pump();
    EXPECT_EQ(on(), !before);

    // Space flips the selected row.
    v.selectRow(IdAddressesList, 0);
    const bool beforeSpace = on();
    NMLVKEYDOWN down{};
    down.hdr = {list, IdAddressesList, static_cast<UINT>(LVN_KEYDOWN)};
    down.wVKey = VK_SPACE;
    LRESULT result = 0;
    EXPECT_TRUE(host.view().handleMessage(WM_NOTIFY, IdAddressesList, reinterpret_cast<LPARAM>(&down), &result));
    EXPECT_EQ(on(), !beforeSpace);
    down.wVKey = 'A';
    EXPECT_FALSE(host.view().handleMessage(WM_NOTIFY, IdAddressesList, reinterpret_cast<LPARAM>(&down), &result));
}

TEST(Navigation, AutomaticUpdateChecksSwitch) {
    SavedRegistryValue autoCheck(HKEY_CURRENT_USER, settingsKey, L"AutoCheck");
    autoCheck.remove();
    ViewHost host(1120, 720);
    EXPECT_TRUE(host.impl().autoCheck);
    EXPECT_TRUE(host.impl().findControl(IdAutoCheckSwitch)->checked);
    click(host, IdAutoCheckSwitch);
    EXPECT_FALSE(host.impl().autoCheck);
    EXPECT_FALSE(host.impl().findControl(IdAutoCheckSwitch)->checked);
    EXPECT_FALSE(update::autoCheckEnabled());
    EXPECT_EQ(host.impl().statusMessage, L"Automatic update checks are off. Check now still checks.");
    click(host, IdAutoCheckSwitch);
    EXPECT_TRUE(update::autoCheckEnabled());
    EXPECT_EQ(host.impl().statusMessage, L"Olvarin checks for updates when it starts and every 12 hours.");
    EXPECT_TRUE(host.requests.empty());
}

}  // namespace
}  // namespace olvarin
