// The rows of the seven lists, painted from their custom-draw notifications: the list views draw
// nothing of their own. Every paint reads the view's records, flags and palette as they are now.
#include "view/list_rows.h"

#include <commctrl.h>

#include <algorithm>

#include "app/system.h"
#include "toolkit/icons.h"
#include "view/formatters.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

constexpr wchar_t kNone[] = L"\u2014";

struct PillRow {
    COLORREF lightFill, lightText, darkFill, darkText;
};

constexpr PillRow pillTable[5] = {
    {RGB(0xDF, 0xF6, 0xDD), RGB(0x0E, 0x5C, 0x0E), RGB(0x30, 0x42, 0x28), RGB(0x8C, 0xDC, 0x82)},
    {RGB(0xE5, 0xF0, 0xFB), RGB(0x00, 0x3E, 0x92), RGB(0x00, 0x3A, 0x60), RGB(0x99, 0xD6, 0xFF)},
    {RGB(0xF0, 0xF0, 0xF0), RGB(0x3D, 0x3D, 0x3D), RGB(0x3E, 0x3E, 0x3E), RGB(0xD2, 0xD2, 0xD2)},
    {RGB(0xFF, 0xF4, 0xCE), RGB(0x6B, 0x4A, 0x00), RGB(0x4A, 0x3C, 0x14), RGB(0xFC, 0xE1, 0x64)},
    {RGB(0xFD, 0xE7, 0xE9), RGB(0xA4, 0x26, 0x2C), RGB(0x52, 0x28, 0x2A), RGB(0xFF, 0xAA, 0xB4)},
};

RECT itemBounds(HWND list, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) return {};
    return r;
}

template <typename T>
const T* elementAt(const std::vector<T>& rows, int row) {
    return row >= 0 && static_cast<size_t>(row) < rows.size() ? &rows[static_cast<size_t>(row)] : nullptr;
}

std::wstring refusedTimes(int32_t failures) { return L"Refused \u00D7" + std::to_wstring(failures); }

// Button b of a live-session row whose action column starts at x5. Icons only in a narrow column;
// otherwise each button fits its label, whose widths are measured once per DPI.
RECT inlineButton(const View::Impl& v, const RECT& row, int x5, bool iconsOnly, int button) {
    const int mid = (row.top + row.bottom) / 2;
    const int top = mid - v.d(28) / 2;
    const int bottom = mid + v.d(28) / 2;
    const int gap = v.d(8);
    if (iconsOnly) {
        const int left = x5 + button * (v.d(34) + gap);
        return {left, top, left + v.d(34), bottom};
    }
    static int measuredDpi = 0;
    static int labelWidths[2] = {};
    Painter& p = painter();
    if (measuredDpi != p.dpi) {
        labelWidths[0] = p.textWidth(L"Disconnect", Small);
        labelWidths[1] = p.textWidth(L"Block address", Small);
        measuredDpi = p.dpi;
    }
    const int w0 = v.d(38) + labelWidths[0];
    if (button == 0) return {x5, top, x5 + w0, bottom};
    return {x5 + w0 + gap, top, x5 + w0 + gap + v.d(38) + labelWidths[1], bottom};
}

}  // namespace

PillColours pillColours(int kind, bool dark) {
    const PillRow& row = pillTable[kind >= 0 && kind < 5 ? kind : PillNeutral];
    return dark ? PillColours{row.darkFill, row.darkText} : PillColours{row.lightFill, row.lightText};
}

COLORREF rowSeparatorColour(bool dark) { return dark ? RGB(0x34, 0x34, 0x34) : RGB(0xF0, 0xF0, 0xF0); }

// Column c of a row: its x and width from the list, its cell 12 short of the next column.
struct Cells {
    std::vector<int> x, w;
    RECT row{};
    int gap = 0;
    RECT cell(int c) const { return {x[c], row.top, x[c] + w[c] - gap, row.bottom}; }
    RECT cellFrom(int c, int left) const { return {left, row.top, x[c] + w[c] - gap, row.bottom}; }
};

