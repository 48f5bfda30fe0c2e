// Everything the main window view keeps, and the operations over it. Private to view/: the App
// sees only view/view.h. Every file of view/ works on these fields by name and addresses the
// controls by their ids (ControlId). UI thread only.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_records.h"
#include "sessions/addresses.h"
#include "toolkit/focus_memory.h"
#include "toolkit/painter.h"
#include "toolkit/palette.h"
#include "view/about_panel.h"
#include "view/event_log.h"
#include "view/key_dialogs.h"
#include "view/menus.h"
#include "view/overview_page.h"
#include "view/page_painting.h"
#include "view/update_texts.h"
#include "view/view.h"

namespace olvarin {

enum ControlKind : int32_t {
    ControlButton = 0,
    ControlSwitch = 1,
    ControlList = 2,
};

// 0-3 are the faces of ButtonKind; the others are drawn by the view itself.
enum ButtonStyle : int32_t {
    StyleStandard = 0,
    StyleAccent = 1,
    StyleSubtle = 2,
    StyleDanger = 3,
    StyleNavItem = 4,
    StyleTab = 5,
    StyleDropdown = 6,
    StyleLink = 7,
    StyleVersionItem = 8,
};

// One child control of the main window.
struct Control {
    HWND hwnd = nullptr;
    int32_t id = 0;
    int32_t page = -1;  // -1: every page
    int32_t tab = -1;   // -1: every tab of its page
    int32_t kind = ControlButton;
    int32_t style = StyleStandard;
    int32_t icon = 0;
    std::wstring caption;
    bool onCard = false;
    bool hover = false;
    bool checked = false;
};

// Child ids of the main window's controls, in the order of the control table.
enum ControlId : int32_t {
    IdOverviewNav = 120,
    IdSshNav = 121,
    IdSettingsNav = 122,
    IdActivityNav = 123,
    IdAboutNav = 124,
    IdVersionItem = 110,
    IdServerSwitch = 100,
    IdCopyAddressButton = 102,
    IdCopySshCommandButton = 103,
    IdRefreshButton = 101,
    IdViewHistoryLink = 105,
    IdLiveSessionsList = 104,
    IdPasswordAuthSwitch = 170,
    IdPublicKeyAuthSwitch = 171,
    IdShellDropdown = 172,
    IdUsersTab = 173,
    IdKeysTab = 174,
    IdAddUserButton = 131,
    IdResetPasswordButton = 132,
    IdChangeRoleButton = 133,
    IdDisableUserButton = 134,  // "Enable" while the selected account is disabled
    IdCopyUserCommandButton = 135,
    IdDeleteUserButton = 136,
    IdRefreshUsersButton = 137,
    IdUsersList = 130,
    IdGenerateKeyPairButton = 176,
    IdImportKeyButton = 177,
    IdCopyPublicKeyButton = 178,
    IdCopyFingerprintButton = 179,
    IdRevokeKeyButton = 180,
    IdRefreshKeysButton = 181,
    IdKeysList = 175,
    IdGeneralTab = 195,
    IdAddressesTab = 196,
    IdThemeDropdown = 190,
    IdAutoCheckSwitch = 191,
    IdCheckNowButton = 192,
    IdSettingsClearHistoryButton = 193,
    IdOpenBackupsFolderButton = 194,
    IdAddAddressButton = 198,
    IdDetectPublicIpButton = 199,
    IdEnableAllAddressesButton = 200,
    IdDisableAllAddressesButton = 201,
    IdRemoveAddressButton = 202,
    IdAddressesList = 197,
    IdEventsTab = 150,
    IdSessionsTab = 151,
    IdBlockedTab = 152,
    IdCopyAllEventsButton = 154,
    IdClearEventsButton = 155,
    IdEventsList = 153,
    IdBlockSessionAddressButton = 157,
    IdCopySessionDetailsButton = 158,
    IdClearHistoryButton = 159,
    IdHistoryList = 156,
    IdBlockAddressButton = 161,
    IdUnblockButton = 162,
    IdCopyBlockedAddressButton = 163,
    IdBlockedList = 160,
    IdAboutPanel = 140,  // the About page's own window, not in the registry
};

// The lists, by control id.
constexpr int listIds[7] = {IdLiveSessionsList, IdUsersList, IdEventsList, IdHistoryList,
                            IdBlockedList, IdKeysList, IdAddressesList};
bool isListId(int id);

// The theme setting stored as HKCU\Software\Olvarin Theme: 1 light, 2 dark, anything else 0.
void saveTheme(int setting);
int readThemeSetting();
// AppsUseLightTheme reads as 0; a missing or unreadable value counts as light.
bool windowsAppsUseDark();

// The key that keeps a session row selected across refreshes: its connection and start time.
std::wstring sessionKey(const Session& session);

struct View::Impl {
    Impl(HWND mainWindow, RequestSink sink);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // State, in the order the rest of the view thinks of it.
    HWND mainWindow = nullptr;
    RequestSink requestSink;
    std::map<int, Control> controls;
    std::map<COLORREF, HBRUSH> brushes;
    ServerState serverState;
    std::vector<Account> accounts;
    KeyInventory keys;
    SessionsSnapshot sessions;
    std::vector<ActivityEvent> events;  // oldest first
    int32_t sshTab = 0;                 // 0 Users, 1 Keys
    int32_t activityTab = 0;            // 0 Events, 1 Sessions, 2 Blocked addresses
    int32_t settingsTab = 0;            // 0 General, 1 Addresses
    bool activityBadge = false;
    int32_t minimisedTicks = 0;
    std::wstring storedPreferredAddress;
    AddressSettings addressSettings;
    std::vector<AddressEntry> addresses;
    bool detectingPublicIp = false;
    std::vector<float> receivedHistory;
    std::vector<float> sentHistory;
    uint64_t lastSampleTick = 0;
    int32_t themeSetting = 0;  // 0 follow Windows, 1 light, 2 dark
    Palette palette = makePalette(false);
    bool dark = false;
    bool busy = false;
    bool spinnerRunning = false;
    bool built = false;
    bool autoCheck = true;
    float spinnerAngle = 0;
    int32_t dpi = 96;
    int32_t page = 0;  // 0 Overview, 1 SSH, 2 Settings, 3 Activity, 4 About
    std::wstring statusMessage;
    int32_t updateState = 0;  // 0 idle, 1 checking, 2 available, 3 downloading, 4 installing
    std::wstring updateVersion;
    int32_t updatePercent = 0;
    UpdateInfo updateInfo;
    bool canInstallInPlace = false;
    bool elevated = false;
    std::unique_ptr<AboutPanel> aboutPanel;  // the About page, child window IdAboutPanel
    HIMAGELIST rowImages = nullptr;
    HIMAGELIST eventRowImages = nullptr;
    // The save dialog and Explorer as the key dialogs start them; tests put recorders here.
    KeyFileShell keyFileShell = systemKeyFileShell();
    // The control that had the focus when another window was activated.
    FocusMemory focusMemory;

