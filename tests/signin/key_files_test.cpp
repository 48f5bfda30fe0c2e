#include "signin/key_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "app/system.h"
#include "app/text.h"
#include "support/paths.h"

namespace olvarin {
namespace {

std::string contentOf(const std::wstring& path) {
    std::string bytes;
    EXPECT_EQ(readWholeFile(path, bytes), 0u) << wideToUtf8(path);
    return bytes;
}

// Nothing of a write may stay behind next to the target.
void expectNoLeftovers(const std::wstring& path) {
    EXPECT_EQ(test::leftoverWorkFiles(parentFolder(path)), std::vector<std::wstring>{}) << wideToUtf8(path);
}

std::wstring currentUser() {
    wchar_t user[256] = {};
    DWORD size = 256;
    GetUserNameW(user, &size);
    return user;
}

Account account(const std::wstring& name, bool administrator) {
    Account a;
    a.name = name;
    a.administrator = administrator;
    return a;
}

TEST(KeyFiles, ParentFolder) {
    struct {
        std::wstring path, parent;
    } cases[] = {
        {L"file.txt", L"."},
        {L"", L"."},
        {L"C:\\file.txt", L"C:"},
        {L"\\file.txt", L""},
        {L"C:\\a\\b/c.txt", L"C:\\a\\b"},
        {L"C:\\ProgramData\\ssh\\sshd_config", L"C:\\ProgramData\\ssh"},
    };
    for (const auto& c : cases) EXPECT_EQ(parentFolder(c.path), c.parent) << wideToUtf8(c.path);
}

TEST(KeyFiles, FindAccountIgnoresCaseOrdinally) {
    std::vector<Account> accounts{account(L"alice", false), account(L"\u00c9mile", true), account(L"Bob", false)};
    ASSERT_TRUE(findAccount(accounts, L"BOB"));
    EXPECT_EQ(findAccount(accounts, L"BOB")->name, L"Bob");
    ASSERT_TRUE(findAccount(accounts, L"\u00e9MILE"));
    EXPECT_TRUE(findAccount(accounts, L"\u00e9MILE")->administrator);
    EXPECT_FALSE(findAccount(accounts, L" alice"));
    EXPECT_FALSE(findAccount(accounts, L"ali"));
    EXPECT_FALSE(findAccount({}, L"alice"));
}

TEST(KeyFiles, AuthorizedKeysPath) {
    SshPaths paths{L"C:\\ProgramData\\ssh", L"C:\\ProgramData\\Olvarin\\keys.tsv",
                   [](const std::wstring& name) { return name == L"bob" ? std::wstring() : L"C:\\Users\\" + name; },
                   true};
    std::wstring error;
    EXPECT_EQ(authorizedKeysPath(paths, account(L"ann", true), true, error),
              L"C:\\ProgramData\\ssh\\administrators_authorized_keys");
    EXPECT_EQ(authorizedKeysPath(paths, account(L"bob", true), true, error),
              L"C:\\ProgramData\\ssh\\administrators_authorized_keys");  // the profile does not matter
    EXPECT_EQ(authorizedKeysPath(paths, account(L"ann", true), false, error), L"C:\\Users\\ann\\.ssh\\authorized_keys");
    EXPECT_EQ(authorizedKeysPath(paths, account(L"ann", false), true, error), L"C:\\Users\\ann\\.ssh\\authorized_keys");
    EXPECT_TRUE(error.empty());

    const std::wstring neverSignedIn =
        L"bob has never signed in on this PC, so it has no profile folder for keys yet. Sign in as bob once (here, or "
        L"over SSH with its password), then add the key.";
    EXPECT_EQ(authorizedKeysPath(paths, account(L"bob", false), true, error), L"");
    EXPECT_EQ(error, neverSignedIn);
    paths.profileFolderOf = nullptr;
    error.clear();
    EXPECT_EQ(authorizedKeysPath(paths, account(L"bob", false), false, error), L"");
    EXPECT_EQ(error, neverSignedIn);
}

TEST(KeyFiles, PermissionsText) {
    EXPECT_EQ(keyFileSddl(L""), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
    EXPECT_EQ(keyFileSddl(L"S-1-5-21-1-2-3-1001"), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-1-2-3-1001)");
}

TEST(KeyFiles, ErrorTexts) {
    EXPECT_EQ(accessErrorText(5), L"access denied (Olvarin needs administrator rights)");
    EXPECT_EQ(accessErrorText(2), windowsErrorText(2));
    EXPECT_EQ(accessErrorText(kErrorReparsePoint),
              L"the path leads through a link (a reparse point), which Olvarin does not follow.");
    EXPECT_EQ(accessErrorText(kErrorOutsideFolder),
              L"the file is not where its path says (a link, a replaced folder or a second name of another file "
              L"leads elsewhere), which Olvarin does not follow.");
    EXPECT_EQ(accessErrorPhrase(kErrorReparsePoint),
              L"the path leads through a link (a reparse point), which Olvarin does not follow");
    EXPECT_EQ(accessErrorPhrase(5), L"access denied (Olvarin needs administrator rights)");
}

// Only the local account of that name: a group, a well-known account or a name of another domain
// gives no SID for key-file permissions or a profile.
TEST(KeyFiles, AccountSidsAreLocalUsersOnly) {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(computer, &size));
    std::wstring user = currentUser();
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof(sid);
    wchar_t domain[256] = {};
    DWORD domainSize = 256;
    SID_NAME_USE use = SidTypeUnknown;
    ASSERT_TRUE(LookupAccountNameW(nullptr, (std::wstring(computer) + L"\\" + user).c_str(), sid, &sidSize, domain,
                                   &domainSize, &use));
    EXPECT_EQ(accountSidString(user), sidToString(sid));
    const std::wstring names[] = {L"Administrators", L"SYSTEM", L"NT AUTHORITY\\SYSTEM", L"", L"a@b",
                                  std::wstring(computer) + L"\\" + user, L"OTHERDOMAIN\\" + user};
    for (const std::wstring& name : names)
        EXPECT_EQ(accountSidString(name), L"") << wideToUtf8(name);
}

TEST(KeyFiles, AccountLookupsOnThisSystem) {
    std::wstring user = currentUser();
    std::wstring sid = accountSidString(user);
    EXPECT_EQ(sid.rfind(L"S-1-5-", 0), 0u) << wideToUtf8(sid);
    EXPECT_EQ(accountSidString(L"no-such-user-olvarin"), L"");
    std::wstring profile = profileFolder(user);
    ASSERT_FALSE(profile.empty());
    DWORD attributes = GetFileAttributesW(profile.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(profileFolder(L"no-such-user-olvarin"), L"");

    SshPaths paths = sshPaths();
    EXPECT_EQ(paths.sshFolder, programDataFolder() + L"\\ssh");
    EXPECT_EQ(paths.keyHistoryPath, programDataFolder() + L"\\Olvarin\\keys.tsv");
    EXPECT_TRUE(paths.setPermissions);
    ASSERT_TRUE(paths.profileFolderOf);
    EXPECT_EQ(paths.profileFolderOf(user), profile);
}

TEST(KeyFiles, ReadWholeFile) {
    test::TempFolder folder;
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(folder.file(L"missing"), bytes), (uint32_t)ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readWholeFile(folder.file(L"no-folder\\file"), bytes), (uint32_t)ERROR_PATH_NOT_FOUND);

    std::string big;
    for (int i = 0; i < 20000; ++i) big += (char)(i * 7 + i / 256);
    ASSERT_TRUE(test::writeFile(folder.file(L"big"), big));
    EXPECT_EQ(contentOf(folder.file(L"big")), big);
    ASSERT_TRUE(test::writeFile(folder.file(L"empty"), ""));
    EXPECT_EQ(contentOf(folder.file(L"empty")), "");

    // Other readers and writers may hold the file open.
    HANDLE open = CreateFileW(folder.file(L"big").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_EQ(contentOf(folder.file(L"big")), big);
    CloseHandle(open);
}

TEST(KeyFiles, WriteNewAndExisting) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"authorized_keys");
    EXPECT_EQ(writeFileAtomic(path, "one\n"), 0u);
    EXPECT_EQ(contentOf(path), "one\n");
    EXPECT_EQ(writeFileAtomic(path, "two\r\n"), 0u);
    EXPECT_EQ(contentOf(path), "two\r\n");
    EXPECT_EQ(writeFileAtomic(path, ""), 0u);
    EXPECT_EQ(contentOf(path), "");
    expectNoLeftovers(path);

