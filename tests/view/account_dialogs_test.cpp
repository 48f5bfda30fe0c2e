// The Users tab's account dialogs and the two sign-in switches, opened by their commands over a
// shown main window and driven by keys and clicks; what reaches the request sink is checked whole.
#include <gtest/gtest.h>

#include "signin/accounts.h"
#include "support/view_dialogs.h"

namespace olvarin {
namespace {

using namespace test;

// The Role field's second choice. It is what the Role field shows after one Down key from Standard
// user, and the initial text of the Change role dialog for an administrator.
const wchar_t administratorRole[] = L"Administrator (full control of this PC)";

// Fixture over a shown main window with three listed users in this order: alice (second argument
// true, shown as an administrator below), bob, and carol, whose third argument is true. Rows
// picked by selectAccount follow this order, so row 0 is alice and row 1 is bob.
struct AccountDialogs : DialogHost {
    AccountDialogs() {
        view().setUsers({listedAccount(L"alice", true), listedAccount(L"bob"), listedAccount(L"carol", false, true)});
        // Page 1 is selected before the clear, so whatever its opening queues never counts in a
        // test's request checks.
        selectPage(1);
        requests.clear();  // what the SSH page asks for when it opens
    }
    void selectPage(int page) { view().selectPage(page); }
    // Selects a row of the Users list the way a click would. The account dialogs read this
    // selection when they open.
    void selectAccount(int row) { impl().selectRow(IdUsersList, row); }
    // Password authentication and public key authentication as given, with that many usable keys.
    void setKeys(bool password, bool pubkey, int usableKeys) {
        // The inventory is marked loaded because the switches open nothing until keys have been
        // read. Each call also adds alice's key BBBB marked ignored, so the usable count differs
        // from keys.size(). For example, setKeys(true, true, 2) yields AAAA0 and AAAA1 for bob
        // plus the ignored BBBB, and the turn-off message then reads "2 keys can".
        KeyInventory inventory;
        inventory.loaded = true;
        inventory.passwordAuthentication = password;
        inventory.pubkeyAuthentication = pubkey;
        inventory.accounts = {listedAccount(L"alice", true), listedAccount(L"bob")};
        // Each usable key gets distinct text (AAAA0, AAAA1, …), so no two entries are equal.
        for (int i = 0; i < usableKeys; ++i) inventory.keys.push_back(listedKey(L"bob", L"AAAA" + std::to_wstring(i)));
        KeyEntry ignored = listedKey(L"alice", L"BBBB");
        ignored.ignored = true;
        inventory.keys.push_back(ignored);
        view().setAuthAndKeys(inventory);
    }
};

// The error is read after each edit, and only the first failing field is reported. Traced: an
// empty name gives "required". "de/p" gives the account-name problem. Two backspaces leave "de",
// and "ploy" makes "deploy". The next problem is then the empty password. A password plus "?" in
// Confirm fails the match, and Enter leaves the dialog open. The backspace removes the "?", so
// nothing is reported any more. Down on Role picks Administrator.
TEST(AccountDialogs, AddUserShowsItsFieldsAndSendsTheAccountWithItsPasswordOnlyInThePasswordSlot) {
    AccountDialogs host;
    const std::wstring password = L"Gr33n-Tea!x";
    FormSpec spec;
    // One slot per keepError step, filled in the order the steps run.
    std::vector<std::wstring> errors(6);
    const ScriptRun run = host.run(IdAddUserButton, {
        keepSpec(spec),
        keepError(errors[0]),
        type(L"de/p"),
        keepError(errors[1]),
        type(L"\b\bploy"),
        keepError(errors[2]),
        key(VK_TAB), type(L"Deploy Robot"), key(VK_TAB), type(password), key(VK_TAB), type(password + L"?"),
        keepError(errors[3]),
        key(VK_RETURN),  // invalid: stays open
        type(L"\b"),
        keepError(errors[4]),
        key(VK_TAB), key(VK_DOWN),  // the role: Administrator
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(4), administratorRole); }),
        keepError(errors[5]),
        clickOk(),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(describeHeader(spec), L"Add user|420|1|71|Add user|71|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"Creates a local Windows account that can sign in over SSH.");
    // Fields are indexed from 0 in this order. Confirm password's mustMatch=2 therefore points at
    // Password, and fieldText(4) above reads Role.
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
        L"User name|e.g. deploy|required accountName|256|70||||",
        L"Full name (optional)|||256|66||||",
        L"Password||password required|256|35||||",
        L"Confirm password||password required mustMatch=2|256|35||||",
        L"Role||choiceOnly|256|0||Standard user;Administrator (full control of this PC)|70;6|",
    }));
    EXPECT_EQ(errors, (std::vector<std::wstring>{L"User name is required.", accountNameProblem(L"de/p"),
                                                 L"Password is required.", L"Confirm password does not match.", L"",
                                                 L""}));
    ASSERT_EQ(host.requests.size(), 1u);
    const Request& r = host.requests[0];
    EXPECT_EQ(r.kind, RequestKind::CreateAccount);
    EXPECT_EQ(r.name, L"deploy");
    EXPECT_EQ(r.label, L"Deploy Robot");
    EXPECT_EQ(r.password, password);
    // flag carries the role: true here because the Down key chose Administrator.
    EXPECT_TRUE(r.flag);
    EXPECT_TRUE(r.keyText.empty() && r.path.empty());
    // Nothing the user can read or copy holds it.
    EXPECT_EQ(host.impl().statusMessage.find(password), std::wstring::npos);
    for (const ActivityEvent& event : host.impl().events) EXPECT_EQ(event.text.find(password), std::wstring::npos);
}

