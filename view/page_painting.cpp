// The main window's own painting: background, sidebar header, page header, the SSH, Settings and
// Activity pages and the status bar, all in one pass into a back buffer of the update rectangle.
#include "view/page_painting.h"

#include <algorithm>

#include "sessions/history.h"
#include "toolkit/icons.h"
#include "view/formatters.h"
#include "view/update_texts.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

constexpr const wchar_t* pageTitles[5] = {L"Overview", L"SSH", L"Settings", L"Activity", L"About"};
constexpr const wchar_t* pageSubtitles[5] = {
    L"SSH server status and active sessions",
    L"Authentication, user accounts and authorized keys",
    L"How Olvarin looks and behaves on this PC",
    L"What Olvarin did, who signed in, and blocked addresses",
    L"Version, support and licence agreement",
};

int clampedNoticeKind(int kind) { return std::clamp(kind, 0, 3); }

}  // namespace

COLORREF noticeFill(int kind, bool dark) {
    static constexpr COLORREF light[4] = {RGB(0xF6, 0xF6, 0xF6), RGB(0xDF, 0xF6, 0xDD), RGB(0xFF, 0xF4, 0xCE),
                                          RGB(0xFD, 0xE7, 0xE9)};
    static constexpr COLORREF darkFills[4] = {RGB(0x27, 0x27, 0x27), RGB(0x39, 0x3D, 0x1B), RGB(0x43, 0x35, 0x19),
                                              RGB(0x44, 0x27, 0x26)};
    const int k = clampedNoticeKind(kind);
    return dark ? darkFills[k] : light[k];
}

COLORREF panelFill(bool dark) { return dark ? RGB(0x27, 0x27, 0x27) : RGB(0xFA, 0xFA, 0xFA); }

void View::Impl::onPaint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(mainWindow, &ps);
    const RECT area = ps.rcPaint;
    if (!dc || isEmptyRect(area)) {
        EndPaint(mainWindow, &ps);
        return;
    }
    // The buffer is only as large as what needs painting: a spinner tick repaints a small square.
    void* bits = nullptr;
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    UniqueBitmap bitmap(memory ? createTopDownBitmap(dc, area.right - area.left, area.bottom - area.top, &bits)
                               : nullptr);
    if (memory && bitmap) {
        SelectedObject selected(memory.get(), bitmap.get());
        paintWindow(memory.get(), area);
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(), 0, 0, SRCCOPY);
    }
    EndPaint(mainWindow, &ps);
}

void View::Impl::paintWindow(HDC dc, const RECT& area) {
    Painter& p = painter();
    p.begin(dc, area, {area.left, area.top});
    paintArea = area;
    RECT client{};
    GetClientRect(mainWindow, &client);
    p.blendBackground = palette.windowBackground;
    p.fillRect(client, palette.windowBackground, 1);
    // A spinner tick or a sessions refresh repaints a small area: what lies outside it is skipped.
    if (needsPaint({0, 0, sidebarRect.right, client.bottom})) paintSidebarHeader(p);
    if (needsPaint({sidebarRect.right, 0, client.right, d(84)})) paintPageHeader(p);
    p.blendBackground = palette.card;
    switch (page) {
    case 0: paintOverviewPage(p); break;
    case 1: paintSshPage(p); break;
    case 2: paintSettingsPage(p); break;
    case 3: paintActivityPage(p); break;
    default: break;
    }
    p.blendBackground = palette.windowBackground;
    if (needsPaint(statusBarRect)) paintStatusBar(p);
    p.end();
    paintArea = {};
}

bool View::Impl::needsPaint(const RECT& rect) const {
    if (isEmptyRect(paintArea)) return true;
    RECT common{};
    return IntersectRect(&common, &paintArea, &rect) != FALSE;
}

