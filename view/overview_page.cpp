// The Overview page: status card, info rows, traffic chart and active sessions.
#include "view/overview_page.h"

#include <algorithm>
#include <cmath>

#include "server/firewall.h"
#include "toolkit/icons.h"
#include "view/address_list.h"
#include "view/formatters.h"
#include "view/list_rows.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

constexpr wchar_t kNone[] = L"\u2014";
constexpr size_t kChartSlots = 60;

bool selfTestFailed(int kind) {
    return kind == kSelfTestNoGreeting || kind == kSelfTestClosedEarly || kind == kSelfTestNoConnection;
}

std::wstring startTypeText(const ServerState& state) {
    if (!state.installed) return kNone;
    switch (state.startType) {
    case 2: return L"Automatic";
    case 3: return L"Manual";
    case 4: return L"Disabled";
    default: return kNone;
    }
}

}  // namespace

std::wstring firewallStatusText(const ServerState& state) {
    if (state.firewallOpen)
        return state.currentProfiles != 0 ? L"Port 22 open on " + profileNames(state.currentProfiles) + L" networks"
                                          : L"Port 22 open";
    if (state.sshRuleEnabled) return L"Port 22 blocked on " + profileNames(state.blockedProfiles) + L" networks";
    return L"Port 22 closed";
}

std::wstring selfTestStatusLine(const SelfTestResult& result) {
    switch (result.kind) {
    case kSelfTestRunning: return L"Checking\u2026";
    case kSelfTestPassed: {
        std::wstring greeting = result.greeting;
        if (greeting.starts_with(L"SSH-2.0-")) greeting.erase(0, 8);
        return L"Passed \u00B7 " + greeting;
    }
    case kSelfTestNoGreeting: return L"Failed \u00B7 no SSH greeting";
    case kSelfTestClosedEarly:
        return result.reset ? L"Failed \u00B7 connection reset" : L"Failed \u00B7 connection closed";
    case kSelfTestNoConnection: return L"Failed \u00B7 nothing listening";
    default: return kNone;
    }
}

double trafficChartScale(double largestSample) {
    double scale = 1024;
    for (int i = 0; largestSample > scale && i < 60; ++i) scale *= i % 3 == 1 ? 2.5 : 2;
    return scale;
}

double usableRate(double rate) { return std::isfinite(rate) && rate > 0 ? rate : 0; }

OverviewStatus View::Impl::overviewStatus() const {
    const std::wstring& progress = statusMessage;
    if (busy && (updateState == 3 || updateState == 4))
        return {L"Updating\u2026", L"Updating Olvarin",
                progress.empty() ? L"Downloading and installing the new version. Olvarin closes and starts again by "
                                   L"itself."
                                 : progress,
                palette.accent, IconDownload, true};
    if (busy)
        return {L"Working\u2026", L"Applying the change",
                progress.empty() ? L"This can take a few minutes when OpenSSH Server has to be installed." : progress,
                palette.accent, IconClock, true};
    const ServerState& s = serverState;
    if (!s.installed)
        return {L"Not installed", L"OpenSSH Server is not installed",
                L"Turn it on to install OpenSSH Server, start it and open port 22 in Windows Firewall.",
                palette.tertiaryText, IconDownload, false};
    const int kind = s.selfTest.kind;
    if (s.running && s.firewallOpen && selfTestFailed(kind)) {
        const wchar_t* sentence =
            kind == kSelfTestNoGreeting
                ? L"sshd accepts connections but never sends the SSH greeting, so clients time out. Activity says why."
            : kind == kSelfTestClosedEarly
                ? L"sshd drops every connection before the SSH greeting (\u201CConnection reset\u201D). Activity says "
                  L"why."
                : L"The service runs, but nothing answers on port 22. Activity says why.";
        return {L"Not answering", L"SSH server is not answering", sentence, palette.error, IconWarning, false};
    }
    if (s.running && s.firewallOpen) {
        std::wstring sentence = L"Accepting connections on port 22.";
        if (kind == kSelfTestPassed)
            sentence += L" The self-test answered in " + std::to_wstring(s.selfTest.elapsedMs) + L" ms.";
        else if (kind == kSelfTestRunning)
            sentence += L" Checking that sshd answers\u2026";
        return {L"Running", L"SSH server is running", sentence, palette.success, IconShieldCheck, false};
    }
    if (s.running)
        return {L"Blocked", L"SSH server is blocked by the firewall",
                s.sshRuleEnabled ? L"The service runs, but Windows Firewall blocks port 22 on " +
                                       profileNames(s.blockedProfiles) + L" networks. Turn it on to open the port."
                                 : L"The service runs, but Windows Firewall closes port 22. Turn it on to open the port.",
                palette.warning, IconWarning, false};
    return {L"Off", L"SSH server is off",
            s.firewallOpen ? L"The service is stopped; the firewall rule for port 22 is still open. Turn it on to "
                             L"start the service."
                           : L"The service is stopped and port 22 is closed. Turn it on to accept SSH connections.",
            palette.tertiaryText, IconLock, false};
}

