#include "signin/key_inventory.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "key_test_fixture.h"

namespace olvarin {
namespace {

using test::ed25519Line;
using test::SigninWorld;
using test::utf8;

std::vector<std::wstring> usersOf(const KeyInventory& inventory) {
    std::vector<std::wstring> users;
    for (const KeyEntry& key : inventory.keys) users.push_back(key.user + (key.ignored ? L" (ignored)" : L""));
    return users;
}

TEST(KeyInventory, ReadsOneFileLineByLine) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"authorized_keys");
    // BOM before the first key, CR LF and LF, a comment, a blank line, a broken line, the same key twice
    // and an options field.
    std::string content = "\xEF\xBB\xBF" + utf8(ed25519Line(1, L"first key")) + "\r\n# a remark\r\n\n" +
                          "ssh-ed25519 not-base64\n" + utf8(ed25519Line(2)) + "\n" +
                          "no-pty,from=\"10.0.0.1\" " + utf8(ed25519Line(1, L"again")) ;
    ASSERT_TRUE(test::writeFile(path, content));
    KeyHistory history{{keyFingerprint(test::ed25519Blob(2)), 1234567}};

    std::vector<KeyEntry> keys;
    std::wstring error = L"untouched";
    ASSERT_TRUE(readKeyFile(path, L"alice", false, true, history, keys, error));
    EXPECT_EQ(error, L"untouched");
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].comment, L"first key");
    EXPECT_EQ(keys[0].type, L"ssh-ed25519");
    EXPECT_EQ(keys[0].blob, test::ed25519Blob(1));
    EXPECT_EQ(keys[0].fingerprint, keyFingerprint(test::ed25519Blob(1)));
    EXPECT_EQ(keys[0].added, 0);
    EXPECT_EQ(keys[0].file, path);
    EXPECT_EQ(keys[0].user, L"alice");
    EXPECT_TRUE(keys[0].ignored);
    EXPECT_FALSE(keys[0].inAdministratorsFile);
    EXPECT_EQ(keys[1].comment, L"");
    EXPECT_EQ(keys[1].added, 1234567);
    EXPECT_EQ(keys[2].options, L"no-pty,from=\"10.0.0.1\"");
    EXPECT_EQ(keys[2].comment, L"again");
}

TEST(KeyInventory, MissingFileIsNoError) {
    test::TempFolder folder;
    std::vector<KeyEntry> keys;
    std::wstring error;
    EXPECT_TRUE(readKeyFile(folder.file(L"none\\authorized_keys"), L"a", false, false, {}, keys, error));
    EXPECT_TRUE(readKeyFile(folder.file(L"authorized_keys"), L"a", false, false, {}, keys, error));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(error.empty());
}

TEST(KeyInventory, WithoutConfigEverySwitchIsOnAndAdministratorsUseTheSharedFile) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"admin", true);
    world.addAccount(L"newbie", false, false, false);  // never signed in: skipped without a word
    world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n");
    world.writeKeys(L"admin", utf8(ed25519Line(2)) + "\n");
    test::writeFile(world.sharedKeysPath(), utf8(ed25519Line(3)) + "\n");

    KeyInventory inventory = collectKeyInventory(world.system.paths, world.accounts);
    EXPECT_TRUE(inventory.loaded);
    EXPECT_FALSE(inventory.configRead);
    EXPECT_TRUE(inventory.passwordAuthentication);
    EXPECT_TRUE(inventory.pubkeyAuthentication);
    EXPECT_TRUE(inventory.adminsShareFile);
    EXPECT_TRUE(inventory.errors.empty());
    EXPECT_EQ(inventory.configPath, world.configPath());
    EXPECT_EQ(inventory.adminKeysPath, world.sharedKeysPath());
    EXPECT_EQ(inventory.accounts.size(), 3u);
    // The shared file first, then the accounts in their order; the administrator's own file is read
    // but sshd does not look at it.
    EXPECT_EQ(usersOf(inventory), (std::vector<std::wstring>{L"", L"alice", L"admin (ignored)"}));
    EXPECT_TRUE(inventory.keys[0].inAdministratorsFile);
}

