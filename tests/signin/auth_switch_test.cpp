#include "signin/auth_switch.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/system.h"
#include "key_test_fixture.h"
#include "server/diagnosis.h"
#include "server/server_state.h"
#include "signin/sshd_config.h"
#include "standin_sshd.h"

namespace olvarin {
namespace {

using test::contentOf;
using test::ed25519Line;
using test::pathExists;
using test::SigninWorld;
using test::utf8;

const wchar_t kPubkeyOffFirst[] =
    L"Password authentication stays on while public key authentication is off; otherwise no one could sign in. Turn "
    L"public key authentication on first.";
const wchar_t kNoKey[] =
    L"Password authentication stays on until a key is installed, so you cannot lock yourself out. Generate a key "
    L"pair or import a public key first.";
const wchar_t kPasswordOffFirst[] =
    L"Public key authentication stays on while password authentication is off; otherwise no one could sign in. Turn "
    L"password authentication on first.";

// A key of alice's that sshd uses.
KeyEntry alicesKey() {
    KeyEntry key;
    key.user = L"alice";
    key.file = L"f";
    key.type = L"ssh-ed25519";
    key.blob = L"b";
    return key;
}

TEST(AuthSwitch, LockoutRules) {
    KeyEntry usable = alicesKey();
    KeyEntry ignored = usable;
    ignored.ignored = true;
    struct Case {
        const char* what;
        bool configRead;
        ConfigSwitch password, pubkey;
        std::vector<KeyEntry> keys;
        std::wstring passwordOff, pubkeyOff;
    } cases[] = {
        {"defaults with a key", true, ConfigSwitch::Absent, ConfigSwitch::Absent, {usable}, L"", L""},
        {"no usable key", true, ConfigSwitch::Yes, ConfigSwitch::Yes, {ignored}, kNoKey, L""},
        {"public keys off", true, ConfigSwitch::Yes, ConfigSwitch::No, {usable}, kPubkeyOffFirst, L""},
        {"public keys unknown", true, ConfigSwitch::Yes, ConfigSwitch::Unknown, {usable}, kPubkeyOffFirst, L""},
        {"passwords off", true, ConfigSwitch::No, ConfigSwitch::Yes, {usable}, L"", kPasswordOffFirst},
        {"passwords unknown", true, ConfigSwitch::Unknown, ConfigSwitch::Yes, {usable}, L"", kPasswordOffFirst},
        {"unreadable config", false, ConfigSwitch::Absent, ConfigSwitch::Absent, {usable}, L"", L""},
    };
    for (const Case& c : cases) {
        KeyInventory inventory;
        inventory.configRead = c.configRead;
        inventory.passwordSwitch = c.password;
        inventory.pubkeySwitch = c.pubkey;
        inventory.keys = c.keys;
        inventory.accounts = {test::makeAccount(L"alice")};
        EXPECT_EQ(authenticationLockout(inventory, "PasswordAuthentication"), c.passwordOff) << c.what;
        EXPECT_EQ(authenticationLockout(inventory, "PubkeyAuthentication"), c.pubkeyOff) << c.what;
    }
}

TEST(AuthSwitch, NoKeyCountWhileTheAdministratorsAreUnknown) {
    KeyInventory inventory;
    inventory.configRead = true;
    inventory.keys = {alicesKey()};
    inventory.accounts = {test::makeAccount(L"alice"), test::makeAccount(L"bob")};
    inventory.accounts[1].administratorKnown = false;
    EXPECT_EQ(authenticationLockout(inventory, "PasswordAuthentication"), administratorsUnknownText());
    EXPECT_EQ(authenticationLockout(inventory, "PubkeyAuthentication"), L"");
    // Public keys off comes first: that rule needs no key count.
    inventory.pubkeySwitch = ConfigSwitch::No;
    EXPECT_EQ(authenticationLockout(inventory, "PasswordAuthentication"), kPubkeyOffFirst);
}

TEST(AuthSwitch, BackupNames) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 5;
    t.wMinute = 6;
    t.wSecond = 9;
    t.wMilliseconds = 42;
    EXPECT_EQ(backupName(t), L"sshd_config-20240307-050609-042");
    EXPECT_TRUE(isBackupName(L"sshd_config-20240307-050609-042"));
    for (const wchar_t* name : {L"sshd_config-20240307-050609-042.txt", L"sshd_config-mine", L"sshd_config-",
                                L"SSHD_CONFIG-20240307-050609-042", L"sshd_config-2024030x-050609-042",
                                L"sshd_config-20240307_050609-042"})
        EXPECT_FALSE(isBackupName(name)) << utf8(name);
    EXPECT_EQ(backupFolder(), programDataFolder() + L"\\Olvarin\\backups");
}

std::wstring backupNumber(int i) {
    wchar_t text[40];
    swprintf(text, 40, L"sshd_config-2024010%d-000000-000", i);
    return text;
}

TEST(AuthSwitch, PruningKeepsTheNewestTenOfItsOwnNames) {
    std::vector<std::wstring> names{L"sshd_config-mine", L"sshd_config-20240101-000000-000.bak"};
    for (int i = 1; i <= 9; ++i) names.push_back(backupNumber(i));
    // Ten of ours besides the new one: the oldest goes.
    names.push_back(L"sshd_config-20231231-235959-999");
    EXPECT_EQ(backupsToPrune(names, backupNumber(9)), (std::vector<std::wstring>{}));
    std::wstring newest = L"sshd_config-20240201-000000-000";
    names.push_back(newest);
    EXPECT_EQ(backupsToPrune(names, newest), (std::vector<std::wstring>{L"sshd_config-20231231-235959-999"}));
    // A clock set back: the new backup sorts first and still stays.
    std::wstring early = L"sshd_config-20000101-000000-000";
    names.push_back(early);
    EXPECT_EQ(backupsToPrune(names, early),
              (std::vector<std::wstring>{L"sshd_config-20231231-235959-999", backupNumber(1)}));
}

TEST(AuthSwitch, BackupConfigWritesAndPrunesOnlyItsOwnFiles) {
    test::TempFolder root;
    std::wstring folder = root.file(L"backups");
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 1; i <= 9; ++i) test::writeFile(folder + L"\\" + backupNumber(i), "old");
    test::writeFile(folder + L"\\sshd_config-20000101-000000-000", "oldest");
    test::writeFile(folder + L"\\sshd_config-mine", "the user's own");
    CreateDirectoryW((folder + L"\\sshd_config-19990101-000000-000").c_str(), nullptr);

