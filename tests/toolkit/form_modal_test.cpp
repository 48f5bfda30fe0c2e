// The form dialog among other windows: its owner's enabled state around nested runs, a minimised
// owner, the fields' fonts across a DPI change of the main window, and where the focus goes when
// windows are activated and dialogs close.
#include "toolkit/form_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common_controls.h"
#include "support/dialog_script.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

using namespace test;

// Registers the shared window class on every call; once it exists, later registrations fail and
// are ignored. Every window made here uses DefWindowProcW, so it has only default behaviour.
// Windows are placed at 200,100 and sized 900 by 700 unless told otherwise.
HWND createWindow(const wchar_t* title, DWORD style, int x = 200, int y = 100, int width = 900, int height = 700) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OlvarinTestModalOwner";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, title, style, x, y, width, height, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Two plain text fields, enough to give the dialog focusable edits.
FormSpec twoFields(const std::wstring& title) {
    FormSpec spec;
    spec.title = title;
    spec.fields = {FormField{.label = L"Name"}, FormField{.label = L"Comment"}};
    return spec;
}

// Runs the dialog over owner with the light palette at 96 dpi while runScript feeds it the steps.
// A run that did not finish is reported with the spec's title, so nested runs can be told apart.
// The same flag is passed out through finished when a pointer is given.
FormResult runOver(HWND owner, const FormSpec& spec, std::vector<Step> steps, bool* finished = nullptr) {
    FormResult result;
    const ScriptRun run =
        runScript(std::move(steps), [&] { result = runFormDialog(owner, makePalette(false), 96, spec); });
    EXPECT_TRUE(run.finished()) << spec.title;
    if (finished) *finished = run.finished();
    return result;
}

