// The form dialog run for real over a hidden owner window, driven by posted keyboard and mouse
// messages from a thread timer that the dialog's own message loop dispatches.
#include "toolkit/form_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signin/accounts.h"
#include "support/common_controls.h"
#include "support/dialog_script.h"
#include "support/paths.h"
#include "support/popup_menu.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

using namespace test;

LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// A custom procedure gets its own class name. A class is registered once per name, so reusing the
// default name would leave the window with whichever procedure was registered first.
HWND createOwner(WNDPROC proc = ownerProc) {
    const wchar_t* name = proc == ownerProc ? L"OlvarinTestOwner" : L"OlvarinTestOwnerCustom";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
    // Created without WS_VISIBLE, so the owner stays hidden for the whole run.
    return CreateWindowExW(0, name, L"owner", WS_OVERLAPPEDWINDOW, 200, 100, 900, 700, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// What a driven run hands back: the dialog's result and the script run's watchdog flag, which
// every test that reads it expects to be false.
struct Outcome {
    FormResult result;
    bool watchdog = false;
};

// Sets the painter to the run's dpi and creates a hidden owner unless one is given, then runs the
// dialog under runScript. Afterwards it checks that its own owner is enabled again, that no form
// dialog is left open and that every step ran. The painter goes back to 96 dpi for the next test.
// An owner passed in is neither checked nor destroyed.
Outcome drive(const FormSpec& spec, std::vector<Step> steps, bool dark = false, int dpi = 96, HWND owner = nullptr) {
    test::CommonControls6 controls;
    painter().setDpi(dpi);
    const bool ownOwner = owner == nullptr;
    if (ownOwner) owner = createOwner();
    Outcome outcome;
    const test::ScriptRun run = test::runScript(std::move(steps), [&] {
        outcome.result = runFormDialog(owner, makePalette(dark), dpi, spec);
    });
    if (ownOwner) {
        EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner is enabled again";
        DestroyWindow(owner);
    }
    EXPECT_EQ(openFormDialog(), nullptr) << "the dialog window is destroyed";
    outcome.watchdog = run.watchdog;
    EXPECT_EQ(run.stepsRun, run.stepCount) << "every step ran";
    painter().setDpi(96);
    return outcome;
}

FormField field(const std::wstring& label) {
    FormField f;
    f.label = label;
    return f;
}

// Name, optional full name, password, confirmation and a two-option role radio group. The error
// shown names the first failing field in this order.
FormSpec addUserSpec() {
    FormSpec spec;
    spec.title = L"Add user";
    spec.message = L"Creates a local Windows account that can sign in over SSH.";
    spec.messageLines = 1;
    spec.iconId = IconUserPlus;
    spec.okLabel = L"Add user";
    spec.okIcon = IconUserPlus;
    FormField name = field(L"User name");
    name.placeholder = L"e.g. deploy";
    name.required = true;
    name.accountName = true;
    name.leadingIcon = IconUser;
    FormField fullName = field(L"Full name (optional)");
    fullName.leadingIcon = IconTag;
    FormField password = field(L"Password");
    password.password = true;
    password.required = true;
    password.leadingIcon = IconLock;
    // The confirmation copies the password field, so it stays masked, required and with the lock
    // icon; only its label and match target change.
    FormField confirm = password;
    confirm.label = L"Confirm password";
    // 2 is the password field's index in spec.fields below, whose text this field must equal.
    confirm.mustMatch = 2;
    FormField role = field(L"Role");
    role.options = {L"Standard user", L"Administrator (full control of this PC)"};
    role.optionIcons = {IconUser, IconShield};
    role.choiceOnly = true;
    spec.fields = {name, fullName, password, confirm, role};
    return spec;
}

TEST(FormDialogRun, TypingShowsTheFirstErrorAndEnterAcceptsAValidForm) {
    const Outcome run = drive(addUserSpec(), {
        check([](HWND dialog, FormDialog& s) {
            EXPECT_EQ(focusedField(s), 0);
            EXPECT_EQ(s.error, L"User name is required.");  // known from the start...
            EXPECT_FALSE(s.showErrors);                      // ...but not shown
            RECT client{};
            GetClientRect(dialog, &client);
            EXPECT_EQ(client.right, 420);
            EXPECT_EQ(client.bottom, 537);
            EXPECT_FALSE(IsWindowEnabled(s.parent));
            // The role field, index 4, is a radio group, so its EDIT is hidden while the name's
            // EDIT is shown.
            EXPECT_EQ(s.fieldText(4), L"Standard user");  // a radio field without a value takes the first
            EXPECT_FALSE(IsWindowVisible(s.edits[4]));
            EXPECT_TRUE(IsWindowVisible(s.edits[0]));
        }),
        type(L"de/p"),
        check([](HWND, FormDialog& s) {
            // Typing anything turns showErrors on. The text de/p is judged by accountNameProblem,
            // which the expectation calls directly instead of copying its message.
            EXPECT_TRUE(s.showErrors);
            EXPECT_EQ(s.error, accountNameProblem(L"de/p"));
        }),
        type(L"\b\bploy"),
        check([](HWND, FormDialog& s) {
            // Two backspaces remove "/p", leaving "de", and "ploy" completes it to "deploy".
            EXPECT_EQ(s.fieldText(0), L"deploy");
            EXPECT_EQ(s.error, L"Password is required.");  // the first failing field is a later one
        }),
        key(VK_RETURN),  // invalid: stays open
        check([](HWND, FormDialog& s) { EXPECT_FALSE(s.done); }),
        key(VK_TAB), key(VK_TAB), type(L"s3cret"), key(VK_TAB), type(L"s3cre"),
        check([](HWND, FormDialog& s) {
            // Two Tabs go from the name past the full name to the password, and the third reaches
            // the confirmation, index 3. It holds "s3cre" against "s3cret", so they differ.
            EXPECT_EQ(focusedField(s), 3);
            EXPECT_EQ(s.error, L"Confirm password does not match.");
        }),
        clickOk(),  // looks disabled, still validates and stays open
        check([](HWND, FormDialog& s) { EXPECT_FALSE(s.done); }),
        type(L"t"),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.error, L""); }),
        key(VK_RETURN),
    });
    // The final "t" made both passwords equal, so the last Enter closed the dialog accepted.
    EXPECT_FALSE(run.watchdog);
    ASSERT_TRUE(run.result.accepted);
    // The full name stays empty and the role takes its first option, since no row was ever picked.
    const std::vector<std::wstring> expected{L"deploy", L"", L"s3cret", L"s3cret", L"Standard user"};
    EXPECT_EQ(run.result.values, expected);
}

