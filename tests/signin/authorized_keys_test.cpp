#include "signin/authorized_keys.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "key_test_fixture.h"

namespace olvarin {
namespace {

using test::contentOf;
using test::ed25519Blob;
using test::ed25519Line;
using test::pathExists;
using test::SigninWorld;
using test::utf8;

TEST(AuthorizedKeys, Labels) {
    EXPECT_EQ(quotedKeyName(L"laptop"), L"\u201Claptop\u201D");
    EXPECT_EQ(quotedKeyName(L""), L"the key");
    EXPECT_EQ(quotedKeyName(L"a\u202Eb\tc"), L"\u201Ca\uFFFDb\uFFFDc\u201D");
    KeyEntry entry;
    entry.user = L"alice";
    EXPECT_EQ(keyOwnerLabel(entry), L"alice");
    entry.inAdministratorsFile = true;
    EXPECT_EQ(keyOwnerLabel(entry), L"administrators");
}

TEST(AuthorizedKeys, AddsToAStandardAccountAndStampsTheHistory) {
    SigninWorld world;
    world.addAccount(L"alice");
    int64_t before = nowFileTime();
    Result r = importPublicKey(L"ALICE", L"  " + ed25519Line(1, L"pasted comment") + L"  ", L"  laptop ", world.system);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Key \u201Claptop\u201D added for alice. It can sign in now.");
    // The .ssh folder was made; a new file gets LF.
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(ed25519Line(1, L"laptop")) + "\n");
    KeyHistory history = readKeyHistory(world.system.paths.keyHistoryPath);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_GE(history[keyFingerprint(ed25519Blob(1))], before - 10000000);
    EXPECT_EQ(test::leftoverWorkFiles(parentFolder(world.keysPath(L"alice"))), std::vector<std::wstring>{});
}

TEST(AuthorizedKeys, ABlankNameKeepsThePastedComment) {
    SigninWorld world;
    world.addAccount(L"alice");
    Result r = importPublicKey(L"alice", ed25519Line(1, L"own  name"), L" \t ", world.system);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Key \u201Cown  name\u201D added for alice. It can sign in now.");
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(ed25519Line(1, L"own  name")) + "\n");
}

// The comment of a pasted line is its name as it stands in the file; only a typed name follows
// the name rule. Messages show it made safe to draw: no tab, line break or reversed text, and cut.
TEST(AuthorizedKeys, APastedCommentIsUsedAsItStands) {
    struct Case {
        std::wstring comment, shown;
    } cases[] = {
        {L"AzureAD\\ops@PC", L"AzureAD\\ops@PC"},
        {L"firstname.lastname.of-the-operator@department.example.com",
         L"firstname.lastname.of-the-operator@department.example.com"},
        {L"build laptop (2024)", L"build laptop (2024)"},
        {L"John's key", L"John's key"},
        {L"tab\tinside", L"tab\uFFFDinside"},
        {L"one\u2028two\u2029three", L"one\uFFFDtwo\uFFFDthree"},
        {L"\u202Epotpal", L"\uFFFDpotpal"},
        {std::wstring(300, L'k'), std::wstring(63, L'k') + L"\u2026"},
    };
    SigninWorld world;
    world.addAccount(L"alice");
    std::string expected;
    int seed = 10;
    for (const Case& c : cases) {
        Result r = importPublicKey(L"alice", ed25519Line(seed, c.comment), L"", world.system);
        EXPECT_TRUE(r.ok) << utf8(c.comment) << ": " << utf8(r.message);
        EXPECT_EQ(r.message, L"Key \u201C" + c.shown + L"\u201D added for alice. It can sign in now.");
        expected += utf8(ed25519Line(seed++, c.comment)) + "\n";
    }
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), expected);

    // Pasted again: the duplicate is named the same way.
    Result again = importPublicKey(L"alice", ed25519Line(16, L"other"), L"", world.system);
    EXPECT_EQ(again.message, L"This key is already installed as \u201C\uFFFDpotpal\u201D in " +
                                 world.keysPath(L"alice") + L".");

    // The same texts typed as the name are refused, and nothing is written.
    for (const Case& c : cases) {
        const std::wstring& name = c.comment;
        Result r = importPublicKey(L"alice", ed25519Line(seed++, L"fine"), name, world.system);
        EXPECT_FALSE(r.ok) << utf8(name);
        EXPECT_EQ(r.message, keyNameProblem(name)) << utf8(name);
    }
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), expected);
}