void View::Impl::paintSidebarHeader(Painter& p) {
    p.fillRoundRect(logoRect, df(6), palette.accent, 1);
    RECT mark = logoRect;
    InflateRect(&mark, -d(6), -d(6));
    p.drawIcon(IconTerminal, mark, palette.onAccent, 2.0f);
    p.drawText(L"Olvarin", {logoRect.right + d(10), logoRect.top, sidebarRect.right - d(12), logoRect.bottom},
               BodyStrong, palette.text, TextVCenter | TextEllipsis);
    const RECT& s = sidebarStatusRect;
    p.fillCircle(s.left + df(4), (s.top + s.bottom) * 0.5f, df(4), overviewStatus().colour, 1);
    p.drawText(sidebarStatusText(), {s.left + d(16), s.top, s.right, s.bottom}, Small, palette.secondaryText,
               TextVCenter | TextEllipsis);
}

std::wstring View::Impl::sidebarStatusText() const {
    const OverviewStatus s = overviewStatus();
    if (s.spinning) return s.badge;
    if (serverState.installed) return L"SSH server " + lowerCased(s.badge);
    return L"OpenSSH Server not installed";
}

void View::Impl::paintPageHeader(Painter& p) {
    RECT client{};
    GetClientRect(mainWindow, &client);
    const int shown = std::clamp(static_cast<int>(page), 0, 4);
    const int left = sidebarRect.right + d(16);
    const int right = client.right - d(32);
    p.drawText(pageTitles[shown], {left, d(20), right, d(62)}, PageTitle, palette.text, TextVCenter | TextEllipsis);
    p.drawText(pageSubtitles[shown], {left, d(62), right, d(84)}, Body, palette.secondaryText,
               TextVCenter | TextEllipsis);
}

std::wstring View::Impl::statusText() const {
    if (busy) return updateState == 3 || updateState == 4 ? L"Updating\u2026" : L"Working\u2026";
    return statusMessage;
}

void View::Impl::paintStatusBar(Painter& p) {
    if (!busy && statusMessage.empty()) return;
    COLORREF colour = palette.secondaryText;
    int icon = IconCheckCircle;
    if (busy) {
        colour = palette.accent;
        icon = updateState == 3 || updateState == 4 ? IconDownload : IconClock;
    } else if (statusMessage.starts_with(L"Error")) {
        colour = palette.error;
        icon = IconAlertCircle;
    }
    const RECT& bar = statusBarRect;
    const int mid = (bar.top + bar.bottom) / 2;
    p.drawIcon(icon, {bar.left, mid - d(8), bar.left + d(16), mid + d(8)}, colour, 2.0f);
    p.drawText(statusText(), {bar.left + d(24), bar.top, bar.right, bar.bottom}, Small, colour,
               TextVCenter | TextEllipsis);
}

void View::Impl::paintNotice(Painter& p, const RECT& rect, const Notice& notice) {
    if (notice.text.empty() || rect.bottom <= rect.top) return;
    static constexpr int icons[4] = {IconInfo, IconCheckCircle, IconWarning, IconErrorCircle};
    const COLORREF colours[4] = {palette.accent, palette.success, palette.warning, palette.error};
    const int kind = clampedNoticeKind(notice.kind);
    const COLORREF fill = noticeFill(kind, dark);
    p.fillRoundRect(rect, df(4), fill, 1);
    p.strokeRoundRect(rect, df(4), dark ? RGB(0x38, 0x38, 0x38) : blendColor(fill, RGB(0, 0, 0), 6), df(1), 1);
    const int mid = (rect.top + rect.bottom) / 2;
    p.drawIcon(icons[kind], {rect.left + d(14), mid - d(8), rect.left + d(30), mid + d(8)}, colours[kind], 2.0f);
    p.drawText(notice.text, {rect.left + d(42), rect.top, rect.right - d(14), rect.bottom}, Body, palette.text,
               TextVCenter | TextEllipsis);
}