TEST(FormDialogRun, CustomValidatorAndEscape) {
    FormSpec spec;
    spec.title = L"Add address";
    FormField host = field(L"Address");
    host.required = true;
    int calls = 0;
    // Counts calls so the test can show the validator was consulted, without depending on how many
    // times.
    host.validator = [&calls](const std::wstring& text) {
        ++calls;
        return text.find(L' ') != std::wstring::npos ? std::wstring(L"Addresses have no blanks.") : std::wstring();
    };
    spec.fields = {host};
    const Outcome run = drive(spec, {
        type(L"a b"),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.error, L"Addresses have no blanks."); }),
        key(VK_RETURN),
        check([](HWND, FormDialog& s) {
            EXPECT_FALSE(s.done);
            EXPECT_TRUE(s.showErrors);
        }),
        key(VK_ESCAPE),
    });
    EXPECT_FALSE(run.watchdog);
    EXPECT_FALSE(run.result.accepted);
    // After Escape the result is cancelled and carries no values, even though text was typed.
    EXPECT_TRUE(run.result.values.empty());
    EXPECT_GT(calls, 0);
}

TEST(FormDialogRun, AnAcceptCheckRunsOnlyWhenOkOrEnterIsPressed) {
    FormSpec spec;
    spec.title = L"Save";
    FormField path = field(L"File");
    path.required = true;
    // Requires a backslash, so a plain "x" fails here before the accept check is reached.
    path.validator = [](const std::wstring& text) {
        return text.find(L'\\') == std::wstring::npos ? std::wstring(L"Enter a full path.") : std::wstring();
    };
    std::vector<std::wstring> checked;
    // Records every text it is asked about and rejects only one exact path, so one extra character
    // makes it pass.
    path.acceptCheck = [&checked](const std::wstring& text) {
        checked.push_back(text);
        return text == L"C:\\gone\\a" ? std::wstring(L"The folder C:\\gone does not exist.") : std::wstring();
    };
    spec.fields = {path};
    const Outcome run = drive(spec, {
        type(L"x"),
        key(VK_RETURN),  // the validator fails first: the check is not asked
        check([&](HWND, FormDialog& s) {
            EXPECT_EQ(s.error, L"Enter a full path.");
            EXPECT_TRUE(checked.empty());
        }),
        type(L"\bC:\\gone\\a"),
        check([&](HWND, FormDialog& s) {
            // The backspace removed "x", and the typed path passes the validator. The accept check
            // has still not run.
            EXPECT_EQ(s.error, L"");
            EXPECT_TRUE(checked.empty()) << "not while typing";
        }),
        key(VK_RETURN),
        check([&](HWND, FormDialog& s) {
            // Enter runs the accept check once on the typed text. Its message becomes the error
            // and the dialog stays open.
            EXPECT_EQ(checked, (std::vector<std::wstring>{L"C:\\gone\\a"}));
            EXPECT_FALSE(s.done);
            EXPECT_TRUE(s.showErrors);
            EXPECT_EQ(s.error, L"The folder C:\\gone does not exist.");
        }),
        type(L"b"),
        check([&](HWND, FormDialog& s) {
            EXPECT_EQ(s.error, L"");
            // Typing clears the accept check's error without calling it again: the count is still
            // one.
            EXPECT_EQ(checked.size(), 1u);
        }),
        clickOk(),
    });
    EXPECT_FALSE(run.watchdog);
    ASSERT_TRUE(run.result.accepted);
    EXPECT_EQ(run.result.values, (std::vector<std::wstring>{L"C:\\gone\\ab"}));
    // The OK click ran the check a second time, on the corrected path, before accepting.
    EXPECT_EQ(checked, (std::vector<std::wstring>{L"C:\\gone\\a", L"C:\\gone\\ab"}));
}