    // A file at the name earlier versions gave their temporary file is someone's own: left alone.
    ASSERT_TRUE(test::writeFile(path + L".olvarin-new", "the user's"));
    EXPECT_EQ(writeFileAtomic(path, "three"), 0u);
    EXPECT_EQ(contentOf(path), "three");
    EXPECT_EQ(contentOf(path + L".olvarin-new"), "the user's");
    expectNoLeftovers(path);

    EXPECT_EQ(writeFileAtomic(folder.file(L"missing\\file"), "x"), (uint32_t)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(olvarin::test::pathExists(folder.file(L"missing")));
}

TEST(KeyFiles, WriteWithKeyFilePermissions) {
    test::TempFolder folder;
    std::wstring sid = accountSidString(currentUser());
    std::wstring path = folder.file(L"authorized_keys");
    WriteOptions options;
    options.setAcl = true;
    options.sid = sid;
    EXPECT_EQ(writeFileAtomic(path, "new\n", options), 0u);
    EXPECT_EQ(contentOf(path), "new\n");
    EXPECT_EQ(writeFileAtomic(path, "newer\n", options), 0u);
    EXPECT_EQ(contentOf(path), "newer\n");
    options.setOwner = true;
    EXPECT_EQ(writeFileAtomic(path, "owned\n", options), 0u);
    EXPECT_EQ(contentOf(path), "owned\n");
    expectNoLeftovers(path);

    // A folder at the target's name: the new file cannot take its place and is removed again.
    std::wstring target = folder.file(L"a-folder");
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    EXPECT_NE(writeFileAtomic(target, "new", options), 0u);
    EXPECT_TRUE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    expectNoLeftovers(target);

    EXPECT_EQ(setFileAcl(path, sid, false), 0u);
    EXPECT_EQ(setFileAcl(path, L"", false), 0u);
    EXPECT_EQ(setFileAcl(path, sid, true), 0u);
    EXPECT_EQ(setFileAcl(folder.path(), sid, false), 0u);
    EXPECT_EQ(setFileAcl(folder.file(L"missing"), sid, false), (uint32_t)ERROR_FILE_NOT_FOUND);
    EXPECT_NE(setFileAcl(path, L"not-a-sid", false), 0u);
    EXPECT_EQ(contentOf(path), "owned\n");
}

// Every failure that can be provoked leaves the old file whole and nothing else behind.
TEST(KeyFiles, FailedWritesKeepTheOldFile) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"sshd_config");
    ASSERT_TRUE(test::writeFile(path, "old"));

