// The list rows: what each cell says and in which colour, the pills, the selection, the inline
// session buttons and where a click hits them, read back from rows painted into memory bitmaps.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system.h"
#include "support/view_paint.h"
#include "view/formatters.h"
#include "view/list_rows.h"

namespace olvarin {
namespace {

using paint_test::closeTo;
using paint_test::hex;
using test::Canvas;
using test::inkColour;
using test::inkNearer;
using test::paintRow;
using test::rectText;
using test::ViewHost;

constexpr int64_t kMinute = 600'000'000;

Session liveSession(const wchar_t* user, const wchar_t* address, uint16_t port) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = port;
    s.method = L"publickey";
    s.started = nowFileTime() - 5 * kMinute;
    s.localAddress = L"192.0.2.1";
    s.localPort = 22;
    s.hasTraffic = true;
    s.receivedRate = 2048;
    s.sentRate = 0;
    return s;
}

Session historySession(const wchar_t* user, const wchar_t* address, SessionStatus result, int32_t failures = 0) {
    Session s;
    s.user = user;
    s.address = address;
    s.port = 50000;
    s.started = nowFileTime() - 60 * kMinute;
    s.ended = result == SessionStatus::ended ? s.started + 5 * kMinute : 0;
    s.result = result;
    s.failures = failures;
    return s;
}

BlockedAddress blocked(const wchar_t* address, bool active) { return BlockedAddress{address, nowFileTime(), active}; }

KeyEntry key(const wchar_t* user, const wchar_t* comment, bool ignored = false, bool shared = false) {
    KeyEntry k;
    k.user = user;
    k.type = L"ssh-ed25519";
    k.blob = std::wstring(L"AAAA") + comment;
    k.comment = comment;
    k.fingerprint = L"SHA256:abc";
    k.file = L"C:\\Users\\x\\.ssh\\authorized_keys";
    k.inAdministratorsFile = shared;
    k.ignored = ignored;
    return k;
}

// The cells of a row as the row painters place them.
struct RowGeometry {
    RECT row{};
    std::vector<int> x, w;
    int mid = 0;
    RECT cell(View::Impl& v, int c) const { return {x[c], row.top, x[c] + w[c] - v.d(12), row.bottom}; }
};

RowGeometry geometry(ViewHost& host, int listId, int row, int columns) {
    RowGeometry g;
    g.row = test::rowRect(host, listId, row);
    host.impl().columnLayout(host.control(listId), g.row, columns, g.x, g.w);
    g.mid = (g.row.top + g.row.bottom) / 2;
    return g;
}

// A point inside the icon circle of a cell but off its icon: the circle's own fill.
POINT circleFillPoint(View::Impl& v, int x, int mid) { return {x + v.d(4), mid}; }

class ListRowsTest : public testing::TestWithParam<test::Look> {
protected:
    static void TearDownTestSuite() { test::releaseSharedHosts(); }
    bool dark() const { return GetParam().dark; }
    ViewHost& host = test::sharedHost(GetParam(), 1400, 760);