LRESULT View::Impl::onListCustomDraw(NMLVCUSTOMDRAW& draw) {
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
    HWND list = draw.nmcd.hdr.hwndFrom;
    const int row = static_cast<int>(draw.nmcd.dwItemSpec);
    const RECT rowRect = itemBounds(list, row);
    if (isEmptyRect(rowRect)) return CDRF_SKIPDEFAULT;

    // GDI draws wherever it is told: the clip keeps a row's pills and buttons inside the row.
    const int saved = SaveDC(draw.nmcd.hdc);
    IntersectClipRect(draw.nmcd.hdc, rowRect.left, rowRect.top, rowRect.right, rowRect.bottom);
    Painter& p = painter();
    p.begin(draw.nmcd.hdc, rowRect, {0, 0});
    const COLORREF background = paintRowBackground(p, list, row, rowRect);
    switch (draw.nmcd.hdr.idFrom) {
    case IdLiveSessionsList:
        if (const Session* s = elementAt(sessions.live, row)) paintLiveSessionRow(p, list, rowRect, *s, background);
        break;
    case IdUsersList:
        if (const Account* a = elementAt(accounts, row)) paintAccountRow(p, list, rowRect, *a, background);
        break;
    case IdKeysList:
        if (const KeyEntry* k = elementAt(keys.keys, row)) paintKeyRow(p, list, rowRect, *k, background);
        break;
    case IdAddressesList:
        if (const AddressEntry* e = elementAt(addresses, row)) paintAddressRow(p, list, rowRect, *e, background);
        break;
    case IdHistoryList:
        if (const Session* s = elementAt(sessions.history, row)) paintHistoryRow(p, list, rowRect, *s, background);
        break;
    case IdBlockedList:
        if (const BlockedAddress* b = elementAt(sessions.blocked, row)) paintBlockedRow(p, list, rowRect, *b, background);
        break;
    case IdEventsList:
        if (const ActivityEvent* e = eventAt(row)) paintEventRow(p, rowRect, *e);
        break;
    default:
        break;
    }
    p.end();
    RestoreDC(draw.nmcd.hdc, saved);
    return CDRF_SKIPDEFAULT;
}

COLORREF View::Impl::paintRowBackground(Painter& p, HWND list, int row, const RECT& rowRect) {
    p.blendBackground = palette.card;
    p.fillRect(rowRect, palette.card, 1);
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    const auto state = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED);
    if (state & LVIS_SELECTED) {
        const COLORREF selection = palette.selectionColor();
        p.fillRoundRect({rowRect.left + d(4), rowRect.top + d(2), rowRect.right - d(4), rowRect.bottom - d(2)}, df(4),
                        selection, 1);
        p.fillRoundRect({rowRect.left + d(4), mid - d(8), rowRect.left + d(7), mid + d(8)}, df(1.5f), palette.accent,
                        1);
        return selection;
    }
    p.fillRect({rowRect.left + d(12), rowRect.bottom - 1, rowRect.right - d(12), rowRect.bottom},
               rowSeparatorColour(dark), 1);
    return palette.card;
}

int View::Impl::paintIconCircle(Painter& p, int x, const RECT& rowRect, int icon, COLORREF colour,
                                COLORREF background) {
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    p.fillCircle(x + df(14), (rowRect.top + rowRect.bottom) * 0.5f, df(14),
                 blendColor(background, colour, dark ? 18 : 12), 1);
    p.drawIcon(icon, {x + d(14) - d(8), mid - d(8), x + d(14) + d(8), mid + d(8)}, colour, 1.9f);
    return x + d(40);
}

void View::Impl::paintPill(Painter& p, int x, const RECT& rowRect, int kind, const std::wstring& text) {
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    const int h = d(22);
    const RECT pill{x, mid - h / 2, x + p.textWidth(text, Small) + d(16), mid + h / 2};
    const PillColours colours = pillColours(kind, dark);
    p.fillRoundRect(pill, df(4), colours.fill, 1);
    p.drawText(text, pill, Small, colours.text, TextCenter | TextVCenter);
}

void View::Impl::paintTrafficCell(Painter& p, const RECT& cell, const Session& session) {
    if (!session.hasTraffic) {
        p.drawText(kNone, cell, Body, palette.secondaryText, TextVCenter | TextEllipsis);
        return;
    }
    const int mid = (cell.top + cell.bottom) / 2;
    const int half = (cell.right - cell.left) / 2;
    for (int i = 0; i < 2; ++i) {
        const double rate = usableRate(i == 0 ? session.receivedRate : session.sentRate);
        const bool muted = rate < 1;
        const int x = cell.left + i * half;
        const COLORREF colour = i == 0 ? palette.accent : palette.success;
        p.drawIcon(i == 0 ? IconArrowDown : IconArrowUp, {x, mid - d(6), x + d(12), mid + d(6)},
                   muted ? palette.tertiaryText : colour, 2.2f);
        p.drawText(formatRate(rate), {x + d(15), cell.top, x + half - d(2), cell.bottom}, Small,
                   muted ? palette.secondaryText : palette.text, TextVCenter | TextEllipsis);
    }
}