    // The target is held open without delete sharing.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_NE(writeFileAtomic(path, "new"), 0u);
    CloseHandle(held);
    EXPECT_EQ(contentOf(path), "old");
    expectNoLeftovers(path);

    // The target is a folder: the move fails and the folder stays as it was.
    std::wstring target = folder.file(L"a-folder");
    ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(target + L"\\inside", "kept"));
    EXPECT_NE(writeFileAtomic(target, "new"), 0u);
    EXPECT_EQ(contentOf(target + L"\\inside"), "kept");
    expectNoLeftovers(target);
}

TEST(KeyFiles, PathDirectlyInside) {
    const std::wstring folder = L"\\Device\\HarddiskVolume2\\Users\\alice\\.ssh";
    struct {
        std::wstring folder, file;
        bool inside;
    } cases[] = {
        {folder, folder + L"\\authorized_keys", true},
        {folder, L"\\DEVICE\\harddiskvolume2\\users\\ALICE\\.SSH\\authorized_keys", true},
        {folder + L"\\", folder + L"\\authorized_keys", true},
        {L"\\\\?\\C:\\", L"\\\\?\\C:\\file", true},
        {folder, folder, false},
        {folder, folder + L"\\", false},
        {folder, folder + L"\\sub\\authorized_keys", false},
        {folder, folder + L"2\\authorized_keys", false},
        {folder, L"\\Device\\HarddiskVolume2\\Users\\mallory\\.ssh\\authorized_keys", false},
        {folder, L"\\Device\\HarddiskVolume3\\Users\\alice\\.ssh\\authorized_keys", false},
        {folder, folder + L"\\authorized_keys:stream", false},
        {folder, folder + L"\\a/b", false},
        {L"", L"\\file", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pathDirectlyInside(c.folder, c.file), c.inside) << wideToUtf8(c.file);
}

// While a folder is held nobody can rename or remove it; the program itself goes on working in it.
TEST(KeyFiles, AHeldFolderStaysInPlace) {
    test::TempFolder root;
    std::wstring folder = root.file(L".ssh");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    {
        HeldFolder held;
        ASSERT_EQ(held.hold(folder), 0u);
        EXPECT_FALSE(MoveFileW(folder.c_str(), root.file(L"moved").c_str()));
        EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
        EXPECT_TRUE(olvarin::test::pathExists(folder));

        std::wstring path = folder + L"\\authorized_keys";
        WriteOptions options;
        options.folder = &held;
        EXPECT_EQ(writeFileAtomic(path, "one\n", options), 0u);
        options.setAcl = true;
        EXPECT_EQ(writeFileAtomic(path, "two\n", options), 0u);
        std::string bytes;
        EXPECT_EQ(readWholeFile(held, path, bytes), 0u);
        EXPECT_EQ(bytes, "two\n");
        EXPECT_EQ(readWholeFile(held, folder + L"\\missing", bytes), (uint32_t)ERROR_FILE_NOT_FOUND);
        expectNoLeftovers(path);

        // A file of another folder, even one of the same name, is not inside.
        ASSERT_TRUE(CreateDirectoryW(root.file(L".ssh2").c_str(), nullptr));
        ASSERT_TRUE(test::writeFile(root.file(L".ssh2\\authorized_keys"), "elsewhere"));
        EXPECT_EQ(readWholeFile(held, root.file(L".ssh2\\authorized_keys"), bytes), kErrorOutsideFolder);
        EXPECT_EQ(bytes, "");
        ASSERT_TRUE(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
        ASSERT_TRUE(test::writeFile(folder + L"\\sub\\authorized_keys", "deeper"));
        EXPECT_EQ(readWholeFile(held, folder + L"\\sub\\authorized_keys", bytes), kErrorOutsideFolder);
        EXPECT_EQ(writeFileAtomic(folder + L"\\sub\\authorized_keys", "new", options), kErrorOutsideFolder);
        EXPECT_EQ(contentOf(folder + L"\\sub\\authorized_keys"), "deeper");
        expectNoLeftovers(folder + L"\\sub\\authorized_keys");
    }
    EXPECT_TRUE(MoveFileW(folder.c_str(), root.file(L"moved").c_str()));

    HeldFolder held;
    EXPECT_EQ(held.hold(root.file(L"missing")), (uint32_t)ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(test::writeFile(root.file(L"a-file"), "x"));
    EXPECT_EQ(held.hold(root.file(L"a-file")), (uint32_t)ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(held.held());
    WriteOptions options;
    options.folder = &held;
    EXPECT_EQ(writeFileAtomic(root.file(L"moved\\x"), "x", options), (uint32_t)ERROR_INVALID_HANDLE);
}

// A folder swapped under the program (or a link inside it) makes a file open somewhere else. Wine
// lets no held folder be swapped and follows no links, so the final path is reported elsewhere here.
TEST(KeyFiles, AFileThatLiesElsewhereIsNeitherReadNorWritten) {
    test::TempFolder root;
    std::wstring folder = root.file(L".ssh");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring path = folder + L"\\authorized_keys";
    ASSERT_TRUE(test::writeFile(path, "old"));
    int calls = 0;
    HeldFolder held([&calls](HANDLE handle, std::wstring& finalPath) -> uint32_t {
        wchar_t buffer[1024];
        DWORD n = GetFinalPathNameByHandleW(handle, buffer, 1024, 0);
        if (n == 0 || n >= 1024) return GetLastError();
        finalPath.assign(buffer, n);
        // The first call is the folder's own; every file then turns out to be in a swapped-in folder.
        if (calls++ > 0) finalPath.insert(finalPath.rfind(L'\\'), L"\\swapped-in");
        return 0;
    });
    ASSERT_EQ(held.hold(folder), 0u);
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(held, path, bytes), kErrorOutsideFolder);
    EXPECT_EQ(bytes, "");
    WriteOptions options;
    options.folder = &held;
    for (bool setAcl : {false, true}) {
        options.setAcl = setAcl;
        EXPECT_EQ(writeFileAtomic(path, "new", options), kErrorOutsideFolder);
        EXPECT_EQ(writeFileAtomic(folder + L"\\new-file", "new", options), kErrorOutsideFolder);
    }
    EXPECT_EQ(contentOf(path), "old");
    EXPECT_FALSE(olvarin::test::pathExists(folder + L"\\new-file"));
    expectNoLeftovers(path);
    expectNoLeftovers(folder + L"\\new-file");
}

// A key file that is a second name of another file would copy that file's content into one its
// owner can read.
TEST(KeyFiles, AHardLinkIsNotReadInAHeldFolder) {
    test::TempFolder root;
    std::wstring folder = root.file(L".ssh");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(test::writeFile(root.file(L"secret"), "not for the user"));
    std::wstring path = folder + L"\\authorized_keys";
    ASSERT_TRUE(CreateHardLinkW(path.c_str(), root.file(L"secret").c_str(), nullptr));
    HeldFolder held;
    ASSERT_EQ(held.hold(folder), 0u);
    std::string bytes;
    EXPECT_EQ(readWholeFile(held, path, bytes), kErrorOutsideFolder);
    EXPECT_EQ(bytes, "");
    // Rewriting the name replaces the link, never the file behind it.
    WriteOptions options;
    options.folder = &held;
    options.setAcl = true;
    EXPECT_EQ(writeFileAtomic(path, "mine", options), 0u);
    EXPECT_EQ(contentOf(path), "mine");
    EXPECT_EQ(contentOf(root.file(L"secret")), "not for the user");
}

// A write that must not replace anything fails on a taken name, even one its own check did not see,
// and leaves nothing behind; the handle it hands over removes exactly the file it made.
TEST(KeyFiles, AWriteThatKeepsExistingFilesReplacesNothing) {
    test::TempFolder root;
    for (bool setAcl : {false, true}) {
        std::wstring path = root.file(setAcl ? L"with-acl" : L"plain");
        ASSERT_TRUE(test::writeFile(path, "the user's"));
        UniqueFile created;
        WriteOptions options;
        options.setAcl = setAcl;
        options.keepExisting = true;
        options.created = &created;
        EXPECT_EQ(writeFileAtomic(path, "new", options), (uint32_t)ERROR_FILE_EXISTS) << setAcl;
        EXPECT_FALSE(created);
        EXPECT_EQ(contentOf(path), "the user's");
        expectNoLeftovers(path);

        std::wstring fresh = path + L".key";
        EXPECT_EQ(writeFileAtomic(fresh, "new", options), 0u) << setAcl;
        ASSERT_TRUE(created);
        EXPECT_TRUE(olvarin::test::pathExists(fresh));
        expectNoLeftovers(fresh);
        created.reset();
        EXPECT_EQ(contentOf(fresh), "new");

        ASSERT_TRUE(DeleteFileW(fresh.c_str()));
        EXPECT_EQ(writeFileAtomic(fresh, "new", options), 0u) << setAcl;
        deleteByHandle(created);
        EXPECT_FALSE(olvarin::test::pathExists(fresh));
        EXPECT_EQ(contentOf(path), "the user's");
    }
}

// The held folder's own handle finds, renames and deletes its entries: a name is resolved there,
// not against the current folder or a path walked again.
TEST(KeyFiles, NamesAreResolvedInTheHeldFolder) {
    test::TempFolder root, elsewhere;
    ASSERT_TRUE(test::writeFile(root.file(L"a"), "a"));
    ASSERT_TRUE(test::writeFile(elsewhere.file(L"b"), "elsewhere"));
    ASSERT_TRUE(test::writeFile(elsewhere.file(L"a"), "elsewhere"));
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
    HeldFolder held;
    ASSERT_EQ(held.hold(root.path()), 0u);

    UniqueFile file;
    EXPECT_EQ(held.open(L"b", FILE_READ_ATTRIBUTES, file), (uint32_t)ERROR_FILE_NOT_FOUND);
    for (const wchar_t* name : {L"", L".", L"..", L"..\\a", L"sub\\a", L"a:stream", L"C:\\a", L"sub/a"})
        EXPECT_EQ(held.open(name, FILE_READ_ATTRIBUTES, file), (uint32_t)ERROR_INVALID_NAME) << wideToUtf8(name);
    ASSERT_EQ(held.open(L"a", DELETE | FILE_READ_ATTRIBUTES, file), 0u);
    ASSERT_TRUE(test::writeFile(root.file(L"b"), "b"));
    EXPECT_EQ(held.rename(file.get(), L"b", false), (uint32_t)ERROR_ALREADY_EXISTS);
    EXPECT_EQ(held.rename(file.get(), L"b", true), 0u);
    file.reset();
    EXPECT_EQ(contentOf(root.file(L"b")), "a");
    EXPECT_FALSE(olvarin::test::pathExists(root.file(L"a")));
    EXPECT_EQ(held.remove(L"b"), 0u);
    EXPECT_EQ(held.remove(L"b"), 0u);  // already gone
    EXPECT_FALSE(olvarin::test::pathExists(root.file(L"b")));

    // The current folder's files of the same names are untouched.
    EXPECT_EQ(contentOf(elsewhere.file(L"a")), "elsewhere");
    EXPECT_EQ(contentOf(elsewhere.file(L"b")), "elsewhere");
    SetCurrentDirectoryW(before);
}

// A scanner or an indexer holds a file for a moment; the replacement waits for it.
TEST(KeyFiles, BusyReplacementsAreRetried) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"sshd_config");
    struct {
        const char* what;
        uint32_t busy;
        int busyCalls;
        uint32_t result;
        int calls;
        std::string content;
    } cases[] = {
        {"a sharing violation twice", ERROR_SHARING_VIOLATION, 2, 0, 3, "new"},
        {"access denied five times", ERROR_ACCESS_DENIED, 5, 0, 6, "new"},
        {"1175 all the time", ERROR_UNABLE_TO_REMOVE_REPLACED, 100, ERROR_UNABLE_TO_REMOVE_REPLACED, 6, "old"},
        {"1176 is no busy file", ERROR_UNABLE_TO_MOVE_REPLACEMENT, 100, ERROR_UNABLE_TO_MOVE_REPLACEMENT, 1, "old"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::writeFile(path, "old"));
        int calls = 0;
        WriteOptions options;
        options.replace = [&](const std::wstring& target, const std::wstring& replacement, const std::wstring& backup) {
            if (++calls <= c.busyCalls) return c.busy;
            return ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr)
                       ? 0u
                       : (uint32_t)GetLastError();
        };
        EXPECT_EQ(writeFileAtomic(path, "new", options), c.result) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(contentOf(path), c.content) << c.what;
        expectNoLeftovers(path);
    }

    // The real thing: the target is open without delete sharing for a quarter of a second.
    for (bool setAcl : {false, true}) {
        ASSERT_TRUE(test::writeFile(path, "old"));
        HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread scanner([held] {
            Sleep(250);
            CloseHandle(held);
        });
        WriteOptions options;
        options.setAcl = setAcl;
        EXPECT_EQ(writeFileAtomic(path, "new", options), 0u) << setAcl;
        scanner.join();
        EXPECT_EQ(contentOf(path), "new");
        expectNoLeftovers(path);
    }
}