    std::wstring path = backupConfig("previous\r\nbytes", folder);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(contentOf(path), "previous\r\nbytes");
    EXPECT_FALSE(pathExists(folder + L"\\sshd_config-20000101-000000-000"));
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(pathExists(folder + L"\\" + backupNumber(i)));
    EXPECT_TRUE(pathExists(folder + L"\\sshd_config-mine"));
    EXPECT_TRUE(pathExists(folder + L"\\sshd_config-19990101-000000-000"));

    // The folder is made when missing; a file in its place makes the backup fail.
    EXPECT_FALSE(backupConfig("x", root.file(L"new-backups")).empty());
    test::writeFile(root.file(L"blocked"), "");
    EXPECT_EQ(backupConfig("x", root.file(L"blocked")), L"");
}

TEST(AuthSwitch, WhatACheckThatDidNotPassSays) {
    // Only an exit code of sshd's own is a rejection; a check that was stopped said nothing about
    // the file.
    struct Case {
        int code;
        std::wstring output;
        std::wstring said;
    } cases[] = {
        {255, L"line 3: Bad option: X", L"sshd rejected the new sshd_config: line 3: Bad option: X"},
        {1, L"", L"sshd rejected the new sshd_config."},
        {-2, L"", L"sshd -t did not finish checking the new sshd_config within 20 s and was stopped."},
        {-2, L"partial", L"sshd -t did not finish checking the new sshd_config within 20 s and was stopped."},
        {-3, L"", L"The check of the new sshd_config by sshd -t was cancelled because Olvarin is closing."},
        {-3, L"partial", L"The check of the new sshd_config by sshd -t was cancelled because Olvarin is closing."},
    };
    for (const Case& c : cases) EXPECT_EQ(sshdCheckFailure(c.code, c.output), c.said) << c.code;
}

// A world with a usable key for alice and a recorded sshd: no service, no check.
struct Switch : ::testing::Test {
    SigninWorld world;
    std::vector<std::wstring> logged;
    LogCallback log = [this](const std::wstring& line) { logged.push_back(line); };