TEST(AuthorizedKeys, KeepsTheFilesLineEndsAndBytes) {
    struct Case {
        std::string before, after;
    } cases[] = {
        {"", ""},
        {"# mine\r\nssh-rsa AAAA old\n", "# mine\r\nssh-rsa AAAA old\n"},
        {"\xEF\xBB\xBF# bom\n", "\xEF\xBB\xBF# bom\n"},
        {"# no final newline", "# no final newline\n"},
        {"# crlf, no final newline\r\n# x", "# crlf, no final newline\r\n# x\r\n"},
    };
    for (const Case& c : cases) {
        SigninWorld world;
        world.addAccount(L"alice");
        world.writeKeys(L"alice", c.before);
        Result r = importPublicKey(L"alice", ed25519Line(1), L"", world.system);
        ASSERT_TRUE(r.ok) << utf8(r.message);
        std::string lineEnd = c.before.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        EXPECT_EQ(contentOf(world.keysPath(L"alice")), c.after + utf8(ed25519Line(1)) + lineEnd) << c.before;
        // No name and no comment.
        EXPECT_EQ(r.message, L"Key the key added for alice. It can sign in now.");
    }
}

TEST(AuthorizedKeys, AdministratorsGoToTheSharedFileUnlessSshdSaysOtherwise) {
    enum Config { Missing, Written, Unreadable };
    struct Case {
        Config state;
        std::string config;
        bool shared;
    } cases[] = {
        {Missing, "", true},  // no sshd_config: the stock behaviour
        {Unreadable, "", true},
        {Written, test::kSharedFileBlock, true},
        {Written, "PasswordAuthentication yes\n", false},
    };
    for (const Case& c : cases) {
        SigninWorld world;
        world.addAccount(L"admin", true);
        if (c.state == Written) world.writeConfig(c.config);
        // A folder in its place cannot be opened for reading.
        if (c.state == Unreadable) CreateDirectoryW(world.configPath().c_str(), nullptr);
        Result r = importPublicKey(L"admin", ed25519Line(1, L"desk"), L"", world.system);
        ASSERT_TRUE(r.ok) << utf8(r.message);
        if (c.shared) {
            EXPECT_EQ(r.message, L"Key \u201Cdesk\u201D added for every administrator (admin included). It can sign in now.");
            EXPECT_EQ(contentOf(world.sharedKeysPath()), utf8(ed25519Line(1, L"desk")) + "\n");
            EXPECT_FALSE(pathExists(world.keysPath(L"admin")));
        } else {
            EXPECT_EQ(r.message, L"Key \u201Cdesk\u201D added for admin. It can sign in now.");
            EXPECT_FALSE(pathExists(world.sharedKeysPath()));
        }
    }
}

TEST(AuthorizedKeys, Refusals) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"newbie", false, false, false);
    world.addAccount(L"sleepy", false, true);
    world.writeKeys(L"alice", utf8(ed25519Line(1, L"installed name")) + "\n" + utf8(ed25519Line(2)) + "\n");
    struct Case {
        std::wstring user, key, name, message;
    } cases[] = {
        {L"nobody", ed25519Line(5), L"", L"There is no local account named nobody."},
        {L"alice", L"", L"", L"Paste a public key."},
        {L"alice", L"command=\"x\" " + ed25519Line(1, L"other"), L"",
         L"This key is already installed as \u201Cinstalled name\u201D in " + world.keysPath(L"alice") + L"."},
        {L"alice", ed25519Line(2, L"x"), L"y",
         L"This key is already installed in " + world.keysPath(L"alice") + L"."},
        {L"alice", ed25519Line(6), L"bad/name", L"Key names use letters, digits, spaces and - _ . @"},
        {L"newbie", ed25519Line(5), L"",
         L"newbie has never signed in on this PC, so it has no profile folder for keys yet. Sign in as newbie once "
         L"(here, or over SSH with its password), then add the key."},
    };
    std::string before = contentOf(world.keysPath(L"alice"));
    for (const Case& c : cases) {
        Result r = importPublicKey(c.user, c.key, c.name, world.system);
        EXPECT_FALSE(r.ok) << utf8(c.key);
        EXPECT_EQ(r.message, c.message) << utf8(c.key);
    }
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), before);
    EXPECT_FALSE(pathExists(world.profile(L"newbie")));
    EXPECT_FALSE(pathExists(world.system.paths.keyHistoryPath));

    // A disabled account gets its key; the same key for another account is no duplicate.
    Result r = importPublicKey(L"sleepy", ed25519Line(1), L"", world.system);
    EXPECT_TRUE(r.ok) << utf8(r.message);
}

