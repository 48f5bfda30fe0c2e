// The faces of the main window's owner-drawn buttons, switches, navigation items, tabs and the
// sidebar's version item. Everything shown is read from the view at paint time.
#include <algorithm>

#include "app/settings.h"
#include "toolkit/icons.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

// The owner-draw state word carries one bit per condition: ODS_SELECTED is set while the button is
// held down, and ODS_DISABLED is set while it is greyed.
bool pressedState(UINT state) { return (state & ODS_SELECTED) != 0; }
bool disabledState(UINT state) { return (state & ODS_DISABLED) != 0; }

}  // namespace

// WM_QUERYUISTATE returns the window's UI state flags. Focus rings are drawn only while
// UISF_HIDEFOCUS is clear.
bool View::Impl::focusCuesShown() {
    return (SendMessageW(mainWindow, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) == 0;
}

// A ring is drawn only when the item has focus, its state does not carry ODS_NOFOCUSRECT, and the
// window shows focus cues. The one-pixel inset pulls the stroke in from the control's edge.
void View::Impl::paintFocusRing(Painter& p, const RECT& rect, UINT state, float radius) {
    if (!(state & ODS_FOCUS) || (state & ODS_NOFOCUSRECT) || !focusCuesShown()) return;
    RECT ring = rect;
    InflateRect(&ring, -1, -1);
    p.strokeRoundRect(ring, radius, palette.text, df(1.5f), 1);
}

// Nav items, tabs and the version item have their own painters. Dropdowns and links are drawn
// here, and every other style falls through to a plain button face. Hover is ignored while a
// control is disabled, and mid is the vertical centre that icons are placed around.
void View::Impl::paintButton(Painter& p, const Control& control, const RECT& rect, UINT state) {
    const bool pressed = pressedState(state);
    const bool disabled = disabledState(state);
    const bool hover = control.hover && !disabled;
    const int mid = (rect.top + rect.bottom) / 2;
    switch (control.style) {
    case StyleNavItem:
        paintNavItem(p, control, rect, state);
        return;
    case StyleTab:
        paintTab(p, control, rect, state);
        return;
    case StyleVersionItem:
        paintVersionItem(p, control, rect, state);
        return;
    case StyleDropdown: {
        p.drawButtonFace(palette, rect, ButtonStandard, hover, pressed, disabled);
        const COLORREF colour = palette.buttonTextColor(ButtonStandard, pressed, disabled);
        // Text starts 12 units in. A 16-unit icon takes 12 to 28, so the text moves on by 24 to
        // start at 36.
        int textLeft = rect.left + d(12);
        if (control.icon) {
            p.drawIcon(control.icon, {rect.left + d(12), mid - d(8), rect.left + d(28), mid + d(8)}, colour, 1.8f);
            textLeft += d(24);
        }
        // The right 36 units stay free for the chevron, which sits 12 to 26 units from the right
        // edge.
        p.drawText(control.caption, {textLeft, rect.top, rect.right - d(36), rect.bottom}, Body, colour,
                   TextVCenter | TextEllipsis);
        // The chevron takes the caption's disabled colour when greyed, and the secondary text
        // colour otherwise.
        p.drawIcon(IconChevronDown, {rect.right - d(26), mid - d(7), rect.right - d(12), mid + d(7)},
                   disabled ? colour : palette.secondaryText, 2.0f);
        paintFocusRing(p, rect, state, df(4));
        return;
    }
    case StyleLink: {
        // While hovered, the accent is blended toward the text colour. When disabled, the tertiary
        // colour wins over hover.
        const COLORREF colour = disabled ? palette.tertiaryText
                                : hover  ? blendColor(palette.accent, palette.text, 25)
                                         : palette.accent;
        p.drawIconLabel(rect, control.icon, control.caption, Body, colour, 16);
        if (hover) {
            // The underline is as wide as the caption, plus 24 units when there is an icon. It is
            // centred in the rect, one unit tall, and ends 7 units above the bottom edge. Example:
            // rect 0..200 and w 120 give x 40, so the line runs from 40 to 160.
            const int w = p.textWidth(control.caption, Body) + (control.icon ? d(24) : 0);
            const int x = (rect.left + rect.right - w) / 2;
            p.fillRect({x, rect.bottom - d(8), x + w, rect.bottom - d(7)}, colour, 1);
        }
        paintFocusRing(p, rect, state, df(4));
        return;
    }
    default: {
        // Styles outside the StyleStandard to StyleDanger range fall back to ButtonStandard, so
        // the face and text colour calls only ever get a kind from that range.
        const int kind = control.style >= StyleStandard && control.style <= StyleDanger ? control.style : ButtonStandard;
        p.drawButtonFace(palette, rect, kind, hover, pressed, disabled);
        const COLORREF colour = palette.buttonTextColor(kind, pressed, disabled);
        // A caption is drawn only on buttons at least 48 units wide. Narrower buttons, and buttons
        // with no caption, show just their icon, centred.
        if (!control.caption.empty() && rect.right - rect.left >= d(48)) {
            p.drawIconLabel(rect, control.icon, control.caption, Body, colour, 16);
        } else {
            // centre holds twice the horizontal midpoint. Halving after adding or subtracting 16
            // units centres a 16-unit icon on it. Example: left 10, right 50 and d(16) 16 give 60,
            // so the icon spans 22 to 38.
            const int centre = rect.left + rect.right;
            p.drawIcon(control.icon, {(centre - d(16)) / 2, mid - d(16) / 2, (centre + d(16)) / 2, mid + d(16) / 2},
                       colour, 1.8f);
        }
        // These four faces show the ring whenever focus cues are on.
        if ((state & ODS_FOCUS) && focusCuesShown()) {
            // Same one-pixel inset and stroke as paintFocusRing, with a 4-unit radius.
            RECT ring = rect;
            InflateRect(&ring, -1, -1);
            p.strokeRoundRect(ring, df(4), palette.text, df(1.5f), 1);
        }
        return;
    }
    }
}

void View::Impl::paintSwitch(Painter& p, const Control& control, const RECT& rect, UINT state) {
    const bool disabled = disabledState(state);
    const int mid = (rect.top + rect.bottom) / 2;
    // The track is 40 by 20 units, pinned 2 units from the right and centred vertically. The On or
    // Off word is right-aligned in the space to its left, with a 12-unit gap.
    const RECT track{rect.right - d(42), mid - d(10), rect.right - d(2), mid + d(10)};
    p.drawSwitch(palette, track, control.checked, control.hover, disabled);
    p.drawText(control.checked ? L"On" : L"Off", {rect.left, rect.top, track.left - d(12), rect.bottom}, Body,
               disabled ? palette.tertiaryText : palette.text, TextRight | TextVCenter);
    paintFocusRing(p, rect, state, df(4));
}

void View::Impl::paintNavItem(Painter& p, const Control& control, const RECT& rect, UINT state) {
    // Nav ids are offsets from IdOverviewNav, and the item whose offset equals page is the
    // selected one. Example: page 2 selects IdOverviewNav + 2.
    const bool selected = control.id == IdOverviewNav + page;
    const int mid = (rect.top + rect.bottom) / 2;
    if (selected) {
        // A selected item gets a stronger tint (9 dark, 6 light) than a hovered one (6 and 4),
        // plus a 3-unit accent bar at its left, 16 units tall.
        p.fillRoundRect(rect, df(4), blendColor(palette.windowBackground, palette.text, dark ? 9 : 6), 1);
        p.fillRoundRect({rect.left, mid - d(8), rect.left + d(3), mid + d(8)}, df(1.5f), palette.accent, 1);
    } else if (control.hover) {
        p.fillRoundRect(rect, df(4), blendColor(palette.windowBackground, palette.text, dark ? 6 : 4), 1);
    }
    p.drawIcon(control.icon, {rect.left + d(14), mid - d(8), rect.left + d(30), mid + d(8)}, palette.text, 1.7f);
    p.drawText(control.caption, {rect.left + d(44), rect.top, rect.right - d(24), rect.bottom},
               selected ? BodyStrong : Body, palette.text, TextVCenter | TextEllipsis);
    // The red dot shows only on the Activity item, only while activityBadge is set and only while
    // that item is not the selected page.
    if (control.id == IdActivityNav && !selected && activityBadge)
        p.fillCircle(static_cast<float>(rect.right - d(16)), static_cast<float>(mid), df(4), palette.error, 1);
    paintFocusRing(p, rect, state, df(4));
}

void View::Impl::paintTab(Painter& p, const Control& control, const RECT& rect, UINT state) {
    bool selected = false;
    // Each tab group has its own index. A tab's offset from the first id of its group is compared
    // with activityTab, sshTab or settingsTab. Example: IdKeysTab is selected when sshTab equals
    // IdKeysTab - IdUsersTab.
    if (control.id >= IdEventsTab && control.id <= IdBlockedTab) selected = activityTab == control.id - IdEventsTab;
    if (control.id == IdUsersTab || control.id == IdKeysTab) selected = sshTab == control.id - IdUsersTab;
    if (control.id == IdGeneralTab || control.id == IdAddressesTab) selected = settingsTab == control.id - IdGeneralTab;
    const COLORREF colour = selected || control.hover ? palette.text : palette.secondaryText;
    // The bottom 4 units are kept for the underline, so the icon and text centre on the height
    // above it.
    const int mid = (rect.top + rect.bottom - d(4)) / 2;
    int offset = 0;
    if (control.icon) {
        p.drawIcon(control.icon, {rect.left, mid - d(8), rect.left + d(16), mid + d(8)},
                   selected ? palette.accent : colour, 1.8f);
        offset = d(24);
    }
    p.drawText(control.caption, {rect.left + offset, rect.top, rect.right, rect.bottom - d(4)},
               selected ? BodyStrong : Body, colour, TextVCenter);
    // The underline is 3 units tall. It spans the icon offset plus the caption width, measured in
    // the bold font the selected caption uses.
    if (selected)
        p.fillRoundRect({rect.left, rect.bottom - d(3), rect.left + p.textWidth(control.caption, BodyStrong) + offset,
                         rect.bottom},
                        df(1.5f), palette.accent, 1);
    paintFocusRing(p, rect, state, df(4));
}

void View::Impl::paintVersionItem(Painter& p, const Control& control, const RECT& rect, UINT state) {
    const std::wstring text = updateStatusText();
    const bool hover = control.hover && !disabledState(state);
    // States 2 to 4 (offered, downloading, installing) get an accent pill. Its width is 40 units
    // for padding and icon plus the text width, capped at the control's right edge. State 2 shows
    // a download icon, and states 3 and 4 a clock.
    if (updateState >= 2 && updateState <= 4) {
        const RECT pill{rect.left, rect.top,
                        std::min(static_cast<int>(rect.left) + d(40) + p.textWidth(text, SmallStrong),
                                 static_cast<int>(rect.right)),
                        rect.bottom};
        COLORREF fill = blendColor(palette.card, palette.accent, dark ? 18 : 12);
        if (hover) fill = blendColor(fill, palette.accent, 12);
        p.fillRoundRect(pill, df(4), fill, 1);
        const int pmid = (pill.top + pill.bottom) / 2;
        p.drawIcon(updateState == 2 ? IconDownload : IconClock,
                   {pill.left + d(10), pmid - d(14) / 2, pill.left + d(10) + d(14), pmid + d(14) / 2}, palette.accent,
                   2.0f);
        p.drawText(text, {pill.left + d(30), pill.top, pill.right - d(6), pill.bottom}, SmallStrong, palette.accent,
                   TextVCenter | TextEllipsis);
    } else {
        // Every other state, including checking (1), is plain small text that turns to the accent
        // colour on hover.
        if (hover) p.fillRoundRect(rect, df(4), palette.hoverColor(palette.windowBackground), 1);
        p.drawText(text, {rect.left + d(12), rect.top, rect.right - d(8), rect.bottom}, Small,
                   hover ? palette.accent : palette.secondaryText, TextVCenter | TextEllipsis);
    }
    paintFocusRing(p, rect, state, df(4));
}

// Example: state 3 with updatePercent 40 gives "Downloading <updateVersion> · 40%". State 0, or
// any value outside 1 to 4, gives the running version.
std::wstring View::Impl::updateStatusText() const {
    switch (updateState) {
    case 1:
        return L"Checking for updates\u2026";
    case 2:
        return L"Update to " + updateVersion;
    case 3:
        return L"Downloading " + updateVersion + L" \u00B7 " + std::to_wstring(updatePercent) + L"%";
    case 4:
        return L"Installing " + updateVersion + L"\u2026";
    default:
        return std::wstring(L"Version ") + runningVersion;
    }
}

}  // namespace olvarin