// The second Tab skips Full name, so the label stays empty. Role is never touched, so the default
// Standard user sends flag false.
TEST(AccountDialogs, AddUserWithoutFullNameAndRoleSendsAnEmptyLabelAndAStandardUser) {
    AccountDialogs host;
    const ScriptRun run = host.run(IdAddUserButton, {type(L"svc"), key(VK_TAB), key(VK_TAB), type(L"pw"), key(VK_TAB),
                                                     type(L"pw"), key(VK_RETURN)});
    EXPECT_TRUE(run.finished());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::CreateAccount);
    EXPECT_EQ(host.requests[0].name, L"svc");
    EXPECT_EQ(host.requests[0].label, L"");
    EXPECT_EQ(host.requests[0].password, L"pw");
    EXPECT_FALSE(host.requests[0].flag);
}

// Row 1 is bob. "n3x" fails the match with "n3w", and "\bw" turns it into "n3w". The step that
// replaces the users with zed runs while the dialog is open. The request must still name bob,
// which shows the account is fixed when the dialog opens.
TEST(AccountDialogs, ResetPasswordComparesTheConfirmationWithTheFirstFieldAndNamesTheAccountSelectedAtOpening) {
    AccountDialogs host;
    host.selectAccount(1);
    FormSpec spec;
    std::wstring mismatch;
    const ScriptRun run = host.run(IdResetPasswordButton, {
        keepSpec(spec),
        type(L"n3w"), key(VK_TAB), type(L"n3x"),
        keepError(mismatch),
        type(L"\bw"),
        // A refresh while the dialog is open does not change whose password is set.
        [&host](HWND, FormDialog&) { host.view().setUsers({listedAccount(L"zed")}); },
        key(VK_RETURN),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(describeHeader(spec), L"Reset password|420|2|35|Reset password|35|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"Sets a new password for bob. It applies at once and is never written to the log.");
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
        L"New password||password required|256|35||||",
        L"Confirm password||password required mustMatch=0|256|35||||",
    }));
    EXPECT_EQ(mismatch, L"Confirm password does not match.");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::ChangePassword);
    EXPECT_EQ(host.requests[0].name, L"bob");
    EXPECT_EQ(host.requests[0].password, L"n3w");
    EXPECT_EQ(host.requests[0].label, L"");
}

