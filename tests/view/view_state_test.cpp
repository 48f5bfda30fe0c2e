// The view's controls, theme setting, fonts, brushes and lifetime over a host window of the test.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/saved_registry_value.h"
#include "support/view_host.h"

namespace olvarin {
namespace {

using test::SavedRegistryValue;
using test::ViewHost;

// The program's own per-user key. The view reads Theme and PreferredAddress from it when it is
// built.
constexpr wchar_t settingsKey[] = L"Software\\Olvarin";
// The per-user Windows theme key. Its AppsUseLightTheme value decides light or dark when the theme
// setting follows Windows.
constexpr wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The host's children are walked in z-order and must match the list exactly. The 59 registered
// controls come first and the About panel window last, and creation order is what keyboard
// navigation follows.
TEST(ViewState, CreatesEveryControlInTabOrder) {
    ViewHost host(1120, 720);
    const std::vector<int> order{
        IdOverviewNav, IdSshNav, IdSettingsNav, IdActivityNav, IdAboutNav, IdVersionItem,
        IdServerSwitch, IdCopyAddressButton, IdCopySshCommandButton, IdRefreshButton, IdViewHistoryLink,
        IdLiveSessionsList,
        IdPasswordAuthSwitch, IdPublicKeyAuthSwitch, IdShellDropdown, IdUsersTab, IdKeysTab,
        IdAddUserButton, IdResetPasswordButton, IdChangeRoleButton, IdDisableUserButton, IdCopyUserCommandButton,
        IdDeleteUserButton, IdRefreshUsersButton, IdUsersList,
        IdGenerateKeyPairButton, IdImportKeyButton, IdCopyPublicKeyButton, IdCopyFingerprintButton,
        IdRevokeKeyButton, IdRefreshKeysButton, IdKeysList,
        IdGeneralTab, IdAddressesTab, IdThemeDropdown, IdAutoCheckSwitch, IdCheckNowButton,
        IdSettingsClearHistoryButton, IdOpenBackupsFolderButton,
        IdAddAddressButton, IdDetectPublicIpButton, IdEnableAllAddressesButton, IdDisableAllAddressesButton,
        IdRemoveAddressButton, IdAddressesList,
        IdEventsTab, IdSessionsTab, IdBlockedTab, IdCopyAllEventsButton, IdClearEventsButton, IdEventsList,
        IdBlockSessionAddressButton, IdCopySessionDetailsButton, IdClearHistoryButton, IdHistoryList,
        IdBlockAddressButton, IdUnblockButton, IdCopyBlockedAddressButton, IdBlockedList,
        IdAboutPanel};
    EXPECT_EQ(order.size(), 59u + 1) << "and the About panel after them";
    EXPECT_EQ(host.impl().controls.size(), 59u);
    std::vector<int> children;
    // GW_CHILD gives the first child and GW_HWNDNEXT each following sibling in z-order.
    for (HWND child = GetWindow(host.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(GetDlgCtrlID(child));
    EXPECT_EQ(children, order) << "creation order is the keyboard order";

    // Every registered control is a tab stop. Lists are virtual list views with no header, double
    // buffering and full-row selection, and they sit on cards. Everything else is an owner-drawn
    // Button.
    for (const auto& [id, control] : host.impl().controls) {
        wchar_t cls[32] = {};
        GetClassNameW(control.hwnd, cls, 32);
        const LONG_PTR style = GetWindowLongPtrW(control.hwnd, GWL_STYLE);
        EXPECT_TRUE(style & WS_TABSTOP) << id;
        if (control.kind == ControlList) {
            EXPECT_EQ(std::wstring(cls), WC_LISTVIEWW) << id;
            EXPECT_TRUE(style & LVS_OWNERDATA) << id;
            EXPECT_TRUE(style & LVS_NOCOLUMNHEADER) << id;
            // The extended style is compared exactly, so adding any other extended style fails
            // here.
            EXPECT_EQ(SendMessageW(control.hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
                      LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT)
                << id;
            EXPECT_TRUE(control.onCard);
        } else {
            EXPECT_EQ(std::wstring(cls), L"Button") << id;
            EXPECT_EQ(style & BS_TYPEMASK, BS_OWNERDRAW) << id;
        }
    }
    // A tab keeps its caption, page, tab and style fields; its icon number is pinned as it stands.
    const Control* tab = host.impl().findControl(IdBlockedTab);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->caption, L"Blocked addresses");
    EXPECT_EQ(tab->page, 3);
    EXPECT_EQ(tab->tab, -1);
    EXPECT_EQ(tab->style, StyleTab);
    EXPECT_EQ(tab->icon, 74);
    // The About panel is a child window but is not in the controls map, so findControl returns
    // nullptr.
    EXPECT_EQ(host.impl().findControl(IdAboutPanel), nullptr) << "the About panel is no registered control";
    EXPECT_EQ(host.impl().findControl(IdLiveSessionsList)->page, 0);
    // onCard varies per control and later decides which background brush erases it.
    EXPECT_TRUE(host.impl().findControl(IdRefreshButton)->onCard);
    EXPECT_FALSE(host.impl().findControl(IdAddUserButton)->onCard);
}

// Each row writes both the program's Theme value and Windows' AppsUseLightTheme, then builds a
// fresh host. Only DWORD 1 and 2 are kept as settings. A 3, a string (even "2"), a missing value
// or a 0 all give setting 0, which follows Windows. There, 0 gives dark, while 1 or a missing
// value gives light.
TEST(ViewState, ThemeSettingFromTheRegistry) {
    SavedRegistryValue theme(HKEY_CURRENT_USER, settingsKey, L"Theme");
    SavedRegistryValue windowsTheme(HKEY_CURRENT_USER, personalizeKey, L"AppsUseLightTheme");
    struct Case {
        const char* name;
        std::function<void()> setTheme;
        std::function<void()> setWindows;
        int setting;
        bool dark;
        const wchar_t* caption;
    };
    const Case cases[] = {
        {"light", [&] { theme.setDword(1); }, [&] { windowsTheme.setDword(0); }, 1, false, L"Light"},
        {"dark", [&] { theme.setDword(2); }, [&] { windowsTheme.setDword(1); }, 2, true, L"Dark"},
        {"3 follows Windows", [&] { theme.setDword(3); }, [&] { windowsTheme.setDword(0); }, 0, true,
         L"Use Windows setting"},
        {"text follows Windows", [&] { theme.setString(L"2"); }, [&] { windowsTheme.setDword(1); }, 0, false,
         L"Use Windows setting"},
        {"missing follows Windows", [&] { theme.remove(); }, [&] { windowsTheme.setDword(0); }, 0, true,
         L"Use Windows setting"},
        {"no Windows value is light", [&] { theme.setDword(0); }, [&] { windowsTheme.remove(); }, 0, false,
         L"Use Windows setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setTheme();
        c.setWindows();
        // The host is built after the writes because the view reads both values while it is being
        // created.
        ViewHost host(1120, 720);
        EXPECT_EQ(host.impl().themeSetting, c.setting);
        EXPECT_EQ(host.impl().dark, c.dark);
        EXPECT_EQ(host.view().isDark(), c.dark);
        // One palette field stands in for the whole palette matching the chosen theme.
        EXPECT_EQ(host.impl().palette.windowBackground, makePalette(c.dark).windowBackground);
        EXPECT_EQ(host.impl().findControl(IdThemeDropdown)->caption, c.caption);
        wchar_t text[64] = {};
        // The dropdown's window text must match its stored caption, not only the map entry.
        GetWindowTextW(host.control(IdThemeDropdown), text, 64);
        EXPECT_EQ(std::wstring(text), c.caption);
    }
}

// saveTheme stores 1 and 2 as they are and any other setting, including 7 and -1, as 0.
// RRF_RT_REG_DWORD makes the read fail unless the value really is a DWORD. The 99 preset exposes a
// read that leaves the value untouched.
TEST(ViewState, SaveThemeWritesOneTwoOrZero) {
    SavedRegistryValue theme(HKEY_CURRENT_USER, settingsKey, L"Theme");
    for (const auto& [setting, stored] : {std::pair{1, 1}, {2, 2}, {0, 0}, {7, 0}, {-1, 0}}) {
        saveTheme(setting);
        DWORD value = 99, size = sizeof(value);
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, settingsKey, L"Theme", RRF_RT_REG_DWORD, nullptr, &value, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, static_cast<DWORD>(stored)) << setting;
    }
}

// 299 characters are read back whole, while 300 read as empty rather than truncated. The inner
// scope destroys the first host before the value changes and a second host reads it.
TEST(ViewState, PreferredAddressOfThreeHundredCharactersReadsEmpty) {
    SavedRegistryValue preferred(HKEY_CURRENT_USER, settingsKey, L"PreferredAddress");
    preferred.setString(std::wstring(299, L'a'));
    {
        ViewHost host(1120, 720);
        EXPECT_EQ(host.impl().storedPreferredAddress, std::wstring(299, L'a'));
    }
    preferred.setString(std::wstring(300, L'a'));
    ViewHost host(1120, 720);
    EXPECT_EQ(host.impl().storedPreferredAddress, L"");
}

TEST(ViewState, HoverAndHandCursor) {
    ViewHost host(1120, 720);
    HWND refresh = host.control(IdRefreshButton);
    // Mouse messages are sent straight to the control: a move sets hover and a leave clears it,
    // with no real pointer involved.
    SendMessageW(refresh, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(host.impl().findControl(IdRefreshButton)->hover);
    SendMessageW(refresh, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(host.impl().findControl(IdRefreshButton)->hover);

    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    // The cursor is reset to the arrow first, so a hand left by an earlier call cannot pass. Both
    // a TRUE result and the hand cursor are required.
    auto setsHand = [&](int id) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        const LRESULT handled =
            SendMessageW(host.control(id), WM_SETCURSOR, reinterpret_cast<WPARAM>(host.control(id)), HTCLIENT);
        return handled == TRUE && GetCursor() == hand;
    };
    // Links and an enabled version item show the hand. A push button and the version item once
    // disabled do not.
    EXPECT_TRUE(setsHand(IdViewHistoryLink)) << "link";
    EXPECT_TRUE(setsHand(IdVersionItem)) << "version item";
    EXPECT_FALSE(setsHand(IdRefreshButton)) << "push button";
    EnableWindow(host.control(IdVersionItem), FALSE);
    EXPECT_FALSE(setsHand(IdVersionItem)) << "disabled version item";
}

// Sends WM_ERASEBKGND into an 8x8 memory bitmap and reads an inner pixel, which is the brush the
// view erased with. The old bitmap is selected back before the new one is deleted, then the memory
// DC is deleted and the screen DC released.
COLORREF erasedColour(HWND control) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(control, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const COLORREF colour = GetPixel(dc, 2, 2);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return colour;
}

// Theme 1 starts light. A control on a card erases with the card colour and one off a card with
// the window background, and two brushes are then cached. After setting 2 and calling applyTheme
// the cache is emptied. Later erases, the list view background and the dropdown icon all follow
// the dark palette.
TEST(ViewState, ThemeChangeRepaintsBackgroundsWithNewBrushes) {
    SavedRegistryValue theme(HKEY_CURRENT_USER, settingsKey, L"Theme");
    theme.setDword(1);
    ViewHost host(1120, 720);
    EXPECT_EQ(erasedColour(host.control(IdRefreshButton)), makePalette(false).card) << "on a card";
    EXPECT_EQ(erasedColour(host.control(IdAddUserButton)), makePalette(false).windowBackground);
    EXPECT_EQ(host.impl().brushes.size(), 2u);
    host.impl().themeSetting = 2;
    host.impl().applyTheme();
    EXPECT_TRUE(host.impl().brushes.empty()) << "the old brushes are gone";
    EXPECT_EQ(erasedColour(host.control(IdRefreshButton)), makePalette(true).card);
    EXPECT_EQ(erasedColour(host.control(IdAddUserButton)), makePalette(true).windowBackground);
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(host.control(IdUsersList), LVM_GETBKCOLOR, 0, 0)),
              makePalette(true).card);
    EXPECT_EQ(host.impl().findControl(IdThemeDropdown)->icon, 49);
}

// A DPI change to 144 builds new row image lists. Six lists must hold the shared rowImages and the
// events list its own eventRowImages, so none still points at a replaced list. The icon heights
// are pinned at this DPI, and the refresh button's font must equal the painter's Body font.
TEST(ViewState, NewImageListsAreHandedOverBeforeTheOldGo) {
    ViewHost host(1120, 720);
    HIMAGELIST oldRows = host.impl().rowImages;
    HIMAGELIST oldEvents = host.impl().eventRowImages;
    host.setDpi(144);
    EXPECT_NE(host.impl().rowImages, oldRows);
    for (int id : {IdLiveSessionsList, IdUsersList, IdHistoryList, IdBlockedList, IdKeysList, IdAddressesList})
        EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(host.control(id), LVM_GETIMAGELIST, LVSIL_SMALL, 0)),
                  host.impl().rowImages)
            << id;
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(host.control(IdEventsList), LVM_GETIMAGELIST, LVSIL_SMALL, 0)),
              host.impl().eventRowImages);
    EXPECT_NE(host.impl().eventRowImages, oldEvents);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(host.impl().rowImages, &cx, &cy);
    EXPECT_EQ(cy, 66);
    ImageList_GetIconSize(host.impl().eventRowImages, &cx, &cy);
    EXPECT_EQ(cy, 72);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(host.control(IdRefreshButton), WM_GETFONT, 0, 0)),
              painter().font(Body));
}