TEST(FormDialogRun, DialogsWithoutFieldsFocusOkOrForDangerCancel) {
    FormSpec plain;
    plain.title = L"Clear history";
    const Outcome accepted = drive(plain, {
        check([](HWND dialog, FormDialog& s) {
            // With no fields, button 1 holds the focus mark and the dialog window itself has the
            // keyboard focus. A danger dialog starts on button 2, so Enter cancels.
            EXPECT_EQ(s.focusedButton, 1);
            EXPECT_EQ(GetFocus(), dialog);
        }),
        key(VK_RETURN),
    });
    EXPECT_TRUE(accepted.result.accepted);
    EXPECT_TRUE(accepted.result.values.empty());

    // A copy of the plain spec with only danger set, so any difference in behaviour comes from
    // that flag.
    FormSpec danger = plain;
    danger.danger = true;
    const Outcome cancelled = drive(danger, {
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.focusedButton, 2); }),
        key(VK_RETURN),
    });
    EXPECT_FALSE(cancelled.watchdog);
    EXPECT_FALSE(cancelled.result.accepted);

    // Tab from Cancel goes round to OK (no fields: the two buttons only).
    const Outcome tabbed = drive(danger, {key(VK_TAB),
                                          check([](HWND, FormDialog& s) { EXPECT_EQ(s.focusedButton, 1); }),
                                          key(VK_RETURN)});
    EXPECT_TRUE(tabbed.result.accepted);
}

// Three fields, the middle one a radio group. After each key the record captures focusedField,
// focusedChoiceRow and focusedButton.
TEST(FormDialogRun, TabOrderCoversFieldsRadioGroupsAndButtons) {
    FormSpec spec;
    spec.title = L"Order";
    FormField first = field(L"First");
    first.initialValue = L"text to select";
    FormField choice = field(L"Choice");
    choice.options = {L"one", L"two", L"three"};
    choice.choiceOnly = true;
    FormField last = field(L"Last");
    spec.fields = {first, choice, last};
    std::vector<int> fieldOrder;
    std::vector<int> choiceOrder;
    std::vector<int> buttonOrder;
    auto record = [&](HWND, FormDialog& s) {
        fieldOrder.push_back(focusedField(s));
        choiceOrder.push_back(s.focusedChoiceRow);
        buttonOrder.push_back(s.focusedButton);
    };
    // The first record is taken before any key is pressed.
    std::vector<Step> steps{check(record)};
    for (int i = 0; i < 5; ++i) {
        steps.push_back(key(VK_TAB));
        steps.push_back(check(record));
    }
    // Two Shift+Tabs step back from the first field. releaseShift follows so the Escape at the end
    // is not shifted.
    steps.push_back(shiftTab());
    steps.push_back(check(record));
    steps.push_back(shiftTab());
    steps.push_back(check(record));
    steps.push_back(releaseShift());
    steps.push_back(check([](HWND, FormDialog& s) {
        // Tab into a text field selects its whole text.
        DWORD from = 0, to = 0;
        SendMessageW(s.edits[0], EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        EXPECT_EQ(from, 0u);
        // 14 is the length of "text to select". The selection was made when the fifth Tab came
        // round to this field, and it stays after the focus moves on to the buttons.
        EXPECT_EQ(to, 14u);
    }));
    steps.push_back(key(VK_ESCAPE));
    const Outcome run = drive(spec, steps);
    EXPECT_FALSE(run.watchdog);
    // Start, Tab x5, Shift+Tab x2.
    EXPECT_EQ(fieldOrder, (std::vector<int>{0, -1, 2, -1, -1, 0, -1, -1}));
    EXPECT_EQ(choiceOrder, (std::vector<int>{-1, 1, -1, -1, -1, -1, -1, -1}));
    // Read column by column: Tab goes First, the radio group, Last, OK (1), Cancel (2) and round
    // to First. Shift+Tab then goes back to Cancel and then OK.
    EXPECT_EQ(buttonOrder, (std::vector<int>{0, 0, 0, 1, 2, 0, 2, 1}));
}

TEST(FormDialogRun, RadioGroupSteppingClicksAndTheSwitchStateOnCancel) {
    FormSpec spec;
    spec.title = L"Role";
    FormField role = field(L"Role");
    role.options = {L"Standard user", L"Power user", L"Administrator"};
    role.choiceOnly = true;
    role.initialValue = L"Guest";  // matches no option: no row selected, the value is that text
    spec.fields = {role};
    spec.switchLabel = L"Administrator";
    spec.switchDescription = L"Full control of this PC";
    spec.switchInitial = true;
    // Stepping traced: Right from no selection gives Power user. Two Downs stop at the last row,
    // Administrator, instead of wrapping. Up, Left, Left then go to Power user, Standard user, and
    // stay on the first row.
    const Outcome run = drive(spec, {
        check([](HWND dialog, FormDialog& s) {
            EXPECT_EQ(s.focusedChoiceRow, 0);  // every field is a radio field
            EXPECT_EQ(GetFocus(), dialog);
            EXPECT_EQ(s.fieldText(0), L"Guest");
        }),
        key(VK_RIGHT),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"Power user"); }),
        key(VK_DOWN), key(VK_DOWN),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"Administrator"); }),
        key(VK_UP), key(VK_LEFT), key(VK_LEFT),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"Standard user"); }),
        // Space with a radio group holding the focus mark leaves the switch alone.
        key(VK_SPACE),
        check([](HWND, FormDialog& s) { EXPECT_TRUE(s.switchOn); }),
        [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.optionRects[0][2])); },
        check([](HWND, FormDialog& s) {
            EXPECT_EQ(s.fieldText(0), L"Administrator");
            // A click on the third row picks Administrator, and focusedChoiceRow stays 0.
            EXPECT_EQ(s.focusedChoiceRow, 0);
        }),
        [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.switchRect)); },
        check([](HWND, FormDialog& s) { EXPECT_FALSE(s.switchOn); }),
        key(VK_TAB),  // OK focused: Space does nothing
        key(VK_SPACE),
        check([](HWND, FormDialog& s) {
            // Tab from the radio group put the mark on OK, and Space there did not touch the
            // switch.
            EXPECT_EQ(s.focusedButton, 1);
            EXPECT_FALSE(s.switchOn);
        }),
        [](HWND dialog, FormDialog&) { clickAt(dialog, {5, 5}); },  // nothing there: marks stay
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.focusedButton, 1); }),
        [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.cancelRect)); },
    });
    EXPECT_FALSE(run.watchdog);
    EXPECT_FALSE(run.result.accepted);
    EXPECT_TRUE(run.result.values.empty());
    // The dialog's final state at close is the switch turned off by the click, not its initial on
    // state.
    EXPECT_FALSE(run.result.switchOn);  // the state at close, also when cancelled

    // Space toggles when the dialog itself has the focus and no mark is set.
    FormSpec onlySwitch;
    onlySwitch.title = L"Switch";
    onlySwitch.fields = {field(L"Name")};
    onlySwitch.switchLabel = L"Enabled";
    // Clicking an empty spot gives the dialog window the focus with nothing marked, which is when
    // Space toggles the switch.
    const Outcome toggled = drive(onlySwitch, {
        [](HWND dialog, FormDialog&) { clickAt(dialog, {5, 5}); },
        check([](HWND dialog, FormDialog&) { EXPECT_EQ(GetFocus(), dialog); }),
        key(VK_SPACE),
        key(VK_ESCAPE),
    });
    EXPECT_FALSE(toggled.result.accepted);
    // The toggled switch is reported even though the dialog was cancelled.
    EXPECT_TRUE(toggled.result.switchOn);

    onlySwitch.switchInitial = true;
    const Outcome untouched = drive(onlySwitch, {key(VK_ESCAPE)});
    EXPECT_FALSE(untouched.result.accepted);
    // Without any input, the result echoes switchInitial.
    EXPECT_TRUE(untouched.result.switchOn);
}