// Only a role that differs from the account's current one is sent. For alice (administrator),
// Enter alone sends nothing, while Up picks Standard user and sends alice|0. For bob, Right picks
// Administrator and OK sends bob|1. Right then Left returns to Standard user, so Enter sends
// nothing.
TEST(AccountDialogs, ChangeRoleSendsOnlyAChangedRole) {
    struct Case {
        int row;
        std::vector<Step> steps;
        std::wstring message;
        std::wstring initial;
        std::vector<std::wstring> requests;  // name|flag
    };
    const std::wstring alice = L"alice is an administrator. Administrators have full control of this PC, also over SSH.";
    const std::wstring bob = L"bob is a standard user. Administrators have full control of this PC, also over SSH.";
    const std::vector<Case> cases{
        {0, {key(VK_RETURN)}, alice, administratorRole, {}},
        {0, {key(VK_UP), key(VK_RETURN)}, alice, administratorRole, {L"alice|0"}},
        {1, {key(VK_RIGHT), clickOk()}, bob, L"Standard user", {L"bob|1"}},
        {1, {key(VK_RIGHT), key(VK_LEFT), key(VK_RETURN)}, bob, L"Standard user", {}},
    };
    AccountDialogs host;
    // One host serves every case. Requests are cleared and the row is reselected each time, so a
    // case sees only its own dialog's requests.
    for (size_t i = 0; i < cases.size(); ++i) {
        host.requests.clear();
        host.selectAccount(cases[i].row);
        FormSpec spec;
        // keepSpec runs first so the spec is captured as the dialog opens, before the case's keys
        // change it.
        std::vector<Step> steps{keepSpec(spec)};
        steps.insert(steps.end(), cases[i].steps.begin(), cases[i].steps.end());
        EXPECT_TRUE(host.run(IdChangeRoleButton, steps).finished()) << i;
        EXPECT_EQ(describeHeader(spec), L"Change role|420|2|6|Change role|6|Cancel|18|plain") << i;
        EXPECT_EQ(spec.message, cases[i].message) << i;
        EXPECT_EQ(describeFields(spec),
                  (std::vector<std::wstring>{L"Role||choiceOnly|256|0|" + cases[i].initial +
                                             L"|Standard user;Administrator (full control of this PC)|70;6|"}))
            << i;
        std::vector<std::wstring> sent;
        for (const Request& r : host.requests) {
            EXPECT_EQ(r.kind, RequestKind::ChangeRole);
            sent.push_back(r.name + L"|" + (r.flag ? L"1" : L"0"));
        }
        EXPECT_EQ(sent, cases[i].requests) << i;
    }
}

// The first run checks that Enter presses the focused Cancel and sends nothing. In the second run
// the users are emptied while the dialog is open, and OK still deletes bob, the account selected
// when it opened.
TEST(AccountDialogs, DeleteIsADangerDialogThatStartsOnCancel) {
    AccountDialogs host;
    host.selectAccount(1);
    FormSpec spec;
    EXPECT_TRUE(
        host.run(IdDeleteUserButton, {keepSpec(spec), key(VK_RETURN)}).finished());  // Enter on the focused Cancel
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(describeHeader(spec), L"Delete bob?|420|2|19|Delete|19|Cancel|18|danger");
    EXPECT_EQ(spec.message, L"The account and its profile are removed from this PC. This cannot be undone.");
    EXPECT_TRUE(spec.fields.empty());

    EXPECT_TRUE(
        host.run(IdDeleteUserButton, {[&host](HWND, FormDialog&) { host.view().setUsers({}); }, clickOk()}).finished());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].kind, RequestKind::DeleteAccount);
    EXPECT_EQ(host.requests[0].name, L"bob");
}

// Escape and Cancel close each dialog with nothing sent. stepsRun of 0 means no dialog opened, so
// not even its first step ran. This holds while busy, and for the three dialogs that need an
// account once the selected alice is no longer listed. Add user needs no selection, so it is left
// out of the last loop.
TEST(AccountDialogs, CancelAndEscapeSendNothingAndNoSelectionOpensNothing) {
    AccountDialogs host;
    host.selectAccount(0);
    for (int id : {IdAddUserButton, IdResetPasswordButton, IdChangeRoleButton, IdDeleteUserButton}) {
        EXPECT_TRUE(host.run(id, {type(L"x"), key(VK_ESCAPE)}).finished()) << id;
        EXPECT_TRUE(host.run(id, {type(L"x"), clickCancel()}).finished()) << id;
    }
    host.view().setBusy(true, L"Working\u2026");
    for (int id : {IdAddUserButton, IdResetPasswordButton, IdChangeRoleButton, IdDeleteUserButton})
        EXPECT_EQ(host.run(id, {key(VK_RETURN)}).stepsRun, 0u) << id;
    host.view().setBusy(false, L"");
    host.view().setUsers({listedAccount(L"bob"), listedAccount(L"dave")});  // the selected alice goes
    for (int id : {IdResetPasswordButton, IdChangeRoleButton, IdDeleteUserButton})
        EXPECT_EQ(host.run(id, {key(VK_RETURN)}).stepsRun, 0u) << id;
    EXPECT_TRUE(host.requests.empty());
}

