// The Overview page: the status block in every server state, the info rows, the traffic chart
// and its history, and the Active sessions card, read back from memory bitmaps in both themes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/text_table.h"
#include "support/view_paint.h"
#include "view/formatters.h"
#include "view/list_rows.h"
#include "view/overview_page.h"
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

ServerState state(bool installed, bool running, bool open, int selfTest = kSelfTestNotRun) {
    ServerState s;
    s.installed = installed;
    s.running = running;
    s.firewallOpen = open;
    s.sshRuleEnabled = open;
    s.currentProfiles = open ? 2 : 0;
    s.startType = 2;
    s.selfTest.kind = selfTest;
    s.userName = L"ann";
    return s;
}

// ---- Texts ----

TEST(OverviewTexts, FirewallStatus) {
    ServerState s;
    EXPECT_EQ(firewallStatusText(s), L"Port 22 closed");
    s.sshRuleEnabled = true;
    s.blockedProfiles = 2;
    EXPECT_EQ(firewallStatusText(s), L"Port 22 blocked on Private networks");
    s.blockedProfiles = 7;
    EXPECT_EQ(firewallStatusText(s), L"Port 22 blocked on Domain, Private and Public networks");
    s.firewallOpen = true;
    EXPECT_EQ(firewallStatusText(s), L"Port 22 open");
    s.currentProfiles = 6;
    EXPECT_EQ(firewallStatusText(s), L"Port 22 open on Private and Public networks");
}

TEST(OverviewTexts, SelfTestLine) {
    auto line = [](int kind, const wchar_t* greeting = L"", bool reset = false) {
        SelfTestResult r;
        r.kind = kind;
        r.greeting = greeting;
        r.reset = reset;
        return selfTestStatusLine(r);
    };
    EXPECT_EQ(line(kSelfTestNotRun), L"\u2014");
    EXPECT_EQ(line(9), L"\u2014");
    EXPECT_EQ(line(kSelfTestRunning), L"Checking\u2026");
    EXPECT_EQ(line(kSelfTestPassed, L"SSH-2.0-OpenSSH_for_Windows_9.5"), L"Passed \u00B7 OpenSSH_for_Windows_9.5");
    EXPECT_EQ(line(kSelfTestPassed, L"SSH-2.0-"), L"Passed \u00B7 ");
    EXPECT_EQ(line(kSelfTestPassed, L"ssh-2.0-x"), L"Passed \u00B7 ssh-2.0-x") << "case-sensitive prefix";
    EXPECT_EQ(line(kSelfTestPassed, L"X SSH-2.0-y"), L"Passed \u00B7 X SSH-2.0-y") << "only a leading prefix";
    EXPECT_EQ(line(kSelfTestNoGreeting), L"Failed \u00B7 no SSH greeting");
    EXPECT_EQ(line(kSelfTestClosedEarly), L"Failed \u00B7 connection closed");
    EXPECT_EQ(line(kSelfTestClosedEarly, L"", true), L"Failed \u00B7 connection reset");
    EXPECT_EQ(line(kSelfTestNoConnection), L"Failed \u00B7 nothing listening");
}

