// Sign-in management in the real Olvarin.exe, driven through its window and dialogs: adding an
// account, importing a public key made by Debian's ssh-keygen for the signed-in user, and revoking
// it again.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>

#include "app/system.h"
#include "app/text.h"
#include "support/clipboard.h"
#include "support/olvarin_process.h"
#include "support/paths.h"
#include "support/remote_dialog.h"
#include "support/saved_registry_value.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

const std::string kKeys = std::string(OLVARIN_BINARY_DIR) + "/signin-keygen/";

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

std::wstring profileFolder() {
    wchar_t* path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) out = path;
    CoTaskMemFree(path);
    return out;
}

// The signed-in user's authorized_keys, put back as it was at the end.
struct KeptFile {
    explicit KeptFile(std::wstring p) : path(std::move(p)), existed(fileExists(path)), bytes(readFileBytes(path)) {}
    ~KeptFile() {
        if (!existed) {
            DeleteFileW(path.c_str());
            return;
        }
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(f, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
        CloseHandle(f);
    }
    std::wstring path;
    bool existed;
    std::string bytes;
};

// Selects a row of a list as the arrow keys do.
bool selectRow(const OlvarinProcess& olvarin, int listId, int row) {
    HWND list = GetDlgItem(olvarin.window(), listId);
    if (!list) return false;
    PostMessageW(list, WM_KEYDOWN, VK_HOME, 1);
    for (int i = 0; i < row; ++i) PostMessageW(list, WM_KEYDOWN, VK_DOWN, 1);
    // Posted keys are handled after any sent message: wait for the selection itself.
    return waitUntil([&] { return SendMessageW(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED) == row; }, 15000);
}

int rowOf(const std::vector<std::wstring>& rows, const std::wstring& text) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == text) return (int)i;
    return -1;
}

struct SignIn : ::testing::Test {
    void SetUp() override {
        DWORD off = 0;
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck", REG_DWORD, &off, sizeof(off));
        olvarin = std::make_unique<OlvarinProcess>();
        ASSERT_TRUE(olvarin->waitForWindow()) << wideToUtf8(olvarin->error());
    }
    void TearDown() override {
        if (!olvarin) return;
        olvarin->close();
        EXPECT_TRUE(olvarin->waitForExit(10000));
        EXPECT_EQ(olvarin->exitCode(), 0u);
    }
    SavedRegistryValue autoCheck{HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck"};
    std::unique_ptr<OlvarinProcess> olvarin;
};

}  // namespace

TEST_F(SignIn, AnAccountAddedThroughItsDialog) {
    olvarin->click(IdSshNav);
    olvarin->click(IdUsersTab);
    std::vector<std::wstring> before;
    ASSERT_TRUE(waitUntil([&] { return !(before = olvarin->listRows(IdUsersList)).empty(); }, 20000));

    const std::wstring name = L"e2e-ann";
    olvarin->click(IdAddUserButton);
    HWND dialog = waitForFormDialog(*olvarin, L"Add user");
    ASSERT_NE(dialog, nullptr);
    std::vector<HWND> fields = dialogFields(dialog);
    ASSERT_EQ(fields.size(), 5u);
    // No full name: setting one is a call that ends the process under Wine.
    typeInto(fields[0], name);
    typeInto(fields[2], L"Tr0ub4dor&3-e2e");
    typeInto(fields[3], L"Tr0ub4dor&3-e2e");
    pressDialogKey(dialog, VK_RETURN);
    ASSERT_TRUE(waitForDialogGone(dialog));
    std::wstring line = olvarin->waitForLogLine(
        [&](const std::wstring& text) { return contains(text, name) && !contains(text, L"\u2026"); });
    ASSERT_FALSE(line.empty());
    printf("result: %s\n", wideToUtf8(line).c_str());
    std::vector<std::wstring> after = olvarin->listRows(IdUsersList);
    for (const std::wstring& row : after) printf("user: %s\n", wideToUtf8(row).c_str());
    if (contains(line, L"Created " + name) && olvarin::runningUnderWine()) {
        // Wine's NetUserAdd succeeds and keeps the account in the calling process only, and its
        // NetUserEnum lists the signed-in user alone: the list does not change.
        EXPECT_EQ(line, L"Created " + name + L" (standard user).");
        EXPECT_EQ(after, before);
    } else if (contains(line, L"Created " + name)) {
        EXPECT_TRUE(waitUntil([&] { return rowOf(olvarin->listRows(IdUsersList), name) >= 0; }, 10000));
    } else {
        EXPECT_EQ(line.rfind(L"Error: Cannot create " + name + L": ", 0), 0u) << wideToUtf8(line);
        EXPECT_EQ(after, before);
    }
}