// Prints the request kind as its integer followed by the flag, e.g. "15|1". In the table below,
// every password-switch request is 15 and every public-key-switch request is 16.
std::wstring requestText(const Request& r) { return std::to_wstring(static_cast<int>(r.kind)) + (r.flag ? L"|1" : L"|0"); }

// Turning a switch on sends its request at once with flag 1 and opens no dialog (empty header,
// stepsRun 0). Turning one off opens a danger dialog with no fields. OK, or Tab then Enter, sends
// flag 0. Enter alone and Escape send nothing, so the dialog opens with focus where Enter does not
// confirm. The count in the password message follows setKeys' usable keys, singular for 1.
TEST(AccountDialogs, SwitchesTurnOnAtOnceAndAskBeforeTurningOff) {
    struct Case {
        bool password, pubkey;
        int usable;
        int id;
        std::vector<Step> steps;
        std::wstring header;  // empty: no dialog
        std::wstring message;
        std::vector<std::wstring> requests;
    };
    const std::wstring offPassword =
        L"Turn off password authentication?|420|3|35|Turn off|1|Cancel|18|danger";
    auto passwordMessage = [](const std::wstring& count) {
        return L"Then only authorized keys can sign in: anyone who types a Windows password over SSH is refused. " +
               count + L" sign in now. sshd restarts, which takes a few seconds.";
    };
    const std::wstring offPubkey = L"Turn off public key authentication?|420|3|69|Turn off|1|Cancel|18|danger";
    const std::wstring pubkeyMessage =
        L"People and programs that sign in with a key are refused until you turn it on again. The keys stay "
        L"installed. sshd restarts, which takes a few seconds.";
    const std::vector<Case> cases{
        {false, true, 1, IdPasswordAuthSwitch, {}, L"", L"", {L"15|1"}},
        {true, false, 0, IdPublicKeyAuthSwitch, {}, L"", L"", {L"16|1"}},
        {true, true, 2, IdPasswordAuthSwitch, {clickOk()}, offPassword, passwordMessage(L"2 keys can"), {L"15|0"}},
        {true, true, 1, IdPasswordAuthSwitch, {key(VK_RETURN)}, offPassword, passwordMessage(L"1 key can"), {}},
        {true, true, 1, IdPasswordAuthSwitch, {key(VK_TAB), key(VK_RETURN)}, offPassword, passwordMessage(L"1 key can"),
         {L"15|0"}},
        {true, true, 0, IdPublicKeyAuthSwitch, {clickOk()}, offPubkey, pubkeyMessage, {L"16|0"}},
        {true, true, 0, IdPublicKeyAuthSwitch, {key(VK_ESCAPE)}, offPubkey, pubkeyMessage, {}},
    };
    AccountDialogs host;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        host.requests.clear();
        // setKeys replaces the whole inventory, so each case starts from its own switch states and
        // key count.
        host.setKeys(c.password, c.pubkey, c.usable);
        FormSpec spec;
        std::vector<Step> steps{keepSpec(spec)};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        const ScriptRun run = host.run(c.id, steps);
        if (c.header.empty()) {
            EXPECT_EQ(run.stepsRun, 0u) << i;
        } else {
            EXPECT_TRUE(run.finished()) << i;
            EXPECT_EQ(describeHeader(spec), c.header) << i;
            EXPECT_EQ(spec.message, c.message) << i;
            EXPECT_TRUE(spec.fields.empty()) << i;
        }
        std::vector<std::wstring> sent;
        for (const Request& r : host.requests) sent.push_back(requestText(r));
        EXPECT_EQ(sent, c.requests) << i;
    }
}

