// The Users tab's account dialogs and the two sign-in switches with their lock-out guards.
#include "app/text.h"
#include "signin/accounts.h"
#include "view/dialogs.h"
#include "view/formatters.h"

namespace olvarin {

namespace {

// The chosen role is recognised by comparing the returned text with administratorRole, so the
// option list and that test stay in step only through these shared constants.
const wchar_t standardRole[] = L"Standard user";
const wchar_t administratorRole[] = L"Administrator (full control of this PC)";

// Every password field is masked and required and shows the lock icon; the add and reset dialogs
// build their password entries with it.
FormField passwordField(const std::wstring& label) {
    return {.label = label, .password = true, .required = true, .leadingIcon = IconLock};
}

// A choice-only list of the two role texts with one icon per option in the same order;
// initialValue picks the entry shown first, and the add dialog passes an empty text.
FormField roleField(const std::wstring& initialValue) {
    return {.label = L"Role",
            .initialValue = initialValue,
            .options = {standardRole, administratorRole},
            .choiceOnly = true,
            .optionIcons = {IconUser, IconShield}};
}

// The typed texts may hold passwords: nothing of them stays behind in freed memory.
void wipeValues(FormResult& result) {
    for (std::wstring& value : result.values) wipeText(value);
}

// The sink gets the request with the password still in it and must take what it needs before it
// returns; only then is the request's copy wiped. It is used only where a password travels.
void sendAndWipe(const RequestSink& sink, Request& request) {
    sink(request);
    wipeText(request.password);
}

}  // namespace

// Does nothing while busy. Values are read back by index, so the field order matters: 0 user name,
// 1 full name, 2 password, 3 confirmation, 4 role.
void View::Impl::addUserDialog() {
    if (busy) return;
    FormSpec spec{.title = L"Add user",
                  .message = L"Creates a local Windows account that can sign in over SSH.",
                  .okLabel = L"Add user",
                  .width = 420,
                  .messageLines = 1,
                  .iconId = IconUserPlus,
                  .okIcon = IconUserPlus};
    FormField confirm = passwordField(L"Confirm password");
    // mustMatch holds the index of the field to compare with, here 2, the Password entry;
    // reordering spec.fields must move this number too.
    confirm.mustMatch = 2;
    spec.fields = {
        {.label = L"User name", .placeholder = L"e.g. deploy", .required = true, .accountName = true,
         .leadingIcon = IconUser},
        {.label = L"Full name (optional)", .leadingIcon = IconTag},
        passwordField(L"Password"),
        confirm,
        roleField(L""),
    };
    FormResult result;
    // A dialog that fails to run and one that is cancelled both end here, and no request is sent.
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::CreateAccount;
    request.name = result.values[0];
    request.label = result.values[1];
    // values[3], the confirmation, is never read here.
    request.password = result.values[2];
    // Only the exact administrator text makes an administrator; any other value, an empty one too,
    // requests a standard user.
    request.flag = result.values[4] == administratorRole;
    // The form's copies are wiped before sending, and the request's copy right after it.
    wipeValues(result);
    sendAndWipe(requestSink, request);
}

void View::Impl::resetPasswordDialog() {
    const Account* selected = selectedAccount();
    if (!selected || busy) return;
    // The name is copied so that the dialog text and the request do not depend on the selected
    // pointer once the modal dialog has returned.
    const std::wstring name = selected->name;
    FormSpec spec{.title = L"Reset password",
                  .message = L"Sets a new password for " + name +
                             L". It applies at once and is never written to the log.",
                  .okLabel = L"Reset password",
                  .width = 420,
                  .messageLines = 2,
                  .iconId = IconLock,
                  .okIcon = IconLock};
    FormField confirm = passwordField(L"Confirm password");
    // Here the confirmation is compared with field 0, the New password entry.
    confirm.mustMatch = 0;
    spec.fields = {passwordField(L"New password"), confirm};
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::ChangePassword;
    request.name = name;
    request.password = result.values[0];
    wipeValues(result);
    sendAndWipe(requestSink, request);
}

void View::Impl::changeRoleDialog() {
    const Account* selected = selectedAccount();
    if (!selected || busy) return;
    const std::wstring name = selected->name;
    const bool wasAdministrator = selected->administrator;
    FormSpec spec{.title = L"Change role",
                  .message = name + L" is " + (wasAdministrator ? L"an administrator" : L"a standard user") +
                             L". Administrators have full control of this PC, also over SSH.",
                  .okLabel = L"Change role",
                  .width = 420,
                  .messageLines = 2,
                  .iconId = IconShield,
                  .okIcon = IconShield};
    spec.fields = {roleField(wasAdministrator ? administratorRole : standardRole)};
    FormResult result;
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    const bool administrator = result.values[0] == administratorRole;
    // Choosing the role the account already has sends nothing.
    if (administrator == wasAdministrator) return;
    Request request;
    request.kind = RequestKind::ChangeRole;
    request.name = name;
    request.flag = administrator;
    requestSink(request);
}

void View::Impl::confirmDeleteUser() {
    const Account* selected = selectedAccount();
    if (!selected || busy) return;
    const std::wstring name = selected->name;
    const FormSpec spec{.title = L"Delete " + name + L"?",
                        .message = L"The account and its profile are removed from this PC. This cannot be undone.",
                        .okLabel = L"Delete",
                        .width = 420,
                        .messageLines = 2,
                        .iconId = IconTrash,
                        .okIcon = IconTrash,
                        .danger = true};
    FormResult result;
    // There are no fields: accepting the dialog alone sends the deletion.
    if (!runViewDialog(*this, spec, result) || !result.accepted) return;
    Request request;
    request.kind = RequestKind::DeleteAccount;
    request.name = name;
    requestSink(request);
}

// Fills three parallel lists, the returned names, the display labels and the icons, with one entry
// per account that is not disabled, at the same index in each. The key page's account list is used
// when it has any entries, else the Users tab's list. Example: alice (administrator), bob
// (disabled) and carol, signed in as carol: names alice and carol, labels "alice — Administrator"
// and "carol — Standard user", and carol's label preselected.
std::vector<std::wstring> View::Impl::accountChoices(std::vector<std::wstring>& labels, std::wstring& preselected,
                                                     std::vector<int32_t>& icons) const {
    const std::vector<Account>& source = keys.accounts.empty() ? accounts : keys.accounts;
    std::vector<std::wstring> names;
    labels.clear();
    icons.clear();
    preselected.clear();
    for (const Account& account : source) {
        if (account.disabled) continue;
        names.push_back(account.name);
        labels.push_back(account.name + (account.administrator ? L" \u2014 Administrator" : L" \u2014 Standard user"));
        icons.push_back(account.administrator ? IconShield : IconUser);
    }
    // With no usable account, preselected stays empty.
    if (labels.empty()) return names;
    // The first label is the default; the signed-in user's label replaces it when sameAccountName
    // matches one of the names.
    preselected = labels.front();
    const std::wstring& signedIn = serverState.userName;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!signedIn.empty() && sameAccountName(names[i], signedIn)) {
            preselected = labels[i];
            break;
        }
    }
    return names;
}