TEST(FormDialogRun, HoverFollowsThePointerAndOptionRowsShareOneId) {
    FormSpec spec;
    spec.title = L"Hover";
    FormField role = field(L"Role");
    role.options = {L"Standard user", L"Administrator"};
    role.choiceOnly = true;
    spec.fields = {role};
    // Builds a step that moves the real cursor to a client point taken from the dialog's current
    // layout, converted to screen coordinates.
    auto pointTo = [](std::function<POINT(FormDialog&)> where) -> Step {
        return [where](HWND dialog, FormDialog& s) {
            POINT p = where(s);
            ClientToScreen(dialog, &p);
            SetCursorPos(p.x, p.y);
        };
    };
    std::vector<int> hovers;
    // Builds a step that waits for hoverId to reach id, repeating itself while they differ, up to
    // 199 times. It then records whatever hoverId is, so a mismatch shows in the final comparison.
    // The budget is held in a shared_ptr, so every copy of the step counts down the same number.
    auto hoverBecomes = [&hovers](int id) -> Step {
        return [&hovers, id, left = std::make_shared<int>(200)](HWND, FormDialog& s) {
            // The pointer's moves arrive as input; leaving is noticed by a poll, not at once.
            if (s.hoverId != id && --*left > 0) {
                test::repeatStep();
                return;
            }
            hovers.push_back(s.hoverId);
        };
    };
    const Outcome run = drive(spec, {
        pointTo([](FormDialog& s) { return centre(s.okRect); }),
        hoverBecomes(HitOk),
        pointTo([](FormDialog& s) { return centre(s.optionRects[0][1]); }),
        hoverBecomes(HitOptionRow),
        check([](HWND dialog, FormDialog&) {
            // An option row has the hand cursor but no hover look of its own.
            EXPECT_EQ(SendMessageW(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), HTCLIENT), 1);
            // The WM_SETCURSOR above returned 1, meaning the dialog set the cursor itself. The
            // cursor it set must be the system hand.
            EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
        }),
        pointTo([](FormDialog& s) { return POINT{s.titleRect.left, s.titleRect.top}; }),
        hoverBecomes(HitNothing),
        pointTo([](FormDialog& s) { return centre(s.cancelRect); }),
        hoverBecomes(HitCancel),
        pointTo([](FormDialog& s) { return POINT{s.footerRect.right + 200, s.footerRect.bottom + 200}; }),
        hoverBecomes(HitNothing),
        key(VK_ESCAPE),
    });
    EXPECT_FALSE(run.watchdog);
    // Hover goes to OK, then the option row, nothing at the title's corner, Cancel, and nothing
    // again well outside the footer.
    EXPECT_EQ(hovers, (std::vector<int>{HitOk, HitOptionRow, HitNothing, HitCancel, HitNothing}));
}