TEST_F(SignIn, AKeyImportedForTheSignedInUserAndRevoked) {
    std::string publicKey = readFileBytes(windowsPathOf(kKeys + "id_ed25519.pub"));
    std::string listed = readFileBytes(windowsPathOf(kKeys + "id_ed25519.fingerprint"));
    ASSERT_FALSE(publicKey.empty()) << "the signin_keygen_keys fixture made no key";
    // "256 SHA256:... prepared (ED25519)"
    size_t from = listed.find(' ') + 1;
    std::wstring fingerprint = utf8ToWide(listed.substr(from, listed.find(' ', from) - from));
    ASSERT_EQ(fingerprint.rfind(L"SHA256:", 0), 0u) << listed;
    KeptFile authorizedKeys(profileFolder() + L"\\.ssh\\authorized_keys");

    olvarin->click(IdSshNav);
    olvarin->click(IdKeysTab);
    olvarin->idle();
    // The button opens nothing until the keys have been read.
    HWND dialog = nullptr;
    for (int attempt = 0; attempt < 15 && !dialog; ++attempt) {
        olvarin->click(IdImportKeyButton);
        dialog = waitForFormDialog(*olvarin, L"Import public key", 1000);
    }
    ASSERT_NE(dialog, nullptr) << wideToUtf8(olvarin->controlText(IdImportKeyButton));
    std::vector<HWND> fields = dialogFields(dialog);
    ASSERT_EQ(fields.size(), 3u);
    printf("sign in as: %s\n", wideToUtf8(fieldText(fields[0])).c_str());
    const std::wstring keyName = L"e2e-import";
    typeInto(fields[1], trimText(utf8ToWide(publicKey)));
    typeInto(fields[2], keyName);
    pressDialogKey(dialog, VK_RETURN);
    ASSERT_TRUE(waitForDialogGone(dialog));
    std::wstring line = olvarin->waitForLogLine(
        [&](const std::wstring& text) { return contains(text, keyName) && !contains(text, L"\u2026"); });
    ASSERT_FALSE(line.empty());
    printf("import: %s\n", wideToUtf8(line).c_str());

    // In the Keys list, with the fingerprint ssh-keygen gives.
    int row = -1;
    ASSERT_TRUE(waitUntil([&] { return (row = rowOf(olvarin->listRows(IdKeysList), keyName)) >= 0; }, 10000));
    ASSERT_TRUE(selectRow(*olvarin, IdKeysList, row));
    putOnClipboard(L"");
    EXPECT_EQ(wideToUtf8(copyWithButton(*olvarin, IdCopyFingerprintButton, fingerprint)), wideToUtf8(fingerprint));

    // In the account's authorized_keys: the old lines, then the key under its new name.
    std::string keyBlob = publicKey.substr(0, publicKey.rfind(' '));
    std::string withKey = readFileBytes(authorizedKeys.path);
    EXPECT_NE(withKey.find(keyBlob + " e2e-import"), std::string::npos) << withKey;
    EXPECT_EQ(withKey.rfind(authorizedKeys.bytes, 0), 0u);

    // Revoked: exactly that line goes.
    olvarin->click(IdRevokeKeyButton);
    HWND confirm = waitForFormDialog(*olvarin, L"Revoke \u201c" + keyName + L"\u201d?");
    ASSERT_NE(confirm, nullptr);
    // The dialog opens with Cancel focused (it removes something); Tab moves to Revoke.
    pressDialogKey(confirm, VK_TAB);
    pressDialogKey(confirm, VK_RETURN);
    ASSERT_TRUE(waitForDialogGone(confirm));
    EXPECT_TRUE(waitUntil([&] { return rowOf(olvarin->listRows(IdKeysList), keyName) < 0; }, 10000));
    std::string revoked = readFileBytes(authorizedKeys.path);
    EXPECT_EQ(revoked.find(keyBlob), std::string::npos) << revoked;
    EXPECT_EQ(revoked, authorizedKeys.bytes);
}
