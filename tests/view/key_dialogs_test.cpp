// The Keys tab's dialogs over a shown main window, opened by their commands and driven by keys and
// clicks, with the save dialog and Explorer replaced by recorders; and the private key path rules.
#include "view/key_dialogs.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "signin/key_line.h"
#include "signin/key_test_fixture.h"
#include "support/paths.h"
#include "support/view_dialogs.h"

namespace olvarin {
namespace {

using namespace test;

const wchar_t fullPathText[] = L"Enter the full path of the private key file, e.g. C:\\Users\\you\\Documents\\server.key";

// Selects a field's whole text, so that what is typed next replaces it.
Step selectAll(size_t field) {
    return [field](HWND, FormDialog& s) {
        SetFocus(s.edits[field]);
        SendMessageW(s.edits[field], EM_SETSEL, 0, -1);
    };
}

struct KeyDialogs : DialogHost {
    std::vector<std::pair<std::wstring, std::wstring>> opened;  // program, parameters
    std::vector<std::wstring> browsed;                          // what each save dialog was asked

    KeyDialogs() {
        impl().serverState.userName = L"BOB";
        KeyInventory inventory;
        inventory.loaded = true;
        inventory.passwordAuthentication = false;
        inventory.accounts = {listedAccount(L"alice", true), listedAccount(L"bob"), listedAccount(L"carol", false, true)};
        inventory.keys = {listedKey(L"bob", L"AAAA1", L"laptop"), listedKey(L"alice", L"AAAA2")};
        KeyEntry shared = listedKey(L"", L"AAAA3", L"ops");
        shared.inAdministratorsFile = true;
        shared.file = L"C:\\ProgramData\\ssh\\administrators_authorized_keys";
        inventory.keys.push_back(shared);
        view().setAuthAndKeys(inventory);
        view().selectPage(1);
        view().selectSshTab(1);
        requests.clear();  // what the SSH page asks for when it opens
        impl().keyFileShell.open = [this](const std::wstring& program, const std::wstring& parameters) {
            opened.push_back({program, parameters});
        };
        impl().keyFileShell.saveFileName = [](OPENFILENAMEW&) {
            ADD_FAILURE() << "an unexpected save dialog";
            return false;
        };
    }
};

TEST(KeyDialogs, ImportChecksTheKeyAndItsNameAndSendsTheBareAccountName) {
    KeyDialogs host;
    const std::wstring line = ed25519Line(7, L"someone@laptop");
    FormSpec spec;
    std::vector<std::wstring> errors(6);
    const ScriptRun run = host.run(IdImportKeyButton, {
        keepSpec(spec),
        keepError(errors[0]),
        key(VK_TAB), type(L"-----BEGIN OPENSSH PRIVATE KEY----- b3BlbnNzaC1rZXk"),
        keepError(errors[1]),
        selectAll(1), type(L"hello there"),
        keepError(errors[2]),
        selectAll(1), type(line),
        key(VK_TAB), type(L"   "),  // blanks only: not empty, so the name rule runs
        keepError(errors[3]),
        selectAll(2), type(L"bad/name"),
        keepError(errors[4]),
        selectAll(2), type(L"laptop 2"),
        keepError(errors[5]),
        // The account: the drop-down's menu, its first entry.
        focusField(0), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN),
        check([](HWND, FormDialog& s) { EXPECT_EQ(s.fieldText(0), L"alice \u2014 Administrator"); }),
        clickOk(),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(describeHeader(spec), L"Import public key|480|3|58|Import|58|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"Paste the public key someone sent you: one line from their .pub file, starting with "
                            L"ssh-ed25519 or ssh-rsa. They can then sign in as the account below without a password.");
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
        L"Sign in as|||256|0|bob \u2014 Standard user|alice \u2014 Administrator;bob \u2014 Standard user|6;70|",
        L"Public key|ssh-ed25519 AAAA\u2026 name|required monospace validator|16384|69||||",
        L"Name (optional)|replaces the name in the key, e.g. alice-laptop|validator|40|66||||",
    }));
    EXPECT_EQ(errors, (std::vector<std::wstring>{
        L"Public key is required.",
        L"This is a private key \u2013 never share it. Paste the public key instead: the line in the .pub file.",
        publicKeyProblem(L"hello there"), L"Enter a name for the key.",
        L"Key names use letters, digits, spaces and - _ . @", L""}));
    ASSERT_EQ(host.requests.size(), 1u);
    const Request& r = host.requests[0];
    EXPECT_EQ(r.kind, RequestKind::ImportPublicKey);
    EXPECT_EQ(r.name, L"alice");
    EXPECT_EQ(r.keyText, line);
    EXPECT_EQ(r.label, L"laptop 2");
}