// A switch that would leave no way to sign in opens a guard instead and sends nothing. The four
// blocks reuse one host. sshTab is reset to 0 before each block that checks it, so only that
// block's guard could have moved it.
TEST(AccountDialogs, LockOutGuardsRefuseTheLastWayToSignIn) {
    const std::wstring pubkeyGuard =
        L"Public key authentication stays on while password authentication is off; otherwise no one could sign in.";
    const std::wstring keyGuard =
        L"Password authentication stays on until public key authentication is on and a key is installed, so you "
        L"cannot lock yourself out. Generate a key pair or import a public key, then turn password authentication "
        L"off.";
    AccountDialogs host;
    {  // The public key switch while password authentication is off.
        host.setKeys(false, true, 3);
        FormSpec spec;
        // Password authentication is already off and three keys are usable, yet the public key
        // switch still only shows the guard.
        EXPECT_TRUE(host.run(IdPublicKeyAuthSwitch, {keepSpec(spec), key(VK_RETURN)}).finished());
        EXPECT_EQ(describeHeader(spec), L"Turn password authentication on first|420|2|43|OK|17|Close|18|plain");
        EXPECT_EQ(spec.message, pubkeyGuard);
        EXPECT_TRUE(host.requests.empty());
    }
    {  // The password switch with public key authentication off: an OK without a follow-up.
        host.impl().sshTab = 0;
        host.setKeys(true, false, 2);
        FormSpec spec;
        // With public key authentication off, the guard's OK has nothing to follow. stepsRun of 2
        // means keepSpec and Enter ran, and the check step that fails the test never did, because
        // no second dialog opened.
        const ScriptRun run = host.run(
            IdPasswordAuthSwitch,
            {keepSpec(spec), key(VK_RETURN), check([](HWND, FormDialog&) { ADD_FAILURE() << "no second dialog"; })});
        EXPECT_EQ(run.stepsRun, 2u);
        EXPECT_EQ(describeHeader(spec), L"Add a key first|420|3|69|OK|17|Close|18|plain");
        EXPECT_EQ(spec.message, keyGuard);
        EXPECT_TRUE(host.requests.empty());
        EXPECT_EQ(host.impl().sshTab, 0);
    }
    {  // No usable key (only an ignored one): the OK leads to the Keys tab and the key generation.
        host.impl().sshTab = 0;
        host.setKeys(true, true, 0);
        FormSpec guard, next;
        int tabWhenNextOpened = -1;
        // With only the ignored key, the guard's button reads Generate key pair…. Its Enter
        // switches to the Keys tab (1) before the next dialog opens, and the lambda records the
        // tab at that moment. Escape then closes that dialog unsent.
        const ScriptRun run = host.run(
            IdPasswordAuthSwitch, {keepSpec(guard), key(VK_RETURN), keepSpec(next),
                                   [&](HWND, FormDialog&) { tabWhenNextOpened = host.impl().sshTab; }, key(VK_ESCAPE)});
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(describeHeader(guard), L"Add a key first|420|3|69|Generate key pair\u2026|69|Close|18|plain");
        EXPECT_EQ(guard.message, keyGuard);
        EXPECT_EQ(next.title, L"Generate key pair");
        EXPECT_EQ(tabWhenNextOpened, 1);
        EXPECT_TRUE(host.requests.empty());
    }
    {  // Closed: nothing follows.
        host.impl().sshTab = 0;
        host.setKeys(true, true, 0);
        EXPECT_TRUE(host.run(IdPasswordAuthSwitch, {key(VK_ESCAPE)}).finished());
        EXPECT_EQ(host.impl().sshTab, 0);
        EXPECT_TRUE(host.requests.empty());
    }
}

// The first loop runs before setKeys, while the fixture's inventory is still unloaded. The second
// runs with keys loaded but the view busy. Both switches open nothing in either state.
TEST(AccountDialogs, SwitchesDoNothingBeforeTheKeysAreReadOrWhileBusy) {
    AccountDialogs host;
    for (int id : {IdPasswordAuthSwitch, IdPublicKeyAuthSwitch})
        EXPECT_EQ(host.run(id, {key(VK_RETURN)}).stepsRun, 0u) << id;
    host.setKeys(false, false, 1);
    host.view().setBusy(true, L"Working\u2026");
    for (int id : {IdPasswordAuthSwitch, IdPublicKeyAuthSwitch})
        EXPECT_EQ(host.run(id, {key(VK_RETURN)}).stepsRun, 0u) << id;
    EXPECT_TRUE(host.requests.empty());
}