TEST(AuthorizedKeys, AKeyAfterAByteOrderMarkCountsAsInstalled) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeKeys(L"alice", "\xEF\xBB\xBF" + utf8(ed25519Line(1)) + "\r\n");
    Result r = importPublicKey(L"alice", ed25519Line(1, L"again"), L"", world.system);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"This key is already installed in " + world.keysPath(L"alice") + L".");
}

TEST(AuthorizedKeys, SharedFileFolderIsNotCreated) {
    SigninWorld world;
    world.addAccount(L"admin", true);
    world.system.paths.sshFolder = world.root.file(L"missing-ssh");
    Result r = importPublicKey(L"admin", ed25519Line(1), L"", world.system);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, world.root.file(L"missing-ssh") +
                             L" does not exist. Turn the SSH server on once (Overview page), then add the key.");
    EXPECT_FALSE(pathExists(world.root.file(L"missing-ssh")));
}

TEST(AuthorizedKeys, ReadAndCreateFailures) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"bob");
    // A folder where the file should be; a file where the .ssh folder should be.
    CreateDirectoryW((world.profile(L"alice") + L"\\.ssh").c_str(), nullptr);
    CreateDirectoryW(world.keysPath(L"alice").c_str(), nullptr);
    test::writeFile(world.profile(L"bob") + L"\\.ssh", "not a folder");

    Result r = importPublicKey(L"alice", ed25519Line(1), L"", world.system);
    EXPECT_EQ(r.message,
              L"Cannot read " + world.keysPath(L"alice") + L": access denied (Olvarin needs administrator rights)");
    r = importPublicKey(L"bob", ed25519Line(1), L"", world.system);
    EXPECT_EQ(r.message, L"Cannot create " + world.profile(L"bob") + L"\\.ssh: " + windowsErrorText(183));
}

KeyInventory inventoryOf(SigninWorld& world) { return collectKeyInventory(world.system.paths, world.accounts); }

KeyEntry findKey(const KeyInventory& inventory, const std::wstring& blob, const std::wstring& file) {
    for (const KeyEntry& key : inventory.keys)
        if (key.blob == blob && key.file == file) return key;
    ADD_FAILURE() << "no such key";
    return {};
}

TEST(AuthorizedKeys, RemovesEveryCopyAndKeepsTheRest) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeKeys(L"alice", "\xEF\xBB\xBF" + utf8(ed25519Line(1, L"one")) + "\n# remark\n\n" +
                                  utf8(ed25519Line(2)) + "\r\nfrom=\"x\" " + utf8(ed25519Line(1, L"copy")));
    int64_t added = parseIsoUtc(L"2024-02-03T04:05:06Z");
    KeyHistory history{{keyFingerprint(ed25519Blob(1)), added}, {keyFingerprint(ed25519Blob(2)), added}};
    writeKeyHistory(world.system.paths.keyHistoryPath, history);

    KeyEntry one = findKey(inventoryOf(world), ed25519Blob(1), world.keysPath(L"alice"));
    Result r = removeKey(world.system.paths, one);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message,
              L"Key \u201Cone\u201D removed for alice. It can no longer sign in; sessions already open stay until they "
              L"end.");
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), "# remark\r\n\r\n" + utf8(ed25519Line(2)) + "\r\n");
    EXPECT_EQ(readKeyHistory(world.system.paths.keyHistoryPath),
              (KeyHistory{{keyFingerprint(ed25519Blob(2)), added}}));

    r = removeKey(world.system.paths, one);
    EXPECT_EQ(r.message, L"The key is no longer in " + world.keysPath(L"alice") + L".");
    KeyEntry gone = one;
    gone.file = world.keysPath(L"nobody");
    r = removeKey(world.system.paths, gone);
    EXPECT_EQ(r.message, gone.file + L" no longer exists; the key is already gone.");
}