void View::Impl::paintLiveSessionRow(Painter& p, HWND list, const RECT& rowRect, const Session& session,
                                     COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 6, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;

    const int textX = paintIconCircle(p, c.x[0], rowRect, session.signingIn ? IconClock : IconUser,
                                      session.signingIn ? palette.secondaryText : palette.accent, background);
    if (session.user.empty())
        p.drawText(session.signingIn ? L"Signing in\u2026" : L"unknown", c.cellFrom(0, textX), Body,
                   palette.secondaryText, flags);
    else
        p.drawText(session.user, c.cellFrom(0, textX), Body, session.signingIn ? palette.secondaryText : palette.text,
                   flags);

    p.drawText(session.address, c.cell(1), Body, isBlocked(session.address) ? palette.error : palette.secondaryText,
               flags);
    const std::wstring method = session.signingIn && session.failures > 0 ? refusedTimes(session.failures)
                                                                           : authMethodLabel(session.method);
    p.drawText(method, c.cell(2), Body, session.failures > 0 ? palette.error : palette.secondaryText, flags);
    p.drawText(formatDuration(session.started, nowFileTime()), c.cell(3), Body, palette.secondaryText, flags);
    paintTrafficCell(p, c.cell(4), session);

    // Painted buttons: no hover, no focus; the list's menu offers the same actions.
    const bool iconsOnly = c.w[5] < d(236);
    const Session* connection = liveConnectionFor(session);
    const bool enabled[2] = {connection && !connection->ipv6, canBlockAddress(session.address)};
    const int icons[2] = {IconLogOut, IconBlocked};
    const wchar_t* labels[2] = {L"Disconnect", L"Block address"};
    for (int b = 0; b < 2; ++b) {
        // The same place as sessionButtonRect, from the widths the cells were laid out with.
        const RECT button = inlineButton(*this, rowRect, c.x[5], iconsOnly, b);
        p.drawButtonFace(palette, button, ButtonStandard, false, false, !enabled[b]);
        p.drawIconLabel(button, icons[b], iconsOnly ? L"" : labels[b], Small,
                        palette.buttonTextColor(ButtonStandard, false, !enabled[b]), 14);
    }
}

void View::Impl::paintAccountRow(Painter& p, HWND list, const RECT& rowRect, const Account& account,
                                 COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 6, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;
    const COLORREF iconColour = account.disabled        ? palette.tertiaryText
                                : account.administrator ? palette.accent
                                                        : palette.secondaryText;
    const int textX = paintIconCircle(p, c.x[0], rowRect, IconUser, iconColour, background);
    p.drawText(account.name, c.cellFrom(0, textX), Body, account.disabled ? palette.secondaryText : palette.text, flags);
    p.drawText(account.fullName.empty() ? kNone : account.fullName, c.cell(1), Body, palette.secondaryText, flags);
    if (account.administrator)
        paintPill(p, c.x[2], rowRect, PillAccent, L"Administrator");
    else
        paintPill(p, c.x[2], rowRect, PillNeutral, L"Standard");
    p.drawText(keyCountText(account), c.cell(3), Body, palette.secondaryText, flags);
    p.drawText(lastSignInText(account.name), c.cell(4), Body, palette.secondaryText, flags);
    if (account.disabled)
        paintPill(p, c.x[5], rowRect, PillNeutral, L"Disabled");
    else
        paintPill(p, c.x[5], rowRect, PillSuccess, L"Enabled");
}

void View::Impl::paintKeyRow(Painter& p, HWND list, const RECT& rowRect, const KeyEntry& key, COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 6, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;
    const COLORREF iconColour = key.ignored                  ? palette.warning
                                : keys.pubkeyAuthentication ? palette.accent
                                                            : palette.secondaryText;
    const int textX = paintIconCircle(p, c.x[0], rowRect, IconKey, iconColour, background);
    const bool plain = !key.comment.empty() && !key.ignored;
    p.drawText(keyListName(key), c.cellFrom(0, textX), Body,
               plain ? palette.text : palette.secondaryText, flags);
    p.drawText(key.inAdministratorsFile ? L"Administrators" : key.user, c.cell(1), Body, palette.secondaryText, flags);
    p.drawText(keyTypeLabel(key.type), c.cell(2), Body, palette.secondaryText, flags);
    p.drawText(key.fingerprint.empty() ? kNone : key.fingerprint, c.cell(3), MonoSmall, palette.secondaryText, flags);
    p.drawText(key.added != 0 ? formatTimestamp(key.added) : kNone, c.cell(4), Body, palette.secondaryText, flags);
    if (key.ignored)
        paintPill(p, c.x[5], rowRect, PillWarning, L"Not used");
    else if (keys.pubkeyAuthentication)
        paintPill(p, c.x[5], rowRect, PillSuccess, L"Active");
    else
        paintPill(p, c.x[5], rowRect, PillNeutral, L"Off");
}

