// The window's own painting: sidebar and page headers, status bar, notices, column titles, empty
// states and the SSH, Settings and Activity pages, read back from memory bitmaps in both themes.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sessions/history.h"
#include "support/view_paint.h"
#include "view/page_painting.h"

namespace olvarin {
namespace {

using paint_test::closeTo;
using paint_test::hex;
using test::Canvas;
using test::inkColour;
using test::inkNearer;
using test::paintClient;
using test::rectText;
using test::ViewHost;

constexpr int kWidth = 1200;
constexpr int kHeight = 760;

class PagePaintingTest : public testing::TestWithParam<test::Look> {
protected:
    bool dark() const { return GetParam().dark; }
    const int width = MulDiv(kWidth, GetParam().dpi, 96);
    const int height = MulDiv(kHeight, GetParam().dpi, 96);
    static void TearDownTestSuite() { test::releaseSharedHosts(); }
    ViewHost& host = test::sharedHost(GetParam(), kWidth, kHeight);
    View::Impl& v = host.impl();
    Canvas canvas{width, height};
    void paint() { paintClient(host, canvas); }
};

INSTANTIATE_TEST_SUITE_P(Looks, PagePaintingTest, test::allLooks(), test::lookName);

RECT statusIconArea(View::Impl& v) {
    const int mid = (v.statusBarRect.top + v.statusBarRect.bottom) / 2;
    return {v.statusBarRect.left, mid - v.d(8), v.statusBarRect.left + v.d(16), mid + v.d(8)};
}

TEST(PageTexts, StatusAndSidebarLines) {
    View::Impl v(nullptr, [](const Request&) {});
    v.statusMessage = L"Error: it failed.";
    EXPECT_EQ(v.statusText(), L"Error: it failed.");
    EXPECT_EQ(v.sidebarStatusText(), L"OpenSSH Server not installed");
    v.busy = true;
    EXPECT_EQ(v.statusText(), L"Working\u2026");
    EXPECT_EQ(v.sidebarStatusText(), L"Working\u2026");
    v.updateState = 3;
    EXPECT_EQ(v.statusText(), L"Updating\u2026");
    EXPECT_EQ(v.sidebarStatusText(), L"Updating\u2026");
    v.updateState = 4;
    EXPECT_EQ(v.statusText(), L"Updating\u2026");
    v.busy = false;
    v.serverState.installed = true;
    v.serverState.running = true;
    v.serverState.firewallOpen = true;
    EXPECT_EQ(v.sidebarStatusText(), L"SSH server running");
    v.serverState.selfTest.kind = kSelfTestNoConnection;
    EXPECT_EQ(v.sidebarStatusText(), L"SSH server not answering");
    v.serverState.running = false;
    EXPECT_EQ(v.sidebarStatusText(), L"SSH server off");
}

TEST(PageTexts, HistorySummary) {
    View::Impl v(nullptr, [](const Request&) {});
    EXPECT_EQ(v.historySummaryText(), defaultHistoryPath()) << "nothing counted before the first snapshot";
    v.sessions.loaded = true;
    v.sessions.historyPath = L"D:\\data\\connections.tsv";
    EXPECT_EQ(v.historySummaryText(), L"D:\\data\\connections.tsv \u00B7 0 sessions");
    v.sessions.history.resize(1);
    EXPECT_EQ(v.historySummaryText(), L"D:\\data\\connections.tsv \u00B7 1 session");
    v.sessions.history.resize(2000);
    EXPECT_EQ(v.historySummaryText(), L"D:\\data\\connections.tsv \u00B7 2000 sessions");
}

TEST(PageTexts, BlockedTabNeverCallsAFailedReadAnEmptyList) {
    View::Impl v(nullptr, [](const Request&) {});
    const std::wstring note = L"Blocks are Windows Firewall rules. They stay after a restart and work while Olvarin "
                              L"is closed; the server switch leaves them alone.";
    const std::wstring error = L"Firewall policy unavailable: Access is denied.";
    struct Case {
        bool loaded, read;
        std::wstring error, empty, notice;
        int kind;
    } cases[] = {
        {false, false, L"", L"Reading blocked addresses\u2026", note, NoticeInfo},
        {true, true, L"", L"No address is blocked.", note, NoticeInfo},
        {true, false, error, L"The blocked addresses could not be read.", error, NoticeError},
        {true, true, error, L"No address is blocked.",
         L"The list could not be refreshed and may be out of date. " + error, NoticeWarning},
    };
    for (const Case& c : cases) {
        v.sessions.loaded = c.loaded;
        v.sessions.blockedRead = c.read;
        v.sessions.blockedError = c.error;
        EXPECT_EQ(v.blockedEmptyText(), c.empty) << c.loaded << c.read;
        EXPECT_EQ(v.blockedNotice().text, c.notice) << c.loaded << c.read;
        EXPECT_EQ(v.blockedNotice().kind, c.kind) << c.loaded << c.read;
    }
}

TEST(PageTexts, NoticeFillsClampTheirKind) {
    EXPECT_EQ(noticeFill(0, false), RGB(0xF6, 0xF6, 0xF6));
    EXPECT_EQ(noticeFill(1, false), RGB(0xDF, 0xF6, 0xDD));
    EXPECT_EQ(noticeFill(2, true), RGB(0x43, 0x35, 0x19));
    EXPECT_EQ(noticeFill(3, true), RGB(0x44, 0x27, 0x26));
    EXPECT_EQ(noticeFill(7, false), noticeFill(3, false));
    EXPECT_EQ(noticeFill(-1, true), noticeFill(0, true));
    EXPECT_EQ(panelFill(false), RGB(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(panelFill(true), RGB(0x27, 0x27, 0x27));
}

TEST_P(PagePaintingTest, StatusBarIconAndColourFollowTheText) {
    const Palette& pal = v.palette;
    struct Case {
        bool busy;
        int updateState;
        const wchar_t* message;
        COLORREF colour;
    };
    const Case cases[] = {
        {false, 0, L"Error: port 22 stays closed.", pal.error},
        {false, 0, L"The word Error later, or error: in lower case.", pal.secondaryText},
        {false, 0, L"error: lower case", pal.secondaryText},
        {true, 0, L"Error: whatever the text says", pal.accent},
        {true, 3, L"", pal.accent},
    };
    for (const Case& c : cases) {
        v.busy = c.busy;
        v.updateState = c.updateState;
        v.statusMessage = c.message;
        paint();
        const COLORREF ink = inkColour(canvas, statusIconArea(v), pal.windowBackground);
        EXPECT_TRUE(closeTo(ink, c.colour, 40)) << testing::PrintToString(c.message) << " " << hex(ink);
        const RECT text{v.statusBarRect.left + v.d(24), v.statusBarRect.top, v.statusBarRect.right, v.statusBarRect.bottom};
        EXPECT_GT(canvas.countNot(pal.windowBackground, text), 0);
    }
    v.busy = false;
    v.statusMessage.clear();
    paint();
    EXPECT_EQ(canvas.countNot(pal.windowBackground, v.statusBarRect), 0) << "no text, not busy: empty";
}

TEST_P(PagePaintingTest, SidebarAndPageHeaders) {
    const Palette& pal = v.palette;
    for (int page = 0; page < 5; ++page) {
        v.page = page;
        paint();
        const RECT title{v.sidebarRect.right + v.d(16), v.d(20), width - v.d(32), v.d(62)};
        const RECT subtitle{v.sidebarRect.right + v.d(16), v.d(62), width - v.d(32), v.d(84)};
        EXPECT_TRUE(inkNearer(canvas, title, pal.windowBackground, pal.text, pal.secondaryText)) << "page " << page;
        EXPECT_GT(canvas.countNot(pal.windowBackground, subtitle), 0) << "page " << page;
    }
    const int logoMid = (v.logoRect.top + v.logoRect.bottom) / 2;
    EXPECT_TRUE(closeTo(canvas.pixel(v.logoRect.left + v.d(3), logoMid), pal.accent, 3));
    const RECT& s = v.sidebarStatusRect;
    const int sMid = (s.top + s.bottom) / 2;
    EXPECT_TRUE(closeTo(canvas.pixel(s.left + v.d(4), sMid), pal.tertiaryText, 12))
        << "the dot takes the status colour " << hex(canvas.pixel(s.left + v.d(4), sMid));
    EXPECT_GT(canvas.countNot(pal.windowBackground, {s.left + v.d(16), s.top, s.right, s.bottom}), 0);
}

TEST_P(PagePaintingTest, SpinnerArcOnlyWhileItRuns) {
    const Palette& pal = v.palette;
    const RECT& icon = v.statusIconRect;
    const float cx = (icon.left + icon.right) * 0.5f;
    const float cy = (icon.top + icon.bottom) * 0.5f;
    auto arcPixels = [&] {
        // Pixels on the arc's radius, between its start (0 degrees) and end (80 degrees).
        int n = 0;
        for (int degrees = 10; degrees <= 70; degrees += 5) {
            const double a = degrees * 3.14159265358979 / 180;
            const int x = static_cast<int>(cx + v.df(24) * std::cos(a));
            const int y = static_cast<int>(cy + v.df(24) * std::sin(a));
            n += closeTo(canvas.pixel(x, y), pal.accent, 60);
        }
        return n;
    };
    v.busy = true;
    v.spinnerRunning = false;
    paint();
    EXPECT_EQ(arcPixels(), 0);
    v.spinnerRunning = true;
    v.spinnerAngle = 0;
    paint();
    EXPECT_GE(arcPixels(), 10);
    // The opposite side of the ring stays empty.
    const int x = static_cast<int>(cx - v.df(24));
    EXPECT_FALSE(closeTo(canvas.pixel(x, static_cast<int>(cy)), pal.accent, 60));
    v.spinnerRunning = false;
}

TEST_P(PagePaintingTest, DownloadProgressTrackAndFill) {
    const Palette& pal = v.palette;
    v.page = 2;
    v.updateState = 3;
    v.updateVersion = L"1.2.0";
    v.layout();
    const RECT& row = v.settingsRowRects[2];
    const RECT track{row.left + v.d(56), row.bottom - v.d(9), v.controlLeft(IdCheckNowButton) - v.d(20),
                     row.bottom - v.d(6)};
    const int y = (track.top + track.bottom) / 2;
    const int width = track.right - track.left;
    ASSERT_GT(width, v.d(100)) << rectText(track);

    v.updatePercent = 50;
    paint();
    EXPECT_TRUE(closeTo(canvas.pixel(track.left + v.d(3), y), pal.accent, 8)) << hex(canvas.pixel(track.left + 3, y));
    EXPECT_TRUE(closeTo(canvas.pixel(track.left + width / 2 - v.d(4), y), pal.accent, 8));
    EXPECT_TRUE(closeTo(canvas.pixel(track.left + width / 2 + v.d(4), y), pal.border, 8));
    EXPECT_TRUE(closeTo(canvas.pixel(track.right - v.d(3), y), pal.border, 8));

    // A fill of 3 or fewer DIP is left out; the track shows alone.
    v.updatePercent = 3 * 100 / width;  // at most 3 px of a track this wide
    paint();
    EXPECT_EQ(test::countClose(canvas, pal.accent, track, 30), 0);
    EXPECT_TRUE(closeTo(canvas.pixel(track.left + v.d(2), y), pal.border, 8));
    v.updatePercent = 100;
    paint();
    EXPECT_TRUE(closeTo(canvas.pixel(track.right - v.d(3), y), pal.accent, 8));

    v.updateState = 2;
    paint();
    EXPECT_EQ(test::countClose(canvas, pal.border, {track.left + v.d(4), track.top, track.right - v.d(4), track.bottom}, 2), 0)
        << "no track outside a download";
}

TEST_P(PagePaintingTest, NoticesClampTheirKind) {
    const Palette& pal = v.palette;
    const RECT band{300, 600, 1100, 600 + v.d(40)};
    const int mid = (band.top + band.bottom) / 2;
    struct Case {
        int kind;
        int drawnAs;
        COLORREF icon;
    };
    for (const Case& c : {Case{-1, 0, pal.accent}, Case{1, 1, pal.success}, Case{2, 2, pal.warning}, Case{7, 3, pal.error}}) {
        canvas.paint(pal.windowBackground, [&](Painter& p) { v.paintNotice(p, band, Notice{L"A notice.", c.kind}); });
        EXPECT_TRUE(closeTo(canvas.pixel(band.left + v.d(8), mid), noticeFill(c.drawnAs, dark()), 3)) << c.kind;
        const COLORREF outline = dark() ? RGB(0x38, 0x38, 0x38) : blendColor(noticeFill(c.drawnAs, false), 0, 6);
        EXPECT_TRUE(closeTo(canvas.pixel(700, band.top), outline, 20)) << c.kind << " " << hex(canvas.pixel(700, band.top));
        const RECT icon{band.left + v.d(14), mid - v.d(8), band.left + v.d(30), mid + v.d(8)};
        EXPECT_TRUE(inkNearer(canvas, icon, noticeFill(c.drawnAs, dark()), c.icon, pal.text)) << c.kind;
    }
    canvas.paint(pal.windowBackground, [&](Painter& p) {
        v.paintNotice(p, band, Notice{L"", 3});
        v.paintNotice(p, {300, 600, 1100, 600}, Notice{L"No height", 3});
    });
    EXPECT_EQ(canvas.countNot(pal.windowBackground), 0);
}

TEST_P(PagePaintingTest, EmptyStateBySize) {
    const Palette& pal = v.palette;
    auto draw = [&](RECT area) {
        canvas.paint(pal.card, [&](Painter& p) { v.paintEmptyState(p, area, L"Nothing here yet.", IconUser); });
    };
    draw({300, 100, 900, 100 + v.d(29)});
    EXPECT_EQ(canvas.countNot(pal.card), 0) << "under 30 high: nothing";

    draw({300, 100, 900, 100 + v.d(60)});
    RECT ink = canvas.inkBounds(pal.card);
    EXPECT_LE(ink.right - ink.left, painter().textWidth(L"Nothing here yet.", Body) + 2) << "text alone " << rectText(ink);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 100 + v.d(30), v.d(4)) << "centred";

    draw({300, 100, 900, 700});
    ink = canvas.inkBounds(pal.card);
    EXPECT_GE(ink.top, 100 + v.d(120 - 64) / 2 - 1) << rectText(ink);
    EXPECT_LE(ink.bottom, 100 + v.d(120)) << "within the top 120";
    const int cx = 600;
    const int y0 = (100 + 100 + v.d(120) - v.d(64)) / 2;
    EXPECT_TRUE(inkNearer(canvas, {cx - v.d(16), y0, cx + v.d(16), y0 + v.d(32)}, pal.card, pal.tertiaryText,
                          pal.secondaryText))
        << "the icon";
}

TEST_P(PagePaintingTest, ColumnTitlesSitOnTheirColumns) {
    const Palette& pal = v.palette;
    v.page = 3;
    v.selectActivityTab(1);
    paint();
    const RECT& band = v.activityHeaderRect;
    const int y = band.top + v.d(10);
    EXPECT_TRUE(closeTo(canvas.pixel(band.left + v.d(8), y), panelFill(dark()), 2)) << hex(canvas.pixel(band.left + 8, y));
    EXPECT_TRUE(closeTo(canvas.pixel(band.left + v.d(8), band.bottom - 1), pal.border, 2));
    // Each title starts where its column's cells start.
    HWND list = host.control(IdHistoryList);
    int x = band.left + v.d(16);
    for (int c = 0; c < 6; ++c) {
        const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
        const RECT column{x, band.top, x + width - v.d(12), band.bottom - 1};
        const RECT before{x - v.d(12), band.top + v.d(8), x, band.bottom - 1};  // below the round corner
        EXPECT_GT(canvas.countNot(panelFill(dark()), column), 0) << "column " << c;
        EXPECT_EQ(canvas.countNot(panelFill(dark()), before), 0) << "gap before column " << c;
        x += width;
    }
}

TEST_P(PagePaintingTest, PageNoticesAndEmptyStates) {
    const Palette& pal = v.palette;
    auto noticeAt = [&](const RECT& r) { return canvas.pixel(r.left + v.d(8), (r.top + r.bottom) / 2); };

    // SSH page without OpenSSH Server: the install warning.
    v.page = 1;
    v.layout();
    paint();
    ASSERT_FALSE(IsRectEmpty(&v.sshNoticeRect));
    EXPECT_TRUE(closeTo(noticeAt(v.sshNoticeRect), noticeFill(NoticeWarning, dark()), 3));

    // Password authentication off: a green banner.
    v.serverState.installed = true;
    v.keys.loaded = true;
    v.keys.passwordAuthentication = false;
    v.layout();
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.sshNoticeRect), noticeFill(NoticeSuccess, dark()), 3));