TEST(KeyInventory, ConfigDecidesSwitchesAndWhichFilesAreIgnored) {
    struct Case {
        std::string config;
        bool password, pubkey, shared;
        std::vector<std::wstring> users;
    } cases[] = {
        {"PasswordAuthentication no\n" + std::string(test::kSharedFileBlock), false, true, true,
         {L"", L"admin (ignored)", L"alice"}},
        {"PubkeyAuthentication no\n", true, false, false, {L" (ignored)", L"admin", L"alice"}},
        // A value sshd would not take reads as the default, and is kept as unknown.
        {"PasswordAuthentication maybe\n", true, true, false, {L" (ignored)", L"admin", L"alice"}},
    };
    for (const Case& c : cases) {
        SigninWorld world;
        world.addAccount(L"admin", true);
        world.addAccount(L"alice");
        world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n");
        world.writeKeys(L"admin", utf8(ed25519Line(2)) + "\n");
        test::writeFile(world.sharedKeysPath(), utf8(ed25519Line(3)) + "\n");
        world.writeConfig(c.config);

        KeyInventory inventory = collectKeyInventory(world.system.paths, world.accounts);
        EXPECT_TRUE(inventory.configRead) << c.config;
        EXPECT_EQ(inventory.passwordAuthentication, c.password) << c.config;
        EXPECT_EQ(inventory.pubkeyAuthentication, c.pubkey) << c.config;
        EXPECT_EQ(inventory.adminsShareFile, c.shared) << c.config;
        EXPECT_EQ(usersOf(inventory), c.users) << c.config;
    }
    SigninWorld world;
    world.writeConfig("PasswordAuthentication maybe\nPubkeyAuthentication no\n");
    KeyInventory inventory = collectKeyInventory(world.system.paths, world.accounts);
    EXPECT_EQ(inventory.passwordSwitch, ConfigSwitch::Unknown);
    EXPECT_EQ(inventory.pubkeySwitch, ConfigSwitch::No);
}

TEST(KeyInventory, UnreadableFilesCostOnlyTheirOwnKeys) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n");
    // A folder where a file should be cannot be opened for reading: access denied.
    CreateDirectoryW(world.sharedKeysPath().c_str(), nullptr);
    CreateDirectoryW(world.configPath().c_str(), nullptr);

    KeyInventory inventory = collectKeyInventory(world.system.paths, world.accounts);
    EXPECT_FALSE(inventory.configRead);
    EXPECT_TRUE(inventory.passwordAuthentication);
    ASSERT_EQ(inventory.errors.size(), 2u);
    EXPECT_EQ(inventory.errors[0],
              L"Cannot read " + world.configPath() + L": access denied (Olvarin needs administrator rights)");
    EXPECT_EQ(inventory.errors[1],
              L"Cannot read " + world.sharedKeysPath() + L": access denied (Olvarin needs administrator rights)");
    EXPECT_EQ(usersOf(inventory), (std::vector<std::wstring>{L"alice"}));
}

KeyEntry entry(const std::wstring& user, const std::wstring& file, int seed, bool ignored = false,
               bool shared = false) {
    KeyEntry key;
    key.user = user;
    key.file = file;
    key.type = L"ssh-ed25519";
    key.blob = test::ed25519Blob(seed);
    key.ignored = ignored;
    key.inAdministratorsFile = shared;
    return key;
}

TEST(KeyInventory, UsableKeysAreDistinctKeysThatCanSignIn) {
    std::vector<Account> accounts{test::makeAccount(L"admin", true), test::makeAccount(L"alice"),
                                  test::makeAccount(L"bob", false, true)};
    struct Case {
        const char* what;
        std::vector<KeyEntry> keys;
        std::vector<Account> accounts;
        unsigned usable;
    } cases[] = {
        {"none", {}, accounts, 0},
        {"all ignored", {entry(L"admin", L"a", 1, true), entry(L"", L"s", 2, true, true)}, accounts, 0},
        {"one key written twice in one file", {entry(L"alice", L"a", 1), entry(L"alice", L"a", 1)}, accounts, 1},
        {"the same key in two files", {entry(L"alice", L"a", 1), entry(L"admin", L"b", 1)}, accounts, 2},
        {"a disabled account's key", {entry(L"bob", L"b", 1)}, accounts, 0},
        {"the shared file with an enabled administrator", {entry(L"", L"s", 1, false, true)}, accounts, 1},
        {"the shared file with only a disabled administrator",
         {entry(L"", L"s", 1, false, true)},
         {test::makeAccount(L"admin", true, true), test::makeAccount(L"alice")},
         0},
        {"a key of an unknown account", {entry(L"ghost", L"g", 1)}, accounts, 0},
    };
    for (const Case& c : cases) {
        KeyInventory inventory;
        inventory.keys = c.keys;
        inventory.accounts = c.accounts;
        EXPECT_EQ(inventory.usableKeyCount(), c.usable) << c.what;
    }
}

TEST(KeyInventory, LinesSshdSkipsAreNoUsableKeys) {
    KeyInventory inventory;
    inventory.accounts = {test::makeAccount(L"alice")};
    auto with = [](const std::wstring& type, const std::wstring& options, int seed) {
        KeyEntry key = entry(L"alice", L"a", seed);
        key.type = type;
        key.options = options;
        return key;
    };
    inventory.keys = {with(L"ssh-ed25519", L"bogus", 1), with(L"ssh-dss", L"", 2),
                      with(L"ssh-ed25519", L"cert-authority", 3), with(L"ssh-ed25519", L"expiry-time=\"20200101Z\"", 4),
                      with(L"ssh-ed25519-cert-v01@openssh.com", L"", 5)};
    EXPECT_EQ(inventory.usableKeyCount(), 0u);
    inventory.keys.push_back(with(L"ssh-ed25519", L"restrict,expiry-time=\"20991231Z\"", 6));
    EXPECT_EQ(inventory.usableKeyCount(), 1u);
    EXPECT_TRUE(isLastUsableKey(inventory, inventory.keys.back()));
    EXPECT_FALSE(isLastUsableKey(inventory, inventory.keys.front()));
}