void View::Impl::paintOverviewPage(Painter& p) {
    const RECT& card = statusCardRect;
    if (needsPaint(card)) {
        p.fillRoundRectBordered(card, df(8), palette.card, palette.border);
        if (needsPaint({card.left, card.top, card.right, card.top + d(80) + 1})) paintStatusBlock(p);
        paintInfoRows(p);
    }
    if (needsPaint(trafficRect)) paintTrafficChart(p);
    if (needsPaint(sessionsCardRect)) paintSessionsCard(p);
}

void View::Impl::paintStatusBlock(Painter& p) {
    const OverviewStatus s = overviewStatus();
    const RECT& card = statusCardRect;
    const COLORREF ic = s.colour == palette.tertiaryText ? palette.secondaryText : s.colour;
    const float cx = (statusIconRect.left + statusIconRect.right) * 0.5f;
    const float cy = (statusIconRect.top + statusIconRect.bottom) * 0.5f;
    p.fillCircle(cx, cy, df(20), blendColor(palette.card, ic, dark ? 18 : 12), 1);
    RECT iconBox = statusIconRect;
    InflateRect(&iconBox, -d(10), -d(10));
    p.drawIcon(s.icon, iconBox, ic, 2.0f);
    if (spinnerRunning)
        p.drawGradientArc(cx, cy, df(24), df(2.5f), spinnerAngle, 80, palette.accent, palette.accent, 1);
    const int textLeft = statusIconRect.right + d(16);
    p.drawText(s.title, {textLeft, card.top + d(15), card.right - d(140), card.top + d(38)}, Subtitle, palette.text,
               TextVCenter | TextEllipsis);
    p.drawText(s.sentence, {textLeft, card.top + d(39), card.right - d(140), card.top + d(76)}, Small,
               palette.secondaryText, TextWrap | TextEllipsis);
    p.fillRect({card.left + d(20), card.top + d(80), card.right - d(20), card.top + d(80) + 1}, palette.border, 1);
}

void View::Impl::paintInfoRows(Painter& p) {
    if (!needsPaint({infoRowRects[0].left, infoRowRects[0].top, infoRowRects[5].right, infoRowRects[5].bottom})) return;
    const ServerState& st = serverState;
    const RECT& addressRow = infoRowRects[4];
    const std::wstring values[6] = {
        !st.installed ? L"Not installed" : st.running ? L"Running" : L"Stopped",
        startTypeText(st),
        firewallStatusText(st),
        selfTestStatusLine(st.selfTest),
        addressSummaryText((addressRow.right - d(40)) - (addressRow.left + d(150))),
        sshCommandForEntry(st.userName, preferredAddress()),
    };
    const COLORREF colours[6] = {
        palette.text,
        palette.text,
        st.installed && !st.firewallOpen ? palette.error : palette.text,
        selfTestFailed(st.selfTest.kind) ? palette.error : palette.text,
        switchedOnAddresses().empty() ? palette.secondaryText : palette.text,
        palette.text,
    };
    static constexpr const wchar_t* labels[6] = {L"Service",   L"Startup type", L"Firewall",
                                                 L"Self-test", L"Address",      L"SSH command"};
    static constexpr int icons[6] = {IconServer, IconPower, IconShield, IconActivity, IconGlobe, IconTerminal};
    for (int j = 0; j < 6; ++j) {
        const RECT& row = infoRowRects[static_cast<size_t>(j)];
        if (!needsPaint(row)) continue;
        const int mid = (row.top + row.bottom) / 2;
        if (j > 0) p.fillRect({row.left, row.top, row.right, row.top + 1}, rowSeparatorColour(dark), 1);
        p.drawIcon(icons[j], {row.left, mid - d(8), row.left + d(16), mid + d(8)}, palette.secondaryText, 1.7f);
        p.drawText(labels[j], {row.left + d(26), row.top, row.left + d(150), row.bottom}, Body, palette.secondaryText,
                   TextVCenter | TextEllipsis);
        const int valueEnd = j < 4 ? row.right : row.right - d(40);
        p.drawText(values[j], {row.left + d(150), row.top, valueEnd, row.bottom}, j == 5 ? MonoSmall : Body,
                   colours[j], TextVCenter | TextEllipsis);
    }

}