    void SetUp() override {
        world.addAccount(L"alice");
        world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n");
    }
    Result set(const std::string& keyword, bool on) { return setAuthentication(keyword, on, log, world.system); }
    std::vector<std::wstring> backups() {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((world.system.backupFolder + L"\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
        while (FindNextFileW(find, &data));
        FindClose(find);
        return names;
    }
};

TEST_F(Switch, LockoutRulesReadFreshData) {
    world.writeConfig("PubkeyAuthentication no\n");
    EXPECT_EQ(set("PasswordAuthentication", false).message, kPubkeyOffFirst);
    world.writeConfig("PasswordAuthentication no\n");
    EXPECT_EQ(set("PubkeyAuthentication", false).message, kPasswordOffFirst);
    DeleteFileW(world.keysPath(L"alice").c_str());
    world.writeConfig("# stock\n");
    EXPECT_EQ(set("PasswordAuthentication", false).message, kNoKey);
    // Keys that sshd ignores do not count.
    world.accounts[0].administrator = true;
    world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n");
    world.writeConfig(test::kSharedFileBlock);
    EXPECT_EQ(set("PasswordAuthentication", false).message, kNoKey);
    EXPECT_EQ(contentOf(world.configPath()), test::kSharedFileBlock);
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(world.restarts, 0);
}

TEST_F(Switch, UnknownAdministratorsKeepPasswordsOn) {
    world.writeConfig("PasswordAuthentication yes\n");
    world.addAccount(L"admin", true);
    world.accounts.back().administratorKnown = false;
    Result r = set("PasswordAuthentication", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, administratorsUnknownText());
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\n");
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(world.restarts, 0);
    EXPECT_TRUE(set("PubkeyAuthentication", false).ok);
}

// What writeFileAtomic reports is what is on disk: a new file that took the place half-way is a
// change like any other, checked and restarted; an old file moved back is no change.
TEST_F(Switch, AReplacementStoppedHalfWayReportsWhatIsOnDisk) {
    world.writeConfig("PasswordAuthentication yes\n");
    HANDLE backupHeld = INVALID_HANDLE_VALUE;
    world.system.replaceFile = [&](const std::wstring& target, const std::wstring&, const std::wstring& backup) {
        MoveFileW(target.c_str(), backup.c_str());
        backupHeld = CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    };
    Result r = set("PasswordAuthentication", false);
    CloseHandle(backupHeld);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Password authentication is off. Only keys can sign in now.");
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication no\n");
    EXPECT_EQ(world.restarts, 1);

    world.system.replaceFile = [](const std::wstring& target, const std::wstring&, const std::wstring& backup) {
        MoveFileW(target.c_str(), backup.c_str());
        return (uint32_t)ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
    };
    r = set("PasswordAuthentication", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              L"Cannot write " + world.configPath() + L": " + accessErrorText(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2));
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication no\n");
    EXPECT_EQ(world.restarts, 1);
}

// A scanner holding sshd_config for a moment does not stop the roll-back.
TEST_F(Switch, TheRollBackWaitsForAFileHeldForAMoment) {
    for (bool existed : {true, false}) {
        if (existed) {
            world.writeConfig("PasswordAuthentication yes\n");
        } else {
            DeleteFileW(world.configPath().c_str());
        }
        std::thread scanner;
        bool heldIt = false;
        world.system.restart = [&](const LogCallback&, bool* wasRunning) {
            *wasRunning = false;
            if (scanner.joinable()) return Result{false, L"again"};
            HANDLE held = CreateFileW(world.configPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            heldIt = held != INVALID_HANDLE_VALUE;
            if (heldIt)
                scanner = std::thread([held] {
                    Sleep(250);
                    CloseHandle(held);
                });
            return Result{false, L"sshd did not start."};
        };
        Result r = set("PasswordAuthentication", false);
        if (scanner.joinable()) scanner.join();
        EXPECT_TRUE(heldIt);
        EXPECT_EQ(r.message, L"sshd did not start. The previous sshd_config is back.") << existed;
        if (existed) {
            EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\n");
        } else {
            EXPECT_FALSE(pathExists(world.configPath()));
        }
    }
}

TEST_F(Switch, AlreadyInTheWantedState) {
    struct Case {
        std::string config, keyword;
        bool on;
        std::wstring message;
    } cases[] = {
        {"# nothing said\n", "PasswordAuthentication", true, L"Password authentication is already on."},
        {"PasswordAuthentication no\n", "PasswordAuthentication", false, L"Password authentication is already off."},
        {"pubkeyauthentication YES\n", "PubkeyAuthentication", true, L"Public key authentication is already on."},
    };
    for (const Case& c : cases) {
        world.writeConfig(c.config);
        Result r = set(c.keyword, c.on);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(contentOf(world.configPath()), c.config);
    }
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(world.restarts, 0);
}

TEST_F(Switch, TurningOnIsNeverRefused) {
    // Both off and no key: switching either off would lock everybody out, switching on never does.
    DeleteFileW(world.keysPath(L"alice").c_str());
    world.writeConfig("PasswordAuthentication no\nPubkeyAuthentication no\n");
    Result r = set("PubkeyAuthentication", true);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Public key authentication is on. Installed keys can sign in.");
    r = set("PasswordAuthentication", true);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Password authentication is on. Windows accounts can sign in with their password.");
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\nPubkeyAuthentication yes\n");
}

TEST_F(Switch, TenBackupsStayTen) {
    std::wstring folder = world.system.backupFolder;
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring oldest = L"sshd_config-20231231-235959-999";
    test::writeFile(folder + L"\\" + oldest, "oldest");
    for (int i = 1; i <= 9; ++i) test::writeFile(folder + L"\\" + backupNumber(i), "old");
    world.writeConfig("Port 22\n");
    Result r = set("PasswordAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    std::vector<std::wstring> names = backups();
    EXPECT_EQ(names.size(), 10u);
    EXPECT_FALSE(pathExists(folder + L"\\" + oldest));
    for (int i = 1; i <= 9; ++i) EXPECT_TRUE(pathExists(folder + L"\\" + backupNumber(i)));
}

TEST_F(Switch, AnUnknownValueIsNeverAlreadyOn) {
    world.writeConfig("PasswordAuthentication maybe\n");
    Result r = set("PasswordAuthentication", true);
    EXPECT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Password authentication is on. Windows accounts can sign in with their password.");
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\n");
}

TEST_F(Switch, WithoutSshdTheChangeStandsUnchecked) {
    world.writeConfig("Port 22\r\n");
    Result r = set("PubkeyAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Public key authentication is off. Keys no longer sign in; they stay installed.");
    EXPECT_EQ(contentOf(world.configPath()), setConfigOption("Port 22\r\n", "PubkeyAuthentication", false));
    ASSERT_EQ(backups().size(), 1u);
    std::wstring backup = world.system.backupFolder + L"\\" + backups()[0];
    EXPECT_EQ(contentOf(backup), "Port 22\r\n");
    EXPECT_EQ(logged, (std::vector<std::wstring>{L"sshd_config: PubkeyAuthentication no (backup: " + backup + L")"}));
    EXPECT_EQ(world.restarts, 1);
}

TEST_F(Switch, ASshdThatCannotBeStartedIsLoggedAsNoCheck) {
    test::writeFile(world.root.file(L"sshd.exe"), "not a program");
    std::wstring sshd = world.root.file(L"sshd.exe");
    world.system.sshdProgram = [sshd] { return sshd; };
    world.writeConfig("");
    Result r = set("PasswordAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication no\r\n");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], L"sshd.exe could not be started, so the new sshd_config was not checked.");
}

TEST_F(Switch, MissingConfigNeedsTheSshFolder) {
    world.system.paths.sshFolder = world.root.file(L"no-ssh");
    Result r = set("PasswordAuthentication", true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, world.root.file(L"no-ssh") +
                             L" does not exist. Turn the SSH server on once (Overview page), then try again.");
    EXPECT_FALSE(pathExists(world.root.file(L"no-ssh")));
}

TEST_F(Switch, MissingConfigWithoutDefaultGetsOneLine) {
    ASSERT_EQ(findDefaultConfig(L""), L"");
    Result r = set("PasswordAuthentication", true);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\r\n");
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(logged, (std::vector<std::wstring>{L"sshd_config: PasswordAuthentication yes"}));
}

TEST_F(Switch, BackupOrWriteFailuresChangeNothing) {
    world.writeConfig("PasswordAuthentication yes\n");
    test::writeFile(world.root.file(L"blocked"), "");
    world.system.backupFolder = world.root.file(L"blocked");
    Result r = set("PasswordAuthentication", false);
    EXPECT_EQ(r.message,
              L"Cannot save a backup of sshd_config in " + world.root.file(L"blocked") + L"; nothing was changed.");
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\n");

    // An unreadable sshd_config (a folder in its place).
    DeleteFileW(world.configPath().c_str());
    CreateDirectoryW(world.configPath().c_str(), nullptr);
    world.system.backupFolder = world.root.file(L"backups");
    r = set("PasswordAuthentication", false);
    EXPECT_EQ(r.message,
              L"Cannot read " + world.configPath() + L": access denied (Olvarin needs administrator rights)");
    EXPECT_EQ(world.restarts, 0);
}

TEST_F(Switch, FailedRestartWithSshdStoppedPutsThePreviousFileBack) {
    world.writeConfig("PasswordAuthentication yes\r\n# keep these bytes\n");
    std::string before = contentOf(world.configPath());
    world.system.restart = [this](const LogCallback&, bool* wasRunning) {
        *wasRunning = true;
        ++world.restarts;
        return Result{false, L"sshd did not start again: error 1053"};
    };
    Result r = set("PasswordAuthentication", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"sshd did not start again: error 1053. The previous sshd_config is back.");
    EXPECT_EQ(contentOf(world.configPath()), before);
    EXPECT_EQ(world.restarts, 2);
    EXPECT_EQ(backups().size(), 1u);
}

TEST_F(Switch, FailedRestartWhileSshdRunsKeepsTheChangeForItsNextStart) {
    world.writeConfig("PasswordAuthentication yes\n");
    world.system.restart = [this](const LogCallback&, bool* wasRunning) {
        *wasRunning = true;
        ++world.restarts;
        return Result{false, L"Cannot stop sshd: Access denied."};
    };
    world.system.sshdRunning = [] { return true; };
    Result r = set("PasswordAuthentication", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              L"Cannot stop sshd: Access denied. Password authentication is off in sshd_config; sshd still runs with "
              L"the previous settings, and the change takes effect at its next restart.");
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication no\n");
    EXPECT_EQ(world.restarts, 1);
}

TEST_F(Switch, ARollBackThatFailsNamesTheBackup) {
    world.writeConfig("PasswordAuthentication yes\n");
    auto blocked = std::make_shared<bool>(false);
    world.system.replaceFile = [blocked](const std::wstring& target, const std::wstring& replacement,
                                         const std::wstring& backup) -> uint32_t {
        if (*blocked) return ERROR_UNABLE_TO_MOVE_REPLACEMENT;  // nothing moved
        return ReplaceFileW(target.c_str(), replacement.c_str(), backup.c_str(), 0, nullptr, nullptr)
                   ? 0
                   : (uint32_t)GetLastError();
    };
    world.system.restart = [blocked](const LogCallback&, bool* wasRunning) {
        *wasRunning = false;
        // From now on no write of sshd_config goes through.
        *blocked = true;
        return Result{false, L"sshd did not reach the running state in time."};
    };
    Result r = set("PasswordAuthentication", false);
    ASSERT_EQ(backups().size(), 1u);
    std::wstring backup = world.system.backupFolder + L"\\" + backups()[0];
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind(L"sshd did not reach the running state in time. The previous sshd_config could not be "
                              L"put back (",
                              0),
              0u)
        << utf8(r.message);
    EXPECT_NE(r.message.find(L"); its copy is " + backup + L"."), std::wstring::npos) << utf8(r.message);
    EXPECT_EQ(contentOf(backup), "PasswordAuthentication yes\n");
}

// With the prefix's sshd service registered from a folder of stand-ins: the check runs sshd.exe -t
// there and the restart goes to the service.
struct SwitchWithSshd : Switch {
    std::unique_ptr<test::StandInSshd> sshd;

