/*
 * Runs a modal form: runFormDialog copies the caller's FormSpec and Palette into a FormDialog on
 * its own stack, then creates the popup window with that dialog as its create parameter. It
 * creates one EDIT per field and pumps messages until done is set. formDialogWndProc finds the
 * dialog through the window's user data and hands messages to FormDialog::windowProc; on
 * WM_NCDESTROY it detaches the window and marks an unfinished dialog as cancelled. Validation goes
 * through formError, which walks fields and texts in step. After the loop the values are read,
 * password EDITs are blanked, and the owner is re-enabled and focused before the window is
 * destroyed.
 */
#include "toolkit/form_dialog.h"

#include <commctrl.h>

#include <algorithm>

#include "app/text.h"
#include "signin/accounts.h"
#include "toolkit/form_window.h"
#include "toolkit/modal_loop.h"
#include "toolkit/painter.h"

namespace olvarin {

// The per-keystroke form of the check: accept checks never run here.
std::wstring formError(const std::vector<FormField>& fields, const std::vector<std::wstring>& texts) {
    return formError(fields, texts, false);
}

std::wstring formError(const std::vector<FormField>& fields, const std::vector<std::wstring>& texts,
                       bool accepting) {
    // Only fields that have a text are checked. Within one field the order is: required, then
    // match, then validator or account-name rule, then accept check. The first non-empty message
    // ends the walk, so an empty required field reports "X is required." even when later fields
    // also fail.
    const size_t count = std::min(fields.size(), texts.size());
    for (size_t i = 0; i < count; ++i) {
        const FormField& field = fields[i];
        const std::wstring& text = texts[i];
        if (field.required && text.empty()) return field.label + L" is required.";
        if (field.mustMatch >= 0) {
            const size_t other = static_cast<size_t>(field.mustMatch);
            // A mustMatch index past the texts compares against an empty string, so any non-empty
            // text then fails as not matching.
            const std::wstring partner = other < texts.size() ? texts[other] : std::wstring();
            if (text != partner) return field.label + L" does not match.";
        }
        std::wstring error;
        // A validator takes the place of the account-name rule when both are set. Neither one sees
        // empty text; only required rejects that.
        if (field.validator) {
            if (!text.empty()) error = field.validator(text);
        } else if (field.accountName && !text.empty()) {
            error = accountNameProblem(text);
        }
        // The accept check runs only when accepting and only when every earlier check of this
        // field passed.
        if (error.empty() && accepting && field.acceptCheck && !text.empty()) error = field.acceptCheck(text);
        if (!error.empty()) return error;
    }
    return {};
}

// Example with options {A, B, C}: current B and delta +1 gives 2; delta -5 clamps to 0. A current
// text not among the options counts as position 0, so +1 gives 1. Empty options give 0, which
// callers must not use as an index.
size_t steppedOption(const std::vector<std::wstring>& options, const std::wstring& current, int delta) {
    if (options.empty()) return 0;
    const auto found = std::find(options.begin(), options.end(), current);
    // Signed so that a negative sum can be clamped before the cast back to size_t.
    const long position = found == options.end() ? 0 : static_cast<long>(found - options.begin());
    return static_cast<size_t>(std::clamp(position + delta, 0L, static_cast<long>(options.size()) - 1));
}

// Example: owner {100,100,500,400} and size 200x100 give x=(100+500-200)/2=200 and y=200. If the
// work area's right edge is 300, x becomes min(200, 300-200)=100. The max with the left edge is
// applied last, so an oversized dialog keeps its top-left corner inside.
POINT formDialogPosition(const RECT& owner, SIZE size, const RECT& workArea) {
    const LONG x = (owner.left + owner.right - size.cx) / 2;
    const LONG y = (owner.top + owner.bottom - size.cy) / 2;
    return {std::max(workArea.left, std::min(x, workArea.right - size.cx)),
            std::max(workArea.top, std::min(y, workArea.bottom - size.cy))};
}

RECT placementToScreen(const RECT& normal, bool toolWindow, const RECT& primaryWorkArea) {
    // A tool window's placement rectangle is already in screen coordinates.
    if (toolWindow) return normal;
    return {normal.left + primaryWorkArea.left, normal.top + primaryWorkArea.top, normal.right + primaryWorkArea.left,
            normal.bottom + primaryWorkArea.top};
}

// The buffer holds the length plus one for the terminator. It is then cut to the count
// GetWindowTextW actually copied, so a failed copy yields an empty string. An index past the
// EDITs, or a null EDIT, also reads as empty.
std::wstring FormDialog::fieldText(size_t index) const {
    if (index >= edits.size() || !edits[index]) return {};
    std::wstring text(static_cast<size_t>(std::max(0, GetWindowTextLengthW(edits[index]))) + 1, L'\0');
    const int copied = GetWindowTextW(edits[index], text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(std::max(0, copied)));
    return text;
}

void FormDialog::setFieldText(size_t index, const std::wstring& text) {
    // An index past the EDITs or a null handle is ignored, which also covers the window already
    // being destroyed (edits is then cleared).
    if (index < edits.size() && edits[index]) SetWindowTextW(edits[index], text.c_str());
}

void FormDialog::validate() { validate(false); }

void FormDialog::validate(bool accepting) {
    std::vector<std::wstring> texts;
    // edits is index-parallel to spec.fields, because createEdits pushes one entry per field, null
    // handles included.
    for (size_t i = 0; i < edits.size(); ++i) texts.push_back(fieldText(i));
    error = formError(spec.fields, texts, accepting);
    // The copies may hold a password.
    for (std::wstring& text : texts) wipeText(text);
}

void FormDialog::repaint() {
    if (window) InvalidateRect(window, nullptr, FALSE);
}

void FormDialog::runSideButton(size_t index) {
    if (index < spec.fields.size() && spec.fields[index].buttonAction) {
        // A copy: the action may run a nested loop in which anything can happen to this dialog.
        const auto action = spec.fields[index].buttonAction;
        // If the action destroyed the dialog window, WM_NCDESTROY has cleared edits, so the
        // setFieldText below does nothing.
        const std::wstring replacement = action(window, fieldText(index));
        if (!replacement.empty()) setFieldText(index, replacement);
    }
    // Repaints even without an action, so the side button's hover state is redrawn after a click.
    repaint();
}

void FormDialog::stepOption(size_t index, int delta) {
    if (index >= spec.fields.size() || spec.fields[index].options.empty()) return;
    const std::vector<std::wstring>& options = spec.fields[index].options;
    // Steps from the text the EDIT holds now. For a radio field whose text matches no option, +1
    // lands on the second option.
    setFieldText(index, options[steppedOption(options, fieldText(index), delta)]);
    repaint();
}

// WM_NCCREATE carries the &dialog passed by runFormDialog. Messages that arrive before it find no
// user data and go to DefWindowProc.
LRESULT CALLBACK formDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FormDialog* dialog = nullptr;
    if (message == WM_NCCREATE) {
        dialog = static_cast<FormDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (dialog) {
            // Set here rather than from CreateWindowExW's return, so the dialog has its handle
            // during creation; runFormDialog checks it afterwards.
            dialog->window = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
        }
    } else {
        dialog = reinterpret_cast<FormDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (!dialog) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Nothing reaches the state after this. A window destroyed before the dialog closed went with
        // its owner: the dialog ends cancelled and the modal loop returns at once.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        dialog->window = nullptr;
        // The child EDITs are destroyed with this window. Clearing the handles makes later
        // fieldText and setFieldText calls harmless no-ops.
        dialog->edits.clear();
        // A dialog that already finished normally is not marked as lost.
        if (!dialog->done) {
            dialog->windowLost = true;
            dialog->done = true;
            dialog->accepted = false;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return dialog->windowProc(message, wParam, lParam);
}

namespace {

// Registration happens once per process. A failed registration leaves this false, so the next
// dialog tries again.
bool classRegistered = false;

void registerFormDialogClass() {
    if (classRegistered) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DROPSHADOW;
    wc.lpfnWndProc = formDialogWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = formDialogClassName;
    classRegistered = RegisterClassExW(&wc) != 0;
}

// A radio field's EDIT is read-only and not a tab stop. It only stores the chosen option's text
// and is never shown, because layout does not place it.
bool isRadioField(const FormField& field) { return !field.options.empty() && field.choiceOnly; }

void createEdits(FormDialog& dialog) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const FormField& field : dialog.spec.fields) {
        const std::wstring initial =
            !field.options.empty() && field.initialValue.empty() ? field.options.front() : field.initialValue;
        // There is no WS_VISIBLE: an EDIT appears only when layout(…, true) moves it with
        // SWP_SHOWWINDOW, and radio EDITs are skipped there.
        DWORD style = WS_CHILD | ES_AUTOHSCROLL;
        if (field.password) style |= ES_PASSWORD;
        if (isRadioField(field)) {
            style |= ES_READONLY;
        } else {
            style |= WS_TABSTOP;
            // Drop-downs are read-only, so their text changes only through the menu or stepping.
            if (!field.options.empty() || field.readOnly) style |= ES_READONLY;
        }
        HWND edit = CreateWindowExW(0, L"EDIT", initial.c_str(), style, 0, 0, 10, 10, dialog.window, nullptr,
                                    instance, nullptr);
        if (edit) {
            SendMessageW(edit, WM_SETFONT,
                         reinterpret_cast<WPARAM>(painter().font(field.monospace ? MonoSmall : Body, dialog.dpi)),
                         TRUE);
            SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
            // A maxLength below 1 is raised to 1.
            SendMessageW(edit, EM_SETLIMITTEXT, static_cast<WPARAM>(std::max(1, field.maxLength)), 0);
            if (!field.options.empty() && !field.choiceOnly)
                SetWindowSubclass(edit, dropDownSubclassProc, 1, reinterpret_cast<DWORD_PTR>(&dialog));
            SendMessageW(edit, EM_SETCUEBANNER, FALSE, reinterpret_cast<LPARAM>(field.placeholder.c_str()));
        }
        // Null handles are pushed too, which keeps edits index-parallel to spec.fields.
        dialog.edits.push_back(edit);
    }
}

// The first field with a visible EDIT gets the focus. With no fields at all, Cancel (2) is focused
// for a danger dialog and OK (1) otherwise. When every field is a radio group, row 0 is focused
// and the dialog window holds the keyboard focus.
void setInitialFocus(FormDialog& dialog) {
    for (size_t i = 0; i < dialog.spec.fields.size() && i < dialog.edits.size(); ++i) {
        if (!isRadioField(dialog.spec.fields[i])) {
            SetFocus(dialog.edits[i]);
            return;
        }
    }
    if (dialog.spec.fields.empty())
        dialog.focusedButton = dialog.spec.danger ? 2 : 1;
    else
        dialog.focusedChoiceRow = 0;
    SetFocus(dialog.window);
}

// The owner's rectangle as it shows when not minimised: a minimised window's own rectangle is its
// parking place far off screen.
RECT restoredRect(HWND owner) {
    RECT rect{};
    GetWindowRect(owner, &rect);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // A window that is not minimised, or whose placement cannot be read, uses its current
    // rectangle.
    if (!IsIconic(owner) || !GetWindowPlacement(owner, &placement)) return rect;
    MONITORINFO primary{};
    primary.cbSize = sizeof(primary);
    // The monitor at screen point (0,0) is the primary one, whose work area is the origin of
    // workspace coordinates.
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary);
    const bool toolWindow = (GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
    return placementToScreen(placement.rcNormalPosition, toolWindow, primary.rcWork);
}

POINT dialogPosition(HWND owner, SIZE size) {
    // A dialog over a minimised window could not be reached: its owner comes back first.
    const HWND root = GetAncestor(owner, GA_ROOTOWNER);
    if (root && IsIconic(root)) ShowWindow(root, SW_RESTORE);
    const RECT ownerRect = restoredRect(owner);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // Without monitor information the dialog goes to the owner's top-left corner, unclamped.
    if (!GetMonitorInfoW(MonitorFromRect(&ownerRect, MONITOR_DEFAULTTONEAREST), &monitor))
        return {ownerRect.left, ownerRect.top};
    return formDialogPosition(ownerRect, size, monitor.rcWork);
}

// Tab, Enter and Escape pressed in the dialog or any of its EDITs are taken out of the normal
// dispatch. runFormDialog sends them to windowProc directly, so the EDITs never see them and the
// dialog handles navigation, accepting and cancelling.
bool isDialogKey(const MSG& msg, HWND window) {
    if (msg.message != WM_KEYDOWN || !window) return false;
    if (msg.wParam != VK_TAB && msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE) return false;
    return msg.hwnd == window || IsChild(window, msg.hwnd);
}

}  // namespace