void View::Impl::paintListHeader(Painter& p, RECT band, int listId, const std::vector<std::wstring>& titles,
                                 bool roundedTop) {
    if (band.bottom <= band.top) return;
    const COLORREF fill = panelFill(dark);
    if (roundedTop) {
        p.fillRoundRect(band, df(7), fill, 1);
        p.fillRect({band.left, band.top + d(8), band.right, band.bottom}, fill, 1);
    } else {
        p.fillRect(band, fill, 1);
    }
    p.fillRect({band.left, band.bottom - 1, band.right, band.bottom}, palette.border, 1);
    const Control* list = findControl(listId);
    if (!list) return;
    int x = band.left + d(16);
    for (size_t i = 0; i < titles.size(); ++i) {
        const int width = static_cast<int>(SendMessageW(list->hwnd, LVM_GETCOLUMNWIDTH, i, 0));
        p.drawText(titles[i], {x, band.top, x + width - d(12), band.bottom}, Small, palette.secondaryText,
                   TextVCenter | TextEllipsis);
        x += width;
    }
}

void View::Impl::paintEmptyState(Painter& p, RECT area, const std::wstring& text, int icon) {
    if (area.bottom - area.top < d(30)) return;
    RECT box{area.left + d(16), area.top, area.right - d(16), std::min<LONG>(area.top + d(120), area.bottom)};
    if (box.bottom - box.top >= d(76)) {
        const int y0 = (box.top + box.bottom - d(64)) / 2;
        const int cx = (box.left + box.right) / 2;
        p.drawIcon(icon, {cx - d(16), y0, cx + d(16), y0 + d(32)}, palette.tertiaryText, 1.4f);
        box = {box.left, y0 + d(40), box.right, y0 + d(64)};
    }
    p.drawText(text, box, Body, palette.secondaryText, TextCenter | TextVCenter | TextEllipsis);
}

void View::Impl::paintSettingsRow(Painter& p, int row, int icon, COLORREF iconColour, const std::wstring& title,
                                  COLORREF titleColour, const std::wstring& subtitle, int controlId) {
    const RECT& r = settingsRowRects[static_cast<size_t>(std::clamp(row, 0, 4))];
    const int mid = (r.top + r.bottom) / 2;
    const int textRight = controlLeft(controlId) - d(20);
    p.drawIcon(icon, {r.left + d(20), mid - d(10), r.left + d(40), mid + d(10)}, iconColour, 1.6f);
    p.drawText(title, {r.left + d(56), mid - d(20), textRight, mid}, Body, titleColour, TextBottom | TextEllipsis);
    p.drawText(subtitle, {r.left + d(56), mid + d(1), textRight, mid + d(20)}, Small, palette.secondaryText,
               TextEllipsis);
}

void View::Impl::paintSshPage(Painter& p) {
    p.fillRoundRectBordered(authCardRect, df(8), palette.card, palette.border);
    const std::wstring reading = L"Reading sshd_config\u2026";
    const int icons[3] = {IconLock, IconKey, IconTerminal};
    const wchar_t* titles[3] = {L"Password authentication", L"Public key authentication", L"Default shell"};
    const std::wstring subtitles[3] = {
        keys.loaded ? L"Sign in with the Windows account password" : reading,
        keys.loaded ? L"Sign in with an authorized key file" : reading,
        L"The program a new SSH session starts in",
    };
    for (int i = 0; i < 3; ++i) {
        const RECT& r = authRowRects[static_cast<size_t>(i)];
        if (i > 0) p.fillRect({r.left + 1, r.top, r.right - 1, r.top + 1}, palette.border, 1);
        const int mid = (r.top + r.bottom) / 2;
        const int textRight = r.right - d(230);
        p.drawIcon(icons[i], {r.left + d(20), mid - d(10), r.left + d(40), mid + d(10)}, palette.text, 1.6f);
        p.drawText(titles[i], {r.left + d(56), mid - d(20), textRight, mid}, Body, palette.text,
                   TextBottom | TextEllipsis);
        p.drawText(subtitles[i], {r.left + d(56), mid + d(1), textRight, mid + d(20)}, Small, palette.secondaryText,
                   TextEllipsis);
    }

    p.fillRoundRectBordered(sshCardRect, df(8), palette.card, palette.border);
    if (sshTab == 1) {
        paintListHeader(p, sshHeaderRect, IdKeysList,
                        {L"Name", L"Signs in as", L"Type", L"Fingerprint", L"Added", L"Status"}, true);
        if (keys.keys.empty())
            paintEmptyState(p, sshListRect,
                            !keys.loaded           ? L"Reading keys\u2026"
                            : keys.errors.empty() ? L"No authorized keys yet. Generate a key pair, or import a public "
                                                    L"key someone sent you."
                                                  : L"The keys could not be read.",
                            IconKey);
    } else {
        paintListHeader(p, sshHeaderRect, IdUsersList,
                        {L"User name", L"Full name", L"Role", L"Keys", L"Last sign-in", L"Status"}, true);
        if (accounts.empty())
            paintEmptyState(p, sshListRect,
                            busy ? L"Reading accounts\u2026" : L"No local accounts to show. Add one with Add user.",
                            IconUser);
    }
    paintNotice(p, sshNoticeRect, sshNotice());
}