    // An ignored key: a banner on the Keys tab only.
    v.keys.passwordAuthentication = true;
    KeyEntry ignored;
    ignored.ignored = true;
    v.keys.keys = {ignored};
    v.selectSshTab(0);
    EXPECT_TRUE(IsRectEmpty(&v.sshNoticeRect));
    v.selectSshTab(1);
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.sshNoticeRect), noticeFill(NoticeInfo, dark()), 3));

    // Addresses tab: always a banner; a warning when nothing is switched on.
    v.page = 2;
    v.selectSettingsTab(1);
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.addressesNoticeRect), noticeFill(NoticeInfo, dark()), 3));
    AddressEntry off;
    off.address = L"192.0.2.4";
    off.enabled = false;
    v.addresses = {off};
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.addressesNoticeRect), noticeFill(NoticeWarning, dark()), 3));

    // Events tab: never a banner; its empty state instead.
    v.page = 3;
    v.selectActivityTab(0);
    EXPECT_TRUE(IsRectEmpty(&v.activityNoticeRect));
    paint();
    EXPECT_GT(canvas.countNot(pal.card, v.activityListRect), 0) << "No events yet.";
    // Blocked tab: the firewall note.
    v.selectActivityTab(2);
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.activityNoticeRect), noticeFill(NoticeInfo, dark()), 3));
    // Blocked tab, the firewall unreadable: an error banner before any list was read, a warning
    // beside a list read earlier.
    v.sessions.loaded = true;
    v.sessions.blockedError = L"Cannot read the firewall rules: Catastrophic failure.";
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.activityNoticeRect), noticeFill(NoticeError, dark()), 3));
    v.sessions.blockedRead = true;
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.activityNoticeRect), noticeFill(NoticeWarning, dark()), 3));
    v.sessions = {};
    // Sessions tab with a history error.
    v.sessions.loaded = true;
    v.sessions.logSources = L"sshd.log";
    v.sessions.historyError = L"Error: connections.tsv could not be read.";
    v.selectActivityTab(1);
    paint();
    EXPECT_TRUE(closeTo(noticeAt(v.activityNoticeRect), noticeFill(NoticeError, dark()), 3));
}