    void SetUp() override {
        Switch::SetUp();
        sshd = std::make_unique<test::StandInSshd>(false);
        ASSERT_TRUE(sshd->service->ok()) << utf8(sshd->service->error());
        SigninSystem real = systemSignin();
        world.system.sshdProgram = real.sshdProgram;
        world.system.restart = real.restart;
        world.system.sshdRunning = real.sshdRunning;
    }
};

TEST_F(SwitchWithSshd, CheckedChangeRestartsSshd) {
    ASSERT_TRUE(sshd->service->start());
    DWORD before = sshd->service->processId();
    world.writeConfig("Port 22\n");
    Result r = set("PasswordAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Password authentication is off. Only keys can sign in now. sshd restarted.");
    EXPECT_EQ(contentOf(world.configPath()), "Port 22\nPasswordAuthentication no\n");
    EXPECT_EQ(sshd->service->state(), (DWORD)SERVICE_RUNNING);
    EXPECT_NE(sshd->service->processId(), before);
    std::string calls = sshd->checkCalls();
    EXPECT_NE(calls.find("\" -t -f \"" + utf8(world.configPath()) + "\""), std::string::npos) << calls;
    EXPECT_NE(logged.back().find(L"restarted"), std::wstring::npos);
    // The check wrote into a private working folder, gone afterwards.
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((world.system.workFolderBase + L"\\sshd-check-*").c_str(), &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(SwitchWithSshd, WithoutAWorkingFolderTheCheckIsSkippedAndSaidSo) {
    world.system.workFolderBase = world.root.file(L"no-such-folder");
    world.writeConfig("Port 22\n");
    Result r = set("PasswordAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(sshd->checkCalls(), "");
    bool said = false;
    for (const std::wstring& line : logged)
        said = said || (line.rfind(L"Cannot create " + world.system.workFolderBase, 0) == 0 &&
                        line.find(L"The new sshd_config was not checked.") != std::wstring::npos);
    EXPECT_TRUE(said);
}

TEST_F(SwitchWithSshd, StoppedSshdIsNotRestarted) {
    world.writeConfig("PubkeyAuthentication no\n");
    Result r = set("PubkeyAuthentication", true);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Public key authentication is on. Installed keys can sign in.");
    EXPECT_EQ(sshd->service->state(), (DWORD)SERVICE_STOPPED);
    EXPECT_FALSE(sshd->checkCalls().empty());
}

TEST_F(SwitchWithSshd, RejectedConfigPutsTheExactBytesBack) {
    ASSERT_TRUE(sshd->service->start());
    DWORD before = sshd->service->processId();
    std::string old = "\xEF\xBB\xBFPasswordAuthentication yes\r\nPort 22\nBadKeyword\r\n";
    world.writeConfig(old);
    sshd->checkAnswers(255, "/etc/ssh/sshd_config line 3:\r\n\tBad configuration   option: BadKeyword\r\n");
    Result r = set("PasswordAuthentication", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              L"sshd rejected the new sshd_config: /etc/ssh/sshd_config line 3: Bad configuration option: BadKeyword. "
              L"The previous file is back; nothing changed.");
    EXPECT_EQ(contentOf(world.configPath()), old);
    EXPECT_EQ(sshd->service->processId(), before);
    EXPECT_EQ(backups().size(), 1u);

    sshd->checkAnswers(1, "");
    EXPECT_EQ(set("PasswordAuthentication", false).message,
              L"sshd rejected the new sshd_config. The previous file is back; nothing changed.");
}

TEST_F(SwitchWithSshd, MissingConfigStartsFromTheDefaultAndIsDeletedWhenRejected) {
    test::writeFile(sshd->folder.file(L"sshd_config_default"), "# default\r\n#PasswordAuthentication yes\r\n");
    ASSERT_EQ(findDefaultConfig(sshdProgramPath()), sshd->folder.file(L"sshd_config_default"));
    sshd->checkAnswers(1, "bad");
    Result r = set("PasswordAuthentication", false);
    EXPECT_EQ(r.message, L"sshd rejected the new sshd_config: bad. The previous file is back; nothing changed.");
    EXPECT_FALSE(pathExists(world.configPath()));

    sshd->checkAnswers(0, "");
    r = set("PasswordAuthentication", false);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(world.configPath()),
              setConfigOption("# default\r\n#PasswordAuthentication yes\r\n", "PasswordAuthentication", false));
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(logged.back(), L"sshd_config: PasswordAuthentication no");
}

TEST_F(SwitchWithSshd, SshdThatDoesNotComeBackGetsThePreviousFile) {
    ASSERT_TRUE(sshd->service->start());
    world.writeConfig("PasswordAuthentication yes\n");
    // From now on the service program ends at once instead of starting.
    test::writeFile(sshd->folder.file(L"sshd-stand-in-no-start"), "");
    Result r = set("PasswordAuthentication", false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind(L"sshd did not", 0), 0u) << utf8(r.message);
    EXPECT_NE(r.message.find(L" The previous sshd_config is back."), std::wstring::npos) << utf8(r.message);
    EXPECT_EQ(contentOf(world.configPath()), "PasswordAuthentication yes\n");
    DeleteFileW(sshd->folder.file(L"sshd-stand-in-no-start").c_str());
}

}  // namespace
}  // namespace olvarin
