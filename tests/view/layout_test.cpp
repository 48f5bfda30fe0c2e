// Where the main window's layout puts its controls and painted areas: the worked examples as
// tables at 96 and 144 dpi, at the smallest and at a large window.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/view_host.h"

namespace olvarin {
namespace {

using test::childRect;
using test::isVisibleStyle;
using test::ViewHost;

// Formats a RECT as "{left, top, right, bottom}", the same edge order the expected tables are
// written in, so failure messages can be read against them directly.
std::string text(const RECT& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + "}";
}

// Compares all four edges one by one, so a mismatch on any edge fails, and the check needs no
// window API call.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A host whose client area is given in DIP at a DPI, with no addresses offered, on a page.
struct Sized {
    // Owns the test window; the view's rects and controls are all read through it.
    ViewHost host;
    // MulDiv(x, dpi, 96) turns DIP into pixels, so smallest144 becomes 1500 x 960 px. The address
    // settings are emptied and rebuilt before setDpi, so the empty address list is already in
    // place when the DPI is applied.
    Sized(int dpi, int widthDip, int heightDip)
        : host(MulDiv(widthDip, dpi, 96), MulDiv(heightDip, dpi, 96), WS_POPUP | WS_CLIPCHILDREN) {
        host.impl().addressSettings = {};
        host.impl().rebuildAddresses();
        host.setDpi(dpi);
    }
    // Gives access to the view implementation, whose public rect fields the tests read right after
    // a layout.
    View::Impl& v() { return host.impl(); }
    // Writes the same tab index into all three tabbed pages, so one call selects e.g. tab 2 on
    // whichever page is shown. layout() then recomputes every rect for that page.
    void show(int page, int tab = 0) {
        v().page = page;
        v().sshTab = v().settingsTab = v().activityTab = tab;
        v().layout();
    }
    // The column count comes from the list view's header control (LVM_GETHEADER, then
    // HDM_GETITEMCOUNT). Widths are then read left to right with LVM_GETCOLUMNWIDTH, so the vector
    // compares directly with the tables below.
    std::vector<int> columns(int id) {
        std::vector<int> widths;
        const int count = static_cast<int>(
            SendMessageW(reinterpret_cast<HWND>(SendMessageW(host.control(id), LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
        for (int c = 0; c < count; ++c)
            widths.push_back(static_cast<int>(SendMessageW(host.control(id), LVM_GETCOLUMNWIDTH, c, 0)));
        return widths;
    }
};

// One window size to test. Width and height are in DIP and become pixels only in Sized, so the
// same size entries serve both DPIs.
struct Size {
    int dpi;
    int width;  // DIP
    int height;
};
// The 96 and 144 dpi pairs share DIP sizes, so every 144 dpi expectation should be the 96 dpi one
// times 1.5, except where a value is held in pixels.
constexpr Size smallest96{96, 1000, 640};
constexpr Size large96{96, 1600, 1000};
constexpr Size smallest144{144, 1000, 640};
constexpr Size large144{144, 1600, 1000};

// A label and the rect it should have; the label is printed when the rect differs.
struct Expected {
    const char* name;
    RECT r;
};

// Each entry pairs a pointer to a live rect field of the view with its expected value. EXPECT
// rather than ASSERT lets every mismatch in the table be reported in one run.
void expectRects(const std::vector<std::pair<const RECT*, Expected>>& table) {
    for (const auto& [actual, expected] : table)
        EXPECT_TRUE(same(*actual, expected.r)) << expected.name << " is " << text(*actual) << ", expected "
                                               << text(expected.r);
}

// Checks both the visible style and the position in the parent's client coordinates, as childRect
// reads it, so a control placed right but hidden still fails.
void expectControl(Sized& s, int id, RECT expected) {
    HWND control = s.host.control(id);
    EXPECT_TRUE(isVisibleStyle(control)) << "control " << id << " shows";
    EXPECT_TRUE(same(childRect(control), expected))
        << "control " << id << " is at " << text(childRect(control)) << ", expected " << text(expected);
}

// At 96 dpi the sidebar is 232 wide and the status bar runs from 248 to the width minus 32 (968
// for 1000). At 144 dpi these become 348, 372 and 1500 - 48 = 1452. Navigation items are 42 apart
// at 96 dpi (72 to 240 is 4 steps), and 63 apart at 144 dpi.
TEST(Layout, SidebarAndStatusBarAt96And144) {
    struct Case {
        Size size;
        RECT sidebar, logo, sidebarStatus, statusBar, firstNav, lastNav, version;
    };
    const Case cases[] = {
        {smallest96, {0, 0, 232, 640}, {24, 22, 52, 50}, {24, 554, 220, 578}, {248, 604, 968, 630},
         {12, 72, 220, 110}, {12, 240, 220, 278}, {12, 582, 220, 614}},
        {large96, {0, 0, 232, 1000}, {24, 22, 52, 50}, {24, 914, 220, 938}, {248, 964, 1568, 990},
         {12, 72, 220, 110}, {12, 240, 220, 278}, {12, 942, 220, 974}},
        // At 144 dpi every constant is scaled on its own: navigation item i at 108 + i x 63.
        {smallest144, {0, 0, 348, 960}, {36, 33, 78, 75}, {36, 831, 330, 867}, {372, 906, 1452, 945},
         {18, 108, 330, 165}, {18, 360, 330, 417}, {18, 873, 330, 921}},
        {large144, {0, 0, 348, 1500}, {36, 33, 78, 75}, {36, 1371, 330, 1407}, {372, 1446, 2352, 1485},
         {18, 108, 330, 165}, {18, 360, 330, 417}, {18, 1413, 330, 1461}},
    };
    // SCOPED_TRACE tags every failure with the DPI and width, so it is clear which of the four
    // cases broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.dpi) + " dpi, " + std::to_string(c.size.width) + " DIP wide");
        // No page is chosen here: the sidebar, the status bar and the navigation items are checked
        // as the host lays them out when it is created.
        Sized s(c.size.dpi, c.size.width, c.size.height);
        expectRects({{&s.v().sidebarRect, {"sidebar", c.sidebar}},
                        {&s.v().logoRect, {"logo", c.logo}},
                        {&s.v().sidebarStatusRect, {"sidebar status", c.sidebarStatus}},
                        {&s.v().statusBarRect, {"status bar", c.statusBar}}});
        expectControl(s, IdOverviewNav, c.firstNav);
        expectControl(s, IdAboutNav, c.lastNav);
        expectControl(s, IdVersionItem, c.version);
    }
}

// The content area spans 248 to 968. Info rows start at 248 + 20 and are 34 apart (184 to 354 is 5
// steps). The traffic panel's right edge sits 20 inside the card, and the sessions card starts 12
// below the status card. The spinner is the 40 px icon grown by 6 on each side. At smallest144, 38
// % of 1080 is 410.4, so the panel is 410 wide.
TEST(Layout, OverviewAt96And144) {
    struct Case {
        Size size;
        RECT statusCard, statusIcon, spinner, firstInfoRow, lastInfoRow, traffic, sessionsCard, sessionsHeader,
            sessionsList, serverSwitch;
    };
    const Case cases[] = {
        // The content area is 720 wide: the traffic panel takes 720 x 38 / 100 = 273.
        {smallest96, {248, 100, 968, 444}, {268, 118, 308, 158}, {262, 112, 314, 164}, {268, 184, 655, 218},
         {268, 354, 655, 388}, {675, 196, 948, 428}, {248, 456, 968, 596}, {249, 506, 967, 542},
         {249, 542, 967, 592}, {852, 122, 948, 154}},
        // 38 % of 1320 is 501: held at 400.
        {large96, {248, 100, 1568, 444}, {268, 118, 308, 158}, {262, 112, 314, 164}, {268, 184, 1128, 218},
         {268, 354, 1128, 388}, {1148, 196, 1548, 428}, {248, 456, 1568, 956}, {249, 506, 1567, 542},
         {249, 542, 1567, 952}, {1452, 122, 1548, 154}},
        {smallest144, {372, 150, 1452, 666}, {402, 177, 462, 237}, {393, 168, 471, 246}, {402, 276, 982, 327},
         {402, 531, 982, 582}, {1012, 294, 1422, 642}, {372, 684, 1452, 894}, {373, 759, 1451, 813},
         {373, 813, 1451, 888}, {1278, 183, 1422, 231}},
        // 38 % of 1980 is 752: held at 400 DIP, 600 pixels.
        {large144, {372, 150, 2352, 666}, {402, 177, 462, 237}, {393, 168, 471, 246}, {402, 276, 1692, 327},
         {402, 531, 1692, 582}, {1722, 294, 2322, 642}, {372, 684, 2352, 1434}, {373, 759, 2351, 813},
         {373, 813, 2351, 1428}, {2178, 183, 2322, 231}},
    };
    // The sessions header and list are inset by 1 px on both DPIs (249 and 373), so that border
    // inset is not scaled.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.dpi) + " dpi, " + std::to_string(c.size.width) + " DIP wide");
        Sized s(c.size.dpi, c.size.width, c.size.height);
        // Page 0 is the page whose status and sessions cards these expectations describe.
        s.show(0);
        expectRects({{&s.v().statusCardRect, {"status card", c.statusCard}},
                        {&s.v().statusIconRect, {"status icon", c.statusIcon}},
                        {&s.v().spinnerRect, {"spinner", c.spinner}},
                        {&s.v().infoRowRects[0], {"info row 0", c.firstInfoRow}},
                        {&s.v().infoRowRects[5], {"info row 5", c.lastInfoRow}},
                        {&s.v().trafficRect, {"traffic", c.traffic}},
                        {&s.v().sessionsCardRect, {"sessions card", c.sessionsCard}},
                        {&s.v().sessionsHeaderRect, {"sessions header", c.sessionsHeader}},
                        {&s.v().sessionsListRect, {"sessions list", c.sessionsList}}});
        expectControl(s, IdServerSwitch, c.serverSwitch);
    }
}

// valueX is the content left 248 plus the card padding 20 plus a 150 px label column. The copy
// buttons sit 8 px after their text, 30 wide and 2 px inside the row. The text end is capped at
// the row's right edge minus 40, so a button's right edge is at most 2 px inside the row.
TEST(Layout, OverviewButtonsFollowTheirTexts) {
    Sized s(96, 1000, 640);
    s.show(0);
    Painter& p = painter();
    const RECT& addressRow = s.v().infoRowRects[4];
    const int valueX = 248 + 20 + 150;
    // addressSummaryText is given the room left before the cap. For example, row right 655 gives
    // 655 - 40 - 418 = 197 px.
    const int addressEnd = std::min(static_cast<int>(addressRow.right) - 40,
                                    valueX + p.textWidth(s.v().addressSummaryText(addressRow.right - 40 - valueX), Body));
    expectControl(s, IdCopyAddressButton, {addressEnd + 8, addressRow.top + 2, addressEnd + 38, addressRow.bottom - 2});
    const RECT& commandRow = s.v().infoRowRects[5];
    const int commandEnd = std::min(
        static_cast<int>(commandRow.right) - 40,
        valueX + p.textWidth(sshCommandForEntry(s.v().serverState.userName, s.v().preferredAddress()), MonoSmall));
    expectControl(s, IdCopySshCommandButton,
                  {commandEnd + 8, commandRow.top + 2, commandEnd + 38, commandRow.bottom - 2});
    // The Refresh button is its text width plus 48 wide, starting at the card's inner left 268.
    expectControl(s, IdRefreshButton, {268, 400, 268 + p.textWidth(L"Refresh", Body) + 24 + 24, 432});
    // The link ends 12 px inside the content right edge (956), and it is its text width plus 40
    // wide.
    expectControl(s, IdViewHistoryLink, {968 - 40 - p.textWidth(L"View history", Body) - 12, 466, 956, 498});
}

// On the SSH page the notice band is 40 high, sits 12 below the card, and ends at the content
// bottom (556 to 596). The events card fills the whole page, and its list is inset 1 px at the
// sides and 4 px at top and bottom. Dropdown widths scale by 1.5 (190 to 285), while the users
// refresh button is a 32 px square at the content's right edge.
TEST(Layout, SshSettingsAndActivityAreasAt96And144) {
    struct Case {
        Size size;
        RECT authCard, lastAuthRow, sshTabs, sshCard, sshList, sshNotice, sectionUpdates, cardData, lastRow,
            addressesCard, addressesList, addressesNotice, eventsCard, eventsList;
        RECT passwordSwitch, shellDropdown, themeDropdown, autoCheckSwitch, usersRefresh;
    };
    const Case cases[] = {
        // Rows of the Settings page: (596 + 6 - 146 - 90 - 20) / 5 = 69, held at 66.
        {smallest96, {248, 100, 968, 280}, {248, 220, 968, 280}, {248, 288, 968, 328}, {248, 382, 968, 544},
         {249, 418, 967, 540}, {248, 556, 968, 596}, {248, 246, 968, 276}, {248, 448, 968, 580},
         {248, 514, 968, 580}, {248, 190, 968, 544}, {249, 226, 967, 540}, {248, 556, 968, 596},
         {248, 190, 968, 596}, {249, 194, 967, 592}, {852, 114, 948, 146}, {758, 234, 948, 266},
         {728, 187, 948, 219}, {852, 293, 948, 325}, {936, 338, 968, 370}},
        {large96, {248, 100, 1568, 280}, {248, 220, 1568, 280}, {248, 288, 1568, 328}, {248, 382, 1568, 904},
         {249, 418, 1567, 900}, {248, 916, 1568, 956}, {248, 246, 1568, 276}, {248, 448, 1568, 580},
         {248, 514, 1568, 580}, {248, 190, 1568, 904}, {249, 226, 1567, 900}, {248, 916, 1568, 956},
         {248, 190, 1568, 956}, {249, 194, 1567, 952}, {1452, 114, 1548, 146}, {1358, 234, 1548, 266},
         {1328, 187, 1548, 219}, {1452, 293, 1548, 325}, {1536, 338, 1568, 370}},
        {smallest144, {372, 150, 1452, 420}, {372, 330, 1452, 420}, {372, 432, 1452, 492}, {372, 573, 1452, 816},
         {373, 627, 1451, 810}, {372, 834, 1452, 894}, {372, 369, 1452, 414}, {372, 672, 1452, 870},
         {372, 771, 1452, 870}, {372, 285, 1452, 816}, {373, 339, 1451, 810}, {372, 834, 1452, 894},
         {372, 285, 1452, 894}, {373, 291, 1451, 888}, {1278, 171, 1422, 219}, {1137, 351, 1422, 399},
         {1092, 280, 1422, 328}, {1278, 439, 1422, 487}, {1404, 507, 1452, 555}},
        {large144, {372, 150, 2352, 420}, {372, 330, 2352, 420}, {372, 432, 2352, 492}, {372, 573, 2352, 1356},
         {373, 627, 2351, 1350}, {372, 1374, 2352, 1434}, {372, 369, 2352, 414}, {372, 672, 2352, 870},
         {372, 771, 2352, 870}, {372, 285, 2352, 1356}, {373, 339, 2351, 1350}, {372, 1374, 2352, 1434},
         {372, 285, 2352, 1434}, {373, 291, 2351, 1428}, {2178, 171, 2322, 219}, {2037, 351, 2322, 399},
         {1992, 280, 2322, 328}, {2178, 439, 2322, 487}, {2304, 507, 2352, 555}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.dpi) + " dpi, " + std::to_string(c.size.width) + " DIP wide");
        Sized s(c.size.dpi, c.size.width, c.size.height);
        // Page 1 is the SSH page here; pages 2 and 3 below carry the settings and activity rects.
        s.show(1);
        // OpenSSH Server is not installed here, so the SSH page reserves its notice band.
        expectRects({{&s.v().authCardRect, {"auth card", c.authCard}},
                        {&s.v().authRowRects[2], {"auth row 2", c.lastAuthRow}},
                        {&s.v().sshTabsRect, {"SSH tabs", c.sshTabs}},
                        {&s.v().sshCardRect, {"SSH card", c.sshCard}},
                        {&s.v().sshListRect, {"SSH list", c.sshList}},
                        {&s.v().sshNoticeRect, {"SSH notice", c.sshNotice}}});
        expectControl(s, IdPasswordAuthSwitch, c.passwordSwitch);
        expectControl(s, IdShellDropdown, c.shellDropdown);
        expectControl(s, IdRefreshUsersButton, c.usersRefresh);
        s.show(2);
        expectRects({{&s.v().settingsSectionRects[1], {"Updates heading", c.sectionUpdates}},
                        {&s.v().settingsCardRects[2], {"Data card", c.cardData}},
                        {&s.v().settingsRowRects[4], {"backups row", c.lastRow}},
                        {&s.v().addressesCardRect, {"addresses card", c.addressesCard}},
                        {&s.v().addressesListRect, {"addresses list", c.addressesList}},
                        {&s.v().addressesNoticeRect, {"addresses notice", c.addressesNotice}}});
        expectControl(s, IdThemeDropdown, c.themeDropdown);
        expectControl(s, IdAutoCheckSwitch, c.autoCheckSwitch);
        s.show(3);
        expectRects({{&s.v().activityCardRect, {"events card", c.eventsCard}},
                        {&s.v().activityListRect, {"events list", c.eventsList}}});
        // On tab 0 of page 3 neither a header nor a notice is reserved, which is why the events
        // list starts only 4 px below its card top.
        EXPECT_TRUE(IsRectEmpty(&s.v().activityHeaderRect)) << "the events list has no column titles";
        EXPECT_TRUE(IsRectEmpty(&s.v().activityNoticeRect));
    }
}

// The live list's widths add up to W: 124 + 136 + 90 + 80 + 176 + 92 = 698. Columns of 90, 80 and
// 176 are fixed and scale to 135, 120 and 264. At 144 dpi the events column is 1080 - 2 - 30 =
// 1048, so the 2 px border part is not scaled.
TEST(Layout, ColumnWidthsAt96And144) {
    struct Case {
        Size size;
        std::vector<int> live, accounts, keys, addresses, events, history, blocked;
    };
    const Case cases[] = {
        // W = 720 - 2 - 20 = 698: the live list's action column is the narrow one.
        {smallest96, {124, 136, 90, 80, 176, 92}, {150, 104, 130, 64, 140, 110}, {150, 130, 100, 80, 140, 100},
         {84, 231, 110, 273}, {698}, {140, 98, 150, 90, 100, 120}, {238, 180, 150, 130}},
        {large96, {343, 373, 90, 80, 176, 236}, {469, 385, 130, 64, 140, 110}, {430, 130, 100, 398, 140, 100},
         {84, 507, 110, 597}, {1298}, {419, 419, 150, 90, 100, 120}, {838, 180, 150, 130}},
        {smallest144, {187, 204, 135, 120, 264, 138}, {225, 157, 195, 96, 210, 165}, {225, 195, 150, 120, 210, 150},
         {126, 348, 165, 409}, {1048}, {210, 148, 225, 135, 150, 180}, {358, 270, 225, 195}},
        {large144, {516, 559, 135, 120, 264, 354}, {705, 577, 195, 96, 210, 165}, {646, 195, 150, 597, 210, 150},
         {126, 762, 165, 895}, {1948}, {629, 629, 225, 135, 150, 180}, {1258, 270, 225, 195}},
    };
    // The lists are measured without choosing a page, so their column widths already follow the
    // window size from the first layout.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.dpi) + " dpi, " + std::to_string(c.size.width) + " DIP wide");
        Sized s(c.size.dpi, c.size.width, c.size.height);
        EXPECT_EQ(s.columns(IdLiveSessionsList), c.live);
        EXPECT_EQ(s.columns(IdUsersList), c.accounts);
        EXPECT_EQ(s.columns(IdKeysList), c.keys);
        EXPECT_EQ(s.columns(IdAddressesList), c.addresses);
        EXPECT_EQ(s.columns(IdEventsList), c.events);
        EXPECT_EQ(s.columns(IdHistoryList), c.history);
        EXPECT_EQ(s.columns(IdBlockedList), c.blocked);
    }
}

// At W = 812 the wide action column is kept: 110 + 120 + 90 + 80 + 176 + 236 = 812. One pixel less
// switches it to 92, and the two flexible columns share 811 - 438 = 373 as 179 and 194.
TEST(Layout, LiveSessionActionColumnNarrowsJustUnder812) {
    // W = client width - 302 at 96 dpi.
    Sized wide(96, 302 + 812, 700);
    EXPECT_EQ(wide.columns(IdLiveSessionsList), (std::vector<int>{110, 120, 90, 80, 176, 236}));
    Sized narrow(96, 302 + 811, 700);
    EXPECT_EQ(narrow.columns(IdLiveSessionsList), (std::vector<int>{179, 194, 90, 80, 176, 92}));
}

// The row starts at the given x, and each next button follows the previous one after an 8 px gap.
TEST(Layout, ToolbarSqueezesToNaturalWidthsPlusAnEqualPad) {
    Sized s(96, 1000, 640);
    s.show(1);
    Painter& p = painter();
    auto natural = [&](int id) { return s.v().buttonWidth(*s.v().findControl(id)); };
    // With ample room every button is its natural width plus 24, at least 80.
    s.v().layoutButtonRow({IdAddUserButton, IdResetPasswordButton}, 300, 10, 900);
    EXPECT_EQ(childRect(s.host.control(IdAddUserButton)).right - childRect(s.host.control(IdAddUserButton)).left,
              std::max(80, natural(IdAddUserButton) + 24));
    EXPECT_EQ(childRect(s.host.control(IdResetPasswordButton)).left,
              300 + std::max(80, natural(IdAddUserButton) + 24) + 8);
    // Too little room: natural width plus (room - gaps - naturals) / count, at least 8.
    const std::vector<int> ids{IdAddUserButton, IdResetPasswordButton, IdChangeRoleButton,
                               IdDisableUserButton, IdCopyUserCommandButton, IdDeleteUserButton};
    int naturals = 0;
    for (int id : ids) naturals += natural(id);
    // Five 8 px gaps between six buttons, a pad of 10 per button, and 3 spare pixels. Integer
    // division gives (60 + 3) / 6 = 10, so the spare 3 are dropped.
    const int room = naturals + 5 * 8 + 6 * 10 + 3;
    s.v().layoutButtonRow(ids, 0, 10, room);
    for (int id : ids) {
        const RECT r = childRect(s.host.control(id));
        EXPECT_EQ(r.right - r.left, natural(id) + 10) << "button " << id;
    }
    // A room of 100 is below the sum of natural widths, so the pad would go negative; it is held
    // at its floor of 8.
    s.v().layoutButtonRow(ids, 0, 10, 100);
    for (int id : ids) {
        const RECT r = childRect(s.host.control(id));
        EXPECT_EQ(r.right - r.left, natural(id) + 8) << "button " << id << " keeps a pad of 8";
    }
    // Enable and Disable share one width.
    const int before = natural(IdDisableUserButton);
    // The natural width is the larger of the two captions plus 24, so switching the caption does
    // not resize the button.
    s.v().setCaption(IdDisableUserButton, L"Enable", 72);
    EXPECT_EQ(natural(IdDisableUserButton), before);
    EXPECT_EQ(before, std::max(p.textWidth(L"Enable", Body), p.textWidth(L"Disable", Body)) + 24);
}

// The computed height of 37 is raised to the floor of 52. The cards then end past the content
// bottom 480 - 44 = 436.
TEST(Layout, SettingsRowsStayBetween52And66) {
    Sized shortWindow(96, 1000, 480);  // (436 + 6 - 146 - 110) / 5 = 37
    shortWindow.show(2);
    EXPECT_EQ(shortWindow.v().settingsRowRects[0].bottom - shortWindow.v().settingsRowRects[0].top, 52);
    EXPECT_GT(shortWindow.v().settingsCardRects[2].bottom, 480 - 44) << "the rows run below the page";
    // In a 1400-high window the computed height is above the cap, so the rows are held at 66.
    Sized tallWindow(96, 1000, 1400);
    tallWindow.show(2);
    EXPECT_EQ(tallWindow.v().settingsRowRects[4].bottom - tallWindow.v().settingsRowRects[4].top, 66);
}

// The sessions card keeps 88 px from 456 (444 + 12) down to 544. Its list instead ends 4 px above
// the content bottom, at 436 - 4 = 432.
TEST(Layout, ShortWindowKeepsTheSessionsCardAndEndsTheListAboveTheContentBottom) {
    Sized s(96, 1000, 480);  // content bottom 436, status card bottom 444
    s.show(0);
    EXPECT_EQ(s.v().sessionsCardRect.bottom, 544);
    EXPECT_EQ(s.v().sessionsListRect.bottom, 432);
}

// Once installed, the SSH card grows to the content bottom 596. With keys loaded and public-key
// authentication off, it ends at 544 again, as it does when the band is reserved.
TEST(Layout, NoticeBandsFollowTheirTexts) {
    Sized s(96, 1000, 640);
    s.show(1);
    EXPECT_FALSE(IsRectEmpty(&s.v().sshNoticeRect)) << "not installed: the SSH page shows its notice";
    s.v().serverState.installed = true;
    s.show(1);
    EXPECT_TRUE(IsRectEmpty(&s.v().sshNoticeRect));
    EXPECT_EQ(s.v().sshCardRect.bottom, 596);
    s.v().keys.loaded = true;
    s.v().keys.pubkeyAuthentication = false;
    s.show(1);
    EXPECT_EQ(s.v().sshCardRect.bottom, 544);

    // Tab 2 of page 3 always reserves a band, while tab 1 reserves one only when there is a
    // history problem. Setting historyError brings back both the notice and the column header.
    s.show(3, 2);
    EXPECT_FALSE(IsRectEmpty(&s.v().activityNoticeRect)) << "the Blocked tab always keeps its band";
    s.show(3, 1);
    EXPECT_TRUE(IsRectEmpty(&s.v().activityNoticeRect)) << "no history problem, sessions not loaded yet";
    s.v().sessions.historyError = L"Cannot save the history.";
    s.show(3, 1);
    EXPECT_FALSE(IsRectEmpty(&s.v().activityNoticeRect));
    EXPECT_FALSE(IsRectEmpty(&s.v().activityHeaderRect));
    s.show(2, 0);
    EXPECT_FALSE(IsRectEmpty(&s.v().addressesNoticeRect)) << "the Addresses band is always reserved";
}

// The list is sized to whole rows: two rows give exactly twice the row height, and it hides when
// there are no rows.
TEST(Layout, ListsShowWholeRowsOnly) {
    Sized s(96, 1000, 640);
    s.show(1);
    s.v().serverState.installed = true;
    HWND accounts = s.host.control(IdUsersList);
    // For LVM_GETITEMRECT the left field carries the part to measure (LVIR_BOUNDS) on input, so it
    // must be set before the call.
    auto rowHeight = [&] {
        RECT item{};
        item.left = LVIR_BOUNDS;
        SendMessageW(accounts, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        return static_cast<int>(item.bottom - item.top);
    };
    s.v().setUsers({});
    EXPECT_FALSE(isVisibleStyle(accounts)) << "no rows: the list hides, the card shows its empty state";
    s.v().setUsers({Account{L"ann", L"", false, false}, Account{L"bob", L"", false, false}});
    const int row = rowHeight();
    // ASSERT stops the test here, because the height checks below divide by row and would be
    // meaningless with a wrong row height.
    ASSERT_GE(row, 44);
    EXPECT_LE(row, 45);
    EXPECT_TRUE(isVisibleStyle(accounts));
    EXPECT_EQ(childRect(accounts).bottom - childRect(accounts).top, 2 * row);
    std::vector<Account> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i].name = L"user" + std::to_wstring(i);
    // With 40 rows the list takes as many whole rows as fit. For example, a 122-high area with 44
    // px rows shows 2 rows, 88 px.
    s.v().setUsers(many);
    const RECT area = s.v().sshListRect;
    const int shown = childRect(accounts).bottom - childRect(accounts).top;
    EXPECT_EQ(shown, (area.bottom - area.top) / row * row);
    EXPECT_EQ(childRect(accounts).top, area.top);

    // An area lower than one row hides the list even with rows.
    s.v().placeList(IdUsersList, {area.left, area.top, area.right, area.top + row - 1}, many.size());
    EXPECT_FALSE(isVisibleStyle(accounts));
}

// On page 1, tab 1 the controls of other pages and tabs are hidden and moved to x = -32000, while
// IdGenerateKeyPairButton stays visible.
TEST(Layout, ControlsOfOtherPagesAndTabsAreParkedOnce) {
    Sized s(96, 1000, 640);
    s.show(1, 1);
    for (int id : {IdAddUserButton, IdServerSwitch, IdThemeDropdown, IdCopyAllEventsButton}) {
        EXPECT_FALSE(isVisibleStyle(s.host.control(id))) << id;
        EXPECT_EQ(childRect(s.host.control(id)).left, -32000) << id;
    }
    EXPECT_TRUE(isVisibleStyle(s.host.control(IdGenerateKeyPairButton)));
    // A control parked already is left where it is.
    HWND parked = s.host.control(IdAddUserButton);
    // The control is moved to the parking spot by hand at a 5 x 5 size. hideControl must then
    // leave it alone, which the unchanged 5 px width shows.
    SetWindowPos(parked, nullptr, -32000, -32000, 5, 5, SWP_NOZORDER | SWP_NOACTIVATE);
    s.v().hideControl(parked);
    EXPECT_EQ(childRect(parked).right - childRect(parked).left, 5);
}

// Both lists get a first row before the DPI change: events.resize keeps the view's data at 3
// entries, matching LVM_SETITEMCOUNT, so item 0 exists to be measured.
TEST(Layout, RowHeightsFollowADpiChange) {
    Sized s(96, 1000, 640);
    s.v().events.resize(3);
    s.v().setUsers({Account{L"ann", L"", false, false}});
    SendMessageW(s.host.control(IdEventsList), LVM_SETITEMCOUNT, 3, 0);
    s.host.setDpi(144);
    auto height = [&](int id) {
        RECT item{};
        item.left = LVIR_BOUNDS;
        SendMessageW(s.host.control(id), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        return static_cast<int>(item.bottom - item.top);
    };
    // 44 px rows at 96 dpi become 66 or 67 at 144. Event rows come out 6 px taller than account
    // rows at 144 dpi.
    EXPECT_GE(height(IdUsersList), 66);
    EXPECT_LE(height(IdUsersList), 67);
    EXPECT_EQ(height(IdEventsList) - height(IdUsersList), 72 - 66);
}

}  // namespace
}  // namespace olvarin