// The sign-in management's own test, so the view refuses exactly what the revocation would: a key
// that cannot sign in anyway (of a disabled account, say) never counts as the last one.
bool View::Impl::isLastUsableKey(const KeyEntry& key) const {
    return !keys.passwordAuthentication && olvarin::isLastUsableKey(keys, key);
}

void View::Impl::changeAuthentication(bool password) {
    // Nothing happens before the key settings are loaded or while busy.
    if (!keys.loaded || busy) return;
    const RequestKind kind = password ? RequestKind::SetPasswordAuthentication : RequestKind::SetPubkeyAuthentication;
    const bool current = password ? keys.passwordAuthentication : keys.pubkeyAuthentication;
    // Switching a method on is never guarded: the request goes out at once, without a dialog.
    if (!current) {
        Request request;
        request.kind = kind;
        request.flag = true;
        requestSink(request);
        return;
    }
    // Counted once and used both by the guard and by the count in the confirmation text.
    const unsigned usable = keys.usableKeyCount();
    FormResult result;
    // Public key authentication cannot be turned off while passwords are off. This dialog only
    // explains and offers Close, so its result is ignored.
    if (!password && !keys.passwordAuthentication) {
        const FormSpec guard{.title = L"Turn password authentication on first",
                             .message = L"Public key authentication stays on while password authentication is "
                                        L"off; otherwise no one could sign in.",
                             .cancelLabel = L"Close",
                             .width = 420,
                             .messageLines = 2,
                             .iconId = IconWarning};
        runViewDialog(*this, guard, result);
        return;
    }
    // Passwords stay on until keys are on and at least one usable key exists. Only when keys are
    // already on, so that the missing piece is a key, does the dialog offer to generate a pair;
    // otherwise its button is a plain OK.
    if (password && (!keys.pubkeyAuthentication || usable == 0)) {
        const bool offerKey = keys.pubkeyAuthentication;
        const FormSpec guard{
            .title = L"Add a key first",
            .message = L"Password authentication stays on until public key authentication is on and a key is "
                       L"installed, so you cannot lock yourself out. Generate a key pair or import a public key, "
                       L"then turn password authentication off.",
            .okLabel = offerKey ? L"Generate key pair\u2026" : L"OK",
            .cancelLabel = L"Close",
            .width = 420,
            .messageLines = 3,
            .iconId = IconKey,
            .okIcon = offerKey ? IconKey : IconCheck};
        if (!runViewDialog(*this, guard, result) || !result.accepted || !offerKey) return;
        // Before the key dialog opens, the view switches to SSH tab 1 and is laid out and
        // repainted, so the window behind the dialog already shows that tab.
        sshTab = 1;
        layout();
        RedrawWindow(mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        generateKeyPairDialog();
        return;
    }
    // A switch that passes the guards ends in a danger confirmation. The password text states how
    // many keys can still sign in, and countPhrase picks the singular or plural wording from
    // usable.
    const FormSpec confirm =
        password ? FormSpec{.title = L"Turn off password authentication?",
                            .message = L"Then only authorized keys can sign in: anyone who types a Windows password "
                                       L"over SSH is refused. " +
                                       countPhrase(usable, L"key can", L"keys can") +
                                       L" sign in now. sshd restarts, which takes a few seconds.",
                            .okLabel = L"Turn off",
                            .width = 420,
                            .messageLines = 3,
                            .iconId = IconLock,
                            .okIcon = IconPower,
                            .danger = true}
                 : FormSpec{.title = L"Turn off public key authentication?",
                            .message = L"People and programs that sign in with a key are refused until you turn it "
                                       L"on again. The keys stay installed. sshd restarts, which takes a few seconds.",
                            .okLabel = L"Turn off",
                            .width = 420,
                            .messageLines = 3,
                            .iconId = IconKey,
                            .okIcon = IconPower,
                            .danger = true};
    if (!runViewDialog(*this, confirm, result) || !result.accepted) return;
    Request request;
    request.kind = kind;
    request.flag = false;
    requestSink(request);
}

}  // namespace olvarin
