/*
 * Implements the dialog window's side of FormDialog. layout computes every rectangle from the spec
 * at the dialog's DPI and, when placing, moves the EDITs; paint and hitTest both read those
 * rectangles, so layout must run first. windowProc turns keys, clicks, EDIT notifications and
 * colour requests into changes of state. It sets done and accepted to end runFormDialog's loop. A
 * radio field keeps its chosen option as the text of a hidden EDIT, written with setFieldText and
 * read back with fieldText. Drop-down EDITs are subclassed by dropDownSubclassProc, which opens
 * openDropDown's popup menu instead of letting text be typed.
 */
#include "toolkit/form_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "toolkit/icons.h"
#include "toolkit/modal_loop.h"
#include "toolkit/painter.h"
#include "toolkit/popup_menu.h"

namespace olvarin {

namespace {

bool isRadio(const FormField& field) { return !field.options.empty() && field.choiceOnly; }

COLORREF grey(int v) { return RGB(v, v, v); }

COLORREF pick(bool dark, COLORREF darkColour, COLORREF lightColour) { return dark ? darkColour : lightColour; }

}  // namespace

// Returns the dialog height, which is the footer's bottom, while y runs down the sections. Example
// at dpi 96 with messageLines 2 and no fields, switch, info or warning: the message ends at
// 6+38+52=96 and y is 112. The error row spans 112..130 and the footer 136..200, so the height is
// 200.
int FormDialog::layout(int width, bool place) {
    const PainterDpiScope atDialogDpi(dpi);
    const int W = width;
    const int m = d(24);
    const int R = W - m;
    // The title starts further right when the icon circle is shown.
    titleRect = {spec.showIcon ? d(44) + m : m, d(20), R, d(52)};
    int y = 0;
    if (spec.messageLines > 0) {
        messageRect = {m, d(52) + d(6), R, d(6) + d(19) * spec.messageLines + d(52)};
        y = messageRect.bottom + d(16);
    } else {
        messageRect = {};
        y = d(52) + d(14);
    }
    const size_t n = spec.fields.size();
    // Every vector is reset to the field count on each call, so its indices match spec.fields even
    // if the spec changed.
    labelRects.assign(n, RECT{});
    fieldRects.assign(n, RECT{});
    sideButtonRects.assign(n, RECT{});
    optionRects.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const FormField& field = spec.fields[i];
        labelRects[i] = {m, y, R, y + d(18)};
        y += d(22);
        // A radio group gets one 26-DIP row per option and no EDIT position. Its label and row
        // stack take 22 + 26 × options DIP, plus 10 below.
        if (isRadio(field)) {
            const int count = static_cast<int>(field.options.size());
            for (int k = 0; k < count; ++k) optionRects[i].push_back({m, y + d(26) * k, R, y + d(26) * (k + 1)});
            fieldRects[i] = {m, y, R, y + d(26) * count};
            y = fieldRects[i].bottom + d(10);
            continue;
        }
        int boxRight = R;
        if (!field.buttonLabel.empty()) {
            // Button width is 28 DIP of padding plus the label, plus 24 DIP when an icon is shown.
            // The text box ends 8 DIP left of the button.
            const int buttonWidth = d(28) + painter().textWidth(field.buttonLabel, Body) +
                                    (field.buttonIcon != IconNone ? d(24) : 0);
            sideButtonRects[i] = {R - buttonWidth, y, R, y + d(32)};
            boxRight = sideButtonRects[i].left - d(8);
        }
        const RECT box{m, y, boxRight, y + d(32)};
        fieldRects[i] = box;
        // The EDIT is moved only on the placing pass, and a null EDIT is skipped.
        if (place && i < edits.size() && edits[i]) {
            const bool optionIconsShown = !field.optionIcons.empty() && !field.choiceOnly;
            // Leading space is reserved for a leading icon or for drop-down option icons. A
            // drop-down also reserves room on the right for its chevron.
            const int lead = field.leadingIcon != IconNone || optionIconsShown ? d(26) : 0;
            const int chevron = field.options.empty() ? 0 : d(28);
            // The EDIT is 19 DIP tall, centred in the 32-DIP box and nudged up one DIP, and inset
            // 11 DIP on the left. Example at dpi 96 for a plain field in box 24..396: x is 35 and
            // width is 372-22=350.
            SetWindowPos(edits[i], nullptr, box.left + d(11) + lead, (box.top + box.bottom - d(19)) / 2 - d(1),
                         box.right - d(22) - box.left - lead - chevron, d(19),
                         SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        y = box.bottom + d(14);
    }
    if (!spec.switchLabel.empty()) {
        switchRect = {m, y, R, y + d(48)};
        y += d(56);
    } else {
        switchRect = {};
    }
    if (!spec.infoLabel.empty()) {
        infoRect = {m, y, R, y + d(20)};
        y += d(28);
    } else {
        infoRect = {};
    }
    if (!spec.warning.empty()) {
        // The warning text is measured at the width it is drawn with (icon space and padding
        // removed) to size the box.
        const int h = painter().textHeight(spec.warning, Small, R - d(48) - m);
        warningRect = {m, y, R, y + d(20) + h};
        y = warningRect.bottom + d(12);
    } else {
        warningRect = {};
    }
    errorRect = {m, y, R, y + d(18)};
    footerRect = {0, y + d(24), W, y + d(24) + d(64)};
    // OK and Cancel split the width at the middle, with an 8-DIP gap between them.
    okRect = {m, footerRect.top + d(16), W / 2 - d(4), footerRect.top + d(16) + d(32)};
    cancelRect = {W / 2 + d(4), okRect.top, R, okRect.bottom};
    return footerRect.bottom;
}

void FormDialog::paint(HDC dc, const RECT& client) {
    const PainterDpiScope atDialogDpi(dpi);
    Painter& p = painter();
    const bool dark = palette.dark;
    // The focus is read once and decides which field box is drawn as focused.
    const HWND focus = GetFocus();
    p.begin(dc, client, {0, 0});
    p.blendBackground = palette.card;
    p.fillRect(client, palette.card, 1);
    p.strokeRoundRect(client, 0, pick(dark, grey(0x46), grey(0xC8)), 1, 1);

    if (spec.showIcon) {
        COLORREF c = palette.accent;
        if (spec.danger)
            c = palette.error;
        else if (spec.iconId == IconCheck)
            c = palette.success;
        else if (spec.iconId == IconWarning)
            c = dark ? palette.warning : RGB(0x9D, 0x5D, 0x00);
        // The icon circle is centred 40 DIP from the left edge, inside the space layout left
        // before the title.
        const float cx = static_cast<float>(d(24) + d(16));
        const float cy = (titleRect.top + titleRect.bottom) * 0.5f;
        p.fillCircle(cx, cy, dpi * 16.0f / 96.0f, blendColor(palette.card, c, dark ? 18 : 12), 1);
        const int x = static_cast<int>(cx), yc = static_cast<int>(cy);
        p.drawIcon(spec.iconId, {x - d(9), yc - d(9), x + d(9), yc + d(9)}, c, 2.2f);
    }
    p.drawText(spec.title, titleRect, Title, palette.text, TextVCenter | TextEllipsis);
    if (spec.messageLines > 0)
        p.drawText(spec.message, messageRect, Body, palette.secondaryText, TextWrap | TextEllipsis);

    const float smallRadius = dpi * 4.0f / 96.0f;
    for (size_t i = 0; i < spec.fields.size() && i < labelRects.size(); ++i) {
        const FormField& field = spec.fields[i];
        // The text is read from the EDIT on every paint. A radio option counts as selected when it
        // equals that text.
        const std::wstring text = fieldText(i);
        p.drawText(field.label, labelRects[i], Body, palette.text, TextVCenter | TextEllipsis);
        if (isRadio(field)) {
            for (size_t k = 0; k < field.options.size() && k < optionRects[i].size(); ++k) {
                const RECT& r = optionRects[i][k];
                const std::wstring& option = field.options[k];
                const bool selected = option == text;
                const float cy = (r.top + r.bottom) * 0.5f;
                const int cyi = (r.top + r.bottom) / 2;
                const float cx = static_cast<float>(r.left + d(9));
                // A 9-DIP disc is covered either by a 4-DIP dot when selected, or by an 8-DIP disc
                // in the field colour, which leaves a 1-DIP ring.
                p.fillCircle(cx, cy, dpi * 9.0f / 96.0f, selected ? palette.accent : palette.secondaryText, 1);
                if (selected)
                    p.fillCircle(cx, cy, dpi * 4.0f / 96.0f, palette.onAccent, 1);
                else
                    p.fillCircle(cx, cy, dpi * 8.0f / 96.0f, pick(dark, grey(0x2D), grey(0xFB)), 1);
                int a = 0;
                const int icon = k < field.optionIcons.size() ? field.optionIcons[k] : IconNone;
                if (icon != IconNone) {
                    p.drawIcon(icon, {r.left + d(28), cyi - d(8), r.left + d(44), cyi + d(8)},
                               selected ? palette.accent : palette.secondaryText, 1.8f);
                    a = d(24);
                }
                p.drawText(option, {r.left + d(28) + a, r.top, r.right, r.bottom}, Body, palette.text,
                           TextVCenter | TextEllipsis);
                // The focus outline surrounds only the selected option of the focused group. A
                // group whose text matches no option shows no outline.
                if (selected && focusedChoiceRow == static_cast<int>(i))
                    p.strokeRoundRect({r.left - d(4), r.top + d(1), r.left + d(32) + a + p.textWidth(option, Body),
                                       r.bottom - d(1)},
                                      smallRadius, palette.text, 1.5f, 1);
            }
            continue;
        }
        const RECT& f = fieldRects[i];
        const bool focused = i < edits.size() && edits[i] && edits[i] == focus;
        // These are the same colours WM_CTLCOLOREDIT uses, so the EDIT's background blends into
        // the box.
        const COLORREF fill = focused ? pick(dark, grey(0x1F), grey(0xFF)) : pick(dark, grey(0x2D), grey(0xFB));
        p.fillRoundRect(f, smallRadius, fill, 1);
        p.strokeRoundRect(f, smallRadius, palette.border, 1, 1);
        // A focused box gets a 2-DIP accent underline, an editable unfocused box a 1-pixel grey
        // line, and a read-only box none.
        if (focused)
            p.fillRect({f.left + d(1), f.bottom - d(2), f.right - d(1), f.bottom}, palette.accent, 1);
        else if (!field.readOnly)
            p.fillRect({f.left + d(3), f.bottom - 1, f.right - d(3), f.bottom}, pick(dark, grey(0x9A), grey(0x8A)), 1);
        const int cy = (f.top + f.bottom) / 2;
        int icon = field.leadingIcon;
        // When the text equals an option, that option's icon replaces the leading icon. An option
        // beyond optionIcons gives no icon.
        if (!field.optionIcons.empty()) {
            const auto match = std::find(field.options.begin(), field.options.end(), text);
            if (match != field.options.end()) {
                const size_t k = static_cast<size_t>(match - field.options.begin());
                icon = k < field.optionIcons.size() ? field.optionIcons[k] : IconNone;
            }
        }
        if (icon != IconNone)
            p.drawIcon(icon, {f.left + d(11), cy - d(8), f.left + d(27), cy + d(8)},
                       focused ? palette.accent : palette.secondaryText, 1.8f);
        if (!field.options.empty())
            p.drawIcon(IconChevronDown, {f.right - d(14) - d(12), cy - d(14) / 2, f.right - d(12), cy + d(14) / 2},
                       palette.secondaryText, 2.0f);
        if (!field.buttonLabel.empty() && i < sideButtonRects.size()) {
            const bool hover = hoverId == HitSideButtonBase + static_cast<int>(i);
            p.drawButtonFace(palette, sideButtonRects[i], ButtonStandard, hover, false, false);
            p.drawIconLabel(sideButtonRects[i], field.buttonIcon, field.buttonLabel, Body, palette.text, 16);
        }
    }

    if (!spec.switchLabel.empty()) {
        const RECT& s = switchRect;
        const int cy = (s.top + s.bottom) / 2;
        const RECT track{s.right - d(40), cy - d(10), s.right, cy + d(10)};
        p.drawText(spec.switchLabel, {s.left, cy - d(20), track.left - d(12), cy}, Body, palette.text,
                   TextBottom | TextEllipsis);
        p.drawText(spec.switchDescription, {s.left, cy + d(1), track.left - d(12), s.bottom}, Small,
                   palette.secondaryText, TextEllipsis);
        p.drawSwitch(palette, track, switchOn, hoverId == HitSwitch, false);
    }
    if (!spec.infoLabel.empty()) {
        const RECT& r = infoRect;
        p.drawIcon(IconHash, {r.left, r.top + d(2), r.left + d(16), r.top + d(18)}, palette.secondaryText, 1.8f);
        p.drawText(spec.infoLabel, {r.left + d(24), r.top, r.right, r.bottom}, Body, palette.secondaryText,
                   TextVCenter | TextEllipsis);
        p.drawText(spec.infoValue, {r.left + d(100), r.top, r.right, r.bottom}, MonoSmall, palette.text,
                   TextRight | TextVCenter | TextEllipsis);
    }
    if (!spec.warning.empty()) {
        const RECT& w = warningRect;
        const COLORREF c = pick(dark, RGB(0xFC, 0xE1, 0x8C), RGB(0x4D, 0x38, 0x00));
        p.fillRoundRect(w, smallRadius, pick(dark, RGB(0x43, 0x35, 0x19), RGB(0xFF, 0xF4, 0xCE)), 1);
        p.drawIcon(IconWarning, {w.left + d(12), w.top + d(10), w.left + d(28), w.top + d(26)}, c, 1.8f);
        p.drawText(spec.warning, {w.left + d(36), w.top + d(10), w.right - d(12), w.bottom - d(8)}, Small, c, TextWrap);
    }
    if (showErrors && !error.empty())
        p.drawText(error, errorRect, Small, palette.error, TextVCenter | TextEllipsis);

    p.fillRect(footerRect, palette.windowBackground, 1);
    p.fillRect({footerRect.left, footerRect.top, footerRect.right, footerRect.top + 1}, palette.border, 1);
    // OK is drawn disabled while an error exists. Clicking it still runs the accepting validation.
    paintButton(okRect, spec.okLabel, true, error.empty());
    paintButton(cancelRect, spec.cancelLabel, false, true);
    p.end();
}

void FormDialog::paintButton(const RECT& rect, const std::wstring& label, bool primary, bool enabled) {
    Painter& p = painter();
    const int id = primary ? HitOk : HitCancel;
    const int kind = primary ? ButtonAccent : ButtonStandard;
    // Hover is shown only on an enabled button.
    p.drawButtonFace(palette, rect, kind, hoverId == id && enabled, false, !enabled);
    p.drawIconLabel(rect, primary ? spec.okIcon : spec.cancelIcon, label, Body,
                    palette.buttonTextColor(kind, false, !enabled), 16);
    // The keyboard-focus outline sits 2 pixels outside the button.
    if (focusedButton == id)
        p.strokeRoundRect({rect.left - 2, rect.top - 2, rect.right + 2, rect.bottom + 2}, dpi * 6.0f / 96.0f,
                          palette.text, 1.5f, 1);
}

// Parts are tested in the order OK, Cancel, switch, side buttons, radio rows, and the first match
// wins. Example: field 2, option 3 gives 1000 + 64×2 + 3 = 1131.
int FormDialog::hitTest(POINT point) const {
    if (PtInRect(&okRect, point)) return HitOk;
    if (PtInRect(&cancelRect, point)) return HitCancel;
    if (!spec.switchLabel.empty() && PtInRect(&switchRect, point)) return HitSwitch;
    for (size_t i = 0; i < spec.fields.size() && i < sideButtonRects.size(); ++i)
        if (!spec.fields[i].buttonLabel.empty() && PtInRect(&sideButtonRects[i], point))
            return HitSideButtonBase + static_cast<int>(i);
    for (size_t i = 0; i < spec.fields.size() && i < optionRects.size(); ++i) {
        if (!isRadio(spec.fields[i])) continue;
        for (size_t k = 0; k < optionRects[i].size(); ++k)
            if (PtInRect(&optionRects[i][k], point))
                return HitOptionRowBase + maxRadioOptions * static_cast<int>(i) + static_cast<int>(k);
    }
    return HitNothing;
}

// The stops are numbered 0..n-1 for the fields, n for OK and n+1 for Cancel, cycling over n+2.
// Example with n=2: from Cancel (2-1+2=3), forward gives (3+1)%4=0. Backward from 0 gives
// (0+3)%4=3.
void FormDialog::moveFocus(bool backward) {
    const int n = static_cast<int>(edits.size());
    int current = 0;
    if (focusedButton != 0)
        current = n - 1 + focusedButton;
    else if (focusedChoiceRow >= 0)
        current = focusedChoiceRow;
    const HWND focus = GetFocus();
    // The EDIT that really holds the focus overrides the remembered stop.
    for (int j = 0; j < n; ++j)
        if (focus && edits[j] == focus) current = j;
    focusedButton = 0;
    focusedChoiceRow = -1;
    const int next = (current + (backward ? n + 1 : 1)) % (n + 2);
    if (next < n) {
        const FormField& field = spec.fields[next];
        // A radio group is focused through focusedChoiceRow while the dialog window holds the
        // keyboard focus, so arrow keys reach windowProc.
        if (isRadio(field)) {
            focusedChoiceRow = next;
            SetFocus(window);
        } else {
            SetFocus(edits[next]);
            // Plain text fields get their whole text selected. Drop-downs do not, since their
            // subclass hides the caret and clears the selection.
            if (field.options.empty()) SendMessageW(edits[next], EM_SETSEL, 0, -1);
        }
    } else {
        focusedButton = next - n + 1;
        SetFocus(window);
    }
    repaint();
}

void FormDialog::openDropDown(size_t index) {
    if (index >= spec.fields.size() || spec.fields[index].options.empty() || !window) return;
    // Copies: the menu runs a loop of its own, during which the dialog may go away.
    const std::vector<std::wstring> options = spec.fields[index].options;
    const std::vector<int32_t> icons = spec.fields[index].optionIcons;
    const std::wstring current = fieldText(index);
    const HWND owner = window;

    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    std::vector<UniqueBitmap> bitmaps;
    for (size_t k = 0; k < options.size(); ++k) {
        const bool ticked = options[k] == current;
        // Command ids are k+1, because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is
        // chosen. Ampersands are doubled because a single & in a menu item marks a mnemonic.
        AppendMenuW(menu, MF_STRING | (ticked ? MF_CHECKED : 0), k + 1, doubledAmpersands(options[k]).c_str());
        const int icon = k < icons.size() ? icons[k] : IconNone;
        if (icon == IconNone) continue;
        // Only options with an icon get a bitmap. The ticked option shows a check in the accent
        // colour instead of its own icon. bitmaps keeps those images alive while the menu shows.
        setMenuIcon(menu, static_cast<UINT>(k), true, ticked ? IconCheck : icon, ticked ? palette.accent : palette.text,
                    d(16), bitmaps);
    }
    applyMenuTheme(palette.dark);
    // The menu opens 4 DIP below the field box, converted to screen coordinates.
    POINT at{fieldRects[index].left, fieldRects[index].bottom + d(4)};
    ClientToScreen(owner, &at);
    int chosen = 0;
    {
        const ModalLoopScope modal;
        chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    }
    DestroyMenu(menu);
    // The bitmaps are freed only after the menu that used them is destroyed.
    bitmaps.clear();
    // A return outside 1..options.size(), including 0 for a dismissed menu, changes nothing.
    if (chosen >= 1 && chosen <= static_cast<int>(options.size())) setFieldText(index, options[chosen - 1]);
    repaint();
}

LRESULT FormDialog::windowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        // The whole client area is drawn through a back buffer. Returning 1 for WM_ERASEBKGND
        // skips the separate erase.
        paintThroughBackBuffer(window, [this](HDC dc, const RECT& client) { paint(dc, client); });
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_CLOSE:
        // Closing only ends the loop as cancelled. runFormDialog destroys the window afterwards.
        done = true;
        accepted = false;
        return 0;
    case WM_ACTIVATE:
        if (focusMemory.onActivate(window, wParam)) return 0;
        break;
    case WM_SETCURSOR:
        // The hand cursor shows over any part hoverId marks; WM_MOUSEMOVE keeps hoverId up to
        // date.
        if (hoverId != HitNothing) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return 1;
        }
        break;
    // Tab, Enter and Escape arrive here from runFormDialog's loop even while an EDIT has the
    // focus. Arrow keys and Space arrive only while the dialog window itself holds the focus.
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_ESCAPE:
            done = true;
            accepted = false;
            return 0;
        case VK_RETURN:
            // Enter on a focused Cancel cancels. Enter anywhere else, OK included, tries to
            // accept.
            if (focusedButton == HitCancel) {
                done = true;
                accepted = false;
                return 0;
            }
            showErrors = true;
            // Accept checks run only here and on a click on OK.
            validate(true);
            if (error.empty()) {
                done = true;
                accepted = true;
            } else {
                repaint();
            }
            return 0;
        case VK_TAB:
            moveFocus(GetKeyState(VK_SHIFT) < 0);
            return 0;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            // Arrows do nothing unless a radio group is focused. Left and Up step to the previous
            // option, Right and Down to the next.
            if (focusedChoiceRow < 0) break;
            stepOption(static_cast<size_t>(focusedChoiceRow), wParam == VK_LEFT || wParam == VK_UP ? -1 : 1);
            return 0;
        case VK_SPACE:
            // Space toggles the switch only while no radio group or button is focused. Otherwise
            // it is swallowed.
            if (!spec.switchLabel.empty() && GetFocus() == window && focusedChoiceRow < 0 && focusedButton == 0) {
                switchOn = !switchOn;
                repaint();
            }
            return 0;
        default:
            break;
        }
        break;
    case WM_COMMAND:
        // A WM_COMMAND without a control handle, or one sent before the EDITs are ready, is
        // ignored.
        if (!ready || lParam == 0) return 0;
        switch (HIWORD(wParam)) {
        case EN_CHANGE:
            // From the first edit on, validation messages are shown.
            showErrors = true;
            validate();
            repaint();
            break;
        case EN_SETFOCUS:
            // An EDIT taking the focus clears the dialog-level focus of buttons and radio rows, so
            // only one focus mark is drawn.
            focusedChoiceRow = -1;
            focusedButton = 0;
            repaint();
            break;
        case EN_KILLFOCUS:
            repaint();
            break;
        default:
            break;
        }
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const bool focused = reinterpret_cast<HWND>(lParam) == GetFocus();
        const bool dark = palette.dark;
        SetTextColor(dc, palette.text);
        SetBkColor(dc, focused ? pick(dark, grey(0x1F), grey(0xFF)) : pick(dark, grey(0x2D), grey(0xFB)));
        // A focused EDIT gets the brighter brush, matching the box fill paint draws around it.
        return reinterpret_cast<LRESULT>(focused ? focusedEditBrush : editBrush);
    }
    case WM_MOUSEMOVE: {
        int hit = hitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // All option rows collapse to a single id, so moving between rows does not repaint.
        if (hit >= HitOptionRowBase) hit = HitOptionRow;
        if (hit != hoverId) {
            hoverId = hit;
            repaint();
        }
        // TME_LEAVE is requested again on each move, so WM_MOUSELEAVE follows and clears hoverId.
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = window;
        TrackMouseEvent(&track);
        return 0;
    }
    case WM_MOUSELEAVE:
        if (hoverId != HitNothing) {
            hoverId = HitNothing;
            repaint();
        }
        return 0;
    case WM_LBUTTONDOWN: {
        const int hit = hitTest({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (hit == HitOk) {
            showErrors = true;
            validate(true);
            if (error.empty()) {
                done = true;
                accepted = true;
            } else {
                repaint();
            }
        } else if (hit == HitCancel) {
            done = true;
            accepted = false;
        } else if (hit == HitSwitch) {
            switchOn = !switchOn;
            repaint();
        } else if (hit >= HitOptionRowBase) {
            // The id is decoded the same way hitTest built it. Example: 1131 gives i=131/64=2 and
            // k=131%64=3.
            const int i = (hit - HitOptionRowBase) / maxRadioOptions;
            const int k = (hit - HitOptionRowBase) % maxRadioOptions;
            setFieldText(static_cast<size_t>(i), spec.fields[i].options[k]);
            focusedButton = 0;
            focusedChoiceRow = i;
            // The focus moves to the dialog window so the arrow keys step through this group.
            SetFocus(window);
            repaint();
        } else if (hit >= HitSideButtonBase) {
            // Ids from 10 up to below 1000 are side buttons.
            runSideButton(static_cast<size_t>(hit - HitSideButtonBase));
        } else {
            // A click on an empty area takes the focus away from the EDITs.
            SetFocus(window);
        }
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Makes a read-only drop-down EDIT behave like a button: clicks and Space, Up, Down or F4 open the
// option menu, while typing, context menus and drag selection are swallowed.
LRESULT CALLBACK dropDownSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                      DWORD_PTR data) {
    auto* dialog = reinterpret_cast<FormDialog*>(data);
    auto open = [&] {
        const auto found = std::find(dialog->edits.begin(), dialog->edits.end(), edit);
        if (found != dialog->edits.end()) dialog->openDropDown(static_cast<size_t>(found - dialog->edits.begin()));
    };
    switch (message) {
    case WM_SETFOCUS: {
        // Default focus handling runs first. Then the caret is hidden and a start of -1 in
        // EM_SETSEL removes any selection.
        const LRESULT r = DefSubclassProc(edit, message, wParam, lParam);
        HideCaret(edit);
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
        return r;
    }
    case WM_SETCURSOR:
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            // The blank the key-down was translated into would reach the menu and close it again.
            MSG typed;
            PeekMessageW(&typed, edit, WM_CHAR, WM_CHAR, PM_REMOVE);
        }
        // Any other key-down is swallowed, so the text cannot be edited from the keyboard.
        if (wParam == VK_SPACE || wParam == VK_UP || wParam == VK_DOWN || wParam == VK_F4) open();
        return 0;
    case WM_CHAR:
    case WM_CONTEXTMENU:
    case WM_MOUSEMOVE:
        // Swallowing mouse moves prevents drag selection, and swallowing WM_CONTEXTMENU keeps the
        // EDIT's edit menu from opening.
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // The EDIT takes the focus first, so it keeps the focus when the menu closes.
        SetFocus(edit);
        open();
        return 0;
    case WM_NCDESTROY:
        // The subclass is removed on the EDIT's last message.
        RemoveWindowSubclass(edit, dropDownSubclassProc, 1);
        return DefSubclassProc(edit, message, wParam, lParam);
    default:
        return DefSubclassProc(edit, message, wParam, lParam);
    }
}

}  // namespace olvarin