// A comment that would draw as another text: the message shows it made safe, while every other
// line of the file, unsafe comments included, stays byte for byte.
TEST(AuthorizedKeys, RemovingAKeyWithAnUnsafeCommentKeepsTheOtherLinesAsTheyWere) {
    SigninWorld world;
    world.addAccount(L"alice");
    const std::string kept = utf8(ed25519Line(2, L"one\u2028two\ttab")) + "\r\n# \u202Eremark\r\n" +
                             utf8(ed25519Line(3, std::wstring(500, L'k'))) + "\r\n";
    world.writeKeys(L"alice", utf8(ed25519Line(1, L"\u202Epotpal")) + "\r\n" + kept);
    KeyEntry reversed = findKey(inventoryOf(world), ed25519Blob(1), world.keysPath(L"alice"));
    EXPECT_EQ(reversed.comment, L"\u202Epotpal");
    Result r = removeKey(world.system.paths, reversed);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Key \u201C\uFFFDpotpal\u201D removed for alice. It can no longer sign in; sessions "
                         L"already open stay until they end.");
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), kept);
    KeyEntry longOne = findKey(inventoryOf(world), ed25519Blob(3), world.keysPath(L"alice"));
    EXPECT_EQ(longOne.comment, std::wstring(500, L'k'));
}

TEST(AuthorizedKeys, RemovingTheOnlyKeyLeavesAnEmptyFileAndSharedKeysNameAdministrators) {
    SigninWorld world;
    world.addAccount(L"admin", true);
    test::writeFile(world.sharedKeysPath(), utf8(ed25519Line(1)) + "\n");
    KeyEntry key = findKey(inventoryOf(world), ed25519Blob(1), world.sharedKeysPath());
    Result r = removeKey(world.system.paths, key);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.message,
              L"Key the key removed for administrators. It can no longer sign in; sessions already open stay until "
              L"they end.");
    EXPECT_EQ(contentOf(world.sharedKeysPath()), "");
    // Nothing to erase: keys.tsv is not written.
    EXPECT_FALSE(pathExists(world.system.paths.keyHistoryPath));
}

TEST(AuthorizedKeys, RevokingErasesTheTimeEvenWhenAnotherFileKeepsTheKey) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"bob");
    ASSERT_TRUE(importPublicKey(L"alice", ed25519Line(1), L"k", world.system).ok);
    ASSERT_TRUE(importPublicKey(L"bob", ed25519Line(1), L"k", world.system).ok);
    KeyEntry alices = findKey(inventoryOf(world), ed25519Blob(1), world.keysPath(L"alice"));
    EXPECT_GT(alices.added, 0);
    ASSERT_TRUE(revokeKey(alices, world.system).ok);
    EXPECT_EQ(findKey(inventoryOf(world), ed25519Blob(1), world.keysPath(L"bob")).added, 0);
}

const wchar_t kLastKey[] =
    L"This is the last key and password authentication is off, so no one could sign in without it. Turn password "
    L"authentication on first.";

TEST(AuthorizedKeys, TheLastUsableKeyStaysWhilePasswordsAreOff) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"admin", true);
    world.addAccount(L"sleepy", false, true);
    world.writeConfig("PasswordAuthentication no\n" + std::string(test::kSharedFileBlock));
    // alice's key twice, an administrator's own key (ignored), a disabled account's key.
    world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n" + utf8(ed25519Line(1)) + "\n" + utf8(ed25519Line(2)) + "\n");
    world.writeKeys(L"admin", utf8(ed25519Line(3)) + "\n");
    world.writeKeys(L"sleepy", utf8(ed25519Line(4)) + "\n");

    KeyInventory inventory = inventoryOf(world);
    // Keys that cannot sign in may always go.
    EXPECT_TRUE(revokeKey(findKey(inventory, ed25519Blob(3), world.keysPath(L"admin")), world.system).ok);
    EXPECT_TRUE(revokeKey(findKey(inventory, ed25519Blob(4), world.keysPath(L"sleepy")), world.system).ok);
    // Of two usable keys the first can go, the second is then refused.
    EXPECT_TRUE(revokeKey(findKey(inventory, ed25519Blob(2), world.keysPath(L"alice")), world.system).ok);
    Result r = revokeKey(findKey(inventory, ed25519Blob(1), world.keysPath(L"alice")), world.system);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kLastKey);
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(ed25519Line(1)) + "\n" + utf8(ed25519Line(1)) + "\n");

    // An unknown value is not taken for "on"; a clear yes lets the last key go.
    world.writeConfig("PasswordAuthentication maybe\n");
    EXPECT_EQ(revokeKey(findKey(inventory, ed25519Blob(1), world.keysPath(L"alice")), world.system).message, kLastKey);
    world.writeConfig("PasswordAuthentication yes\n");
    EXPECT_TRUE(revokeKey(findKey(inventory, ed25519Blob(1), world.keysPath(L"alice")), world.system).ok);
}