    // Layout rectangles: written only by layout, read by the painters.
    RECT sidebarRect{};
    RECT logoRect{};
    RECT sidebarStatusRect{};
    RECT statusBarRect{};
    RECT statusCardRect{};
    RECT statusIconRect{};
    RECT spinnerRect{};
    std::array<RECT, 6> infoRowRects{};
    RECT trafficRect{};
    RECT sessionsCardRect{};
    RECT sessionsHeaderRect{};
    RECT sessionsListRect{};
    RECT authCardRect{};
    std::array<RECT, 3> authRowRects{};
    RECT sshTabsRect{};
    RECT sshCardRect{};
    RECT sshHeaderRect{};
    RECT sshListRect{};
    RECT sshNoticeRect{};
    std::array<RECT, 3> settingsSectionRects{};
    std::array<RECT, 3> settingsCardRects{};
    std::array<RECT, 5> settingsRowRects{};
    RECT addressesCardRect{};
    RECT addressesHeaderRect{};
    RECT addressesListRect{};
    RECT addressesNoticeRect{};
    RECT activityCardRect{};
    RECT activityHeaderRect{};
    RECT activityListRect{};
    RECT activityNoticeRect{};

    // The client size the last layout was made for.
    SIZE laidOutSize{-1, -1};

    // The part of the client area the current paint covers; empty outside a window paint.
    RECT paintArea{};