Notice View::Impl::sshNotice() const {
    if (!serverState.installed)
        return {L"OpenSSH Server is not installed. Turn on the SSH server on Overview first; then choose here how "
                L"people sign in.",
                NoticeWarning};
    if (!keys.errors.empty()) return {keys.errors.front(), NoticeError};
    if (keys.loaded && !keys.pubkeyAuthentication)
        return {L"Public key authentication is off, so authorized keys cannot sign in. They stay installed.",
                NoticeWarning};
    if (keys.loaded && !keys.passwordAuthentication)
        return {L"Password authentication is off: only authorized keys can sign in.", NoticeSuccess};
    if (sshTab == 1 && std::any_of(keys.keys.begin(), keys.keys.end(), [](const KeyEntry& k) { return k.ignored; }))
        return {L"Not used: the key is in an administrator's own authorized_keys file; administrators sign in with "
                L"administrators_authorized_keys.",
                NoticeInfo};
    return {};
}

void View::Impl::paintSettingsPage(Painter& p) {
    if (settingsTab == 1) {
        paintAddressesTab(p);
        return;
    }
    static constexpr const wchar_t* sections[3] = {L"Appearance", L"Updates", L"Data"};
    for (size_t i = 0; i < 3; ++i) {
        RECT heading = settingsSectionRects[i];
        heading.bottom -= d(6);
        p.drawText(sections[i], heading, Subtitle, palette.text, TextBottom);
        p.fillRoundRectBordered(settingsCardRects[i], df(8), palette.card, palette.border);
    }
    for (size_t row : {2u, 4u}) {
        const RECT& r = settingsRowRects[row];
        p.fillRect({r.left + 1, r.top, r.right - 1, r.top + 1}, palette.border, 1);
    }

    paintSettingsRow(p, 0, dark ? IconMoon : IconSun, palette.text, L"App theme", palette.text,
                     L"Light, dark, or follow Windows", IdThemeDropdown);
    paintSettingsRow(p, 1, IconRefresh, palette.text, L"Check for updates automatically", palette.text,
                     L"When Olvarin starts and every 12 hours; a new version is offered, never installed without "
                     L"asking",
                     IdAutoCheckSwitch);
    const UpdateStatusLine line = updateStatusLine(currentUpdateStatus(), palette);
    paintSettingsRow(p, 2, line.icon, line.colour == palette.text ? palette.success : line.colour, line.text,
                     line.colour, lastCheckedText(updateInfo), IdCheckNowButton);
    paintSettingsRow(p, 3, IconClock, palette.text, L"Session history", palette.text, historySummaryText(),
                     IdSettingsClearHistoryButton);
    paintSettingsRow(p, 4, IconFolder, palette.text, L"Configuration backups", palette.text,
                     L"A copy of sshd_config is saved before every change (newest 10 kept)", IdOpenBackupsFolderButton);

    if (updateState == 3) {
        const RECT& r = settingsRowRects[2];
        const RECT track{r.left + d(56), r.bottom - d(9), controlLeft(IdCheckNowButton) - d(20), r.bottom - d(6)};
        p.fillRoundRect(track, df(1.5f), palette.border, 1);
        const int fill = (track.right - track.left) * std::clamp(static_cast<int>(updatePercent), 0, 100) / 100;
        if (fill > d(3))
            p.fillRoundRect({track.left, track.top, track.left + fill, track.bottom}, df(1.5f), palette.accent, 1);
    }
}