TEST_P(PagePaintingTest, SettingsRowsStopBeforeTheirControls) {
    v.page = 2;
    v.layout();
    paint();
    for (int row = 0; row < 5; ++row) {
        const RECT& r = v.settingsRowRects[static_cast<size_t>(row)];
        const int controlLeft = v.controlLeft(IdThemeDropdown + row);
        const RECT between{controlLeft - v.d(20), r.top + v.d(2), controlLeft, r.bottom - v.d(2)};
        EXPECT_EQ(canvas.countNot(v.palette.card, between), 0) << "row " << row;
        EXPECT_GT(canvas.countNot(v.palette.card, {r.left + v.d(56), r.top, controlLeft - v.d(20), r.bottom}), 0);
    }
}

TEST(PagePainting, APartPaintedAloneMatchesTheSamePartOfAWholePaint) {
    ViewHost host(1000, 700, WS_POPUP);
    View::Impl& v = host.impl();
    v.statusMessage = L"Error: something.";
    v.busy = true;
    v.spinnerRunning = true;
    v.spinnerAngle = 120;
    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    snapshot.receivedRate = 3000;
    v.setSessions(snapshot);
    v.receivedHistory = {100, 2000, 3000};
    v.sentHistory = {50, 60, 70};
    Canvas whole(1000, 700);
    paintClient(host, whole);
    RECT refresh{};
    UnionRect(&refresh, &v.trafficRect, &v.sessionsCardRect);
    // The spinner's tick, the status bar, a sessions refresh, and an area across the sidebar.
    for (const RECT& part : {v.spinnerRect, v.statusBarRect, refresh, RECT{150, 40, 420, 500}}) {
        Canvas piece(part.right - part.left, part.bottom - part.top);
        v.paintWindow(piece.dc(), part);
        GdiFlush();
        int differ = 0;
        for (int y = 0; y < piece.height(); ++y)
            for (int x = 0; x < piece.width(); ++x) differ += piece.pixel(x, y) != whole.pixel(part.left + x, part.top + y);
        EXPECT_EQ(differ, 0) << rectText(part);
        EXPECT_GT(piece.countNot(v.palette.windowBackground), 0) << rectText(part);
    }
    v.spinnerRunning = false;
}

}  // namespace
}  // namespace olvarin