    // A 96-dpi length in pixels at the view's DPI.
    int d(int length) const { return MulDiv(length, dpi, 96); }
    // A 96-dpi radius or stroke in pixels, unrounded.
    float df(float length) const { return dpi * length / 96.0f; }

    // Controls and theme (view_impl.cpp).
    void create();
    Control& createControl(int id, const wchar_t* caption, int kind, int page, int tab);
    void createList(int id, int columns, int page, int tab);
    Control* findControl(int id);
    void invalidateControl(int id);
    void hideControl(HWND hwnd);
    void applyFonts();
    void applyTheme();
    void sendRequest(int kind);
    void sendRequest(RequestKind kind) { sendRequest(static_cast<int>(kind)); }
    UpdateStatus currentUpdateStatus() const;
    HBRUSH backgroundBrush(COLORREF colour);
    COLORREF controlBackground(const Control& control) const;
    static LRESULT CALLBACK controlSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                UINT_PTR subclassId, DWORD_PTR refData);

    // Layout (layout.cpp).
    void layout();
    void layoutOverviewPage(int left, int right, int top, int bottom);
    void layoutSshPage(int left, int right, int top, int bottom);
    void layoutSettingsPage(int left, int right, int top, int bottom);
    void layoutActivityPage(int left, int right, int top, int bottom);
    bool isShown(const Control& control) const;
    void placeControl(int id, const RECT& rect);
    void placeList(int id, RECT rect, size_t rowCount);
    void showAt(HWND hwnd, const RECT& rect);
    void layoutTabs(const std::vector<int>& ids, int x, int y);
    void layoutButtonRow(const std::vector<int>& ids, int x, int y, int right);
    int buttonWidth(const Control& control);
    void setColumnWidths(int listId, const std::vector<int>& widths);
    void columnLayout(HWND list, const RECT& row, int count, std::vector<int>& x, std::vector<int>& width);
    int controlLeft(int id);

    // Messages, commands and navigation (messages.cpp).
    bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    bool onNotify(const NMHDR& header, LRESULT* result);
    bool onMainContextMenu(LPARAM position);
    void onDrawItem(const DRAWITEMSTRUCT& item);
    void onCommand(int id, int notification);
    void showDropdownMenu(int id);
    void updateControlStates();
    void updateAddressButtons();
    void updateUserButtons();
    void updateSshButtons();
    void updateActivityButtons();
    void updateUpdateButtons();
    void enableControl(int id, bool enabled);
    bool onShownPage(HWND window);
    void handFocusOn(HWND leaving);
    void keepFocusShown(HWND focusBefore);
    void setChecked(int id, bool checked);
    void setCaption(int id, const std::wstring& caption, int icon);
    void selectPage(int newPage);
    void selectActivityTab(int tab);
    void selectSettingsTab(int tab);
    void selectSshTab(int tab);
    void redrawAll();
    void dpiChanged();

    // View API and list refresh (view_api.cpp).
    void setBusy(bool newBusy, const std::wstring& status);
    void setStatus(const std::wstring& text);
    void setServerState(const ServerState& state);
    void setUsers(const std::vector<Account>& newAccounts);
    void setAuthAndKeys(const KeyInventory& inventory);
    void setSessions(const SessionsSnapshot& snapshot);
    void setUpdateState(int state, const std::wstring& version, int percent);
    void setUpdateInfo(const UpdateInfo& info);
    void setInstallContext(bool canInstall, bool isElevated);
    void refreshUpdateUi();
    void refreshList(int listId, size_t count, const std::function<std::wstring(size_t)>& keyOf,
                     const std::wstring& rememberedKey);
    std::wstring selectedSessionKey(int listId, const std::vector<Session>& rows);
    int selectedIndex(int listId);
    void selectRow(int listId, int row);
    Account* selectedAccount();
    AddressEntry* selectedAddress();
    BlockedAddress* selectedBlockedAddress();
    Session* selectedHistorySession();
    KeyEntry* selectedKey();
    Session* sessionAt(int listId, int row);
    ActivityEvent* eventAt(int row);
    void onGetDispInfo(NMLVDISPINFOW* info);