    std::unique_ptr<Canvas> rows(int listId, int count) { return test::paintRows(host, listId, count); }
    // The icon circle of a row's column has the colour's tint over the card.
    bool circleOf(const Canvas& canvas, const RowGeometry& g, int column, COLORREF colour) {
        View::Impl& v = host.impl();
        const POINT at = circleFillPoint(v, g.x[column], g.mid);
        const COLORREF expected = blendColor(v.palette.card, colour, dark() ? 18 : 12);
        const bool ok = closeTo(canvas.pixel(at.x, at.y), expected, 3);
        if (!ok) ADD_FAILURE() << "circle " << hex(canvas.pixel(at.x, at.y)) << " wanted " << hex(expected);
        return ok;
    }
    // The pill at a row's column has the kind's fill.
    bool pillOf(const Canvas& canvas, const RowGeometry& g, int column, int kind) {
        const COLORREF found = canvas.pixel(g.x[column] + host.impl().d(3), g.mid);
        const bool ok = closeTo(found, pillColours(kind, dark()).fill, 3);
        if (!ok) ADD_FAILURE() << "pill " << hex(found) << " wanted " << hex(pillColours(kind, dark()).fill);
        return ok;
    }
};

INSTANTIATE_TEST_SUITE_P(Looks, ListRowsTest, test::allLooks(), test::lookName);

TEST(PillColours, TheFiveKindsInBothThemes) {
    EXPECT_EQ(pillColours(PillSuccess, false).fill, RGB(0xDF, 0xF6, 0xDD));
    EXPECT_EQ(pillColours(PillSuccess, false).text, RGB(0x0E, 0x5C, 0x0E));
    EXPECT_EQ(pillColours(PillAccent, true).fill, RGB(0x00, 0x3A, 0x60));
    EXPECT_EQ(pillColours(PillAccent, true).text, RGB(0x99, 0xD6, 0xFF));
    EXPECT_EQ(pillColours(PillNeutral, false).fill, RGB(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(pillColours(PillWarning, true).fill, RGB(0x4A, 0x3C, 0x14));
    EXPECT_EQ(pillColours(PillError, false).text, RGB(0xA4, 0x26, 0x2C));
    EXPECT_EQ(pillColours(PillError, true).fill, RGB(0x52, 0x28, 0x2A));
    EXPECT_EQ(pillColours(9, false).fill, pillColours(PillNeutral, false).fill);
    EXPECT_EQ(pillColours(-1, true).text, pillColours(PillNeutral, true).text);
    EXPECT_EQ(rowSeparatorColour(false), RGB(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(rowSeparatorColour(true), RGB(0x34, 0x34, 0x34));
}

TEST_P(ListRowsTest, SigningInSessionWithRefusalsAndItsButtons) {
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    Session signingIn = liveSession(L"", L"203.0.113.9", 50100);
    signingIn.signingIn = true;
    signingIn.failures = 3;
    Session ipv6 = liveSession(L"ann", L"2001:db8::5", 50200);
    ipv6.ipv6 = true;
    snapshot.live = {signingIn, ipv6};
    snapshot.blocked = {blocked(L"2001:db8::5", true)};
    v.setSessions(snapshot);

    const auto painted = rows(IdLiveSessionsList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry g = geometry(host, IdLiveSessionsList, 0, 6);
    EXPECT_TRUE(circleOf(canvas, g, 0, pal.secondaryText)) << "clock circle";
    EXPECT_TRUE(inkNearer(canvas, g.cell(v, 2), pal.card, pal.error, pal.secondaryText)) << "Refused ×3 in error";
    EXPECT_TRUE(inkNearer(canvas, g.cell(v, 1), pal.card, pal.secondaryText, pal.error)) << "address not blocked";
    const RECT userText{g.x[0] + v.d(40), g.row.top, g.x[0] + g.w[0] - v.d(12), g.row.bottom};
    EXPECT_TRUE(inkNearer(canvas, userText, pal.card, pal.secondaryText, pal.text)) << "Signing in… is secondary";

    // Both buttons of the IPv4 row are enabled: their labels are in the text colour.
    const COLORREF enabledLabel = pal.buttonTextColor(ButtonStandard, false, false);
    const COLORREF disabledLabel = pal.buttonTextColor(ButtonStandard, false, true);
    for (int b = 0; b < 2; ++b) {
        RECT button{};  // the part inside the row: a row paints nothing beyond it
        const RECT whole = v.sessionButtonRect(host.control(IdLiveSessionsList), g.row, b);
        IntersectRect(&button, &whole, &g.row);
        const COLORREF face = canvas.pixel(button.left + v.d(4), button.top + v.d(4));
        EXPECT_NE(face, pal.card) << "button " << b << " face at " << rectText(button);
        EXPECT_TRUE(inkNearer(canvas, button, face, enabledLabel, disabledLabel)) << "button " << b;
    }

    // The IPv6 row from a blocked address: address in error, both buttons disabled.
    const RowGeometry g1 = geometry(host, IdLiveSessionsList, 1, 6);
    EXPECT_TRUE(inkNearer(canvas, g1.cell(v, 1), pal.card, pal.error, pal.secondaryText));
    EXPECT_TRUE(circleOf(canvas, g1, 0, pal.accent));
    for (int b = 0; b < 2; ++b) {
        RECT button{};
        const RECT whole = v.sessionButtonRect(host.control(IdLiveSessionsList), g1.row, b);
        IntersectRect(&button, &whole, &g1.row);
        const COLORREF face = canvas.pixel(button.left + v.d(4), button.top + v.d(4));
        EXPECT_TRUE(inkNearer(canvas, button, face, disabledLabel, enabledLabel))
            << "button " << b << " ink " << hex(inkColour(canvas, button, face)) << " face " << hex(face);
    }
}

TEST_P(ListRowsTest, TrafficCellMutesAnIdleDirection) {
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    Session s = liveSession(L"ann", L"192.0.2.7", 50001);
    s.receivedRate = 2048;
    s.sentRate = -5;  // an unusable rate reads as nothing moving
    Session quiet = liveSession(L"bob", L"192.0.2.8", 50002);
    quiet.hasTraffic = false;
    snapshot.live = {s, quiet};
    v.setSessions(snapshot);
    const auto painted = rows(IdLiveSessionsList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry g = geometry(host, IdLiveSessionsList, 0, 6);
    const RECT cell = g.cell(v, 4);
    const int half = (cell.right - cell.left) / 2;
    const RECT downArrow{cell.left, g.mid - v.d(6), cell.left + v.d(12), g.mid + v.d(6)};
    const RECT upArrow{cell.left + half, g.mid - v.d(6), cell.left + half + v.d(12), g.mid + v.d(6)};
    EXPECT_TRUE(inkNearer(canvas, downArrow, pal.card, pal.accent, pal.tertiaryText));
    EXPECT_TRUE(inkNearer(canvas, upArrow, pal.card, pal.tertiaryText, pal.success));

    // Without traffic data the cell holds one dash and no arrows.
    const RowGeometry g1 = geometry(host, IdLiveSessionsList, 1, 6);
    const RECT quietCell = g1.cell(v, 4);
    const RECT ink = test::inkBox(canvas, quietCell, pal.card);
    EXPECT_LE(ink.right - ink.left, v.d(20)) << "one dash " << rectText(ink);
    EXPECT_LE(ink.bottom - ink.top, v.d(4)) << "a flat dash " << rectText(ink);
}

TEST_P(ListRowsTest, AccountRowsPillsAndNames) {
    View::Impl& v = host.impl();
    v.setUsers({Account{L"admin", L"Ada Admin", false, true}, Account{L"guest", L"", true, false}});
    const auto painted = rows(IdUsersList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry a = geometry(host, IdUsersList, 0, 6);
    EXPECT_TRUE(circleOf(canvas, a, 0, pal.accent));
    EXPECT_TRUE(pillOf(canvas, a, 2, PillAccent))
        << "Administrator pill " << hex(canvas.pixel(a.x[2] + v.d(3), a.mid));
    EXPECT_TRUE(pillOf(canvas, a, 5, PillSuccess));
    EXPECT_TRUE(inkNearer(canvas, {a.x[2], a.row.top, a.x[2] + a.w[2], a.row.bottom},
                          pillColours(PillAccent, dark()).fill, pillColours(PillAccent, dark()).text, pal.card));

    const RowGeometry g = geometry(host, IdUsersList, 1, 6);
    EXPECT_TRUE(circleOf(canvas, g, 0, pal.tertiaryText));
    EXPECT_TRUE(pillOf(canvas, g, 2, PillNeutral));
    EXPECT_TRUE(pillOf(canvas, g, 5, PillNeutral));
    // A pill is as wide as its text plus 16.
    const int pillRight = g.x[5] + painter().textWidth(L"Disabled", Small) + v.d(16);
    EXPECT_TRUE(closeTo(canvas.pixel(pillRight - v.d(3), g.mid), pillColours(PillNeutral, dark()).fill, 3));
    EXPECT_EQ(canvas.pixel(pillRight + v.d(3), g.mid), pal.card);
}

TEST_P(ListRowsTest, KeyRowsShowIgnoredAndSwitchedOffKeys) {
    View::Impl& v = host.impl();
    KeyInventory inventory;
    inventory.loaded = true;
    inventory.pubkeyAuthentication = false;
    inventory.keys = {key(L"ann", L"laptop", true), key(L"bob", L"desk")};
    v.setAuthAndKeys(inventory);
    const auto painted = rows(IdKeysList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry ignored = geometry(host, IdKeysList, 0, 6);
    EXPECT_TRUE(circleOf(canvas, ignored, 0, pal.warning));
    EXPECT_TRUE(pillOf(canvas, ignored, 5, PillWarning));
    const RECT name{ignored.x[0] + v.d(40), ignored.row.top, ignored.x[0] + ignored.w[0] - v.d(12), ignored.row.bottom};
    EXPECT_TRUE(inkNearer(canvas, name, pal.card, pal.secondaryText, pal.text));

    const RowGeometry off = geometry(host, IdKeysList, 1, 6);
    EXPECT_TRUE(circleOf(canvas, off, 0, pal.secondaryText));
    EXPECT_TRUE(pillOf(canvas, off, 5, PillNeutral));
}

TEST_P(ListRowsTest, AddressRowsSwitchIconAndPill) {
    View::Impl& v = host.impl();
    AddressEntry on;
    on.kind = AddressKind::custom;
    on.address = L"office.example.net";
    on.label = L"Office";
    AddressEntry off = on;
    off.address = L"home.example.net";
    off.enabled = false;
    v.addresses = {on, off};
    SendMessageW(host.control(IdAddressesList), LVM_SETITEMCOUNT, 2, 0);
    const auto painted = rows(IdAddressesList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry g0 = geometry(host, IdAddressesList, 0, 4);
    const RowGeometry g1 = geometry(host, IdAddressesList, 1, 4);
    const RECT switchOn = v.addressSwitchRect(g0.row);
    const RECT switchOff = v.addressSwitchRect(g1.row);
    EXPECT_NE(canvas.pixel(switchOn.left + v.d(8), g0.mid), pal.card) << "switch drawn";
    EXPECT_NE(canvas.pixel(switchOn.left + v.d(8), g0.mid), canvas.pixel(switchOff.left + v.d(8), g1.mid))
        << "on and off tracks differ";
    EXPECT_TRUE(circleOf(canvas, g0, 1, pal.accent));
    EXPECT_TRUE(circleOf(canvas, g1, 1, pal.tertiaryText))
        << "a switched-off address is dimmed";
    // Its Type pill keeps its colour.
    EXPECT_TRUE(pillOf(canvas, g1, 2, PillAccent));
}

TEST_P(ListRowsTest, HistoryRowsResultPillsAndDurations) {
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    Session unknownUser = historySession(L"root", L"198.51.100.4", SessionStatus::failed, 5);
    unknownUser.invalidUser = true;
    snapshot.history = {unknownUser, historySession(L"ann", L"198.51.100.5", SessionStatus::active),
                        historySession(L"bob", L"198.51.100.6", SessionStatus::ended)};
    v.setSessions(snapshot);
    const auto painted = rows(IdHistoryList, 3);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;

    const RowGeometry failed = geometry(host, IdHistoryList, 0, 6);
    EXPECT_TRUE(circleOf(canvas, failed, 0, pal.error));
    EXPECT_TRUE(pillOf(canvas, failed, 5, PillError));
    const int noSuchUser = painter().textWidth(L"No such user", Small) + v.d(16);
    EXPECT_TRUE(closeTo(canvas.pixel(failed.x[5] + noSuchUser - v.d(3), failed.mid), pillColours(PillError, dark()).fill, 3))
        << "the pill is as wide as \"No such user\"";

    const RowGeometry active = geometry(host, IdHistoryList, 1, 6);
    EXPECT_TRUE(pillOf(canvas, active, 5, PillAccent));
    const RowGeometry ended = geometry(host, IdHistoryList, 2, 6);
    EXPECT_TRUE(pillOf(canvas, ended, 5, PillNeutral));
    EXPECT_TRUE(circleOf(canvas, ended, 0, pal.secondaryText));
}

TEST_P(ListRowsTest, BlockedRowsAndEventRows) {
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.blocked = {blocked(L"203.0.113.7", true), blocked(L"203.0.113.8", false)};
    v.setSessions(snapshot);
    const auto painted = rows(IdBlockedList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;
    const RowGeometry activeRule = geometry(host, IdBlockedList, 0, 4);
    EXPECT_TRUE(circleOf(canvas, activeRule, 0, pal.error));
    EXPECT_TRUE(pillOf(canvas, activeRule, 3, PillSuccess));
    const RowGeometry offRule = geometry(host, IdBlockedList, 1, 4);
    EXPECT_TRUE(circleOf(canvas, offRule, 0, pal.tertiaryText));
    EXPECT_TRUE(pillOf(canvas, offRule, 3, PillNeutral));

    // Events, newest first: the error line's icon and text in the error colour.
    v.events = {ActivityEvent{L"09:00:00", L"Server started.", LogSuccess},
                ActivityEvent{L"09:00:05", L"Error: the service did not start.", LogError}};
    SendMessageW(host.control(IdEventsList), LVM_SETITEMCOUNT, 2, 0);
    const RECT first = test::rowRect(host, IdEventsList, 0);
    const RECT second = test::rowRect(host, IdEventsList, 1);
    Canvas events(first.right + v.d(40), second.bottom);
    paintRow(host, IdEventsList, 0, events);
    paintRow(host, IdEventsList, 1, events);
    for (const RECT& row : {first, second}) {
        const int x0 = row.left + v.d(16);
        const int mid = (row.top + row.bottom) / 2;
        const RECT icon{x0 - v.d(2), mid - v.d(8), x0 + v.d(14), mid + v.d(8)};
        const RECT text{x0 + v.d(96), row.top, row.right - v.d(16), row.bottom};
        const bool error = row.top == first.top;
        EXPECT_TRUE(inkNearer(events, icon, pal.card, error ? pal.error : pal.success, error ? pal.success : pal.error));
        EXPECT_TRUE(inkNearer(events, text, pal.card, error ? pal.error : pal.text, error ? pal.text : pal.error));
    }
    EXPECT_GT(events.countNot(pal.card, {first.left + v.d(36), first.top, first.left + v.d(112), first.bottom}), 0)
        << "the time";
}

TEST_P(ListRowsTest, SelectedRowHasAFillAndAnAccentBarInsteadOfASeparator) {
    View::Impl& v = host.impl();
    v.setUsers({Account{L"ann", L"", false, false}, Account{L"bob", L"", false, false}});
    v.selectPage(1);  // shown at its size, so selecting does not scroll
    v.selectRow(IdUsersList, 0);
    ASSERT_EQ(test::rowRect(host, IdUsersList, 0).top, 0);
    const auto painted = rows(IdUsersList, 2);
    const Canvas& canvas = *painted;
    const Palette& pal = v.palette;
    const RECT selected = test::rowRect(host, IdUsersList, 0);
    const RECT plain = test::rowRect(host, IdUsersList, 1);
    const int mid = (selected.top + selected.bottom) / 2;
    EXPECT_TRUE(closeTo(canvas.pixel(selected.left + v.d(5), mid), pal.accent, 3))
        << "accent bar " << hex(canvas.pixel(selected.left + v.d(5), mid));
    EXPECT_TRUE(closeTo(canvas.pixel(selected.left + v.d(10), selected.top + v.d(6)), pal.selectionColor(), 2));
    EXPECT_EQ(canvas.pixel(selected.left + v.d(2), mid), pal.card) << "the fill is inset by 4";
    EXPECT_NE(canvas.pixel(selected.left + v.d(100), selected.bottom - 1), rowSeparatorColour(dark()));
    EXPECT_EQ(canvas.pixel(plain.left + v.d(100), plain.bottom - 1), rowSeparatorColour(dark())) << "separator";
    EXPECT_EQ(canvas.pixel(plain.left + v.d(6), plain.bottom - 1), pal.card) << "separator starts at 12";
}

TEST(ListRows, RowsWithoutRecordsKeepTheirBackgroundOnly) {
    ViewHost host(1400, 760);
    View::Impl& v = host.impl();
    v.setUsers({Account{L"ann", L"", false, false}});
    SendMessageW(host.control(IdUsersList), LVM_SETITEMCOUNT, 3, LVSICF_NOINVALIDATEALL);
    const SIZE size = test::rowsSize(host, IdUsersList, 3);
    Canvas canvas(size.cx, size.cy);
    canvas.paint(RGB(1, 2, 3), [](Painter&) {});
    EXPECT_EQ(paintRow(host, IdUsersList, 2, canvas), CDRF_SKIPDEFAULT);
    const RECT row = test::rowRect(host, IdUsersList, 2);
    EXPECT_EQ(canvas.pixel(row.left + v.d(30), (row.top + row.bottom) / 2), v.palette.card) << "background";
    EXPECT_EQ(canvas.countNot(v.palette.card, {row.left, row.top, row.right, row.bottom - 1}), 0) << "nothing else";
    EXPECT_EQ(canvas.countNot(RGB(1, 2, 3), {0, 0, canvas.width(), row.top}), 0) << "only its own row";
}

TEST(ListRows, CustomDrawAsksForItemsAndLeavesOtherStagesAlone) {
    ViewHost host(1120, 720);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = host.control(IdLiveSessionsList);
    draw.nmcd.hdr.idFrom = IdLiveSessionsList;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    auto send = [&] {
        return SendMessageW(host.window(), WM_NOTIFY, IdLiveSessionsList, reinterpret_cast<LPARAM>(&draw));
    };
    EXPECT_EQ(send(), CDRF_NOTIFYITEMDRAW);
    draw.nmcd.dwDrawStage = CDDS_POSTPAINT;
    EXPECT_EQ(send(), CDRF_DODEFAULT);
    draw.nmcd.dwDrawStage = CDDS_ITEMPOSTPAINT;
    EXPECT_EQ(send(), CDRF_DODEFAULT);
}

// The list view itself asks for the rows: its own paint shows them.
TEST(ListRows, TheListViewPaintsThroughTheRowPainters) {
    ViewHost host(1400, 760);
    View::Impl& v = host.impl();
    v.setUsers({Account{L"admin", L"", false, true}});
    v.selectPage(1);
    HWND list = host.control(IdUsersList);
    ASSERT_TRUE(test::isVisibleStyle(list));
    RECT client{};
    GetClientRect(list, &client);
    Canvas canvas(client.right, client.bottom);
    SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();
    const RowGeometry g = geometry(host, IdUsersList, 0, 6);
    EXPECT_TRUE(closeTo(canvas.pixel(g.x[2] + v.d(3), g.mid), pillColours(PillAccent, false).fill, 3))
        << hex(canvas.pixel(g.x[2] + v.d(3), g.mid));
}

// ---- Inline session buttons ----

struct ButtonCase {
    int width;
    int dpi;
    bool iconsOnly;
};

class SessionButtonsTest : public testing::TestWithParam<ButtonCase> {};

INSTANTIATE_TEST_SUITE_P(Widths, SessionButtonsTest,
                         testing::Values(ButtonCase{1400, 96, false}, ButtonCase{1000, 96, true},
                                         ButtonCase{2000, 144, false}, ButtonCase{1500, 144, true}),
                         [](const testing::TestParamInfo<ButtonCase>& info) {
                             return std::to_string(info.param.width) + "At" + std::to_string(info.param.dpi);
                         });

TEST_P(SessionButtonsTest, PlacesAndHitAreas) {
    const ButtonCase c = GetParam();
    ViewHost host(c.width, 760, WS_POPUP);
    if (c.dpi != 96) host.setDpi(c.dpi);
    View::Impl& v = host.impl();
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.live = {liveSession(L"ann", L"192.0.2.7", 50001), liveSession(L"bob", L"192.0.2.8", 50002)};
    v.setSessions(snapshot);
    HWND list = host.control(IdLiveSessionsList);
    const RowGeometry g = geometry(host, IdLiveSessionsList, 1, 6);
    ASSERT_EQ(g.w[5] < v.d(236), c.iconsOnly) << "action column " << g.w[5];

    const RECT b0 = v.sessionButtonRect(list, g.row, 0);
    const RECT b1 = v.sessionButtonRect(list, g.row, 1);
    const int x5 = g.x[5];
    EXPECT_EQ(b0.left, x5);
    EXPECT_EQ(b0.top, g.mid - v.d(28) / 2);
    EXPECT_EQ(b0.bottom, g.mid + v.d(28) / 2);
    if (c.iconsOnly) {
        EXPECT_EQ(b0.right, x5 + v.d(34));
        EXPECT_EQ(b1.left, x5 + v.d(34) + v.d(8));
        EXPECT_EQ(b1.right, b1.left + v.d(34));
    } else {
        EXPECT_EQ(b0.right, x5 + v.d(38) + painter().textWidth(L"Disconnect", Small));
        EXPECT_EQ(b1.left, b0.right + v.d(8));
        EXPECT_EQ(b1.right, b1.left + v.d(38) + painter().textWidth(L"Block address", Small));
    }

    auto centre = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    EXPECT_EQ(v.sessionButtonAt(1, centre(b0)), 0);
    EXPECT_EQ(v.sessionButtonAt(1, centre(b1)), 1);
    EXPECT_EQ(v.sessionButtonAt(1, {b0.left, b0.top}), 0) << "top-left corner is inside";
    EXPECT_EQ(v.sessionButtonAt(1, {b0.right, g.mid}), -1) << "the gap between them";
    EXPECT_EQ(v.sessionButtonAt(1, {b1.left - 1, g.mid}), -1);
    EXPECT_EQ(v.sessionButtonAt(1, {b1.right, g.mid}), -1);
    EXPECT_EQ(v.sessionButtonAt(1, {centre(b0).x, b0.top - 1}), -1) << "above the button";
    EXPECT_EQ(v.sessionButtonAt(1, {x5 - 1, g.mid}), -1);
    EXPECT_EQ(v.sessionButtonAt(0, centre(b0)), -1) << "row 0's buttons are elsewhere";
    EXPECT_EQ(v.sessionButtonAt(2, centre(b0)), -1) << "no such session";
    EXPECT_EQ(v.sessionButtonAt(-1, centre(b0)), -1);

    // The buttons are painted where their hit areas are.
    const auto painted = test::paintRows(host, IdLiveSessionsList, 2);
    const Canvas& canvas = *painted;
    EXPECT_NE(canvas.pixel(b0.left + v.d(3), g.mid), v.palette.card);
    EXPECT_NE(canvas.pixel(b1.right - v.d(3), g.mid), v.palette.card);
    EXPECT_EQ(canvas.pixel(b0.right + v.d(4), g.mid), v.palette.card) << "gap";
    EXPECT_EQ(canvas.pixel(b0.left - v.d(4), g.mid), v.palette.card) << "before the first button";
}

// ---- Texts of the account cells and the live connection behind a row ----

TEST(ListRows, KeyNamesAreDrawnSoTheyCannotPassForOthers) {
    View::Impl v(nullptr, [](const Request&) {});
    struct Case {
        std::wstring comment, shown;
    } cases[] = {
        {L"", L"(no name)"},
        {L"alice@laptop", L"alice@laptop"},
        {L"\u202Epotpal", L"\uFFFDpotpal"},
        {L"desk\u2029\u2066top\tkey", L"desk\uFFFD\uFFFDtop\uFFFDkey"},
        {std::wstring(5000, L'k'), std::wstring(63, L'k') + L"\u2026"},
    };
    for (const Case& c : cases) {
        KeyEntry k = key(L"ann", L"");
        k.comment = c.comment;
        EXPECT_EQ(v.keyListName(k), c.shown) << testing::PrintToString(c.comment);
    }
}

TEST(ListRows, KeyCountCountsMatchingUsableKeys) {
    View::Impl v(nullptr, [](const Request&) {});
    const Account admin{L"Admin", L"", false, true};
    const Account ann{L"ann", L"", false, false};
    EXPECT_EQ(v.keyCountText(ann), L"\u2014") << "before the inventory is read";
    v.keys.loaded = true;
    EXPECT_EQ(v.keyCountText(ann), L"0");
    v.keys.keys = {key(L"ANN", L"a"), key(L"ann", L"b"), key(L"ann", L"c", true), key(L"", L"shared", false, true),
                   key(L"admin", L"own")};
    EXPECT_EQ(v.keyCountText(ann), L"2") << "case of ASCII letters ignored, the ignored key not counted";
    EXPECT_EQ(v.keyCountText(admin), L"2") << "its own key and the shared file's";
    EXPECT_EQ(v.keyCountText(Account{L"\u00C4nn", L"", false, false}), L"0") << "only ASCII letters fold";
}

TEST(ListRows, LastSignInSkipsRefusalsAndFoldsAsciiOnly) {
    View::Impl v(nullptr, [](const Request&) {});
    EXPECT_EQ(v.lastSignInText(L"ann"), L"\u2014") << "before the first snapshot";
    v.sessions.loaded = true;
    Session refused = historySession(L"ann", L"192.0.2.1", SessionStatus::failed, 1);
    refused.started = 200'000'000'000'000'000;
    Session ok = historySession(L"ANN", L"192.0.2.1", SessionStatus::ended);
    ok.started = 100'000'000'000'000'000;
    v.sessions.history = {refused, ok};
    EXPECT_EQ(v.lastSignInText(L"ann"), formatTimestamp(ok.started));
    EXPECT_EQ(v.lastSignInText(L"bob"), L"\u2014");
    v.sessions.history = {historySession(L"\u00E4nn", L"192.0.2.1", SessionStatus::ended)};
    EXPECT_EQ(v.lastSignInText(L"\u00C4NN"), L"\u2014");
}

TEST(ListRows, LiveConnectionOfARow) {
    View::Impl v(nullptr, [](const Request&) {});
    Session live = liveSession(L"ann", L"::ffff:192.0.2.7", 50001);
    v.sessions.live = {liveSession(L"bob", L"192.0.2.8", 50001), live};
    const Session* self = v.liveConnectionFor(v.sessions.live[0]);
    EXPECT_EQ(self, &v.sessions.live[0]) << "a live row is its own connection";

    Session history = historySession(L"ann", L"192.0.2.7", SessionStatus::active);
    history.port = 50001;
    EXPECT_EQ(v.liveConnectionFor(history), &v.sessions.live[1]) << "matched by canonical address and port";
    history.port = 50002;
    EXPECT_EQ(v.liveConnectionFor(history), nullptr);
}

TEST(ListRows, RefusedSignInsCountInCanonicalForm) {
    View::Impl v(nullptr, [](const Request&) {});
    v.sessions.history = {historySession(L"a", L"::ffff:203.0.113.7", SessionStatus::failed, 4),
                          historySession(L"b", L"203.0.113.7", SessionStatus::failed, 1),
                          historySession(L"c", L"203.0.113.7", SessionStatus::ended),
                          historySession(L"d", L"203.0.113.70", SessionStatus::failed, 1)};
    EXPECT_EQ(v.refusedSignIns(L"203.0.113.7"), 2u);
    EXPECT_EQ(v.refusedSignIns(L"[2001:DB8::1]"), 0u);
}

}  // namespace
}  // namespace olvarin