std::wstring View::Impl::historySummaryText() const {
    std::wstring text = sessions.historyPath.empty() ? defaultHistoryPath() : sessions.historyPath;
    if (sessions.loaded) text += L" \u00B7 " + countPhrase(sessions.history.size(), L"session", L"sessions");
    return text;
}

void View::Impl::paintAddressesTab(Painter& p) {
    p.fillRoundRectBordered(addressesCardRect, df(8), palette.card, palette.border);
    paintListHeader(p, addressesHeaderRect, IdAddressesList, {L"Use", L"Address", L"Type", L"From"}, true);
    if (addresses.empty())
        paintEmptyState(p, addressesListRect,
                        L"This PC has no network address right now. Add one, or detect the public IP address.",
                        IconGlobe);
    Notice notice{L"Copy SSH command offers the addresses switched on here. A public address needs port forwarding.",
                  NoticeInfo};
    if (detectingPublicIp)
        notice = {L"Detecting the public IP address\u2026", NoticeInfo};
    else if (!addresses.empty() && switchedOnAddresses().empty())
        notice = {L"No address is switched on, so Copy SSH command has nothing to offer. Switch on at least one.",
                  NoticeWarning};
    paintNotice(p, addressesNoticeRect, notice);
}

void View::Impl::paintActivityPage(Painter& p) {
    p.fillRoundRectBordered(activityCardRect, df(8), palette.card, palette.border);
    if (activityTab == 1) {
        paintListHeader(p, activityHeaderRect, IdHistoryList,
                        {L"User", L"From", L"Started", L"Duration", L"Method", L"Result"}, true);
        if (sessions.history.empty())
            paintEmptyState(p, activityListRect,
                            sessions.loaded
                                ? L"No sessions recorded yet. Sign-ins appear here when someone connects."
                                : L"Reading sessions\u2026",
                            IconLogIn);
        paintNotice(p, activityNoticeRect, historyNotice());
    } else if (activityTab == 2) {
        paintListHeader(p, activityHeaderRect, IdBlockedList,
                        {L"Address", L"Blocked since", L"Refused sign-ins", L"Firewall rule"}, true);
        if (sessions.blocked.empty())
            paintEmptyState(p, activityListRect, blockedEmptyText(),
                            sessions.blockedRead || sessions.blockedError.empty() ? IconShieldCheck : IconAlertCircle);
        paintNotice(p, activityNoticeRect, blockedNotice());
    } else if (events.empty()) {
        paintEmptyState(p, activityListRect, L"No events yet.", IconActivity);
    }
}

std::wstring View::Impl::blockedEmptyText() const {
    if (!sessions.loaded) return L"Reading blocked addresses\u2026";
    if (!sessions.blockedRead && !sessions.blockedError.empty()) return L"The blocked addresses could not be read.";
    return L"No address is blocked.";
}

Notice View::Impl::blockedNotice() const {
    if (!sessions.blockedError.empty() && !sessions.blockedRead) return {sessions.blockedError, NoticeError};
    if (!sessions.blockedError.empty())
        return {L"The list could not be refreshed and may be out of date. " + sessions.blockedError,
                NoticeWarning};
    return {L"Blocks are Windows Firewall rules. They stay after a restart and work while Olvarin is closed; the "
            L"server switch leaves them alone.",
            NoticeInfo};
}

Notice View::Impl::historyNotice() const {
    if (!sessions.historyError.empty()) return {sessions.historyError, NoticeError};
    if (sessions.loaded && sessions.logSources.empty())
        return {L"sshd's log has no sign-in lines yet, so user names are not known. Olvarin records the "
                L"connections it sees while it runs.",
                NoticeWarning};
    return {};
}

}  // namespace olvarin