    // Owner-drawn buttons and switches (buttons.cpp).
    void paintButton(Painter& p, const Control& control, const RECT& rect, UINT state);
    void paintSwitch(Painter& p, const Control& control, const RECT& rect, UINT state);
    void paintNavItem(Painter& p, const Control& control, const RECT& rect, UINT state);
    void paintTab(Painter& p, const Control& control, const RECT& rect, UINT state);
    void paintVersionItem(Painter& p, const Control& control, const RECT& rect, UINT state);
    void paintFocusRing(Painter& p, const RECT& rect, UINT state, float radius);
    bool focusCuesShown();
    std::wstring updateStatusText() const;

    // List rows (list_rows.cpp).
    LRESULT onListCustomDraw(NMLVCUSTOMDRAW& draw);
    COLORREF paintRowBackground(Painter& p, HWND list, int row, const RECT& rowRect);
    int paintIconCircle(Painter& p, int x, const RECT& rowRect, int icon, COLORREF colour, COLORREF background);
    void paintPill(Painter& p, int x, const RECT& rowRect, int kind, const std::wstring& text);
    void paintTrafficCell(Painter& p, const RECT& cell, const Session& session);
    void paintLiveSessionRow(Painter& p, HWND list, const RECT& rowRect, const Session& session, COLORREF background);
    void paintAccountRow(Painter& p, HWND list, const RECT& rowRect, const Account& account, COLORREF background);
    void paintKeyRow(Painter& p, HWND list, const RECT& rowRect, const KeyEntry& key, COLORREF background);
    void paintAddressRow(Painter& p, HWND list, const RECT& rowRect, const AddressEntry& entry, COLORREF background);
    void paintHistoryRow(Painter& p, HWND list, const RECT& rowRect, const Session& session, COLORREF background);
    void paintBlockedRow(Painter& p, HWND list, const RECT& rowRect, const BlockedAddress& blocked,
                         COLORREF background);
    void paintEventRow(Painter& p, const RECT& rowRect, const ActivityEvent& event);
    RECT sessionButtonRect(HWND list, const RECT& rowRect, int button);
    // The inline button of a live-session row under a point of the list: 0, 1, or -1 for none.
    int sessionButtonAt(int row, POINT point);
    void onSessionsClick(const NMITEMACTIVATE& click);
    const Session* liveConnectionFor(const Session& session) const;
    RECT addressSwitchRect(const RECT& rowRect) const;
    std::wstring keyCountText(const Account& account) const;
    std::wstring lastSignInText(const std::wstring& userName) const;
    // History sessions refused from the address, each once, compared in canonical form.
    size_t refusedSignIns(const std::wstring& address) const;

    // Window painting (page_painting.cpp).
    void onPaint();
    // Everything the window paints in area (client coordinates) into dc, whose (0, 0) is the
    // area's top-left corner.
    void paintWindow(HDC dc, const RECT& area);
    // Whether a rectangle reaches into the area being painted (always, outside a window paint).
    bool needsPaint(const RECT& rect) const;
    void paintSidebarHeader(Painter& p);
    void paintPageHeader(Painter& p);
    void paintStatusBar(Painter& p);
    void paintSshPage(Painter& p);
    void paintSettingsPage(Painter& p);
    void paintAddressesTab(Painter& p);
    void paintActivityPage(Painter& p);
    void paintNotice(Painter& p, const RECT& rect, const Notice& notice);
    void paintListHeader(Painter& p, RECT band, int listId, const std::vector<std::wstring>& titles, bool roundedTop);
    void paintEmptyState(Painter& p, RECT area, const std::wstring& text, int icon);
    void paintSettingsRow(Painter& p, int row, int icon, COLORREF iconColour, const std::wstring& title,
                          COLORREF titleColour, const std::wstring& subtitle, int controlId);
    std::wstring statusText() const;
    std::wstring sidebarStatusText() const;
    std::wstring historySummaryText() const;
    Notice sshNotice() const;
    Notice historyNotice() const;
    // The Blocked tab's empty-list text and banner: a read that failed is said as such, never as
    // "No address is blocked.".
    std::wstring blockedEmptyText() const;
    Notice blockedNotice() const;