// The labels, preselection and icons start with stale values to show they are replaced, not
// appended to. Carol, listed with a third argument of true, is never offered. A non-empty
// key-inventory account list replaces the Users list (case 3). The signed-in name "bob" preselects
// "Bob", so the comparison ignores letter case. When the signed-in user is not offered or is
// empty, the first choice is preselected. With nothing offered, every output is empty.
TEST(AccountChoices, EnabledAccountsWithTheirRolesAndTheSignedInUserFirstChosen) {
    struct Case {
        std::vector<Account> accounts;      // the Users list
        std::vector<Account> keyAccounts;   // the key inventory's copy
        std::wstring userName;
        std::vector<std::wstring> names;
        std::vector<std::wstring> labels;
        std::vector<int32_t> icons;
        std::wstring preselected;
    };
    const std::vector<Account> three{listedAccount(L"alice", true), listedAccount(L"Bob"),
                                     listedAccount(L"carol", true, true)};
    const std::vector<Case> cases{
        {three, {}, L"bob", {L"alice", L"Bob"}, {L"alice \u2014 Administrator", L"Bob \u2014 Standard user"},
         {IconShield, IconUser}, L"Bob \u2014 Standard user"},
        {three, {}, L"carol", {L"alice", L"Bob"}, {L"alice \u2014 Administrator", L"Bob \u2014 Standard user"},
         {IconShield, IconUser}, L"alice \u2014 Administrator"},
        {three, {listedAccount(L"dave")}, L"", {L"dave"}, {L"dave \u2014 Standard user"}, {IconUser},
         L"dave \u2014 Standard user"},
        {{listedAccount(L"carol", false, true)}, {}, L"carol", {}, {}, {}, L""},
    };
    DialogHost host;
    for (size_t i = 0; i < cases.size(); ++i) {
        host.impl().accounts = cases[i].accounts;
        host.impl().keys.accounts = cases[i].keyAccounts;
        host.impl().serverState.userName = cases[i].userName;
        std::vector<std::wstring> labels{L"stale"};
        std::wstring preselected = L"stale";
        std::vector<int32_t> icons{99};
        EXPECT_EQ(host.impl().accountChoices(labels, preselected, icons), cases[i].names) << i;
        EXPECT_EQ(labels, cases[i].labels) << i;
        EXPECT_EQ(icons, cases[i].icons) << i;
        EXPECT_EQ(preselected, cases[i].preselected) << i;
    }
}

// A key counts as the last usable one only when password authentication is off, it is not ignored,
// its owner is not carol, and no other such key exists. Adding alice's AAAA4 makes "only" no
// longer the last. An ignored key is never the last, even when it is the only key.
TEST(LastUsableKey, OnlyWithPasswordsOffAndNoOtherKeyThatCanSignIn) {
    DialogHost host;
    KeyInventory& keys = host.impl().keys;
    keys.loaded = true;
    keys.accounts = {listedAccount(L"alice", true), listedAccount(L"bob"), listedAccount(L"carol", false, true)};
    const KeyEntry only = listedKey(L"bob", L"AAAA1");
    KeyEntry ignored = listedKey(L"bob", L"AAAA2");
    ignored.ignored = true;
    const KeyEntry ofDisabled = listedKey(L"carol", L"AAAA3");
    keys.keys = {only, ignored, ofDisabled};
    keys.passwordAuthentication = false;
    EXPECT_TRUE(host.impl().isLastUsableKey(only));
    EXPECT_FALSE(host.impl().isLastUsableKey(ignored));
    EXPECT_FALSE(host.impl().isLastUsableKey(ofDisabled));  // cannot sign in anyway
    keys.passwordAuthentication = true;
    EXPECT_FALSE(host.impl().isLastUsableKey(only));
    keys.passwordAuthentication = false;
    keys.keys.push_back(listedKey(L"alice", L"AAAA4"));
    EXPECT_FALSE(host.impl().isLastUsableKey(only));
    keys.keys = {ignored};
    EXPECT_FALSE(host.impl().isLastUsableKey(ignored));  // even as the only key
}

}  // namespace
}  // namespace olvarin
