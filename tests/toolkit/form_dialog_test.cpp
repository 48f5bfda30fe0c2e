// The form's rules and geometry without a window: validation, radio stepping, heights, hit ids.
#include "toolkit/form_dialog.h"

#include <gtest/gtest.h>

#include "signin/accounts.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

// The field has only a label; every other member keeps FormField's defaults, such as mustMatch -1
// and maxLength 256, which the last test checks.
FormField textField(const std::wstring& label) {
    FormField field;
    field.label = label;
    return field;
}

// Options together with choiceOnly make a radio group, which layout gives one rectangle per
// option.
FormField radioField(const std::wstring& label, std::vector<std::wstring> options) {
    FormField field = textField(label);
    field.options = std::move(options);
    field.choiceOnly = true;
    return field;
}

// The fields of the Add user dialog: name, full name, password, confirmation, role.
std::vector<FormField> addUserFields() {
    FormField name = textField(L"User name");
    name.required = true;
    name.accountName = true;
    name.leadingIcon = IconUser;
    FormField fullName = textField(L"Full name (optional)");
    FormField password = textField(L"Password");
    password.password = true;
    password.required = true;
    FormField confirm = textField(L"Confirm password");
    confirm.password = true;
    confirm.required = true;
    // mustMatch is an index into the field list: 2 is the Password field, so reordering the
    // returned vector changes what the confirmation is compared with.
    confirm.mustMatch = 2;
    FormField role = radioField(L"Role", {L"Standard user", L"Administrator (full control of this PC)"});
    role.optionIcons = {IconUser, IconShield};
    return {name, fullName, password, confirm, role};
}

// formError walks the fields in order and returns the first message, or empty text when all pass.
// The cases show that required is checked before matching, that matching is case-sensitive
// ("secret" against "secreT"), and that the account-name rules follow the required check.
TEST(FormError, FirstFailingFieldInOrder) {
    const std::vector<FormField> fields = addUserFields();
    const std::wstring admin = L"Administrator (full control of this PC)";
    struct Case {
        std::vector<std::wstring> texts;
        std::wstring expected;
    } cases[] = {
        // Typing the name of an empty form shows the later password field's error.
        {{L"d", L"", L"", L"", L"Standard user"}, L"Password is required."},
        {{L"", L"", L"x", L"x", admin}, L"User name is required."},
        {{L"deploy", L"", L"secret", L"", admin}, L"Confirm password is required."},
        {{L"deploy", L"", L"secret", L"secreT", admin}, L"Confirm password does not match."},
        {{L"de/ploy", L"", L"secret", L"secret", admin}, accountNameProblem(L"de/ploy")},
        {{L"..  .", L"", L"s", L"s", admin}, L"Account names need a letter or digit."},
        {{std::wstring(21, L'a'), L"", L"s", L"s", admin}, L"Account names have at most 20 characters."},
        // Blanks are text: the required check passes.
        {{L" ", L"", L" ", L" ", admin}, L"Account names need a letter or digit."},
        {{L"deploy", L"", L"secret", L"secret", admin}, L""},
        // Fields without an EDIT end the walk: the confirmation is never reached.
        {{L"deploy", L"", L"secret"}, L""},
    };
    // The first text labels a failing case in the output.
    for (const Case& c : cases) EXPECT_EQ(formError(fields, c.texts), c.expected) << c.texts[0];
}

// The host field is not required, so empty text skips both its validator and the account-name
// rule; matching, though, also applies to an empty, optional field.
TEST(FormError, MustMatchValidatorAndAccountNameOnEmptyText) {
    int calls = 0;
    std::wstring seen;
    FormField host = textField(L"Host");
    host.accountName = true;  // a validator replaces the account-name rule
    host.validator = [&calls, &seen](const std::wstring& text) {
        ++calls;
        seen = text;
        return text == L"bad" ? std::wstring(L"Not a host.") : std::wstring();
    };
    FormField partner = textField(L"Partner");
    FormField echo = textField(L"Echo");  // not required, empty
    echo.mustMatch = 1;
    FormField distant = textField(L"Far");
    distant.mustMatch = 7;  // no such field: compared with empty text
    const std::vector<FormField> fields{host, partner, echo, distant};

    // With all texts empty the echo equals the empty partner and the far field equals the empty
    // text it is compared with, so nothing fails.
    EXPECT_EQ(formError(fields, {L"", L"", L"", L""}), L"");
    EXPECT_EQ(calls, 0);  // the validator never sees empty text
    EXPECT_EQ(formError(fields, {L"bad", L"", L"", L""}), L"Not a host.");
    EXPECT_EQ(seen, L"bad");
    EXPECT_EQ(formError(fields, {L"a/b", L"", L"", L""}), L"");  // no account-name rule beside a validator
    // An empty echo against partner "p" still fails: matching ignores required.
    EXPECT_EQ(formError(fields, {L"", L"p", L"", L""}), L"Echo does not match.");
    EXPECT_EQ(formError(fields, {L"", L"p", L"P", L""}), L"Echo does not match.");
    // Index 7 is past the four fields, so the far field must be empty; "x" fails.
    EXPECT_EQ(formError(fields, {L"", L"p", L"p", L"x"}), L"Far does not match.");
}