void View::Impl::paintAddressRow(Painter& p, HWND list, const RECT& rowRect, const AddressEntry& entry,
                                 COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 4, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;
    p.blendBackground = background;
    p.drawSwitch(palette, addressSwitchRect(rowRect), entry.enabled, false, false);

    int icon = IconMonitor;
    COLORREF colour = palette.secondaryText;
    if (entry.kind == AddressKind::detectedPublic) {
        icon = IconGlobe;
        colour = palette.success;
    } else if (entry.kind == AddressKind::custom) {
        icon = IconBookmark;
        colour = palette.accent;
    }
    if (!entry.enabled) colour = palette.tertiaryText;
    const int textX = paintIconCircle(p, c.x[1], rowRect, icon, colour, background);
    p.drawText(entry.addressText(), c.cellFrom(1, textX), Body, entry.enabled ? palette.text : palette.secondaryText,
               flags);

    if (entry.kind == AddressKind::detectedPublic)
        paintPill(p, c.x[2], rowRect, PillSuccess, L"Public");
    else if (entry.kind == AddressKind::custom)
        paintPill(p, c.x[2], rowRect, PillAccent, L"Custom");
    else
        paintPill(p, c.x[2], rowRect, PillNeutral, L"Local");
    p.drawText(entry.isPublic ? entry.label + L" \u00B7 also the public IP address" : entry.label, c.cell(3), Body,
               palette.secondaryText, flags);
}

void View::Impl::paintHistoryRow(Painter& p, HWND list, const RECT& rowRect, const Session& session,
                                 COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 6, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;
    const bool failed = session.result == SessionStatus::failed;
    const bool active = session.result == SessionStatus::active;

    const int textX = paintIconCircle(p, c.x[0], rowRect, failed ? IconUserX : IconUser,
                                      failed ? palette.error : active ? palette.accent : palette.secondaryText,
                                      background);
    p.drawText(session.user.empty() ? L"unknown" : session.user, c.cellFrom(0, textX), Body,
               session.user.empty() || failed ? palette.secondaryText : palette.text, flags);
    p.drawText(session.address, c.cell(1), Body, isBlocked(session.address) ? palette.error : palette.secondaryText,
               flags);
    p.drawText(formatTimestamp(session.started), c.cell(2), Body, palette.secondaryText, flags);
    const std::wstring duration = failed ? kNone
                                  : active ? formatDuration(session.started, nowFileTime())
                                           : formatDuration(session.started, session.ended);
    p.drawText(duration, c.cell(3), Body, palette.secondaryText, flags);
    p.drawText(authMethodLabel(session.method), c.cell(4), Body, palette.secondaryText, flags);

    if (active)
        paintPill(p, c.x[5], rowRect, PillAccent, L"Active");
    else if (failed)
        paintPill(p, c.x[5], rowRect, PillError,
                  session.invalidUser      ? L"No such user"
                  : session.failures < 2 ? L"Refused"
                                         : refusedTimes(session.failures));
    else
        paintPill(p, c.x[5], rowRect, PillNeutral, L"Ended");
}

void View::Impl::paintBlockedRow(Painter& p, HWND list, const RECT& rowRect, const BlockedAddress& blocked,
                                 COLORREF background) {
    Cells c{{}, {}, rowRect, d(12)};
    columnLayout(list, rowRect, 4, c.x, c.w);
    const unsigned flags = TextVCenter | TextEllipsis;
    const int textX = paintIconCircle(p, c.x[0], rowRect, IconBlocked,
                                      blocked.active ? palette.error : palette.tertiaryText, background);
    p.drawText(blocked.address, c.cellFrom(0, textX), Body, palette.text, flags);
    p.drawText(blocked.addedAt != 0 ? formatTimestamp(blocked.addedAt) : kNone, c.cell(1), Body,
               palette.secondaryText, flags);

    p.drawText(std::to_wstring(refusedSignIns(blocked.address)), c.cell(2), Body, palette.secondaryText, flags);

    if (blocked.active)
        paintPill(p, c.x[3], rowRect, PillSuccess, L"Active");
    else
        paintPill(p, c.x[3], rowRect, PillNeutral, L"Off");
}