void View::Impl::paintSessionsCard(Painter& p) {
    const ServerState& st = serverState;
    const RECT& k = sessionsCardRect;
    p.fillRoundRectBordered(k, df(8), palette.card, palette.border);
    const int n = p.textWidth(L"Active sessions", Subtitle);
    p.drawText(L"Active sessions", {k.left + d(20), k.top + d(12), k.left + d(20) + d(2) + n, k.top + d(40)}, Subtitle,
               palette.text, TextVCenter | TextEllipsis);
    const bool none = sessions.live.empty();
    if (sessions.loaded) {
        const std::wstring label = std::to_wstring(sessions.live.size());
        const int left = k.left + d(30) + n;
        const RECT badge{left, k.top + d(16), left + std::max(d(22), d(12) + p.textWidth(label, SmallStrong)),
                         k.top + d(36)};
        p.fillRoundRect(badge, df(10),
                        none ? blendColor(palette.card, palette.text, dark ? 14 : 7)
                             : blendColor(palette.card, palette.accent, dark ? 18 : 12),
                        1);
        p.drawText(label, badge, SmallStrong, none ? palette.secondaryText : palette.accent, TextCenter | TextVCenter);
    }
    paintListHeader(p, sessionsHeaderRect, IdLiveSessionsList,
                    {L"User", L"From", L"Method", L"Duration", L"Traffic", L""}, false);
    if (none)
        paintEmptyState(p, sessionsListRect,
                        !sessions.loaded     ? L"Reading sessions\u2026"
                        : !st.installed ? L"OpenSSH Server is not installed, so no one can connect."
                        : !st.running   ? L"The SSH server is off, so no one can connect."
                                        : L"No one is connected over SSH right now.",
                        IconUser);
}