TEST(OverviewTexts, StatusInEveryState) {
    View::Impl v(nullptr, [](const Request&) {});
    const Palette& pal = v.palette;
    struct Case {
        ServerState server;
        bool busy;
        int updateState;
        const wchar_t* message;
        const wchar_t* badge;
        const wchar_t* title;
        std::wstring sentence;
        COLORREF colour;
        int icon;
    };
    ServerState passed = state(true, true, true, kSelfTestPassed);
    passed.selfTest.elapsedMs = 123;
    ServerState blockedOnPrivate = state(true, true, false);
    blockedOnPrivate.sshRuleEnabled = true;
    blockedOnPrivate.blockedProfiles = 2;
    const Case cases[] = {
        {state(false, false, false), false, 0, L"", L"Not installed", L"OpenSSH Server is not installed",
         L"Turn it on to install OpenSSH Server, start it and open port 22 in Windows Firewall.", pal.tertiaryText,
         IconDownload},
        {state(true, false, false), false, 0, L"", L"Off", L"SSH server is off",
         L"The service is stopped and port 22 is closed. Turn it on to accept SSH connections.", pal.tertiaryText,
         IconLock},
        {state(true, false, true), false, 0, L"", L"Off", L"SSH server is off",
         L"The service is stopped; the firewall rule for port 22 is still open. Turn it on to start the service.",
         pal.tertiaryText, IconLock},
        {passed, false, 0, L"", L"Running", L"SSH server is running",
         L"Accepting connections on port 22. The self-test answered in 123 ms.", pal.success, IconShieldCheck},
        {state(true, true, true, kSelfTestRunning), false, 0, L"", L"Running", L"SSH server is running",
         L"Accepting connections on port 22. Checking that sshd answers\u2026", pal.success, IconShieldCheck},
        {state(true, true, true), false, 0, L"", L"Running", L"SSH server is running",
         L"Accepting connections on port 22.", pal.success, IconShieldCheck},
        {state(true, true, true, kSelfTestNoGreeting), false, 0, L"", L"Not answering", L"SSH server is not answering",
         L"sshd accepts connections but never sends the SSH greeting, so clients time out. Activity says why.",
         pal.error, IconWarning},
        {state(true, true, true, kSelfTestClosedEarly), false, 0, L"", L"Not answering",
         L"SSH server is not answering",
         L"sshd drops every connection before the SSH greeting (\u201CConnection reset\u201D). Activity says why.",
         pal.error, IconWarning},
        {state(true, true, true, kSelfTestNoConnection), false, 0, L"", L"Not answering",
         L"SSH server is not answering", L"The service runs, but nothing answers on port 22. Activity says why.",
         pal.error, IconWarning},
        {blockedOnPrivate, false, 0, L"", L"Blocked", L"SSH server is blocked by the firewall",
         L"The service runs, but Windows Firewall blocks port 22 on Private networks. Turn it on to open the port.",
         pal.warning, IconWarning},
        {state(true, true, false, kSelfTestNoConnection), false, 0, L"", L"Blocked",
         L"SSH server is blocked by the firewall",
         L"The service runs, but Windows Firewall closes port 22. Turn it on to open the port.", pal.warning,
         IconWarning},
        {passed, true, 0, L"Starting sshd\u2026", L"Working\u2026", L"Applying the change", L"Starting sshd\u2026",
         pal.accent, IconClock},
        {passed, true, 0, L"", L"Working\u2026", L"Applying the change",
         L"This can take a few minutes when OpenSSH Server has to be installed.", pal.accent, IconClock},
        {passed, true, 3, L"", L"Updating\u2026", L"Updating Olvarin",
         L"Downloading and installing the new version. Olvarin closes and starts again by itself.", pal.accent,
         IconDownload},
        {passed, true, 4, L"Installing 1.2.0\u2026", L"Updating\u2026", L"Updating Olvarin", L"Installing 1.2.0\u2026",
         pal.accent, IconDownload},
        {passed, false, 3, L"", L"Running", L"SSH server is running",
         L"Accepting connections on port 22. The self-test answered in 123 ms.", pal.success, IconShieldCheck},
    };
    for (const Case& c : cases) {
        v.serverState = c.server;
        v.busy = c.busy;
        v.updateState = c.updateState;
        v.statusMessage = c.message;
        const OverviewStatus s = v.overviewStatus();
        EXPECT_EQ(s.badge, c.badge) << testing::PrintToString(c.title);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.sentence, c.sentence);
        EXPECT_EQ(s.colour, c.colour) << testing::PrintToString(c.title);
        EXPECT_EQ(s.icon, c.icon) << testing::PrintToString(c.title);
        EXPECT_EQ(s.spinning, c.busy);
    }
}