TEST(AuthorizedKeys, SharedFileKeysCountOnlyWithAnEnabledAdministrator) {
    SigninWorld world;
    world.addAccount(L"admin", true, true);
    world.addAccount(L"alice");
    world.writeConfig("PasswordAuthentication no\n" + std::string(test::kSharedFileBlock));
    test::writeFile(world.sharedKeysPath(), utf8(ed25519Line(1)) + "\n");
    world.writeKeys(L"alice", utf8(ed25519Line(2)) + "\n");
    KeyInventory inventory = inventoryOf(world);
    // With the only administrator disabled, alice's key is the last one that signs in.
    EXPECT_EQ(revokeKey(findKey(inventory, ed25519Blob(2), world.keysPath(L"alice")), world.system).message,
              kLastKey);
    world.accounts[0].disabled = false;
    EXPECT_TRUE(revokeKey(findKey(inventory, ed25519Blob(2), world.keysPath(L"alice")), world.system).ok);
    EXPECT_EQ(revokeKey(findKey(inventory, ed25519Blob(1), world.sharedKeysPath()), world.system).message, kLastKey);
}

// A line sshd would skip is never written and reported as a key that can sign in.
TEST(AuthorizedKeys, LinesSshdWouldSkipAreRefused) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeKeys(L"alice", "# mine\n");
    struct Case {
        std::wstring options, message;
    } cases[] = {
        {L"bogus",
         L"sshd does not know the key option \u201Cbogus\u201D, so it would not use this key. Remove the option or "
         L"correct its spelling."},
        {L"expiry-time=\"20200101Z\"",
         L"The key option \u201Cexpiry-time\u201D names a time that has passed, so sshd would not use this key."},
        {L"command=ls",
         L"The value of the key option \u201Ccommand\u201D must stand in double quotes: command=\"\u2026\"."},
        {L"no-pty,no-pty=1", L"The key option \u201Cno-pty\u201D takes no value, so sshd would not use this key."},
    };
    for (const Case& c : cases) {
        Result r = importPublicKey(L"alice", c.options + L" " + ed25519Line(7, L"k"), L"", world.system);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), "# mine\n");
    EXPECT_FALSE(pathExists(world.system.paths.keyHistoryPath));
    Result r = importPublicKey(L"alice", L"restrict,command=\"backup\" " + ed25519Line(7, L"k"), L"", world.system);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(world.keysPath(L"alice")),
              "# mine\nrestrict,command=\"backup\" " + utf8(ed25519Line(7, L"k")) + "\n");
}

// An ssh-dss key line: the type and four strings.
std::wstring dsaLine() {
    std::string blob;
    for (std::string field : {"ssh-dss", "p", "q", "g", "y"}) {
        blob += std::string(3, '\0') + (char)field.size() + field;
    }
    return L"ssh-dss " + base64Encode(blob);
}

TEST(AuthorizedKeys, LinesSshdSkipsDoNotCountForTheLastKey) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeConfig("PasswordAuthentication no\n");
    world.writeKeys(L"alice", "bogus " + utf8(ed25519Line(1)) + "\n" + utf8(dsaLine()) + "\ncert-authority " +
                                  utf8(ed25519Line(2)) + "\nexpiry-time=\"20200101Z\" " + utf8(ed25519Line(3)) + "\n" +
                                  utf8(ed25519Line(4)) + "\n");
    KeyInventory inventory = inventoryOf(world);
    ASSERT_EQ(inventory.keys.size(), 5u);
    EXPECT_EQ(inventory.usableKeyCount(), 1u);
    EXPECT_EQ(revokeKey(findKey(inventory, ed25519Blob(4), world.keysPath(L"alice")), world.system).message, kLastKey);
    for (const KeyEntry& key : inventory.keys) {
        if (key.blob == ed25519Blob(4)) continue;
        EXPECT_TRUE(revokeKey(key, world.system).ok) << utf8(key.options);
    }
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(ed25519Line(4)) + "\n");
}