TEST(KeyInventory, AdministratorsKnown) {
    KeyInventory inventory;
    EXPECT_TRUE(inventory.administratorsKnown());
    inventory.accounts = {test::makeAccount(L"alice"), test::makeAccount(L"admin", true)};
    EXPECT_TRUE(inventory.administratorsKnown());
    inventory.accounts[1].administratorKnown = false;
    EXPECT_FALSE(inventory.administratorsKnown());
}

TEST(KeyInventory, LastUsableKey) {
    KeyInventory inventory;
    inventory.accounts = {test::makeAccount(L"alice"), test::makeAccount(L"bob", false, true)};
    inventory.keys = {entry(L"alice", L"a", 1), entry(L"alice", L"a", 1), entry(L"bob", L"b", 2)};
    EXPECT_TRUE(isLastUsableKey(inventory, entry(L"alice", L"a", 1)));
    EXPECT_FALSE(isLastUsableKey(inventory, entry(L"bob", L"b", 2)));  // it never counted
    inventory.keys.push_back(entry(L"alice", L"a", 3));
    EXPECT_FALSE(isLastUsableKey(inventory, entry(L"alice", L"a", 1)));
}

TEST(KeyHistory, ReadsEntriesAndDropsEverythingElse) {
    std::string text =
        "\xEF\xBB\xBF# Olvarin: when each SSH key was added (fingerprint, UTC time)\r\n"
        "SHA256:bbb\t2024-03-01T10:20:30Z\r\n"
        "SHA256:aaa\t-\n"
        "SHA256:bbb\t2024-05-06T07:08:09Z\n"  // the later line wins
        "SHA256:ccc 2024-01-01T00:00:00Z\n"   // no TAB
        "SHA2\t\n"                            // too short
        "MD5:ddd\t2024-01-01T00:00:00Z\n"     // not SHA256
        "  SHA256:eee\t not a time \n"
        "\n";
    KeyHistory history = parseKeyHistory(text);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[L"SHA256:aaa"], 0);
    EXPECT_EQ(history[L"SHA256:bbb"], parseIsoUtc(L"2024-05-06T07:08:09Z"));
    EXPECT_EQ(history[L"SHA256:eee"], 0);
    EXPECT_EQ(keyHistoryText(history),
              "# Olvarin: when each SSH key was added (fingerprint, UTC time)\r\n"
              "SHA256:aaa\t-\r\n"
              "SHA256:bbb\t2024-05-06T07:08:09Z\r\n"
              "SHA256:eee\t-\r\n");
}

TEST(KeyHistory, ABomBeforeAnEntryIsNotSkipped) {
    // The header line normally absorbs a BOM; without a header the first line is no entry.
    KeyHistory history = parseKeyHistory("\xEF\xBB\xBFSHA256:aaa\t-\r\nSHA256:bbb\t-\r\n");
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.count(L"SHA256:bbb"), 1u);
}

TEST(KeyHistory, WrittenAndReadBackWithItsFolder) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"data\\keys.tsv");
    EXPECT_TRUE(readKeyHistory(path).empty());
    KeyHistory history{{L"SHA256:zzz", parseIsoUtc(L"2023-12-31T23:59:59Z")}, {L"SHA256:AAA", 0}};
    writeKeyHistory(path, history);
    EXPECT_EQ(test::contentOf(path),
              "# Olvarin: when each SSH key was added (fingerprint, UTC time)\r\n"
              "SHA256:AAA\t-\r\n"
              "SHA256:zzz\t2023-12-31T23:59:59Z\r\n");
    EXPECT_EQ(readKeyHistory(path), history);
}

// A keys.tsv found in the data folder may have been planted while the folder was open to users;
// replaced in place, the file would keep that one's permissions. The new file is moved over it.
TEST(KeyHistory, SavedOverTheOldFileNeverInPlace) {
    test::TempFolder folder;
    std::wstring path = folder.file(L"data\\keys.tsv");
    KeyHistory history{{L"SHA256:AAA", 0}};
    writeKeyHistory(path, history);
    int replaced = 0;
    ReplaceCall replace = [&](const std::wstring&, const std::wstring&, const std::wstring&) -> uint32_t {
        ++replaced;
        return ERROR_ACCESS_DENIED;
    };
    history[L"SHA256:BBB"] = 0;
    writeKeyHistory(path, history, replace);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(readKeyHistory(path), history);
    EXPECT_EQ(test::leftoverWorkFiles(folder.file(L"data")), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace olvarin