TEST(FormDialogRun, DropDownMenuShowsOptionsTicksTheValueAndTakesAChoice) {
    FormSpec spec;
    spec.title = L"Shell";
    FormField shell = field(L"Default shell");
    shell.options = {L"PowerShell", L"Command Prompt", L"Cats & dogs"};
    shell.optionIcons = {IconTerminal, 0, IconFile};
    spec.fields = {shell, field(L"Note")};
    std::vector<std::wstring> items;
    std::vector<bool> ticked;
    bool menuSeen = false;
    // Reads the open popup menu's item texts and check marks, clearing earlier readings so the
    // last menu read is what the final expectations see. With no menu open it only sets menuSeen
    // to false.
    auto readMenu = [&](HWND, FormDialog&) {
        HMENU menu = test::openPopupMenu();
        menuSeen = menu != nullptr;
        if (!menu) return;
        items.clear();
        ticked.clear();
        for (int k = 0; k < GetMenuItemCount(menu); ++k) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, k, text, 64, MF_BYPOSITION);
            items.push_back(text);
            ticked.push_back((GetMenuState(menu, k, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
    };
    const Outcome run = drive(spec, {
        check([](HWND, FormDialog& s) {
            EXPECT_EQ(focusedField(s), 0);
            EXPECT_EQ(s.fieldText(0), L"PowerShell");  // no initial value: the first option
        }),
        type(L"xyz"),  // typing is ignored
        key(VK_LEFT),  // so is any other key
        check([](HWND, FormDialog& s) {
            EXPECT_EQ(s.fieldText(0), L"PowerShell");
            EXPECT_EQ(test::openPopupMenu(), nullptr);
        }),
        key(VK_F4),
        readMenu,  // runs inside the menu's own loop
        key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN),
        check([&](HWND, FormDialog& s) {
            // Choosing an item closed the menu and put the third option into the field.
            EXPECT_EQ(test::openPopupMenu(), nullptr);
            EXPECT_EQ(s.fieldText(0), L"Cats & dogs");
            EXPECT_TRUE(s.showErrors);  // the change counts as an edit
        }),
        // A click opens it too; Escape in the menu leaves the value.
        [](HWND, FormDialog& s) { clickAt(s.edits[0], {3, 3}); },
        check([&](HWND dialog, FormDialog& s) {
            readMenu(dialog, s);
            EXPECT_TRUE(menuSeen);
        }),
        key(VK_ESCAPE),
        check([](HWND, FormDialog& s) {
            EXPECT_EQ(test::openPopupMenu(), nullptr);
            EXPECT_EQ(s.fieldText(0), L"Cats & dogs");
        }),
        key(VK_RETURN),
    });
    EXPECT_FALSE(run.watchdog);
    // The third item reads "Cats && dogs" because a menu treats a single & as a mnemonic marker;
    // the doubled form displays one ampersand.
    EXPECT_EQ(items, (std::vector<std::wstring>{L"PowerShell", L"Command Prompt", L"Cats && dogs"}));
    // These readings come from the click-opened menu, where the value chosen earlier, Cats & dogs,
    // carries the tick.
    EXPECT_EQ(ticked, (std::vector<bool>{false, false, true}));
    ASSERT_TRUE(run.result.accepted);
    // The dialog was accepted with the drop-down's choice, and the untouched Note field is empty.
    EXPECT_EQ(run.result.values, (std::vector<std::wstring>{L"Cats & dogs", L""}));
}

TEST(FormDialogRun, DropDownOpensOnSpaceUpDownAndF4) {
    FormSpec spec;
    spec.title = L"Shell";
    FormField shell = field(L"Default shell");
    shell.options = {L"PowerShell", L"Command Prompt"};
    spec.fields = {shell};
    std::vector<Step> steps;
    // Each opening key is tried in turn: the menu must be open in its own loop, and Escape must
    // close it without changing the value.
    for (UINT vk : {VK_UP, VK_DOWN, VK_F4, VK_SPACE}) {
        steps.push_back(key(vk));
        steps.push_back(check([vk](HWND, FormDialog&) { EXPECT_NE(test::openPopupMenu(), nullptr) << vk; }));  // in the menu's loop
        steps.push_back(key(VK_ESCAPE));
        steps.push_back(check([vk](HWND, FormDialog& s) {
            EXPECT_EQ(test::openPopupMenu(), nullptr) << vk;
            EXPECT_EQ(s.fieldText(0), L"PowerShell") << vk;
        }));
    }
    // The last Escape reaches the dialog itself and cancels it.
    steps.push_back(key(VK_ESCAPE));
    const Outcome run = drive(spec, steps);
    EXPECT_FALSE(run.watchdog);
    EXPECT_FALSE(run.result.accepted);
}

TEST(FormDialogRun, EditsKeepClearOfIconsAndTheChevron) {
    FormSpec spec;
    spec.title = L"Edits";
    FormField plain = field(L"Plain");
    FormField lead = field(L"Leading icon");
    lead.leadingIcon = IconUser;
    FormField shell = field(L"Option icons");
    shell.options = {L"PowerShell", L"Command Prompt"};
    shell.optionIcons = {IconTerminal, IconFile};
    FormField choice = field(L"Options");
    choice.options = {L"a", L"b"};
    spec.fields = {plain, lead, shell, choice};
    for (int dpi : {96, 144}) {
        const Outcome run = drive(spec, {
            check([](HWND dialog, FormDialog& s) {
                // For each field: the leading-icon and option-icon fields leave s.d(26) of room on
                // the left, and both fields with options leave s.d(28) on the right for the
                // chevron.
                const int leads[] = {0, s.d(26), s.d(26), 0};
                const int chevrons[] = {0, 0, s.d(28), s.d(28)};
                for (size_t i = 0; i < 4; ++i) {
                    RECT edit{};
                    GetWindowRect(s.edits[i], &edit);
                    // Maps the edit's screen rectangle into the dialog's client coordinates so it
                    // can be compared with fieldRects.
                    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&edit), 2);
                    const RECT& box = s.fieldRects[i];
                    // The edit starts s.d(11) in from the box plus any icon room. Its width is the
                    // box's width less s.d(22), the icon room and the chevron room. Its top
                    // centres an s.d(19) tall control in the box, raised by s.d(1).
                    EXPECT_EQ(edit.left, box.left + s.d(11) + leads[i]) << i;
                    EXPECT_EQ(edit.right - edit.left, box.right - s.d(22) - box.left - leads[i] - chevrons[i]) << i;
                    EXPECT_EQ(edit.top, (box.top + box.bottom - s.d(19)) / 2 - s.d(1)) << i;
                }
            }),
            key(VK_ESCAPE),
        }, false, dpi);
        EXPECT_FALSE(run.watchdog) << dpi;
    }
}