TEST(KeyDialogs, ImportAndGenerateNeedReadKeysAnEnabledAccountAndAnIdleView) {
    KeyDialogs host;
    const KeyInventory loaded = host.impl().keys;
    for (int id : {IdGenerateKeyPairButton, IdImportKeyButton}) {
        host.view().setAuthAndKeys(loaded);
        host.view().setBusy(true, L"Working\u2026");
        EXPECT_EQ(host.run(id, {key(VK_ESCAPE)}).stepsRun, 0u) << id;
        host.view().setBusy(false, L"");

        KeyInventory notLoaded;
        notLoaded.accounts = loaded.accounts;
        host.view().setAuthAndKeys(notLoaded);
        EXPECT_EQ(host.run(id, {key(VK_ESCAPE)}).stepsRun, 0u) << id;

        KeyInventory nobody = loaded;
        nobody.accounts = {listedAccount(L"carol", false, true)};
        host.view().setAuthAndKeys(nobody);
        EXPECT_EQ(host.run(id, {key(VK_ESCAPE)}).stepsRun, 0u) << id;
        EXPECT_EQ(host.impl().statusMessage,
                  id == IdImportKeyButton ? L"There is no enabled local account to import a key for."
                                          : L"There is no enabled local account to generate a key pair for.");
    }
    EXPECT_TRUE(host.requests.empty());
}

TEST(KeyDialogs, GenerateOffersItsFieldsChecksThePathAndSendsTheKeyPairRequest) {
    KeyDialogs host;
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file(L"taken.key"), "x"));
    std::vector<OPENFILENAMEW> asked;
    std::vector<std::wstring> askedFile, askedFolder;
    HWND dialogWindow = nullptr;
    host.impl().keyFileShell.saveFileName = [&](OPENFILENAMEW& request) {
        asked.push_back(request);
        askedFile.push_back(request.lpstrFile);
        askedFolder.push_back(request.lpstrInitialDir ? request.lpstrInitialDir : L"(none)");
        if (asked.size() == 1) return false;  // cancelled
        wcscpy_s(request.lpstrFile, request.nMaxFile, folder.file(L"chosen.key").c_str());
        return true;
    };
    FormSpec spec;
    std::vector<std::wstring> errors(9);
    std::wstring afterCancel, afterChoice;
    const ScriptRun run = host.run(IdGenerateKeyPairButton, {
        keepSpec(spec),
        [&](HWND dialog, FormDialog&) { dialogWindow = dialog; },
        keepError(errors[0]),
        selectAll(1), type(L"a/b"),
        keepError(errors[1]),
        selectAll(1), type(L"ci runner"),
        selectAll(3), type(L"keys\\ci.key"),
        keepError(errors[2]),
        selectAll(3), type(L"ci.key"),
        keepError(errors[3]),
        // While typing only the form of the path counts; the folder and the file are asked for at OK.
        selectAll(3), type(folder.file(L"missing\\ci.key")),
        keepError(errors[4]),
        key(VK_RETURN),
        keepError(errors[5]),
        selectAll(3), type(folder.file(L"taken.key")),
        keepError(errors[6]),
        clickOk(),
        keepError(errors[7]),
        clickSideButton(3),  // Browse, cancelled: the text stays
        keepText(3, afterCancel),
        clickSideButton(3),
        keepText(3, afterChoice),
        keepError(errors[8]),
        focusField(2), key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN),  // RSA 4096
        key(VK_RETURN),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(describeHeader(spec), L"Generate key pair|460|2|69|Generate|69|Cancel|18|plain");
    EXPECT_EQ(spec.message, L"The public key is installed on this PC. You keep the private key file; whoever has it "
                            L"signs in as the account below without a password.");
    EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
        L"Sign in as|||256|0|bob \u2014 Standard user|alice \u2014 Administrator;bob \u2014 Standard user|6;70|",
        L"Key name|e.g. automation-agent|required validator|40|66|automation-agent|||",
        L"Key type|||256|0||Ed25519 (recommended);RSA 4096|69;69|",
        L"Save private key to||required validator acceptCheck|259|15|" + defaultPrivateKeyPath(L"automation-agent") +
            L"|||Browse\u2026 15",
    }));
    EXPECT_EQ(errors, (std::vector<std::wstring>{
        L"", L"Key names use letters, digits, spaces and - _ . @", fullPathText, fullPathText,
        L"", L"The folder " + folder.file(L"missing") + L" does not exist.",
        L"", L"A file with this name already exists. Choose another name.", L""}));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].hwndOwner, dialogWindow);
    EXPECT_EQ(askedFile[0], L"taken.key");
    EXPECT_EQ(askedFolder[0], folder.path());
    EXPECT_EQ(afterCancel, folder.file(L"taken.key"));
    EXPECT_EQ(afterChoice, folder.file(L"chosen.key"));
    ASSERT_EQ(host.requests.size(), 1u);
    const Request& r = host.requests[0];
    EXPECT_EQ(r.kind, RequestKind::GenerateKeyPair);
    EXPECT_EQ(r.name, L"bob");
    EXPECT_EQ(r.label, L"ci runner");  // as typed; only the suggested file name has dashes
    EXPECT_EQ(r.keyText, L"rsa");
    EXPECT_EQ(r.path, folder.file(L"chosen.key"));
}