// acceptCheck runs only when the third argument is true, after the field's validator passes and
// before later fields are checked; it never sees empty text.
TEST(FormError, AcceptChecksRunOnlyWhenAcceptingAfterTheFieldsOtherRules) {
    int calls = 0;
    FormField path = textField(L"Path");
    path.validator = [](const std::wstring& text) { return text == L"bad" ? std::wstring(L"Bad form.") : std::wstring(); };
    path.acceptCheck = [&calls](const std::wstring& text) {
        ++calls;
        return text == L"gone" ? std::wstring(L"Gone.") : std::wstring();
    };
    FormField later = textField(L"Later");
    later.required = true;
    const std::vector<FormField> fields{path, later};
    const struct {
        std::vector<std::wstring> texts;
        bool accepting;
        const wchar_t* expected;
        int calls;
    } cases[] = {
        {{L"gone", L"x"}, false, L"", 0},
        {{L"gone", L""}, false, L"Later is required.", 0},
        {{L"gone", L""}, true, L"Gone.", 1},  // in field order: before the later field's error
        {{L"bad", L"x"}, true, L"Bad form.", 0},
        {{L"", L"x"}, true, L"", 0},  // empty text is not checked
        {{L"fine", L"x"}, true, L"", 1},
    };
    // The counter is reset before each case so that calls counts that case alone.
    for (const auto& c : cases) {
        calls = 0;
        EXPECT_EQ(formError(fields, c.texts, c.accepting), c.expected) << c.texts[0] << " " << c.accepting;
        EXPECT_EQ(calls, c.calls) << c.texts[0] << " " << c.accepting;
    }
    // Without the third argument formError does not accept, so the check that would report "Gone."
    // is not run.
    calls = 0;
    EXPECT_EQ(formError(fields, {L"gone", L"x"}), L"");
    EXPECT_EQ(calls, 0);
}