    // Overview page (overview_page.cpp).
    OverviewStatus overviewStatus() const;
    void paintOverviewPage(Painter& p);
    void paintStatusBlock(Painter& p);
    void paintInfoRows(Painter& p);
    void paintSessionsCard(Painter& p);
    void paintTrafficChart(Painter& p);
    void recordTrafficSample();
    // The same at a given GetTickCount64 value.
    void recordTrafficSample(uint64_t now);
    std::wstring addressSummaryText(int width);

    // Context menus (menus.cpp).
    std::vector<MenuItem> menuItems(int menuId, int row);
    std::vector<MenuItem> contextMenu(int menuId, int row);
    int showPopupMenu(const std::vector<MenuItem>& items, POINT screenPoint, UINT flags);
    void runMenuCommand(int menuId, int row, int command);
    MenuTarget menuTarget(int menuId, int row);
    void runMenuCommand(const MenuTarget& target, int command);
    void openMenu(int menuId, int row, POINT screenPoint);
    POINT menuPointBelow(int controlId);
    void onContextMenu(HWND list, int id, LPARAM position);
    void openBackupsFolder();
    void openBackupsFolder(const std::wstring& folder, const ShellStarter& start);
    void requestUnblock(const std::wstring& address);

    // Event log and clipboard (event_log.cpp).
    void appendEvent(const std::wstring& text);
    void clearEvents();
    void copyAllEvents();
    std::wstring eventsText();
    bool copyToClipboard(const std::wstring& text);
    bool copyToClipboard(const std::wstring& text, const ClipboardCalls& calls);
    std::wstring sessionDetailsText(const Session& session);

    // Addresses of the SSH command (address_list.cpp).
    std::vector<AddressEntry> switchedOnAddresses() const;
    size_t indexOfPreferredAddress(const std::vector<AddressEntry>& entries) const;
    AddressEntry preferredAddress() const;
    void copyAddressOrCommand(int buttonId, const POINT* anchor);
    void copyForAddress(int buttonId, const AddressEntry& entry);
    std::wstring copyTextFor(int buttonId, const AddressEntry& entry);
    void setPreferredAddress(const std::wstring& text);
    bool addAddress(const std::wstring& text, const std::wstring& name);
    void rebuildAddresses();
    void removeCustomAddress(const AddressEntry& entry);
    void setAddressOffered(const AddressEntry& entry, bool on);
    void setAllAddressesOffered(bool on);
    void flipAddress(int row);
    void detectPublicIp();
    void publicIpResult(const std::wstring& ip, bool ok, const std::wstring& text, bool userInitiated);

    // Account dialogs and sign-in switches (account_dialogs.cpp).
    void addUserDialog();
    void resetPasswordDialog();
    void changeRoleDialog();
    void confirmDeleteUser();
    void changeAuthentication(bool password);
    std::vector<std::wstring> accountChoices(std::vector<std::wstring>& labels, std::wstring& preselected,
                                             std::vector<int32_t>& icons) const;
    bool isLastUsableKey(const KeyEntry& key) const;

    // Key dialogs (key_dialogs.cpp).
    void importPublicKeyDialog();
    void generateKeyPairDialog();
    void revokeKeyDialog(const KeyEntry& key);
    void showCreatedKey(const CreatedKey& key);
    // A key's name as dialogs and the key list show it: the comment made safe to draw and cut
    // (displayText); the file keeps it as it stands.
    std::wstring keyDisplayName(const KeyEntry& key) const;
    std::wstring keyListName(const KeyEntry& key) const;
    std::wstring keyOwnerText(const KeyEntry& key) const;

    // Address, block, session and update dialogs (dialogs.cpp).
    void addAddressDialog();
    void blockAddressDialog();
    void confirmBlockAddress(const std::wstring& address);
    void confirmClearHistory();
    void confirmDisconnect(const Session& session);
    void showUpdateAvailable(const std::wstring& version);
    bool canBlockAddress(const std::wstring& address);
    bool isBlocked(const std::wstring& address) const;
};

}  // namespace olvarin