TEST(FormDialogRun, SideButtonReplacesTheTextOnlyWithANonEmptyResult) {
    FormSpec spec;
    spec.title = L"Key file";
    FormField path = field(L"File");
    path.initialValue = L"C:\\keys\\id";
    path.buttonLabel = L"Browse…";
    path.buttonIcon = IconFolder;
    std::vector<std::wstring> seen;
    HWND ownerSeen = nullptr;
    // Records the text it is handed and the window it is given. It returns a new path the first
    // time and an empty string after that.
    path.buttonAction = [&seen, &ownerSeen](HWND dialog, const std::wstring& text) {
        seen.push_back(text);
        ownerSeen = dialog;
        return seen.size() == 1 ? std::wstring(L"D:\\other") : std::wstring();
    };
    FormField limited = field(L"One");
    limited.maxLength = 0;
    spec.fields = {path, limited};
    HWND dialogWindow = nullptr;
    const Outcome run = drive(spec, {
        [&](HWND dialog, FormDialog& s) {
            dialogWindow = dialog;
            clickAt(dialog, centre(s.sideButtonRects[0]));
        },
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"D:\\other"); }),
        [](HWND dialog, FormDialog& s) { clickAt(dialog, centre(s.sideButtonRects[0])); },
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"D:\\other"); }),
        key(VK_TAB), type(L"abc"),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(1), L"a"); }),  // maxLength 0 acts as 1
        clickOk(),
    });
    // Each click handed the action the field's current text, so the second call saw what the first
    // call returned.
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"C:\\keys\\id", L"D:\\other"}));
    // The action received the dialog's own window as its window argument.
    EXPECT_EQ(ownerSeen, dialogWindow);
    ASSERT_TRUE(run.result.accepted);
    EXPECT_EQ(run.result.values, (std::vector<std::wstring>{L"D:\\other", L"a"}));
}

TEST(FormDialogRun, QuitWhileOpenCancelsAndReachesTheCallersLoop) {
    FormSpec spec;
    spec.title = L"Quit";
    spec.fields = {field(L"Name")};
    // The quit message is posted from inside the dialog's loop, after some typing.
    const Outcome run = drive(spec, {type(L"x"), [](HWND, FormDialog&) { PostQuitMessage(7); }});
    EXPECT_FALSE(run.result.accepted);
    MSG msg{};
    // The dialog ended cancelled, and WM_QUIT with the same exit code 7 is back in the queue for
    // the caller's loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(FormDialogRun, WidthGrowsWithTheTitleAndScalesWithDpi) {
    FormSpec wide;
    wide.title = L"A title long enough to need more room than the dialog's normal width of four hundred";
    // The requested width of 200 is less than the title needs, so the title's width decides it.
    wide.width = 200;
    int expected = 0;
    const Outcome run = drive(wide, {[&](HWND dialog, FormDialog&) {
                                     RECT client{};
                                     GetClientRect(dialog, &client);
                                     // The expected client width is the title's text width in the
                                     // Title font plus 96.
                                     expected = 96 + painter().textWidth(wide.title, Title);
                                     EXPECT_EQ(client.right, expected);
                                     // WM_CLOSE ends the dialog as a cancel.
                                     PostMessageW(dialog, WM_CLOSE, 0, 0);
                                 }});
    EXPECT_FALSE(run.result.accepted);

    FormSpec scaled;
    scaled.title = L"Reset password";
    scaled.fields = {field(L"New password"), field(L"Confirm password")};
    drive(scaled,
          {[](HWND dialog, FormDialog& s) {
               RECT client{};
               GetClientRect(dialog, &client);
               EXPECT_EQ(client.right, 630);
               EXPECT_EQ(client.bottom, 505);
               RECT edit{};
               GetWindowRect(s.edits[0], &edit);
               EXPECT_EQ(edit.bottom - edit.top, 29);  // d(19) at 144 dpi
           },
           key(VK_ESCAPE)},
          false, 144);
}

// The dialog's pixels as the screen shows them, children included.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    COLORREF at(int x, int y) const {
        // Pixels are stored row after row, so row y starts at y times the width.
        const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
        // Takes the red, green and blue bytes out of the 0x00RRGGBB pixel and repacks them with
        // RGB, since COLORREF stores them in the opposite order.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
};

