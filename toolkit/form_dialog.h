// The modal form dialog: a caller describes the dialog in a FormSpec, runFormDialog shows it over the
// caller's window with one EDIT per field, validates as the user types and returns the outcome.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/focus_memory.h"
#include "toolkit/icons.h"
#include "toolkit/palette.h"

namespace olvarin {

// Every member has an initializer, so dialogs can be written with designated initializers.
struct FormField {
    std::wstring label{};
    std::wstring placeholder{};
    bool password = false;
    bool required = false;
    // The account-name rule applies to non-empty text.
    bool accountName = false;
    // Index of the field whose text this one must equal; -1 for none.
    int32_t mustMatch = -1;
    std::wstring initialValue{};
    // Non-empty: a drop-down, or a radio group with choiceOnly (at most 64 options).
    std::vector<std::wstring> options{};
    bool choiceOnly = false;
    bool readOnly = false;
    bool monospace = false;
    // Below 1 acts as 1.
    int32_t maxLength = 256;
    // The error text for non-empty text; empty when valid.
    std::function<std::wstring(const std::wstring& text)> validator{};
    // The same, but run only when the form is to be accepted (OK or Enter), after the validator
    // passed: for checks that read the disk or the network, which must not run on every keystroke.
    std::function<std::wstring(const std::wstring& text)> acceptCheck{};
    std::wstring buttonLabel{};
    // Run by the side button with the dialog window as owner; a non-empty result replaces the text.
    std::function<std::wstring(HWND dialog, const std::wstring& text)> buttonAction{};
    int32_t buttonIcon = IconNone;
    int32_t leadingIcon = IconNone;
    // Parallel to options; 0 or missing means no icon.
    std::vector<int32_t> optionIcons{};
};

struct FormSpec {
    std::wstring title{};
    std::wstring message{};
    std::wstring okLabel = L"OK";
    std::wstring cancelLabel = L"Cancel";
    // In DIP; a wider title widens the dialog.
    int32_t width = 420;
    // 0 or less: no message area.
    int32_t messageLines = 2;
    int32_t iconId = IconInfo;
    bool showIcon = true;
    int32_t okIcon = IconCheck;
    int32_t cancelIcon = IconClose;
    // Red badge; a dialog without fields opens with Cancel focused.
    bool danger = false;
    std::vector<FormField> fields{};
    std::wstring infoLabel{};
    std::wstring infoValue{};
    std::wstring warning{};
    std::wstring switchLabel{};
    std::wstring switchDescription{};
    bool switchInitial = false;
};

struct FormResult {
    bool accepted = false;
    // Every field's text in field order; only when accepted.
    std::vector<std::wstring> values;
    // The switch at close, also when cancelled.
    bool switchOn = false;
};

// Hit ids of the dialog's clickable parts.
enum HitId : int32_t {
    HitNothing = 0,
    HitOk = 1,
    HitCancel = 2,
    HitSwitch = 3,
    // Every option row is kept in hoverId as this one id.
    HitOptionRow = 4,
    HitSideButtonBase = 10,    // + field index
    HitOptionRowBase = 1000,   // + 64 x field index + option index
};
constexpr int maxRadioOptions = 64;

// The first validation error of a form: fields in order, texts[i] the text of field i's EDIT (fields
// without an EDIT end the walk). Empty when the form is valid. The fields' accept checks run only
// when accepting.
std::wstring formError(const std::vector<FormField>& fields, const std::vector<std::wstring>& texts);
std::wstring formError(const std::vector<FormField>& fields, const std::vector<std::wstring>& texts,
                       bool accepting);

// Radio stepping: the option equal to current (or the first when none is) moved by delta, clamped.
size_t steppedOption(const std::vector<std::wstring>& options, const std::wstring& current, int delta);

// Where a dialog of that size goes: centred on the owner's rectangle, then moved into the work area
// (a dialog larger than the work area keeps its top-left corner inside).
POINT formDialogPosition(const RECT& owner, SIZE size, const RECT& workArea);

// GetWindowPlacement's normal rectangle in screen coordinates: for a top-level window without
// WS_EX_TOOLWINDOW it is in workspace coordinates, whose origin is the top-left corner of the primary
// monitor's work area (primaryWorkArea, in screen coordinates).
RECT placementToScreen(const RECT& normal, bool toolWindow, const RECT& primaryWorkArea);

// The live state of one open dialog. It lives on runFormDialog's stack; the window reaches it
// through its user data.
struct FormDialog {
    FormSpec spec;
    Palette palette;
    int32_t dpi = 96;
    HWND window = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> edits;
    std::vector<RECT> labelRects;
    std::vector<RECT> fieldRects;
    std::vector<RECT> sideButtonRects;
    std::vector<std::vector<RECT>> optionRects;
    RECT titleRect{}, messageRect{}, okRect{}, cancelRect{}, switchRect{}, infoRect{}, warningRect{}, errorRect{},
        footerRect{};
    std::wstring error;
    int32_t hoverId = HitNothing;
    // 0 none, 1 OK, 2 Cancel.
    int32_t focusedButton = 0;
    int32_t focusedChoiceRow = -1;
    bool switchOn = false;
    bool done = false;
    bool accepted = false;
    bool showErrors = false;
    bool ready = false;
    // Set when the window went away under the dialog (its owner was destroyed).
    bool windowLost = false;
    HBRUSH editBrush = nullptr;
    HBRUSH focusedEditBrush = nullptr;
    // The field that had the focus when another window was activated.
    FocusMemory focusMemory;

    FormDialog() = default;
    FormDialog(const FormDialog&) = delete;
    FormDialog& operator=(const FormDialog&) = delete;

    std::wstring fieldText(size_t index) const;
    void setFieldText(size_t index, const std::wstring& text);
    void validate();
    // With accepting set also the fields' accept checks: OK and Enter.
    void validate(bool accepting);
    void runSideButton(size_t index);
    void stepOption(size_t index, int delta);
    void repaint();

    // Window side (form_window.cpp).
    int layout(int width, bool place);
    void paint(HDC dc, const RECT& client);
    void paintButton(const RECT& rect, const std::wstring& label, bool primary, bool enabled);
    int hitTest(POINT point) const;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
    void moveFocus(bool backward);
    void openDropDown(size_t index);
    int d(int value) const { return MulDiv(value, dpi, 96); }
};

// Shows the dialog modally over parent and returns when it closes. UI thread only. dpi is the
// parent's; every length is scaled with it. When parent is destroyed while the dialog is open, the
// dialog ends cancelled; the caller's FormSpec and Palette are not read after the dialog opened.
FormResult runFormDialog(HWND parent, const Palette& palette, int dpi, const FormSpec& spec);

LRESULT CALLBACK formDialogWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window class of the dialog.
inline constexpr wchar_t formDialogClassName[] = L"Olvarin.FormDialog";

}  // namespace olvarin