// When ReplaceFileW has moved the old file aside and it cannot be moved back, the new file takes the
// name: the write has happened and says so.
TEST(KeyFiles, ANewFileThatTookThePlaceCountsAsWritten) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"sshd_config");
    ASSERT_TRUE(test::writeFile(path, "old"));
    HANDLE backupHeld = INVALID_HANDLE_VALUE;
    std::wstring backupName;
    WriteOptions options;
    options.replace = [&](const std::wstring& target, const std::wstring&, const std::wstring& backup) {
        backupName = backup;
        MoveFileW(target.c_str(), backup.c_str());
        backupHeld = CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    };
    EXPECT_EQ(writeFileAtomic(path, "new", options), 0u);
    ASSERT_NE(backupHeld, INVALID_HANDLE_VALUE);
    CloseHandle(backupHeld);
    EXPECT_EQ(contentOf(path), "new");
    // The old content is still there under the backup name. That name was this write's own; the
    // next write makes its own names and leaves this file alone.
    EXPECT_EQ(test::leftoverWorkFiles(folder.path()), std::vector<std::wstring>{leafName(backupName)});
    EXPECT_EQ(contentOf(backupName), "old");
    EXPECT_EQ(writeFileAtomic(path, "newer"), 0u);
    EXPECT_EQ(contentOf(path), "newer");
    EXPECT_EQ(contentOf(backupName), "old");
    ASSERT_TRUE(DeleteFileW(backupName.c_str()));
    expectNoLeftovers(path);
}