// The system's save dialog of this thread, when one is open.
HWND openSaveDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(out) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST(KeyDialogs, BrowseOpensTheSystemSaveDialogAndCancellingItKeepsThePath) {
    KeyDialogs host;
    host.impl().keyFileShell = systemKeyFileShell();
    std::wstring title, before, after;
    int waits = 0;
    const ScriptRun run = host.run(IdGenerateKeyPairButton, {
        keepText(3, before),
        clickSideButton(3),
        [&](HWND, FormDialog&) {  // runs inside the save dialog's own loop
            HWND save = openSaveDialog();
            if (!save && ++waits < 400) return repeatStep();
            wchar_t text[64] = {};
            GetWindowTextW(save, text, 64);
            title = text;
            PostMessageW(save, WM_COMMAND, IDCANCEL, 0);
        },
        [&](HWND, FormDialog&) {
            if (openSaveDialog() && ++waits < 400) return repeatStep();
        },
        keepText(3, after),
        key(VK_ESCAPE),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(title, L"Save the private key");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(host.requests.empty());
}

TEST(KeyDialogs, GenerateWithTheDefaultTypeSendsAnEmptyKeyTextAndCancelSendsNothing) {
    KeyDialogs host;
    TempFolder folder;
    EXPECT_TRUE(
        host.run(IdGenerateKeyPairButton, {selectAll(3), type(folder.file(L"a.key")), key(VK_ESCAPE)}).finished());
    EXPECT_TRUE(
        host.run(IdGenerateKeyPairButton, {selectAll(3), type(folder.file(L"a.key")), clickCancel()}).finished());
    EXPECT_TRUE(host.requests.empty());
    EXPECT_TRUE(
        host.run(IdGenerateKeyPairButton, {selectAll(3), type(folder.file(L"a.key")), key(VK_RETURN)}).finished());
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_EQ(host.requests[0].label, L"automation-agent");
    EXPECT_EQ(host.requests[0].keyText, L"");
    EXPECT_EQ(host.requests[0].path, folder.file(L"a.key"));
}

TEST(KeyDialogs, RevokeConfirmsWithTheKeysNameAndOwnerAndRefusesTheLastKey) {
    struct Case {
        size_t row;
        std::wstring header;
        std::wstring message;
    };
    const std::wstring tail =
        L" can no longer sign in with this key: whoever uses it is refused from the next sign-in. Sessions already "
        L"open stay until they end; disconnect them on Overview.";
    const std::vector<Case> cases{
        {0, L"Revoke \u201Claptop\u201D?|420|3|19|Revoke|19|Cancel|18|danger", L"bob" + tail},
        {1, L"Revoke this key?|420|3|19|Revoke|19|Cancel|18|danger", L"alice" + tail},
        {2, L"Revoke \u201Cops\u201D?|420|3|19|Revoke|19|Cancel|18|danger", L"Every administrator" + tail},
        // A comment that would draw reversed is shown neutralised; the request keeps it as read.
        {3, L"Revoke \u201C\uFFFDpotpal\u201D?|420|3|19|Revoke|19|Cancel|18|danger", L"bob" + tail},
    };
    KeyDialogs host;
    const KeyInventory keys = host.impl().keys;
    KeyInventory withUnsafeName = keys;
    withUnsafeName.keys.push_back(listedKey(L"bob", L"AAAA4", L"\u202Epotpal"));
    for (const Case& c : cases) {
        host.requests.clear();
        host.view().setAuthAndKeys(withUnsafeName);
        host.impl().selectRow(IdKeysList, static_cast<int>(c.row));
        const KeyEntry expected = host.impl().keys.keys[c.row];
        FormSpec spec;
        // The refreshed list while the dialog is open does not change which key is revoked.
        EXPECT_TRUE(
            host.run(IdRevokeKeyButton, {keepSpec(spec), [&host](HWND, FormDialog&) { host.view().setAuthAndKeys({}); },
                                         key(VK_TAB), key(VK_RETURN)})
                .finished());
        EXPECT_EQ(describeHeader(spec), c.header);
        EXPECT_EQ(spec.message, c.message);
        ASSERT_EQ(host.requests.size(), 1u) << c.row;
        EXPECT_EQ(host.requests[0].kind, RequestKind::RevokeKey);
        EXPECT_EQ(host.requests[0].key.blob, expected.blob);
        EXPECT_EQ(host.requests[0].key.file, expected.file);
        EXPECT_EQ(host.requests[0].key.user, expected.user);
        EXPECT_EQ(host.requests[0].key.comment, expected.comment);
    }

    // Password authentication off and bob's key the only one that can sign in (alice's is ignored,
    // the shared file's counts only with an enabled administrator: alice is disabled here).
    host.requests.clear();
    KeyInventory lastKey = keys;
    lastKey.accounts = {listedAccount(L"alice", true, true), listedAccount(L"bob")};
    lastKey.keys[1].ignored = true;
    host.view().setAuthAndKeys(lastKey);
    FormSpec refusal;
    for (int row : {0, 1, 2}) {
        host.impl().selectRow(IdKeysList, row);
        const ScriptRun run = host.run(IdRevokeKeyButton, {keepSpec(refusal), key(VK_RETURN)});
        EXPECT_TRUE(run.finished());
        if (row == 0) {
            EXPECT_EQ(describeHeader(refusal), L"This is the last key|420|2|43|OK|17|Close|18|plain");
            EXPECT_EQ(refusal.message, L"Password authentication is off, so without this key no one could sign in. "
                                       L"Turn password authentication on first, then revoke the key.");
            EXPECT_TRUE(host.requests.empty());
        } else {
            EXPECT_EQ(refusal.title.rfind(L"Revoke ", 0), 0u) << row;  // Enter stays on Cancel
        }
    }
    EXPECT_TRUE(host.requests.empty());

    host.view().setBusy(true, L"Working\u2026");
    host.impl().selectRow(IdKeysList, 1);
    EXPECT_EQ(host.run(IdRevokeKeyButton, {key(VK_RETURN)}).stepsRun, 0u);
}

TEST(KeyDialogs, CreatedKeyShowsTheCommandFingerprintAndWarningAndShowsTheFileInExplorer) {
    struct Case {
        std::vector<AddressEntry> addresses;
        bool administrator;
        std::wstring publicKey;
        std::wstring message;
        std::wstring command;
    };
    AddressEntry forwarded;
    forwarded.kind = AddressKind::custom;
    forwarded.address = L"203.0.113.7";
    forwarded.port = 2222;
    const std::wstring path = L"C:\\Users\\bob\\Documents\\ci-PC.key";
    const std::vector<Case> cases{
        {{}, false, ed25519Line(3, L"ci-PC"),
         L"ci-PC can now sign in as bob. Revoke the key on SSH \u203A Keys to remove access.",
         L"ssh -i \"" + path + L"\" -o BatchMode=yes -o StrictHostKeyChecking=accept-new bob@<this-pc-ip>"},
        {{forwarded}, true, ed25519Line(3),
         L"The key can now sign in as bob (administrator). Revoke the key on SSH \u203A Keys to remove access.",
         L"ssh -i \"" + path + L"\" -p 2222 -o BatchMode=yes -o StrictHostKeyChecking=accept-new bob@203.0.113.7"},
        {{}, false, ed25519Line(3, L"ci\u2028PC\u202E"),
         L"ci\uFFFDPC\uFFFD can now sign in as bob. Revoke the key on SSH \u203A Keys to remove access.",
         L"ssh -i \"" + path + L"\" -o BatchMode=yes -o StrictHostKeyChecking=accept-new bob@<this-pc-ip>"},
    };
    KeyDialogs host;
    for (const Case& c : cases) {
        host.opened.clear();
        host.impl().addresses = c.addresses;
        CreatedKey created;
        created.user = L"bob";
        created.privateKeyPath = path;
        created.publicKey = c.publicKey;
        created.fingerprint = L"SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
        created.administrator = c.administrator;
        FormSpec spec;
        std::wstring pathAfter;
        const ScriptRun run = host.run([&] { host.view().showCreatedKey(created); },
                                       {keepSpec(spec), clickSideButton(1), keepText(1, pathAfter), key(VK_ESCAPE)});
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(describeHeader(spec), L"Key pair created|540|2|17|Copy command|16|Close|18|plain");
        EXPECT_TRUE(spec.showIcon);
        EXPECT_EQ(spec.message, c.message);
        EXPECT_EQ(spec.infoLabel, L"Fingerprint");
        EXPECT_EQ(spec.infoValue, created.fingerprint);
        EXPECT_EQ(spec.warning,
                  L"Keep the private key file private. On another PC, lock it so only you can read it: icacls <file> "
                  L"/inheritance:r /grant:r \"%USERNAME%:R\" on Windows, chmod 600 <file> on Linux or macOS.");
        EXPECT_EQ(describeFields(spec), (std::vector<std::wstring>{
            L"Connection command||readOnly monospace|2048|11|" + c.command + L"|||Copy 16",
            L"Private key file||readOnly|2048|69|" + path + L"|||Show in folder 15",
        }));
        EXPECT_EQ(pathAfter, path);
        ASSERT_EQ(host.opened.size(), 1u);
        EXPECT_EQ(host.opened[0].first, windowsPath(L"explorer.exe"));
        EXPECT_EQ(host.opened[0].second, L"/select,\"" + path + L"\"");
        EXPECT_TRUE(host.requests.empty());
    }
}

TEST(PrivateKeyPath, OnlyAFullPathInAnExistingFolderNamingNoFile) {
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file(L"taken.key"), "x"));
    const std::wstring missing = folder.file(L"missing");
    const std::wstring forward = folder.path();
    struct Case {
        std::wstring path;
        std::wstring error;
    };
    const std::vector<Case> cases{
        {L"server.key", fullPathText},
        {L"keys\\server.key", fullPathText},
        {L"..\\server.key", fullPathText},
        {L"C:server.key", fullPathText},
        {L"\\server.key", fullPathText},
        {L"\\\\server.key", fullPathText},
        {L"\\\\host\\server.key", fullPathText},
        {folder.path() + L"\\", fullPathText},
        {folder.path() + L"/", fullPathText},
        {missing + L"\\server.key", L"The folder " + missing + L" does not exist."},
        {folder.file(L"taken.key") + L"\\server.key",
         L"The folder " + folder.file(L"taken.key") + L" does not exist."},  // a file is no folder
        {folder.file(L"taken.key"), L"A file with this name already exists. Choose another name."},
        {folder.file(L"new.key"), L""},
        {folder.path() + L"/new.key", L""},
        {L"C:\\olvarin-test-new.key", L""},  // a drive root: the folder is checked as C:\ .
        {L"C:/olvarin-test-new.key", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(validatePrivateKeyPath(c.path), c.error) << std::string(c.path.begin(), c.path.end());

    // While typing only the form counts: the same refusals of the form, and no answer that needs
    // the file system, so a missing folder, a file for a folder and a taken name all pass.
    for (const Case& c : cases) {
        const std::wstring expected = c.error == fullPathText ? c.error : L"";
        EXPECT_EQ(privateKeyPathFormProblem(c.path), expected) << std::string(c.path.begin(), c.path.end());
    }
    EXPECT_EQ(privateKeyPathFormProblem(L"\\\\unreachable.invalid\\share\\a.key"), L"");
}

// Windows reads "office." as "office" and "nul.key" as the device, so ssh -i and Explorer would
// not reach the saved key: the form itself is refused, while typing and at OK.
TEST(PrivateKeyPath, ANameWindowsReadsAsAnotherIsRefused) {
    const std::wstring dotOrSpace = L"The file name cannot end with a dot or a space: Windows drops them.";
    const std::wstring device = L"The file name is a Windows device name, like NUL or COM1.";
    TempFolder folder;
    struct Case {
        std::wstring name;
        std::wstring error;
    };
    const std::vector<Case> cases{
        {L"office.", dotOrSpace},
        {L"office ", dotOrSpace},
        {L"office. .", dotOrSpace},
        {L"NUL", device},
        {L"nul.key", device},
        {L"Com1.txt", device},
        {L"lpt\u00B9", device},
        {L"aux .key", device},
        {L"prn.", dotOrSpace},
        {L"office..pub", L""},
        {L"console.key", L""},
        {L"com10", L""},
    };
    for (const Case& c : cases) {
        const std::wstring path = folder.file(c.name);
        EXPECT_EQ(privateKeyPathFormProblem(path), c.error) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(validatePrivateKeyPath(path), c.error) << std::string(c.name.begin(), c.name.end());
    }
    // Only the file's own name counts: a folder's final dot is dropped on the way to the same folder.
    EXPECT_EQ(privateKeyPathFormProblem(L"C:\\Keys.\\office"), L"");
}

// In the dialog the sentence shows as the name is typed, and OK sends nothing.
TEST(KeyDialogs, GenerateRefusesANameWindowsReadsAsAnotherWhileTyping) {
    KeyDialogs host;
    TempFolder folder;
    std::vector<std::wstring> errors(3);
    const ScriptRun run = host.run(IdGenerateKeyPairButton, {
        selectAll(1), type(L"ci runner"),
        selectAll(3), type(folder.file(L"office.")),
        keepError(errors[0]),
        key(VK_RETURN),
        keepError(errors[1]),
        selectAll(3), type(folder.file(L"Nul.key")),
        keepError(errors[2]),
        key(VK_ESCAPE),
    });
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(errors, (std::vector<std::wstring>{
        L"The file name cannot end with a dot or a space: Windows drops them.",
        L"The file name cannot end with a dot or a space: Windows drops them.",
        L"The file name is a Windows device name, like NUL or COM1."}));
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(test::folderEntries(folder.path()), std::vector<std::wstring>{});
}

TEST(PrivateKeyPath, SuggestedInDocumentsWithTheComputerNameAndTheNextFreeNumber) {
    TempFolder documents;
    const std::wstring stem = documents.file(L"ci-agent-MY-PC");
    EXPECT_EQ(defaultPrivateKeyPath(L"ci agent", documents.path(), L"MY PC"), stem + L".key");
    writeFile(stem + L".key", "x");
    EXPECT_EQ(defaultPrivateKeyPath(L"ci agent", documents.path(), L"MY PC"), stem + L"-2.key");
    writeFile(stem + L"-2.key", "x");
    EXPECT_EQ(defaultPrivateKeyPath(L"ci agent", documents.path(), L"MY PC"), stem + L"-3.key");
    for (int n = 3; n <= 99; ++n) writeFile(stem + L"-" + std::to_wstring(n) + L".key", "x");
    EXPECT_EQ(defaultPrivateKeyPath(L"ci agent", documents.path(), L"MY PC"), stem + L"-99.key");  // unchecked
    EXPECT_EQ(defaultPrivateKeyPath(L"ci agent", L"", L"MY PC"), L"ci-agent-MY-PC.key");

    wchar_t computer[16] = {};
    DWORD size = 16;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    const std::wstring suggested = defaultPrivateKeyPath(L"automation-agent");
    const std::wstring name = L"\\automation-agent-" + std::wstring(computer) + L".key";
    ASSERT_GT(suggested.size(), name.size());
    EXPECT_EQ(suggested.substr(suggested.size() - name.size()), name);
    EXPECT_EQ(validatePrivateKeyPath(suggested), L"");
}

TEST(PrivateKeyPath, BrowseAsksTheSaveDialogWithTheFoldersAndNamesOfTheText) {
    struct Seen {
        std::wstring file, folder, title, extension, filter;
        DWORD flags = 0, size = 0;
        HWND owner = nullptr;
    };
    std::vector<Seen> seen;
    std::wstring answer;
    auto ask = [&](OPENFILENAMEW& r) {
        Seen s;
        s.file = r.lpstrFile;
        s.folder = r.lpstrInitialDir ? r.lpstrInitialDir : L"(none)";
        s.title = r.lpstrTitle;
        s.extension = r.lpstrDefExt;
        for (const wchar_t* p = r.lpstrFilter; *p; p += wcslen(p) + 1) s.filter += std::wstring(p) + L"|";
        s.flags = r.Flags;
        s.size = r.nMaxFile;
        s.owner = r.hwndOwner;
        seen.push_back(s);
        if (answer.empty()) return false;
        wcscpy_s(r.lpstrFile, r.nMaxFile, answer.c_str());
        return true;
    };
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(browseForPrivateKey(owner, L"D:\\keys\\ci.key", ask), L"");
    answer = L"E:\\x\\y.key";
    EXPECT_EQ(browseForPrivateKey(owner, L"ci.key", ask), answer);
    EXPECT_EQ(browseForPrivateKey(owner, L"D:/keys/" + std::wstring(300, L'k'), ask), answer);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].file, L"ci.key");
    EXPECT_EQ(seen[0].folder, L"D:\\keys");
    EXPECT_EQ(seen[0].title, L"Save the private key");
    EXPECT_EQ(seen[0].extension, L"key");
    EXPECT_EQ(seen[0].filter, L"Private key (*.key)|*.key|All files (*.*)|*.*|");
    EXPECT_EQ(seen[0].flags, static_cast<DWORD>(OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                                                OFN_OVERWRITEPROMPT));
    EXPECT_EQ(seen[0].size, 260u);
    EXPECT_EQ(seen[0].owner, owner);
    EXPECT_EQ(seen[1].file, L"ci.key");
    EXPECT_EQ(seen[1].folder, L"(none)");
    EXPECT_EQ(seen[2].file, std::wstring(259, L'k'));  // cut to the buffer
    EXPECT_EQ(seen[2].folder, L"D:/keys");
}

TEST(PrivateKeyPath, ShowInFolderStartsExplorerFromTheWindowsFolder) {
    std::vector<std::wstring> calls;
    auto open = [&](const std::wstring& program, const std::wstring& parameters) {
        calls.push_back(program + L"|" + parameters);
    };
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    std::wstring explorer = windows;
    if (explorer.back() != L'\\') explorer += L'\\';
    explorer += L"explorer.exe";
    showInFolder(L"C:\\Users\\bob\\my keys\\ci.key", open);
    showInFolder(L"C:\\x\" /root,C:\\", open);  // a quote could only end the argument early
    showInFolder(L"", open);
    EXPECT_EQ(calls, (std::vector<std::wstring>{explorer + L"|/select,\"C:\\Users\\bob\\my keys\\ci.key\""}));
}

}  // namespace
}  // namespace olvarin