FormResult runFormDialog(HWND parent, const Palette& palette, int dpi, const FormSpec& spec) {
    registerFormDialogClass();
    // Only the dialog's own copies are read from here on: the caller's records may be gone by the time
    // the loop ends (the owner window, and with it the caller, can be destroyed meanwhile).
    FormDialog dialog;
    dialog.spec = spec;
    dialog.palette = palette;
    dialog.dpi = dpi;
    dialog.parent = parent;
    dialog.switchOn = dialog.spec.switchInitial;

    const bool dark = dialog.palette.dark;
    // The UniqueBrush objects outlive the window, because DestroyWindow runs before this function
    // returns. windowProc hands these brushes out for WM_CTLCOLOREDIT and WM_CTLCOLORSTATIC.
    UniqueBrush editBrush(CreateSolidBrush(dark ? RGB(0x2D, 0x2D, 0x2D) : RGB(0xFB, 0xFB, 0xFB)));
    UniqueBrush focusedEditBrush(CreateSolidBrush(dark ? RGB(0x1F, 0x1F, 0x1F) : RGB(0xFF, 0xFF, 0xFF)));
    dialog.editBrush = editBrush.get();
    dialog.focusedEditBrush = focusedEditBrush.get();

    int width = 0;
    {
        const PainterDpiScope atDialogDpi(dpi);
        // Example at dpi 144: a width of 420 DIP gives 630 px. With the icon shown, the title
        // needs 144 px plus the title text width. The larger of the two wins.
        width = std::max(MulDiv(dialog.spec.width, dpi, 96),
                         MulDiv(dialog.spec.showIcon ? 96 : 52, dpi, 96) + painter().textWidth(dialog.spec.title, Title));
    }
    // This first pass only measures, because no EDITs exist yet.
    const int height = dialog.layout(width, false);
    const POINT at = dialogPosition(parent, {width, height});

    FormResult result;
    CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_TOOLWINDOW, formDialogClassName, dialog.spec.title.c_str(),
                    WS_POPUP | WS_CLIPCHILDREN, at.x, at.y, width, height, parent, nullptr, GetModuleHandleW(nullptr),
                    &dialog);
    // If creation fails, the result is not accepted and holds no values.
    if (!dialog.window) return result;

    const int corner = MulDiv(16, dpi, 96);
    // The region is one pixel larger than the window, so the right and bottom edges stay inside
    // it. After this call the system owns the region.
    SetWindowRgn(dialog.window, CreateRoundRectRgn(0, 0, width + 1, height + 1, corner, corner), FALSE);
    createEdits(dialog);
    // windowProc ignores WM_COMMAND until ready is set, so EDIT notifications sent during creation
    // do not trigger validation.
    dialog.ready = true;
    RECT client{};
    GetClientRect(dialog.window, &client);
    // The second pass uses the real client width and places and shows the EDITs.
    dialog.layout(client.right - client.left, true);
    // The first validation disables OK for a form that starts out invalid. Its message stays
    // hidden until showErrors is set.
    dialog.validate();

    // Taken before the owner is disabled, which takes the focus away. An owner that was disabled
    // already (by an outer modal loop) stays so when this dialog closes.
    const HWND opener = GetFocus();
    // EnableWindow returns zero when the window was enabled before the call.
    const bool ownerWasEnabled = EnableWindow(parent, FALSE) == 0;
    const ModalLoopScope modal;
    ShowWindow(dialog.window, SW_SHOW);
    setInitialFocus(dialog);

    bool quit = false;
    WPARAM quitCode = 0;
    MSG msg{};
    while (!dialog.done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // On WM_QUIT the exit code is kept and posted again after cleanup, so the outer message
        // loop also ends.
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        // A GetMessageW failure ends the loop with accepted left as it was, normally false.
        if (got == -1) break;
        if (isDialogKey(msg, dialog.window)) {
            dialog.windowProc(WM_KEYDOWN, msg.wParam, msg.lParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // A dialog whose window was destroyed counts as cancelled even if accepted had been set.
    result.accepted = dialog.accepted && !dialog.windowLost;
    result.switchOn = dialog.switchOn;
    // Values are read before the password EDITs are blanked below.
    if (result.accepted)
        for (size_t i = 0; i < dialog.edits.size(); ++i) result.values.push_back(dialog.fieldText(i));

    // With done set, the WM_NCDESTROY caused by DestroyWindow does not mark the dialog as lost.
    // With ready cleared, the EN_CHANGE from blanking does not revalidate.
    dialog.done = true;
    // A password's characters are written over in the EDIT's own buffer before the EDIT is freed.
    dialog.ready = false;
    for (size_t i = 0; i < dialog.edits.size() && i < dialog.spec.fields.size(); ++i) {
        if (!dialog.spec.fields[i].password) continue;
        // The blanks are as long as the current text, so every character the EDIT held is written
        // over.
        const std::wstring blanks(static_cast<size_t>(std::max(0, GetWindowTextLengthW(dialog.edits[i]))), L' ');
        SetWindowTextW(dialog.edits[i], blanks.c_str());
    }
    // The owner may be gone already; a stale handle is left alone.
    if (IsWindow(parent) && ownerWasEnabled) {
        EnableWindow(parent, TRUE);
        SetActiveWindow(parent);
        // The control that had the focus before the dialog gets it back only if it is still a
        // visible, enabled child of the owner.
        if (canTakeFocus(opener, parent)) SetFocus(opener);
    }
    // A lost window has already cleared dialog.window, so it is not destroyed twice.
    if (dialog.window) DestroyWindow(dialog.window);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

}  // namespace olvarin