// ReplaceFileW can stop half-way; the old file must never be lost.
TEST(KeyFiles, ReplaceStoppingHalfWay) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"keys.tsv");
    struct {
        const char* what;
        std::function<uint32_t(const std::wstring&, const std::wstring&, const std::wstring&)> replace;
        uint32_t result;
        std::string content;
    } cases[] = {
        {"1176: the old file is gone, the new one is whole",
         [](const std::wstring& target, const std::wstring&, const std::wstring&) {
             DeleteFileW(target.c_str());
             return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT;
         },
         0, "new"},
        {"1176: both files kept their names",
         [](const std::wstring&, const std::wstring&, const std::wstring&) {
             return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT;
         },
         ERROR_UNABLE_TO_MOVE_REPLACEMENT, "old"},
        {"1177: the old file stands under the backup name",
         [](const std::wstring& target, const std::wstring&, const std::wstring& backup) {
             MoveFileW(target.c_str(), backup.c_str());
             return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
         },
         ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, "old"},
        {"another failure with nothing changed",
         [](const std::wstring&, const std::wstring&, const std::wstring&) { return (uint32_t)ERROR_ACCESS_DENIED; },
         ERROR_ACCESS_DENIED, "old"},
        {"the real replacement", nullptr, 0, "new"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::writeFile(path, "old"));
        WriteOptions options;
        options.replace = c.replace;
        EXPECT_EQ(writeFileAtomic(path, "new", options), c.result) << c.what;
        EXPECT_EQ(contentOf(path), c.content) << c.what;
        expectNoLeftovers(path);
    }
}