void View::Impl::paintTrafficChart(Painter& p) {
    const RECT& panel = trafficRect;
    if (panel.right - panel.left < d(120) || panel.bottom - panel.top < d(120)) return;
    const COLORREF bg = panelFill(dark);
    p.fillRoundRect(panel, df(6), bg, 1);
    p.strokeRoundRect(panel, df(6), palette.border, df(1), 1);
    p.blendBackground = bg;

    const int f = panel.left + d(14);
    const int g = panel.right - d(14);
    p.drawIcon(IconActivity, {f, panel.top + d(13), f + d(16), panel.top + d(29)}, palette.text, 1.8f);
    p.drawText(L"Traffic", {f + d(24), panel.top + d(8), g, panel.top + d(34)}, BodyStrong, palette.text,
               TextVCenter | TextEllipsis);
    p.drawText(L"Last 60 seconds", {f + d(90), panel.top + d(8), g, panel.top + d(34)}, Small, palette.secondaryText,
               TextRight | TextVCenter);

    const int half = (g - f) / 2;
    const double rates[2] = {sessions.receivedRate, sessions.sentRate};
    const wchar_t* names[2] = {L"Received", L"Sent"};
    const int icons[2] = {IconArrowDown, IconArrowUp};
    const COLORREF colours[2] = {palette.accent, palette.success};
    for (int i = 0; i < 2; ++i) {
        const int x = f + i * half;
        p.drawIcon(icons[i], {x, panel.top + d(44), x + d(14), panel.top + d(58)}, colours[i], 2.2f);
        p.drawText(names[i], {x + d(18), panel.top + d(40), x + half - d(6), panel.top + d(62)}, Small,
                   palette.secondaryText, TextVCenter | TextEllipsis);
        p.drawText(sessions.trafficMeasurable ? formatRate(usableRate(rates[i])) : kNone,
                   {x, panel.top + d(60), x + half - d(6), panel.top + d(88)}, Subtitle, palette.text,
                   TextVCenter | TextEllipsis);
    }

    const RECT chart{f, panel.top + d(98), g, panel.bottom - d(12)};
    if (chart.bottom - chart.top >= d(30)) {
        if (!sessions.trafficMeasurable) {
            p.drawText(L"Start Olvarin as administrator to measure traffic.", chart, Small, palette.secondaryText,
                       TextCenter | TextVCenter | TextWrap);
        } else {
            float largest = 0;
            for (const auto* history : {&receivedHistory, &sentHistory})
                for (float sample : *history) largest = std::max(largest, static_cast<float>(usableRate(sample)));
            const double scale = trafficChartScale(largest);
            const COLORREF separator = rowSeparatorColour(dark);
            const int midY = (chart.top + chart.bottom) / 2;
            p.fillRect({chart.left, chart.top, chart.right, chart.top + 1}, separator, 1);
            p.fillRect({chart.left, midY, chart.right, midY + 1}, separator, 1);
            p.fillRect({chart.left, chart.bottom - 1, chart.right, chart.bottom}, palette.strongBorder, 1);

            const RECT plot{chart.left, chart.top + 1, chart.right, chart.bottom - 1};
            p.drawAreaChart(receivedHistory, kChartSlots, plot, static_cast<float>(scale), palette.accent,
                            dark ? 26 : 18, bg);
            const size_t count = sentHistory.size();
            if (count >= 2) {
                const float step = static_cast<float>(plot.right - plot.left) / (kChartSlots - 1);
                const float height = static_cast<float>(plot.bottom - plot.top);
                auto point = [&](size_t i) {
                    const double level = std::clamp(usableRate(sentHistory[i]) / scale, 0.0, 1.0);
                    return POINTFLOAT{plot.right - static_cast<float>(count - 1 - i) * step,
                                      plot.bottom - height * static_cast<float>(level)};
                };
                for (size_t i = 1; i < count; ++i) {
                    const POINTFLOAT a = point(i - 1), b = point(i);
                    p.drawLine(a.x, a.y, b.x, b.y, palette.success, df(1.6f), 1);
                }
            }
            p.drawText(formatRate(scale), {chart.left + d(2), chart.top + d(2), chart.right, chart.top + d(18)},
                       Caption, palette.tertiaryText, 0);
        }
    }
    p.blendBackground = palette.card;
}

void View::Impl::recordTrafficSample() { recordTrafficSample(GetTickCount64()); }

void View::Impl::recordTrafficSample(uint64_t now) {
    if (!sessions.loaded) return;
    const float received = static_cast<float>(usableRate(sessions.receivedRate));
    const float sent = static_cast<float>(usableRate(sessions.sentRate));
    size_t n = 1;
    if (lastSampleTick != 0) {
        const uint64_t elapsed = (now - lastSampleTick + 500) / 1000;
        if (elapsed == 0) {
            // A second snapshot within the same second keeps the larger rates.
            if (receivedHistory.empty() || sentHistory.empty()) return;
            receivedHistory.back() = std::max(receivedHistory.back(), received);
            sentHistory.back() = std::max(sentHistory.back(), sent);
            return;
        }
        n = static_cast<size_t>(std::min<uint64_t>(elapsed, kChartSlots));
    }
    // Seconds without a snapshot take the new rates, not zero.
    receivedHistory.insert(receivedHistory.end(), n, received);
    sentHistory.insert(sentHistory.end(), n, sent);
    for (auto* history : {&receivedHistory, &sentHistory})
        if (history->size() > kChartSlots) history->erase(history->begin(), history->end() - kChartSlots);
    lastSampleTick = now;
}

// The Address row's value for the room it has: the type is dropped before the text is cut.
std::wstring View::Impl::addressSummaryText(int width) {
    const std::vector<AddressEntry> on = switchedOnAddresses();
    if (on.empty()) return addresses.empty() ? L"No network" : L"None switched on \u00B7 Settings \u203A Addresses";
    const AddressEntry& preferred = on[indexOfPreferredAddress(on)];
    const std::wstring type = addressSourceLabel(preferred);
    const std::wstring more = on.size() >= 2 ? L" \u00B7 +" + std::to_wstring(on.size() - 1) + L" more" : L"";
    const std::wstring full = preferred.addressText() + (type.empty() ? L"" : L" (" + type + L")") + more;
    if (!type.empty() && painter().textWidth(full, Body) > width) return preferred.addressText() + more;
    return full;
}

}  // namespace olvarin