// Drains and dispatches this thread's messages until the time is up, sleeping 10 ms between
// passes. This lets changes such as minimising or activation be processed before the test looks at
// them.
void pumpFor(DWORD milliseconds) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    MSG msg;
    while (GetTickCount64() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

// Worked through the first case: the owner's centre is (650, 450), so a 420 by 300 dialog starts
// at 650 - 210 = 440 and 450 - 150 = 300. The third owner's centre gives (1340, 850). That is
// pulled back to 1400 - 420 = 980 and 860 - 300 = 560, keeping the dialog inside the work area.
TEST(FormDialogPlace, CentresOnTheOwnerAndStaysInsideTheWorkArea) {
    const RECT work{0, 0, 1400, 860};
    struct Case {
        RECT owner;
        SIZE size;
        POINT expected;
    } cases[] = {
        {{200, 100, 1100, 800}, {420, 300}, {440, 300}},
        // A minimised window's parking place, had it been used.
        {{-32000, -32000, -31840, -31972}, {420, 300}, {0, 0}},
        {{1200, 700, 1900, 1300}, {420, 300}, {980, 560}},
        // Larger than the work area: the top-left corner stays reachable.
        {{0, 0, 1400, 860}, {1600, 1000}, {0, 0}},
    };
    // Each failing expectation is tagged with the owner's left edge, which is different in every
    // case.
    for (const Case& c : cases) {
        const POINT at = formDialogPosition(c.owner, c.size, work);
        EXPECT_EQ(at.x, c.expected.x) << c.owner.left;
        EXPECT_EQ(at.y, c.expected.y) << c.owner.left;
    }
    // A work area on a monitor left of the primary one.
    const POINT left = formDialogPosition({-1900, 100, -1000, 800}, {420, 300}, {-1920, 0, 0, 1040});
    // The owner's centre x is -1450, so the dialog starts at -1450 - 210 = -1660. Negative
    // coordinates are kept because they lie inside that monitor's work area.
    EXPECT_EQ(left.x, -1660);
    EXPECT_EQ(left.y, 300);
}

TEST(FormDialogPlace, PlacementRectanglesAreWorkspaceCoordinatesExceptForToolWindows) {
    const RECT normal{100, 50, 900, 650};
    // The taskbar on the left or on top moves the work area's origin.
    const RECT taskbarLeft{48, 0, 1400, 900};
    // A normal window's placement rectangle is shifted by the work area's origin: left becomes 100
    // + 48 = 148, while top stays 50 because the work area starts at y 0.
    const RECT moved = placementToScreen(normal, false, taskbarLeft);
    EXPECT_EQ(moved.left, 148);
    EXPECT_EQ(moved.top, 50);
    EXPECT_EQ(moved.right, 948);
    EXPECT_EQ(moved.bottom, 650);
    // For a tool window the rectangle already counts as screen coordinates and comes back
    // unchanged.
    const RECT tool = placementToScreen(normal, true, taskbarLeft);
    EXPECT_EQ(tool.left, 100);
    EXPECT_EQ(tool.top, 50);
}

TEST(FormDialogOwner, OpenedOverAMinimisedOwnerTheDialogIsOnScreenOverTheRestoredOwner) {
    CommonControls6 controls;
    HWND owner = createWindow(L"owner", WS_OVERLAPPEDWINDOW);
    ShowWindow(owner, SW_SHOWNORMAL);
    // The restored rectangle is recorded before minimising because the dialog's centre is later
    // compared with it, within one pixel to allow for integer halving.
    RECT restored{};
    GetWindowRect(owner, &restored);
    ShowWindow(owner, SW_MINIMIZE);
    // Messages are pumped so the minimise has taken effect before IsIconic is asserted.
    pumpFor(50);
    ASSERT_TRUE(IsIconic(owner));

    runOver(owner, twoFields(L"Over a minimised owner"),
            {check([&](HWND dialog, FormDialog&) {
                 EXPECT_FALSE(IsIconic(owner)) << "the owner is restored first";
                 RECT r{};
                 GetWindowRect(dialog, &r);
                 MONITORINFO monitor{};
                 monitor.cbSize = sizeof(monitor);
                 GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
                 EXPECT_GE(r.left, monitor.rcWork.left);
                 EXPECT_GE(r.top, monitor.rcWork.top);
                 EXPECT_LE(r.right, monitor.rcWork.right);
                 EXPECT_LE(r.bottom, monitor.rcWork.bottom);
                 // The dialog must be centred where the owner sits once restored, not on the
                 // minimised window's parking position.
                 EXPECT_NEAR((r.left + r.right) / 2, (restored.left + restored.right) / 2, 1);
                 EXPECT_NEAR((r.top + r.bottom) / 2, (restored.top + restored.bottom) / 2, 1);
                 EXPECT_TRUE(IsWindowVisible(dialog));
             }),
             key(VK_ESCAPE)});
    DestroyWindow(owner);
}

TEST(FormDialogOwner, ANestedRunLeavesTheOwnerAsItFoundIt) {
    CommonControls6 controls;
    HWND owner = createWindow(L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    std::vector<bool> ownerEnabled;
    runOver(owner, twoFields(L"Outer"),
            {check([&](HWND, FormDialog&) {
                 // An inner dialog over the same owner, as an event's dialog would open.
                 runOver(owner, twoFields(L"Inner"), {key(VK_ESCAPE)});
                 // Recorded after the inner dialog has closed: the outer one is still open, so the
                 // owner must still be disabled.
                 ownerEnabled.push_back(IsWindowEnabled(owner) != FALSE);
             }),
             check([&](HWND, FormDialog& s) {
                 EXPECT_EQ(s.spec.title, L"Outer");
                 ownerEnabled.push_back(IsWindowEnabled(owner) != FALSE);
             }),
             key(VK_ESCAPE)});
    // Only after the outer dialog closes is the owner enabled again, giving the expected sequence
    // false, false, true.
    ownerEnabled.push_back(IsWindowEnabled(owner) != FALSE);
    EXPECT_EQ(ownerEnabled, (std::vector<bool>{false, false, true}));

    // An owner disabled before the dialog stays disabled after it.
    EnableWindow(owner, FALSE);
    runOver(owner, twoFields(L"Over a disabled owner"), {key(VK_ESCAPE)});
    // The dialog must not enable an owner that was already disabled when it opened.
    EXPECT_FALSE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST(FormDialogFonts, TheFieldsKeepTheirFontsWhenThePainterMovesToAnotherDpi) {
    CommonControls6 controls;
    // Starting at 96 dpi so the dialog takes the painter's 96 dpi fonts.
    painter().setDpi(96);
    HWND owner = createWindow(L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    FormSpec spec = twoFields(L"Fonts");
    // The second field is monospace, so both a proportional and a fixed font are checked.
    spec.fields[1].monospace = true;
    std::vector<HFONT> fonts;
    runOver(owner, spec,
            {check([&](HWND, FormDialog& s) {
                 // The handles are recorded before the painter's dpi changes; the next step
                 // compares the edits' fonts against them.
                 for (HWND edit : s.edits)
                     fonts.push_back(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
                 // The main window moves to a 150% monitor while the dialog is open.
                 painter().setDpi(144);
                 // Fonts are requested at 144 dpi while the dialog still holds its handles. Any
                 // font the painter makes or replaces for the new dpi therefore happens during the
                 // run.
                 painter().font(Body);
                 painter().font(MonoSmall);
             }),
             check([&](HWND dialog, FormDialog& s) {
                 for (size_t i = 0; i < s.edits.size(); ++i) {
                     HFONT font = reinterpret_cast<HFONT>(SendMessageW(s.edits[i], WM_GETFONT, 0, 0));
                     EXPECT_EQ(font, fonts[i]);
                     LOGFONTW logFont{};
                     // GetObjectW returning the full LOGFONTW size shows the handle still names a
                     // live font object.
                     EXPECT_EQ(GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont))
                         << "field " << i << "'s font still exists";
                     EXPECT_EQ(logFont.lfHeight, i == 0 ? -13 : -12) << "at the dialog's own 96 dpi";
                 }
                 // It still paints at its own dpi.
                 RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                 // After a synchronous repaint the shared painter is still at the main window's
                 // 144 dpi.
                 EXPECT_EQ(painter().dpi, 144);
             }),
             key(VK_ESCAPE)});
    // Restores the painter's dpi for the tests that follow.
    painter().setDpi(96);
    DestroyWindow(owner);
}

TEST(FormDialogFocus, AfterAnotherWindowWasActiveTheFieldHasTheFocusAgain) {
    CommonControls6 controls;
    HWND owner = createWindow(L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND other = nullptr;
    runOver(owner, twoFields(L"Focus"),
            {[](HWND, FormDialog& s) { SetFocus(s.edits[1]); },
             check([&](HWND, FormDialog& s) {
                 // The focus was moved to the second field by the previous step, so the later
                 // return can be told apart from a reset to the first field.
                 EXPECT_EQ(focusedField(s), 1);
                 // Alt+Tab to another program's window...
                 other = createWindow(L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, 400, 300);
                 SetForegroundWindow(other);
             }),
             check([&](HWND dialog, FormDialog& s) {
                 // With another window active, no field of the dialog reports the focus.
                 EXPECT_EQ(GetActiveWindow(), other);
                 EXPECT_EQ(focusedField(s), -1);
                 // ...and back.
                 SetForegroundWindow(dialog);
             }),
             check([&](HWND dialog, FormDialog& s) {
                 EXPECT_EQ(GetActiveWindow(), dialog);
                 // Reactivating the dialog must bring the focus back to field 1, the one that had
                 // it, not to the first field.
                 EXPECT_EQ(focusedField(s), 1);
             }),
             key(VK_ESCAPE)});
    DestroyWindow(other);
    DestroyWindow(owner);
}

TEST(FormDialogFocus, AClosingDialogGivesTheFocusBackToTheControlThatOpenedItWhenItCanTakeIt) {
    CommonControls6 controls;
    HWND owner = createWindow(L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND button = CreateWindowExW(0, L"BUTTON", L"Open", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 20, 120, 32, owner,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    // The owner is brought to the foreground and messages are pumped, so the button can take the
    // focus in each case.
    SetForegroundWindow(owner);
    pumpFor(30);
    // Whether a step disables the opening button while the dialog is open, and whether that button
    // should have the focus after the dialog closes.
    struct Case {
        bool disableOpener;
        bool openerFocused;
    } cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        // Each case starts from an enabled, focused button, undoing the previous case's disabling.
        EnableWindow(button, TRUE);
        SetFocus(button);
        ASSERT_EQ(GetFocus(), button);
        runOver(owner, twoFields(L"Opened by a button"),
                {check([&](HWND, FormDialog&) {
                     if (c.disableOpener) EnableWindow(button, FALSE);  // busy while the dialog was open
                 }),
                 key(VK_ESCAPE)});
        // A disabled button cannot take the focus, so in the second case the focus lands
        // elsewhere. The owner is still the active window either way.
        EXPECT_EQ(GetFocus() == button, c.openerFocused) << c.disableOpener;
        EXPECT_EQ(GetActiveWindow(), owner);
    }
    DestroyWindow(owner);
}

}  // namespace
}  // namespace olvarin