// steppedOption returns the index of current plus delta, clamped to 0..size-1. When current is in
// no option it steps from index 0: "zz" with +1 gives 1, with -1 gives 0. Matching is
// case-sensitive: "B" is not found, so +1 gives 1, not 2.
TEST(SteppedOption, ClampsWithoutWrappingAndStartsFromTheFirstWhenNothingMatches) {
    const std::vector<std::wstring> options{L"a", L"b", L"c"};
    struct Case {
        std::wstring current;
        int delta;
        size_t expected;
    } cases[] = {
        {L"a", -1, 0}, {L"a", 1, 1}, {L"c", 1, 2}, {L"c", -1, 1}, {L"zz", 1, 1}, {L"zz", -1, 0}, {L"B", 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(steppedOption(options, c.current, c.delta), c.expected) << c.current;
}

// A fresh dialog per call, so no rectangles carry over; layout returns the total height.
int heightAt(const FormSpec& spec, int dpi, int width) {
    FormDialog dialog;
    dialog.spec = spec;
    dialog.dpi = dpi;
    return dialog.layout(width, false);
}

FormSpec addUserSpec() {
    FormSpec spec;
    spec.title = L"Add user";
    spec.message = L"Creates a local Windows account that can sign in over SSH.";
    spec.messageLines = 1;
    spec.iconId = IconUserPlus;
    spec.fields = addUserFields();
    return spec;
}

// Each step is scaled by itself, so the 144-dpi height can differ by a pixel from 1.5 times the
// 96-dpi one: 336 x 1.5 = 504, but reset password expects 505.
TEST(FormLayout, HeightsOfTypicalDialogsAt96And144Dpi) {
    FormSpec confirm;  // no fields, two message lines
    confirm.title = L"Delete account";
    confirm.danger = true;

    FormSpec resetPassword;
    resetPassword.title = L"Reset password";
    resetPassword.fields = {textField(L"New password"), textField(L"Confirm password")};

    FormSpec plain;  // no message area, a field, a switch row and an info row
    plain.messageLines = 0;
    plain.fields = {textField(L"Address")};
    plain.switchLabel = L"Remember";
    plain.infoLabel = L"Fingerprint";

    struct Case {
        const char* name;
        FormSpec spec;
        int h96, h144;
    } cases[] = {
        // 96: 58 + 19 + 16 = 93 to the first label; 4 x 68 text fields; 22 + 52 + 10 radio; 18 + 24 + 64.
        {"add user", addUserSpec(), 537, 806},
        // 96: message to 96, + 16 = 112 for the error line, + 24 + 64 footer.
        {"confirm", confirm, 200, 301},
        {"reset password", resetPassword, 336, 505},
        {"plain", plain, 306, 459},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heightAt(c.spec, 96, 420), c.h96) << c.name;
        EXPECT_EQ(heightAt(c.spec, 144, 630), c.h144) << c.name;
    }
}

// At width 420 the content runs from 24 to 396, a 24 margin on each side. OK and Cancel share 372
// less an 8 gap: 182 each, 24..206 and 214..396. The footer starts 24 under the error line's top,
// 449 + 24 = 473, and ends 64 lower at 537, the dialog's height.
TEST(FormLayout, RectanglesOfTheAddUserDialog) {
    FormDialog dialog;
    dialog.spec = addUserSpec();
    dialog.layout(420, false);
    auto expectRect = [](const RECT& r, RECT e, const char* what) {
        EXPECT_TRUE(r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom)
            << what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    };
    expectRect(dialog.titleRect, {68, 20, 396, 52}, "title");
    expectRect(dialog.messageRect, {24, 58, 396, 77}, "message");
    expectRect(dialog.labelRects[0], {24, 93, 396, 111}, "first label");
    expectRect(dialog.fieldRects[0], {24, 115, 396, 147}, "first box");
    expectRect(dialog.fieldRects[4], {24, 387, 396, 439}, "radio group");
    ASSERT_EQ(dialog.optionRects[4].size(), 2u);
    expectRect(dialog.optionRects[4][1], {24, 413, 396, 439}, "second option");
    expectRect(dialog.errorRect, {24, 449, 396, 467}, "error");
    expectRect(dialog.footerRect, {0, 473, 420, 537}, "footer");
    expectRect(dialog.okRect, {24, 489, 206, 521}, "OK");
    expectRect(dialog.cancelRect, {214, 489, 396, 521}, "Cancel");
    EXPECT_TRUE(dialog.optionRects[0].empty());

    struct Hit {
        POINT point;
        int id;
    } hits[] = {
        {{30, 490}, HitOk},       {{210, 500}, HitNothing},  {{395, 520}, HitCancel},
        {{100, 400}, 1000 + 64 * 4 + 0}, {{100, 420}, 1000 + 64 * 4 + 1}, {{100, 130}, HitNothing},
    };
    // Option hits are 1000 + 64 x field + option, so field 4's options give 1256 and 1257. A point
    // in the gap between the buttons (x 210) or in a text box gives HitNothing. (395,520) lies
    // just inside Cancel, whose right and bottom edges are exclusive.
    for (const Hit& h : hits) EXPECT_EQ(dialog.hitTest(h.point), h.id) << h.point.x << "," << h.point.y;
}

TEST(FormLayout, MessageAreaIsReservedNotGrown) {
    for (int dpi : {96, 144}) {
        FormDialog dialog;
        dialog.dpi = dpi;
        dialog.spec = addUserSpec();
        const int height = dialog.layout(MulDiv(420, dpi, 96), false);
        const RECT message = dialog.messageRect;
        // A message far longer than its one reserved line keeps the same box; the painter trims it.
        dialog.spec.message = std::wstring(40, L'x') + L" " + dialog.spec.message + L" " + dialog.spec.message;
        EXPECT_EQ(dialog.layout(MulDiv(420, dpi, 96), false), height) << dpi;
        EXPECT_TRUE(EqualRect(&dialog.messageRect, &message)) << dpi;
        // At 96 dpi this is 6 + 19 + 52 = 77, the message box's bottom in the add user rectangles.
        EXPECT_EQ(dialog.messageRect.bottom, dialog.d(6) + dialog.d(19) + dialog.d(52)) << dpi;

        // Without a message area the first label sits d(14) under the title box.
        dialog.spec.messageLines = 0;
        dialog.layout(MulDiv(420, dpi, 96), false);
        EXPECT_TRUE(IsRectEmpty(&dialog.messageRect)) << dpi;
        EXPECT_EQ(dialog.labelRects[0].top, dialog.titleRect.bottom + dialog.d(14)) << dpi;
    }
}

TEST(FormLayout, SideButtonWarningAndSwitchRows) {
    for (int dpi : {96, 144}) {
        // The expected widths and heights come from the process-wide painter, so its DPI must
        // match the dialog's; it is set back to 96 at the end so that later tests measure at 96.
        painter().setDpi(dpi);
        FormDialog dialog;
        dialog.dpi = dpi;
        FormField path = textField(L"Private key file");
        path.buttonLabel = L"Browse…";
        path.buttonIcon = IconFolder;
        dialog.spec.fields = {path};
        dialog.spec.warning = L"Anyone with this file can sign in as this user. Keep it somewhere safe and never "
                              L"send it by mail or chat.";
        dialog.spec.switchLabel = L"Administrator";
        const int W = MulDiv(420, dpi, 96);
        const int height = dialog.layout(W, false);
        const int R = W - dialog.d(24);
        const RECT& side = dialog.sideButtonRects[0];
        EXPECT_EQ(side.right, R);
        // The side button is as wide as its label plus d(28) and d(24).
        EXPECT_EQ(side.right - side.left, dialog.d(28) + painter().textWidth(L"Browse…", Body) + dialog.d(24));
        EXPECT_EQ(dialog.fieldRects[0].right, side.left - dialog.d(8));
        const int wrapped = painter().textHeight(dialog.spec.warning, Small, R - dialog.d(48) - dialog.d(24));
        EXPECT_GT(wrapped, painter().textHeight(L"Anyone", Small, 1000));  // the text does wrap
        EXPECT_EQ(dialog.warningRect.bottom - dialog.warningRect.top, dialog.d(20) + wrapped);
        // The warning box starts d(56) below the switch row's top.
        EXPECT_EQ(dialog.warningRect.top, dialog.switchRect.top + dialog.d(56));
        // The error line sits d(12) under the box; the footer d(24) under the error line's top.
        EXPECT_EQ(height, dialog.warningRect.bottom + dialog.d(12) + dialog.d(24) + dialog.d(64));
        EXPECT_EQ(dialog.hitTest({side.left + 1, side.top + 1}), HitSideButtonBase + 0);
        EXPECT_EQ(dialog.hitTest({dialog.switchRect.left + 1, dialog.switchRect.top + 1}), HitSwitch);
    }
    painter().setDpi(96);
}

// Copy assignment copies the callables. Both copies hold the same reference to counter, so the
// calls return "1" and then "2".
TEST(FormSpecRecord, DefaultsAndCopiesWithCallables) {
    FormSpec spec;
    EXPECT_EQ(spec.okLabel, L"OK");
    EXPECT_EQ(spec.cancelLabel, L"Cancel");
    EXPECT_EQ(spec.width, 420);
    EXPECT_EQ(spec.messageLines, 2);
    EXPECT_EQ(spec.iconId, IconInfo);
    EXPECT_EQ(spec.okIcon, IconCheck);
    EXPECT_EQ(spec.cancelIcon, IconClose);
    EXPECT_TRUE(spec.showIcon);
    FormField field;
    EXPECT_EQ(field.mustMatch, -1);
    EXPECT_EQ(field.maxLength, 256);

    int counter = 0;
    field.validator = [&counter](const std::wstring&) { return std::to_wstring(++counter); };
    spec.fields = {field};
    FormSpec copy;
    copy = spec;
    EXPECT_EQ(copy.fields[0].validator(L"x"), L"1");
    EXPECT_EQ(spec.fields[0].validator(L"x"), L"2");
}

}  // namespace
}  // namespace olvarin