TEST(KeyFiles, NamesThatPathsCannotReach) {
    struct {
        std::wstring name;
        bool dotOrBlank, device;
    } cases[] = {
        {L"office", false, false},
        {L"office.key", false, false},
        {L".ssh", false, false},
        {L"office..pub", false, false},
        {L"office.", true, false},
        {L"office ", true, false},
        {L"office. .", true, false},
        {L"CON", false, true},
        {L"con", false, true},
        {L"Nul.txt", false, true},
        {L"nul.tar.gz", false, true},
        {L"nul .key", false, true},
        {L"aux.", true, true},
        {L"PRN ", true, true},
        {L"COM1", false, true},
        {L"com9.key", false, true},
        {L"Lpt5", false, true},
        {L"COM\u00B9", false, true},
        {L"lpt\u00B2.key", false, true},
        {L"LPT\u00B3", false, true},
        {L"COM0", false, false},
        {L"COM10", false, false},
        {L"LPT\u2074", false, false},
        {L"COM", false, false},
        {L"CONSOLE", false, false},
        {L"con-key", false, false},
        {L"connection.key", false, false},
        {L"anul", false, false},
        {L"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(endsInDotOrBlank(c.name), c.dotOrBlank) << wideToUtf8(c.name);
        EXPECT_EQ(isDeviceName(c.name), c.device) << wideToUtf8(c.name);
    }
}

// Made by the native calls, such a name would stand in the folder out of reach of every program
// that goes by path (ssh -i, Explorer): the held folder never makes one.
TEST(KeyFiles, TheHeldFolderMakesNoNameThatPathsCannotReach) {
    test::TempFolder folder;
    HeldFolder held;
    ASSERT_EQ(held.hold(folder.path()), 0u);
    for (const wchar_t* name : {L"office.", L"office ", L"nul", L"Com1.key", L"lpt\u00B2.pub", L"aux .txt"}) {
        UniqueFile file;
        EXPECT_EQ(held.create(name, nullptr, file), (uint32_t)ERROR_INVALID_NAME) << wideToUtf8(name);
        EXPECT_FALSE(file);
        UniqueFile made;
        ASSERT_EQ(held.create(L"made", nullptr, made), 0u);
        for (bool replace : {false, true})
            EXPECT_EQ(held.rename(made.get(), name, replace), (uint32_t)ERROR_INVALID_NAME) << wideToUtf8(name);
        deleteByHandle(made);
        for (bool keepExisting : {false, true}) {
            WriteOptions options;
            options.keepExisting = keepExisting;
            EXPECT_EQ(writeFileAtomic(folder.file(name), "key", options), (uint32_t)ERROR_INVALID_NAME)
                << wideToUtf8(name);
        }
        EXPECT_EQ(test::folderEntries(folder.path()), std::vector<std::wstring>{}) << wideToUtf8(name);
    }
}

// Files beside the target are someone's own, whatever their names: a write gives its temporary
// files names of their own and removes only what it made.
TEST(KeyFiles, FilesBesideTheTargetAreLeftAlone) {
    auto failedReplace = [](const std::wstring&, const std::wstring&, const std::wstring&) {
        return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    };
    struct {
        const char* what;
        bool existing;
        bool setAcl, keepExisting, takeFolderPermissions;
        ReplaceCall replace;
        uint32_t result;
        std::string content;
    } cases[] = {
        {"a new file", false, false, false, false, nullptr, 0, "new"},
        {"replaced in place", true, false, false, false, nullptr, 0, "new"},
        {"a replacement that changed nothing", true, false, false, false, failedReplace,
         ERROR_UNABLE_TO_MOVE_REPLACEMENT, "old"},
        {"with the key-file permissions", true, true, false, false, nullptr, 0, "new"},
        {"never replacing", false, true, true, false, nullptr, 0, "new"},
        {"taking the folder's permissions", true, false, false, true, nullptr, 0, "new"},
    };
    const std::string users = "the user's file", usersOther = "the user's other file";
    for (const auto& c : cases) {
        test::TempFolder folder;
        std::wstring path = folder.file(L"office");
        if (c.existing) {
            ASSERT_TRUE(test::writeFile(path, "old"));
        }
        ASSERT_TRUE(test::writeFile(path + L".olvarin-new", users));
        ASSERT_TRUE(test::writeFile(path + L".olvarin-old", usersOther));
        WriteOptions options;
        options.setAcl = c.setAcl;
        options.keepExisting = c.keepExisting;
        options.takeFolderPermissions = c.takeFolderPermissions;
        options.replace = c.replace;
        EXPECT_EQ(writeFileAtomic(path, "new", options), c.result) << c.what;
        EXPECT_EQ(contentOf(path), c.content) << c.what;
        EXPECT_EQ(contentOf(path + L".olvarin-new"), users) << c.what;
        EXPECT_EQ(contentOf(path + L".olvarin-old"), usersOther) << c.what;
        EXPECT_EQ(test::folderEntries(folder.path()).size(), 3u) << c.what;
    }

}

// Moved over the old file through its handle, never replaced in place: the file that stands at
// the name is the one the write created, with the permissions it was created with.
TEST(KeyFiles, TakingTheFolderPermissionsMovesTheNewFileIn) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"keys.tsv");
    ASSERT_TRUE(test::writeFile(path, "old"));
    int replaced = 0;
    UniqueFile created;
    WriteOptions options;
    options.takeFolderPermissions = true;
    options.replace = [&](const std::wstring&, const std::wstring&, const std::wstring&) -> uint32_t {
        ++replaced;
        return ERROR_ACCESS_DENIED;
    };
    options.created = &created;
    EXPECT_EQ(writeFileAtomic(path, "new", options), 0u);
    EXPECT_EQ(replaced, 0);
    ASSERT_TRUE(created);
    BY_HANDLE_FILE_INFORMATION made{}, now{};
    ASSERT_TRUE(GetFileInformationByHandle(created.get(), &made));
    created.reset();
    EXPECT_EQ(contentOf(path), "new");
    UniqueFile standing(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(standing);
    ASSERT_TRUE(GetFileInformationByHandle(standing.get(), &now));
    EXPECT_EQ(made.nFileIndexLow, now.nFileIndexLow);
    EXPECT_EQ(made.nFileIndexHigh, now.nFileIndexHigh);
    expectNoLeftovers(path);
}

}  // namespace
}  // namespace olvarin