// Copies the window's on-screen pixels, frame included through GetWindowDC, into a bitmap whose
// bits are then copied into the Capture.
Capture capture(HWND window) {
    Capture shot;
    RECT r{};
    GetWindowRect(window, &r);
    shot.width = r.right - r.left;
    shot.height = r.bottom - r.top;
    void* bits = nullptr;
    UniqueBitmap bitmap(createTopDownBitmap(nullptr, shot.width, shot.height, &bits));
    UniqueMemoryDc memory(CreateCompatibleDC(nullptr));
    HDC screen = GetWindowDC(window);
    {
        // The bitmap is selected into the memory DC only for the copy, and GdiFlush completes the
        // batched BitBlt before the bits are read.
        SelectedObject selected(memory.get(), bitmap.get());
        BitBlt(memory.get(), 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY);
        GdiFlush();
    }
    ReleaseDC(window, screen);
    const auto* p = static_cast<const uint32_t*>(bits);
    shot.pixels.assign(p, p + static_cast<size_t>(shot.width) * shot.height);
    return shot;
}

// With OLVARIN_FORM_SHOTS set to a folder, the capture is kept there as a BMP to look at.
void keep(const Capture& shot, const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    // Nothing is written unless the environment variable is set.
    if (!GetEnvironmentVariableW(L"OLVARIN_FORM_SHOTS", folder, MAX_PATH)) return;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = shot.width;
    // A negative height marks the rows as top-down, matching the order the capture stores them in.
    header.biHeight = -shot.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const DWORD bytes = static_cast<DWORD>(shot.pixels.size() * 4);
    // The "BM" signature that a BMP file starts with.
    file.bfType = 0x4D42;
    // The pixel data follows directly after the two headers.
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + bytes;
    std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
    data.append(reinterpret_cast<const char*>(&header), sizeof(header));
    data.append(reinterpret_cast<const char*>(shot.pixels.data()), bytes);
    test::writeFile(std::wstring(folder) + L"\\" + name + L".bmp", data);
}

// Colours are compared as "#RRGGBB" strings so a failure prints readable values. Eight chars hold
// the seven characters plus the terminator.
std::string hex(COLORREF c) {
    char text[8];
    snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

// Adds to the add-user form a side button on the full name, an icon drop-down, a switch that
// starts on, an info line and a warning, so one capture holds all of these parts.
FormSpec showcaseSpec() {
    FormSpec spec = addUserSpec();
    spec.fields[1].buttonLabel = L"Browse…";
    spec.fields[1].buttonIcon = IconFolder;
    FormField shell = field(L"Default shell");
    shell.options = {L"PowerShell", L"Command Prompt"};
    shell.optionIcons = {IconTerminal, IconTerminal};
    spec.fields.push_back(shell);
    spec.switchLabel = L"Sign in with a password";
    spec.switchDescription = L"Off: keys only";
    spec.switchInitial = true;
    spec.infoLabel = L"Fingerprint";
    spec.infoValue = L"SHA256:q3lWcNnJc2Yc";
    spec.warning = L"Anyone who has the private key can sign in as this user. Keep it safe.";
    return spec;
}

TEST(FormDialogRun, PaintsInBothThemes) {
    for (bool dark : {false, true}) {
        const Palette palette = makePalette(dark);
        const Outcome run = drive(
            showcaseSpec(),
            {type(L"deploy"), key(VK_TAB), key(VK_TAB), type(L"pw"),
             [&](HWND dialog, FormDialog& s) {
                 const Capture shot = capture(dialog);
                 keep(shot, dark ? L"form-dark" : L"form-light");
                 ASSERT_EQ(shot.width, 420);
                 // Card, footer, the OK button's disabled face (the confirmation is still empty) and the
                 // error line in the error colour.
                 EXPECT_EQ(hex(shot.at(210, s.titleRect.top + 2)), hex(palette.card));
                 EXPECT_EQ(hex(shot.at(5, s.footerRect.top + 5)), hex(palette.windowBackground));
                 EXPECT_EQ(hex(shot.at(s.okRect.left + 6, s.okRect.top + 4)),
                           hex(dark ? RGB(0x43, 0x43, 0x43) : RGB(0xBF, 0xBF, 0xBF)));
                 // Counts the pixels in the error line's rectangle that have exactly the error
                 // colour; one is enough to show the text was drawn in it.
                 int errorInk = 0;
                 for (int y = s.errorRect.top; y < s.errorRect.bottom; ++y)
                     for (int x = s.errorRect.left; x < s.errorRect.right; ++x)
                         if (shot.at(x, y) == palette.error) ++errorInk;
                 EXPECT_GT(errorInk, 0);
                 // The focused password box is filled with the focused colour, the EDIT in it too.
                 const RECT& box = s.fieldRects[2];
                 const COLORREF focusedFill = dark ? RGB(0x1F, 0x1F, 0x1F) : RGB(0xFF, 0xFF, 0xFF);
                 EXPECT_EQ(hex(shot.at(box.right - 4, box.top + 4)), hex(focusedFill));
                 RECT edit{};
                 GetWindowRect(s.edits[2], &edit);
                 MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&edit), 2);
                 // Both the box's inner corner and the EDIT's top right must show the focused
                 // fill, so the child control leaves no differently coloured patch.
                 EXPECT_EQ(hex(shot.at(edit.right - 2, edit.top + 1)), hex(focusedFill));
             },
             key(VK_ESCAPE)},
            dark);
        EXPECT_FALSE(run.watchdog);
    }

    // A danger confirmation at 144 dpi: red badge, Cancel with the focus ring.
    FormSpec danger;
    danger.title = L"Delete deploy?";
    danger.message = L"The account and its home folder's keys stop working at once.";
    danger.iconId = IconTrash;
    danger.danger = true;
    danger.okLabel = L"Delete";
    danger.okIcon = IconTrash;
    for (bool dark : {false, true}) {
        const Palette palette = makePalette(dark);
        drive(danger,
              {[&](HWND dialog, FormDialog& s) {
                   const Capture shot = capture(dialog);
                   keep(shot, dark ? L"danger-dark-144" : L"danger-light-144");
                   EXPECT_EQ(shot.width, 630);
                   EXPECT_EQ(s.focusedButton, 2);
                   // Badge: a tint of the error colour, left of the title.
                   const int cy = (s.titleRect.top + s.titleRect.bottom) / 2;
                   // The sampled point lies left of the title, at the title's vertical centre.
                   EXPECT_EQ(hex(shot.at(s.d(24) + s.d(16) - s.d(13), cy)),
                             hex(blendColor(palette.card, palette.error, dark ? 18 : 12)));
                   // The focus ring sits 2 px outside Cancel; OK has none.
                   int ring = 0, okRing = 0;
                   // Samples the row 2 px above each button, skipping 10 px at either end. More
                   // than half of Cancel's width must differ from the background, and none of
                   // OK's.
                   for (int x = s.cancelRect.left + 10; x < s.cancelRect.right - 10; ++x)
                       if (shot.at(x, s.cancelRect.top - 2) != palette.windowBackground) ++ring;
                   for (int x = s.okRect.left + 10; x < s.okRect.right - 10; ++x)
                       if (shot.at(x, s.okRect.top - 2) != palette.windowBackground) ++okRing;
                   EXPECT_GT(ring, (s.cancelRect.right - s.cancelRect.left) / 2);
                   EXPECT_EQ(okRing, 0);
               },
               key(VK_RETURN)},
              dark, 144);
    }
}