TEST(AuthorizedKeys, NoRevokingWhileTheAdministratorsAreUnknown) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.addAccount(L"bob");
    world.accounts[1].administratorKnown = false;
    world.writeKeys(L"alice", utf8(ed25519Line(1)) + "\n" + utf8(ed25519Line(2)) + "\n");
    world.writeConfig("PasswordAuthentication no\n");
    KeyEntry key = findKey(inventoryOf(world), ed25519Blob(1), world.keysPath(L"alice"));
    Result r = revokeKey(key, world.system);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, administratorsUnknownText());
    EXPECT_EQ(r.message,
              L"The administrators could not be determined (the members of the Administrators group could not be "
              L"read), so Olvarin cannot tell which keys sshd uses. Nothing was changed; try again.");
    // With passwords on no lock-out rule applies.
    world.writeConfig("PasswordAuthentication yes\n");
    EXPECT_TRUE(revokeKey(key, world.system).ok);
}

TEST(AuthorizedKeys, AnUnreadableHistoryIsNeverRewritten) {
    SigninWorld world;
    world.addAccount(L"alice");
    std::wstring history = world.system.paths.keyHistoryPath;
    writeKeyHistory(history, KeyHistory{{keyFingerprint(ed25519Blob(9)), parseIsoUtc(L"2024-02-03T04:05:06Z")}});
    std::string before = contentOf(history);
    ASSERT_FALSE(before.empty());
    HANDLE held = CreateFileW(history.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Result r = importPublicKey(L"alice", ed25519Line(1), L"laptop", world.system);
    CloseHandle(held);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(r.message, L"Key \u201Claptop\u201D added for alice. It can sign in now. Its history entry was not "
                         L"saved: " + history + L" cannot be read (" + accessErrorPhrase(ERROR_SHARING_VIOLATION) +
                             L").");
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(ed25519Line(1, L"laptop")) + "\n");
    EXPECT_EQ(contentOf(history), before);
}

// Adding and revoking give a key file the same permissions from its creation on.
TEST(AuthorizedKeys, KeyFilesAreWrittenAlikeByAddingAndRevoking) {
    test::TempFolder folder;
    HeldFolder held;
    ASSERT_EQ(held.hold(folder.path()), 0u);
    wchar_t user[256] = {};
    DWORD size = 256;
    ASSERT_TRUE(GetUserNameW(user, &size));
    SshPaths paths;
    paths.setPermissions = true;
    WriteOptions own = keyFileOptions(paths, user, false, held);
    EXPECT_TRUE(own.setAcl);
    EXPECT_FALSE(own.setOwner);
    EXPECT_EQ(own.sid, accountSidString(user));
    EXPECT_FALSE(own.sid.empty());
    EXPECT_EQ(own.folder, &held);
    WriteOptions shared = keyFileOptions(paths, user, true, held);
    EXPECT_TRUE(shared.setAcl);
    EXPECT_EQ(shared.sid, L"");
    paths.setPermissions = false;
    EXPECT_FALSE(keyFileOptions(paths, user, false, held).setAcl);
}

// A key file that is a second name of a file elsewhere is neither copied from nor changed.
TEST(AuthorizedKeys, AHardLinkedKeyFileIsRefused) {
    SigninWorld world;
    world.addAccount(L"alice");
    world.writeKeys(L"alice", "");
    DeleteFileW(world.keysPath(L"alice").c_str());
    std::string secret = utf8(ed25519Line(1)) + "\n# a file alice may not read\n";
    test::writeFile(world.root.file(L"secret"), secret);
    ASSERT_TRUE(CreateHardLinkW(world.keysPath(L"alice").c_str(), world.root.file(L"secret").c_str(), nullptr));
    const std::wstring refused =
        L"Cannot read " + world.keysPath(L"alice") + L": " + accessErrorText(kErrorOutsideFolder);
    EXPECT_EQ(importPublicKey(L"alice", ed25519Line(2), L"", world.system).message, refused);
    KeyEntry key;
    key.user = L"alice";
    key.type = L"ssh-ed25519";
    key.blob = ed25519Blob(1);
    key.file = world.keysPath(L"alice");
    EXPECT_EQ(removeKey(world.system.paths, key).message, refused);
    EXPECT_EQ(contentOf(world.root.file(L"secret")), secret);
}

}  // namespace
}  // namespace olvarin