void View::Impl::paintEventRow(Painter& p, const RECT& rowRect, const ActivityEvent& event) {
    const int x0 = rowRect.left + d(16);
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    int icon = IconInfo;
    COLORREF colour = palette.accent;
    if (event.level == LogError) {
        icon = IconAlertCircle;
        colour = palette.error;
    } else if (event.level == LogSuccess) {
        icon = IconCheckCircle;
        colour = palette.success;
    }
    p.drawIcon(icon, {x0 - d(2), mid - d(8), x0 + d(14), mid + d(8)}, colour, 2.0f);
    p.drawText(event.time, {x0 + d(20), rowRect.top, x0 + d(96), rowRect.bottom}, Small, palette.secondaryText,
               TextVCenter | TextEllipsis);
    p.drawText(event.text, {x0 + d(96), rowRect.top + d(4), rowRect.right - d(16), rowRect.bottom - d(4)}, Body,
               event.level == LogError ? palette.error : palette.text, TextVCenter | TextWrap | TextEllipsis);
}

RECT View::Impl::sessionButtonRect(HWND list, const RECT& rowRect, int button) {
    int x5 = rowRect.left + d(16);
    for (int c = 0; c < 5; ++c) x5 += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
    const bool iconsOnly = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 5, 0)) < d(236);
    return inlineButton(*this, rowRect, x5, iconsOnly, button);
}

int View::Impl::sessionButtonAt(int row, POINT point) {
    const Control* list = findControl(IdLiveSessionsList);
    if (!list || row < 0 || static_cast<size_t>(row) >= sessions.live.size()) return -1;
    const RECT rowRect = itemBounds(list->hwnd, row);
    if (isEmptyRect(rowRect)) return -1;
    for (int b = 0; b < 2; ++b) {
        const RECT button = sessionButtonRect(list->hwnd, rowRect, b);
        if (PtInRect(&button, point)) return b;
    }
    return -1;
}

void View::Impl::onSessionsClick(const NMITEMACTIVATE& click) {
    const int button = sessionButtonAt(click.iItem, click.ptAction);
    if (button < 0) return;
    // A dialog's modal loop may replace the list: work on copies.
    const Session session = sessions.live[static_cast<size_t>(click.iItem)];
    if (button == 1) {
        confirmBlockAddress(session.address);
        return;
    }
    const Session* connection = liveConnectionFor(session);
    if (!connection || connection->ipv6) return;
    const Session target = *connection;
    confirmDisconnect(target);
}

// The 40 x 20 switch inside the Use column of an address row.
RECT View::Impl::addressSwitchRect(const RECT& rowRect) const {
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    return {rowRect.left + d(18), mid - d(10), rowRect.left + d(58), mid + d(10)};
}

std::wstring View::Impl::keyCountText(const Account& account) const {
    if (!keys.loaded) return kNone;
    const std::wstring name = lowerCased(account.name);
    size_t count = 0;
    for (const KeyEntry& key : keys.keys) {
        if (key.ignored) continue;
        if (key.inAdministratorsFile ? account.administrator : lowerCased(key.user) == name) ++count;
    }
    return std::to_wstring(count);
}

size_t View::Impl::refusedSignIns(const std::wstring& address) const {
    std::wstring scratch, ownScratch;
    const std::wstring_view own = canonicalView(address, ownScratch);
    size_t refused = 0;
    for (const Session& s : sessions.history)
        if (s.result == SessionStatus::failed && canonicalView(s.address, scratch) == own) ++refused;
    return refused;
}

std::wstring View::Impl::lastSignInText(const std::wstring& userName) const {
    if (!sessions.loaded) return kNone;
    const std::wstring name = lowerCased(userName);
    for (const Session& s : sessions.history)
        if (s.result != SessionStatus::failed && lowerCased(s.user) == name) return formatTimestamp(s.started);
    return kNone;
}

// A row of the live list is its own connection; a history row finds its connection by client
// address and port.
const Session* View::Impl::liveConnectionFor(const Session& session) const {
    if (!session.localAddress.empty()) return &session;
    const std::wstring key = connectionKey(session.address, session.port);
    for (const Session& live : sessions.live)
        if (connectionKey(live.address, live.port) == key) return &live;
    return nullptr;
}

}  // namespace olvarin