// The caller's records live in pages that the owner's destruction hands back to the system: any
// read of them after that faults.
struct Caller {
    FormSpec spec;
    Palette palette;
    int validations = 0;
};
// The Caller is built in pages from VirtualAlloc so that releasing them turns any later access
// into a fault.
Caller* caller = nullptr;
void* callerPages = nullptr;
bool callerFreed = false;

// On the owner's WM_DESTROY the Caller is destroyed in place and its pages are released. Later use
// of its spec, palette or the validator's pointer then faults instead of reading stale memory.
LRESULT CALLBACK callerOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY && caller) {
        // An explicit destructor call, because the object was made with placement new in memory
        // that VirtualFree returns.
        caller->~Caller();
        VirtualFree(callerPages, 0, MEM_RELEASE);
        caller = nullptr;
        callerFreed = true;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Opens a dialog described by a caller whose records the owner's destruction frees, runs the steps,
// then destroys the owner from inside the dialog's loop.
void destroyOwnerAfter(std::vector<Step> steps) {
    callerFreed = false;
    callerPages = VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(callerPages, nullptr);
    // The caller's records are constructed in place at the start of the committed pages.
    caller = new (callerPages) Caller();
    caller->palette = makePalette(true);
    caller->spec.title = L"Owner goes away";
    caller->spec.switchLabel = L"Keep";
    FormField name = field(L"Name");
    name.required = true;
    // The validator keeps its own copy of the pointer, because the global is set to null when the
    // pages go.
    Caller* self = caller;
    name.validator = [self](const std::wstring&) {
        ++self->validations;  // faults if called once the caller is gone
        return std::wstring();
    };
    FormField shell = field(L"Shell");
    shell.options = {L"PowerShell", L"Command Prompt"};
    shell.optionIcons = {IconTerminal, IconTerminal};
    caller->spec.fields = {name, shell};

    HWND owner = createOwner(callerOwnerProc);
    test::CommonControls6 controls;
    // The last step destroys the owner from inside the dialog's loop, after the given steps.
    steps.push_back([owner](HWND, FormDialog&) { DestroyWindow(owner); });
    FormResult result;
    const test::ScriptRun run =
        test::runScript(std::move(steps), [&] { result = runFormDialog(owner, caller->palette, 96, caller->spec); });
    // The owner's destruction freed the caller, and the dialog then ended cancelled without
    // leaving a window behind.
    EXPECT_TRUE(callerFreed);
    EXPECT_FALSE(IsWindow(owner));
    EXPECT_EQ(openFormDialog(), nullptr);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(result.values.empty());
    EXPECT_TRUE(run.finished());
}

TEST(FormDialogRun, OwnerDestroyedWhileOpenEndsCancelledWithoutTouchingTheCaller) {
    // Text typed before the owner goes is checked to be in the field, so the dialog is fully
    // working when destruction arrives.
    destroyOwnerAfter({type(L"ab"), [](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"ab"); }});
}

TEST(FormDialogRun, OwnerDestroyedWhileADropDownMenuIsOpen) {
    // Tab moves to the shell drop-down and Down opens its menu, so the owner is destroyed while
    // the menu's own loop runs.
    destroyOwnerAfter({key(VK_TAB), key(VK_DOWN), [](HWND, FormDialog&) { EXPECT_NE(test::openPopupMenu(), nullptr); }});
}

}  // namespace
}  // namespace olvarin