TEST(OverviewTexts, ChartScale) {
    EXPECT_EQ(trafficChartScale(0), 1024);
    EXPECT_EQ(trafficChartScale(1024), 1024);
    EXPECT_EQ(trafficChartScale(1025), 2048);
    EXPECT_EQ(trafficChartScale(2049), 5120);
    EXPECT_EQ(trafficChartScale(5121), 10240);
    EXPECT_EQ(trafficChartScale(10241), 20480);
    EXPECT_EQ(trafficChartScale(20481), 51200);
    EXPECT_EQ(trafficChartScale(5'000'000), 5'120'000);
    EXPECT_EQ(formatRate(trafficChartScale(5'000'000)), L"4.9 MB/s");
    EXPECT_EQ(formatRate(trafficChartScale(1024)), L"1.0 KB/s");
    EXPECT_EQ(formatRate(trafficChartScale(1025)), L"2.0 KB/s");
    EXPECT_TRUE(std::isfinite(trafficChartScale(std::numeric_limits<double>::max()))) << "60 steps at most";
}

TEST(OverviewTexts, UnusableRatesAreZero) {
    EXPECT_EQ(usableRate(std::nan("")), 0);
    EXPECT_EQ(usableRate(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(usableRate(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(usableRate(-3), 0);
    EXPECT_EQ(usableRate(0.5), 0.5);
    EXPECT_EQ(usableRate(2048), 2048);
}

// ---- Traffic history ----

struct Traffic {
    View::Impl v{nullptr, [](const Request&) {}};
    void snapshot(double received, double sent, uint64_t tick) {
        v.sessions.loaded = true;
        v.sessions.receivedRate = received;
        v.sessions.sentRate = sent;
        v.recordTrafficSample(tick);
    }
};

TEST(TrafficHistory, NothingBeforeTheFirstSnapshot) {
    Traffic t;
    t.v.recordTrafficSample(5000);
    EXPECT_TRUE(t.v.receivedHistory.empty());
    EXPECT_EQ(t.v.lastSampleTick, 0u);
}

TEST(TrafficHistory, OneSamplePerSecondWithGapsFilledByTheNewRate) {
    Traffic t;
    t.snapshot(100, 10, 10'000);
    EXPECT_EQ(t.v.receivedHistory, std::vector<float>({100}));
    EXPECT_EQ(t.v.lastSampleTick, 10'000u);
    t.snapshot(50, 30, 10'400);  // 0.4 s later: the larger rates stay in the newest sample
    EXPECT_EQ(t.v.receivedHistory, std::vector<float>({100}));
    EXPECT_EQ(t.v.sentHistory, std::vector<float>({30}));
    EXPECT_EQ(t.v.lastSampleTick, 10'000u);
    t.snapshot(7, 8, 13'400);  // 3.4 s after the last sample: three samples of the new rates
    EXPECT_EQ(t.v.receivedHistory, std::vector<float>({100, 7, 7, 7}));
    EXPECT_EQ(t.v.sentHistory, std::vector<float>({30, 8, 8, 8}));
    t.snapshot(1, 2, 14'499);  // rounds to one second
    EXPECT_EQ(t.v.receivedHistory.size(), 5u);
    t.snapshot(9, 9, 14'499 + 75'000);  // after more than a minute: the whole chart shows the new rate
    EXPECT_EQ(t.v.receivedHistory, std::vector<float>(60, 9));
    EXPECT_EQ(t.v.sentHistory, std::vector<float>(60, 9));
    for (int i = 1; i <= 10; ++i) t.snapshot(i, i, 89'499 + i * 1000);
    EXPECT_EQ(t.v.receivedHistory.size(), 60u);
    EXPECT_EQ(t.v.receivedHistory.back(), 10);
    EXPECT_EQ(t.v.receivedHistory[49], 9);
}

TEST(TrafficHistory, UnusableRatesAreRecordedAsZero) {
    Traffic t;
    t.snapshot(std::nan(""), -5, 1000);
    t.snapshot(std::numeric_limits<double>::infinity(), 3, 2000);
    EXPECT_EQ(t.v.receivedHistory, std::vector<float>({0, 0}));
    EXPECT_EQ(t.v.sentHistory, std::vector<float>({0, 3}));
}

TEST(TrafficHistory, TheSessionsSetterRecords) {
    ViewHost host(1120, 720);
    View::Impl& v = host.impl();
    SessionsSnapshot s;
    s.loaded = true;
    s.receivedRate = 4096;
    v.setSessions(s);
    EXPECT_EQ(v.receivedHistory, std::vector<float>({4096}));
    EXPECT_NE(v.lastSampleTick, 0u);
}

// ---- Pixels ----

class OverviewPaintTest : public testing::TestWithParam<test::Look> {
protected:
    bool dark() const { return GetParam().dark; }
    const int width = MulDiv(1200, GetParam().dpi, 96);
    const int height = MulDiv(760, GetParam().dpi, 96);
    static void TearDownTestSuite() { test::releaseSharedHosts(); }
    ViewHost& host = test::sharedHost(GetParam(), 1200, 760);
    View::Impl& v = host.impl();
    Canvas canvas{width, height};
    void paint() { paintClient(host, canvas); }
    int percent() const { return dark() ? 18 : 12; }
    // A point of the status icon's tinted circle beside its icon.
    POINT circlePoint() const {
        return {v.statusIconRect.left + v.d(4), (v.statusIconRect.top + v.statusIconRect.bottom) / 2};
    }
    RECT valueRect(int row) const {
        const RECT& r = v.infoRowRects[static_cast<size_t>(row)];
        return {r.left + v.d(150), r.top + 1, row < 4 ? r.right : r.right - v.d(40), r.bottom};
    }
};

INSTANTIATE_TEST_SUITE_P(Looks, OverviewPaintTest, test::allLooks(), test::lookName);

TEST_P(OverviewPaintTest, StatusCardInEveryServerState) {
    const Palette& pal = v.palette;
    ServerState blockedOnPrivate = state(true, true, false);
    blockedOnPrivate.sshRuleEnabled = true;
    blockedOnPrivate.blockedProfiles = 2;
    struct Case {
        const char* name;
        ServerState server;
        COLORREF iconColour;
        bool firewallRed;
        bool selfTestRed;
    };
    const Case cases[] = {
        {"not installed", state(false, false, false), pal.secondaryText, false, false},
        {"off", state(true, false, false), pal.secondaryText, true, false},
        {"off, port still open", state(true, false, true), pal.secondaryText, false, false},
        {"on and answering", state(true, true, true, kSelfTestPassed), pal.success, false, false},
        {"on, not answering", state(true, true, true, kSelfTestClosedEarly), pal.error, false, true},
        {"blocked on Private", blockedOnPrivate, pal.warning, true, false},
    };
    for (const Case& c : cases) {
        v.setServerState(c.server);
        paint();
        const POINT at = circlePoint();
        EXPECT_TRUE(closeTo(canvas.pixel(at.x, at.y), blendColor(pal.card, c.iconColour, percent()), 3))
            << c.name << " circle " << hex(canvas.pixel(at.x, at.y));
        RECT icon = v.statusIconRect;
        InflateRect(&icon, -v.d(10), -v.d(10));
        EXPECT_TRUE(closeTo(inkColour(canvas, icon, blendColor(pal.card, c.iconColour, percent())), c.iconColour, 24))
            << c.name << " icon";
        const RECT title{v.statusIconRect.right + v.d(16), v.statusCardRect.top + v.d(15), v.statusCardRect.right - v.d(140),
                         v.statusCardRect.top + v.d(38)};
        EXPECT_TRUE(inkNearer(canvas, title, pal.card, pal.text, pal.secondaryText)) << c.name;
        EXPECT_EQ(inkNearer(canvas, valueRect(2), pal.card, pal.error, pal.text), c.firewallRed) << c.name;
        EXPECT_EQ(inkNearer(canvas, valueRect(3), pal.card, pal.error, pal.text), c.selfTestRed) << c.name;
    }
}

TEST_P(OverviewPaintTest, InfoRowsAddressInSecondaryWhenNothingIsOn) {
    const Palette& pal = v.palette;
    ServerState s = state(true, true, true);
    s.addresses = {L"192.168.1.20"};
    s.adapterNames = {L"Ethernet"};
    v.setServerState(s);
    paint();
    EXPECT_TRUE(inkNearer(canvas, valueRect(4), pal.card, pal.text, pal.secondaryText));
    for (int row = 1; row < 6; ++row) {
        const RECT& r = v.infoRowRects[static_cast<size_t>(row)];
        EXPECT_EQ(canvas.pixel(r.left + v.d(60), r.top), rowSeparatorColour(dark())) << "separator of row " << row;
    }
    EXPECT_NE(canvas.pixel(v.infoRowRects[0].left + v.d(60), v.infoRowRects[0].top), rowSeparatorColour(dark()));
    v.addressSettings.setAddressEnabled(L"192.168.1.20", false);
    v.rebuildAddresses();
    paint();
    EXPECT_TRUE(inkNearer(canvas, valueRect(4), pal.card, pal.secondaryText, pal.text)) << "None switched on";
}

// The chart area of the traffic panel, and its plot rectangle.
struct ChartGeometry {
    RECT chart{}, plot{};
};

ChartGeometry chartGeometry(View::Impl& v) {
    const RECT& p = v.trafficRect;
    ChartGeometry g;
    g.chart = {p.left + v.d(14), p.top + v.d(98), p.right - v.d(14), p.bottom - v.d(12)};
    g.plot = {g.chart.left, g.chart.top + 1, g.chart.right, g.chart.bottom - 1};
    return g;
}

TEST_P(OverviewPaintTest, ChartOfTheExample) {
    const Palette& pal = v.palette;
    const COLORREF bg = panelFill(dark());
    v.sessions.loaded = true;
    v.sessions.receivedRate = 5'000'000;
    v.receivedHistory = std::vector<float>(60, 5'000'000);
    v.sentHistory = std::vector<float>(60, 2'560'000);
    paint();
    const ChartGeometry g = chartGeometry(v);
    const RECT& panel = v.trafficRect;
    EXPECT_TRUE(closeTo(canvas.pixel(panel.left + v.d(8), panel.bottom - v.d(6)), bg, 2)) << "panel fill";

    // The received line lies at 5,000,000 of a 5,120,000 scale; the sent line at half of it.
    const int height = g.plot.bottom - g.plot.top;
    const int receivedY = g.plot.bottom - static_cast<int>(height * (5'000'000.0 / 5'120'000.0));
    const int sentY = g.plot.bottom - height / 2;
    const int x = (g.plot.left + g.plot.right) / 2;
    auto nearLine = [&](int y, COLORREF colour) {
        for (int dy = -3; dy <= 3; ++dy)
            if (closeTo(canvas.pixel(x, y + dy), colour, 40)) return true;
        return false;
    };
    EXPECT_TRUE(nearLine(receivedY, pal.accent)) << "received line at " << receivedY;
    EXPECT_TRUE(nearLine(sentY, pal.success)) << "sent line at " << sentY;
    // The area under the received line is tinted (GDI draws the line alone).
    if (!paint_test::gdiOnly()) {
        EXPECT_NE(canvas.pixel(x, (receivedY + g.plot.bottom) / 2 - v.d(20)), bg);
    }

    // Grid: top and middle lines in the separator colour, bottom line in the strong border.
    EXPECT_TRUE(closeTo(canvas.pixel(g.chart.right - v.d(4), (g.chart.top + g.chart.bottom) / 2), rowSeparatorColour(dark()), 2) ||
                nearLine((g.chart.top + g.chart.bottom) / 2, rowSeparatorColour(dark())));
    EXPECT_TRUE(closeTo(canvas.pixel(g.chart.left + v.d(100), g.chart.bottom - 1), pal.strongBorder, 2));

    // The scale label "4.9 MB/s" at the top left, in the tertiary colour.
    const RECT label{g.chart.left + v.d(2), g.chart.top + v.d(2), g.chart.right, g.chart.top + v.d(18)};
    const int labelWidth = painter().textWidth(L"4.9 MB/s", Caption);
    RECT ink{label.right, label.bottom, label.left, label.top};
    for (int yy = label.top; yy < label.bottom; ++yy)
        for (int xx = label.left; xx < label.left + labelWidth + v.d(30); ++xx)
            if (closeTo(canvas.pixel(xx, yy), pal.tertiaryText, 40)) {
                ink.left = std::min<LONG>(ink.left, xx);
                ink.right = std::max<LONG>(ink.right, xx + 1);
            }
    EXPECT_NEAR(ink.left, label.left, v.d(3)) << rectText(ink);
    EXPECT_NEAR(ink.right - label.left, labelWidth, v.d(4)) << "the width of \"4.9 MB/s\" " << rectText(ink);
}

TEST_P(OverviewPaintTest, ChartWithOneSampleShowsOnlyGridAndScale) {
    const Palette& pal = v.palette;
    v.sessions.loaded = true;
    v.receivedHistory = {900};
    v.sentHistory = {900};
    paint();
    const ChartGeometry g = chartGeometry(v);
    const RECT inner{g.plot.left, g.plot.top + v.d(20), g.plot.right, g.plot.bottom - 2};
    EXPECT_EQ(test::countClose(canvas, pal.accent, inner, 40), 0);
    EXPECT_EQ(test::countClose(canvas, pal.success, inner, 40), 0);
    EXPECT_TRUE(closeTo(canvas.pixel(g.chart.left + v.d(100), g.chart.bottom - 1), pal.strongBorder, 2));
    EXPECT_GT(canvas.countNot(panelFill(dark()), {g.chart.left, g.chart.top + 2, g.chart.left + v.d(60), g.chart.top + v.d(18)}), 0)
        << "scale label";
}

TEST_P(OverviewPaintTest, UnmeasurableTrafficShowsTheHintAndNoGrid) {
    const Palette& pal = v.palette;
    v.sessions.loaded = true;
    v.sessions.trafficMeasurable = false;
    v.receivedHistory = std::vector<float>(10, 5000);
    v.sentHistory = std::vector<float>(10, 5000);
    paint();
    const ChartGeometry g = chartGeometry(v);
    EXPECT_FALSE(closeTo(canvas.pixel(g.chart.left + v.d(4), g.chart.bottom - 1), pal.strongBorder, 2));
    EXPECT_EQ(test::countClose(canvas, pal.accent, g.plot, 40), 0);
    const RECT ink = test::inkBox(canvas, g.chart, panelFill(dark()));
    ASSERT_LT(ink.left, ink.right) << "the hint";
    EXPECT_NEAR((ink.left + ink.right) / 2, (g.chart.left + g.chart.right) / 2, v.d(8)) << rectText(ink);
    // DirectWrite centres wrapped text; GDI starts it at the top.
    if (paint_test::gdiOnly())
        EXPECT_NEAR(ink.top, g.chart.top, v.d(6)) << rectText(ink);
    else
        EXPECT_NEAR((ink.top + ink.bottom) / 2, (g.chart.top + g.chart.bottom) / 2, v.d(12)) << rectText(ink);
    // Both legend values are dashes: short, flat ink.
    const RECT& p = v.trafficRect;
    const RECT value{p.left + v.d(14), p.top + v.d(60), p.left + v.d(14) + v.d(60), p.top + v.d(88)};
    EXPECT_GT(canvas.countNot(panelFill(dark()), value), 0);
    EXPECT_LT(canvas.countNot(panelFill(dark()), value), v.d(20) * v.d(3));
}

TEST(OverviewPaint, SmallPanelsAreLeftOut) {
    ViewHost host(1200, 760, WS_POPUP);
    View::Impl& v = host.impl();
    v.sessions.loaded = true;
    v.receivedHistory = std::vector<float>(60, 5000);
    v.sentHistory = std::vector<float>(60, 5000);
    Canvas canvas(1200, 760);
    const COLORREF fill = panelFill(false);
    // A chart area under 30 high: the legend without the chart.
    const RECT full = v.trafficRect;
    v.trafficRect.bottom = v.trafficRect.top + v.d(98) + v.d(12) + v.d(29);
    paintClient(host, canvas);
    EXPECT_TRUE(closeTo(canvas.pixel(v.trafficRect.left + v.d(6), v.trafficRect.bottom - v.d(6)), fill, 2));
    const RECT chart{v.trafficRect.left + v.d(14), v.trafficRect.top + v.d(98), v.trafficRect.right - v.d(14),
                     v.trafficRect.bottom - v.d(12)};
    EXPECT_EQ(canvas.countNot(fill, chart), 0);
    // A panel under 120 wide is not painted at all.
    v.trafficRect = full;
    v.trafficRect.left = v.trafficRect.right - v.d(119);
    paintClient(host, canvas);
    EXPECT_EQ(canvas.countNot(v.palette.card, v.trafficRect), 0);
}

TEST_P(OverviewPaintTest, ActiveSessionsBadgeAndEmptyState) {
    const Palette& pal = v.palette;
    const RECT& k = v.sessionsCardRect;
    const int n = painter().textWidth(L"Active sessions", Subtitle);
    const POINT badge{k.left + v.d(30) + n + v.d(5), k.top + v.d(26)};
    paint();
    EXPECT_EQ(canvas.pixel(badge.x, badge.y), pal.card) << "no badge before the first snapshot";
    EXPECT_GT(canvas.countNot(pal.card, v.sessionsListRect), 0) << "Reading sessions…";

    SessionsSnapshot snapshot;
    snapshot.loaded = true;
    v.setSessions(snapshot);
    paint();
    EXPECT_TRUE(closeTo(canvas.pixel(badge.x, badge.y), blendColor(pal.card, pal.text, dark() ? 14 : 7), 3))
        << hex(canvas.pixel(badge.x, badge.y));
    const RECT badgeRect{k.left + v.d(30) + n, k.top + v.d(16), k.left + v.d(30) + n + v.d(22), k.top + v.d(36)};
    EXPECT_TRUE(inkNearer(canvas, badgeRect, blendColor(pal.card, pal.text, dark() ? 14 : 7), pal.secondaryText,
                          pal.accent));

    Session live;
    live.user = L"ann";
    live.address = L"192.0.2.7";
    live.port = 50001;
    snapshot.live = {live};
    v.setSessions(snapshot);
    paint();
    const COLORREF busyBadge = blendColor(pal.card, pal.accent, dark() ? 18 : 12);
    EXPECT_TRUE(closeTo(canvas.pixel(badge.x, badge.y), busyBadge, 3));
    EXPECT_TRUE(inkNearer(canvas, badgeRect, busyBadge, pal.accent, pal.secondaryText));
    // Column titles over the list: the band without rounded corners.
    EXPECT_TRUE(closeTo(canvas.pixel(v.sessionsHeaderRect.left, v.sessionsHeaderRect.top), panelFill(dark()), 2));
}

}  // namespace
}  // namespace olvarin