// A timer with id 5 is set on the host and setBusy starts the spinner. destroyView must destroy
// every control window while keeping the host. KillTimer returning FALSE for ids 1 and 5 shows
// both timers are already gone.
TEST(ViewState, DestroyingTheViewRemovesItsControlsAndTimers) {
    ViewHost host(1120, 720);
    SetTimer(host.window(), 5, 1000, nullptr);
    host.impl().setBusy(true, L"");
    ASSERT_TRUE(host.impl().spinnerRunning);
    std::vector<HWND> windows;
    for (const auto& [id, control] : host.impl().controls) windows.push_back(control.hwnd);
    host.destroyView();
    EXPECT_TRUE(IsWindow(host.window()));
    for (HWND w : windows) EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(KillTimer(host.window(), 1)) << "spinner timer killed";
    EXPECT_FALSE(KillTimer(host.window(), 5)) << "sessions timer killed";
}

// A second View built over the host window has no controls of its own yet. It declines
// WM_ERASEBKGND and leaves the result untouched, while the host's fully built view handles it and
// reports 1.
TEST(ViewState, NothingIsHandledBeforeTheControlsExist) {
    ViewHost host(1120, 720);
    View early(host.window(), [](const Request&) {});
    LRESULT result = 7;
    EXPECT_FALSE(early.handleMessage(WM_ERASEBKGND, 0, 0, &result));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(host.view().handleMessage(WM_ERASEBKGND, 0, 0, &result));
    EXPECT_EQ(result, 1);
}

}  // namespace
}  // namespace olvarin
