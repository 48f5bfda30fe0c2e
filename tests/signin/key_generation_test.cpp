#include "signin/key_generation.h"

#include <gtest/gtest.h>

#include "app/system.h"
#include "key_test_fixture.h"
#include "server/diagnosis.h"
#include "signin/authorized_keys.h"
#include "signin/key_line.h"
#include "standin_sshd.h"
#include "support/planted_variable.h"

namespace olvarin {
namespace {

using test::contentOf;
using test::pathExists;
using test::SigninWorld;
using test::utf8;

TEST(KeyGeneration, CleanToolOutput) {
    EXPECT_EQ(cleanToolOutput(L"  line one\r\n\tline  two\n\n   three  ", 400), L"line one line two three");
    EXPECT_EQ(cleanToolOutput(L"a\x01 b", 400), L"a\x01 b");
    std::wstring long1000(1000, L'x');
    EXPECT_EQ(cleanToolOutput(long1000, 400), std::wstring(400, L'x') + L"\u2026");
    // Never half a surrogate pair before the ellipsis.
    EXPECT_EQ(cleanToolOutput(std::wstring(399, L'x') + L"\xd83d\xde00yz", 400), std::wstring(399, L'x') + L"\u2026");
    EXPECT_EQ(cleanToolOutput(std::wstring(398, L'x') + L"\xd83d\xde00yz", 400),
              std::wstring(398, L'x') + L"\xd83d\xde00\u2026");
    EXPECT_EQ(cleanToolOutput(std::wstring(400, L'y'), 400), std::wstring(400, L'y'));
    EXPECT_EQ(cleanToolOutput(L" \r\n ", 400), L"");
}

TEST(KeyGeneration, AppendSentence) {
    EXPECT_EQ(appendSentence(L"sshd said: bad line 3", L"Next."), L"sshd said: bad line 3. Next.");
    EXPECT_EQ(appendSentence(L"Done.", L"Next."), L"Done. Next.");
    EXPECT_EQ(appendSentence(L"", L"Next."), L"Next.");
}

TEST(KeyGeneration, SshCommandForKey) {
    struct Case {
        std::wstring user;
        uint16_t port;
        std::wstring command;
    } cases[] = {
        {L"alice", 22,
         L"ssh -i \"C:\\Keys\\office\" -o BatchMode=yes -o StrictHostKeyChecking=accept-new alice@203.0.113.7"},
        {L"alice", 0,
         L"ssh -i \"C:\\Keys\\office\" -o BatchMode=yes -o StrictHostKeyChecking=accept-new alice@203.0.113.7"},
        {L"alice", 2222,
         L"ssh -i \"C:\\Keys\\office\" -p 2222 -o BatchMode=yes -o StrictHostKeyChecking=accept-new "
         L"alice@203.0.113.7"},
        {L"Jane Doe", 22,
         L"ssh -i \"C:\\Keys\\office\" -o BatchMode=yes -o StrictHostKeyChecking=accept-new "
         L"\"Jane Doe@203.0.113.7\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sshCommandForKey(L"C:\\Keys\\office", c.user, L"203.0.113.7", c.port), c.command);
}

TEST(KeyGeneration, CurrentUserSidAndFileExists) {
    EXPECT_EQ(currentUserSid().rfind(L"S-1-5-", 0), 0u);
    test::TempFolder folder;
    test::writeFile(folder.file(L"f"), "x");
    EXPECT_TRUE(fileExists(folder.file(L"f")));
    EXPECT_FALSE(fileExists(folder.path()));
    EXPECT_FALSE(fileExists(folder.file(L"none")));
}

std::wstring preparedKeys() { return test::binaryDir() + L"\\signin-keygen"; }

std::string preparedPublicKey(const std::wstring& type) {
    return contentOf(preparedKeys() + L"\\id_" + type + L".pub");
}

// The working folders of this process's generations that are still in the given folder.
int leftoverWorkFolders(const std::wstring& base) {
    wchar_t prefix[32];
    swprintf(prefix, 32, L"key-%08lx", GetCurrentProcessId());
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"\\" + prefix + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do ++count;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

struct Generation : ::testing::Test {
    SigninWorld world;
    std::unique_ptr<test::StandInSshd> sshd;
    test::TempFolder saved;
    std::vector<std::wstring> logged;
    LogCallback log = [this](const std::wstring& line) { logged.push_back(line); };

    void SetUp() override {
        world.addAccount(L"alice");
        world.addAccount(L"admin", true);
        world.addAccount(L"sleepy", false, true);
        world.addAccount(L"newbie", false, false, false);
        sshd = std::make_unique<test::StandInSshd>(true);
        ASSERT_TRUE(sshd->service->ok()) << utf8(sshd->service->error());
        world.system.sshdProgram = sshdProgramPath;
        keygenDoes("ok", "");
    }
    void keygenDoes(const std::string& mode, const std::string& output) {
        test::writeFile(sshd->folder.file(L"ssh-keygen-stand-in.txt"),
                        mode + "\n" + utf8(preparedKeys()) + "\n" + output);
    }
    std::string keygenCalls() const { return contentOf(sshd->folder.file(L"ssh-keygen-stand-in-calls.txt")); }
    Result generate(const std::wstring& user, const std::wstring& name, const std::wstring& savePath, bool rsa,
                    CreatedKey& created) {
        return createKeyPair(user, name, savePath, created, log, rsa, world.system);
    }
};

TEST_F(Generation, Ed25519ForAStandardAccount) {
    ASSERT_EQ(sshdProgramPath(), sshd->sshd());
    std::wstring savePath = saved.file(L"office");
    CreatedKey created;
    Result r = generate(L"ALICE", L"my laptop", savePath, false, created);
    ASSERT_TRUE(r.ok) << utf8(r.message);

    std::string prepared = preparedPublicKey(L"ed25519");
    std::string line = prepared.substr(0, prepared.find(' ', prepared.find(' ') + 1)) + " my laptop";
    KeyLine key = parseKeyLine(utf8ToWide(line));
    EXPECT_EQ(created.user, L"alice");
    EXPECT_FALSE(created.administrator);
    EXPECT_EQ(created.privateKeyPath, savePath);
    EXPECT_EQ(created.publicKey, utf8ToWide(line));
    EXPECT_EQ(created.fingerprint, keyFingerprint(key.blob));
    EXPECT_EQ(r.message, L"Key \u201Cmy laptop\u201D created for alice. The private key is in " + savePath + L".");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], L"Key \u201Cmy laptop\u201D (" + created.fingerprint + L") created for alice; private key saved as " +
                             savePath + L".");

    // The private key byte for byte, its public half beside it, the key installed with its comment.
    EXPECT_EQ(contentOf(savePath), contentOf(preparedKeys() + L"\\id_ed25519"));
    EXPECT_EQ(contentOf(savePath + L".pub"), line + "\n");
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), line + "\n");
    EXPECT_EQ(readKeyHistory(world.system.paths.keyHistoryPath).count(created.fingerprint), 1u);
    EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);

    // ssh-keygen got exactly the command line the program builds.
    std::string calls = keygenCalls();
    std::string prefix = "\"" + utf8(sshd->folder.file(L"ssh-keygen.exe")) + "\" -q -t ed25519 -N \"\" -C \"my laptop\" -f \"";
    ASSERT_EQ(calls.rfind(prefix, 0), 0u) << calls;
    EXPECT_NE(calls.find("\\id_ed25519\"\n", prefix.size()), std::string::npos) << calls;
    // The pair was made in a private working folder, not in the user's temporary folder.
    std::string workFolder = utf8(world.system.workFolderBase) + "\\key-";
    EXPECT_EQ(calls.compare(prefix.size(), workFolder.size(), workFolder), 0) << calls;
}

TEST_F(Generation, KeygenGetsNoneOfTheUsersVariables) {
    std::wstring userTemp = saved.file(L"user-temp");
    ASSERT_TRUE(CreateDirectoryW(userTemp.c_str(), nullptr));
    CreatedKey created;
    Result r;
    {
        // What the elevated process inherits from the signed-in user.
        test::PlantedVariable planted(L"OLVARIN_PLANTED", L"from the user");
        test::PlantedVariable temp(L"TEMP", userTemp);
        test::PlantedVariable tmp(L"TMP", userTemp);
        r = generate(L"alice", L"k", saved.file(L"k"), false, created);
    }
    ASSERT_TRUE(r.ok) << utf8(r.message);
    std::string environment = contentOf(sshd->folder.file(L"ssh-keygen-stand-in-environment.txt"));
    std::string workFolder = utf8(world.system.workFolderBase) + "\\key-";
    int temps = 0;
    for (size_t at = 0, end; at < environment.size(); at = end + 1) {
        end = environment.find('\n', at);
        if (end == std::string::npos) end = environment.size();
        std::wstring line = utf8ToWide(environment.substr(at, end - at));
        std::wstring name = lowerText(line.substr(0, line.find(L'=', 1)));
        EXPECT_NE(name, L"olvarin_planted");
        EXPECT_EQ(line.find(userTemp), std::wstring::npos) << utf8(line);
        if (name == L"temp" || name == L"tmp") {
            ++temps;
            EXPECT_EQ(utf8(line.substr(name.size() + 1)).rfind(workFolder, 0), 0u) << utf8(line);
        }
    }
    EXPECT_EQ(temps, 2) << environment;
}

TEST_F(Generation, WithoutAWorkingFolderNothingRuns) {
    world.system.workFolderBase = world.root.file(L"no-such-folder");
    CreatedKey created;
    Result r = generate(L"alice", L"k", saved.file(L"k"), false, created);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind(L"Cannot create " + world.system.workFolderBase + L"\\key-", 0), 0u) << utf8(r.message);
    EXPECT_EQ(keygenCalls(), "");
    EXPECT_FALSE(pathExists(saved.file(L"k")));
}

TEST_F(Generation, RsaForAnAdministratorGoesToTheSharedFile) {
    std::wstring savePath = saved.file(L"admin_rsa");
    CreatedKey created;
    Result r = generate(L"admin", L"admin@desk", savePath, true, created);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_TRUE(created.administrator);
    EXPECT_EQ(contentOf(savePath), contentOf(preparedKeys() + L"\\id_rsa"));
    EXPECT_EQ(parseKeyLine(utf8ToWide(contentOf(world.sharedKeysPath()))).comment, L"admin@desk");
    EXPECT_EQ(parseKeyLine(created.publicKey).type, L"ssh-rsa");
    EXPECT_NE(keygenCalls().find("\" -q -t rsa -b 4096 -N \"\" -C \"admin@desk\" -f \""), std::string::npos);
}

TEST_F(Generation, RefusalsBeforeTheTool) {
    struct Case {
        std::wstring user, name, message;
    } cases[] = {
        {L"alice", L"", L"Enter a name for the key."},
        {L"alice", L"a\"b", L"Key names use letters, digits, spaces and - _ . @"},
        {L"nobody", L"k", L"There is no local account named nobody."},
        {L"SLEEPY", L"k", L"sleepy is disabled, so it cannot sign in. Enable it on SSH \u203A Users first."},
        {L"newbie", L"k",
         L"newbie has never signed in on this PC, so it has no profile folder for keys yet. Sign in as newbie once "
         L"(here, or over SSH with its password), then add the key."},
    };
    for (const Case& c : cases) {
        CreatedKey created;
        created.user = L"untouched";
        Result r = generate(c.user, c.name, saved.file(L"k"), false, created);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(created.user, L"untouched");
    }
    EXPECT_EQ(keygenCalls(), "");
    EXPECT_FALSE(pathExists(saved.file(L"k")));
}

TEST_F(Generation, NoSshKeygenNamesTheOptionalFeature) {
    ASSERT_FALSE(fileExists(systemPath(L"OpenSSH\\ssh-keygen.exe")));
    DeleteFileW(sshd->folder.file(L"ssh-keygen.exe").c_str());
    CreatedKey created;
    Result r = generate(L"alice", L"k", saved.file(L"k"), false, created);
    EXPECT_EQ(r.message,
              L"ssh-keygen.exe was not found. Install \u201COpenSSH Client\u201D in Settings \u2192 System \u2192 "
              L"Optional features, then try again.");
    world.system.sshdProgram = [] { return std::wstring(); };
    EXPECT_EQ(generate(L"alice", L"k", saved.file(L"k"), false, created).message, r.message);
}

TEST_F(Generation, ToolFailuresLeaveNothingBehind) {
    struct Case {
        std::string mode, output;
        std::wstring message;
    } cases[] = {
        {"exit 3", "Saving key failed:\r\n\tdisk   full\r\n", L"ssh-keygen could not create the key (exit 3): Saving key failed: disk full"},
        {"exit 1", "", L"ssh-keygen could not create the key (exit 1)."},
        {"no-pub", "", L"ssh-keygen could not create the key (exit 0)."},
    };
    for (const Case& c : cases) {
        keygenDoes(c.mode, c.output);
        CreatedKey created;
        Result r = generate(L"alice", L"k", saved.file(L"k"), false, created);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(pathExists(saved.file(L"k")));
        EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);
    }
    EXPECT_FALSE(pathExists(world.keysPath(L"alice")));
}

TEST_F(Generation, SaveInAMissingFolderFails) {
    std::wstring savePath = saved.file(L"missing\\k");
    CreatedKey created;
    Result r = generate(L"alice", L"k", savePath, false, created);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cannot save the key as " + savePath + L": " + windowsErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);
    EXPECT_FALSE(pathExists(world.keysPath(L"alice")));
}

TEST_F(Generation, AKeyThatCannotBeInstalledLeavesNoPrivateKey) {
    world.writeKeys(L"alice", preparedPublicKey(L"ed25519"));
    CreatedKey created;
    Result r = generate(L"alice", L"k", saved.file(L"k"), false, created);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"This key is already installed as \u201Cprepared\u201D in " + world.keysPath(L"alice") + L".");
    EXPECT_FALSE(pathExists(saved.file(L"k")));
    EXPECT_FALSE(pathExists(saved.file(L"k.pub")));
}

// Neither half replaces a file: a name taken when the key is written (a file that appeared after
// the dialog checked the name, or an older .pub) stops the save before anything is written.
TEST_F(Generation, ATakenNameIsNeverReplaced) {
    struct {
        bool privateTaken, publicTaken;
        std::wstring which;
    } cases[] = {
        {true, false, L"office already exists"},
        {false, true, L"office.pub already exists"},
        {true, true, L"office and %.pub already exist"},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        std::wstring savePath = folder.file(L"office");
        if (c.privateTaken) test::writeFile(savePath, "the user's private key");
        if (c.publicTaken) test::writeFile(savePath + L".pub", "the user's public key");
        std::wstring which = c.which;
        if (size_t at = which.find(L'%'); at != std::wstring::npos) which.replace(at, 1, savePath);
        CreatedKey created;
        Result r = generate(L"alice", L"k", savePath, false, created);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"Cannot save the key: " + folder.file(which) + L". Choose another name.");
        EXPECT_EQ(contentOf(savePath), c.privateTaken ? "the user's private key" : "");
        EXPECT_EQ(pathExists(savePath), c.privateTaken);
        EXPECT_EQ(contentOf(savePath + L".pub"), c.publicTaken ? "the user's public key" : "");
        EXPECT_EQ(pathExists(savePath + L".pub"), c.publicTaken);
        EXPECT_EQ(test::leftoverWorkFiles(folder.path()), std::vector<std::wstring>{});
        EXPECT_FALSE(pathExists(world.keysPath(L"alice")));
        EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);
    }
}

// Saved into the account's own .ssh folder, which the installation holds as well.
TEST_F(Generation, SavedBesideTheAuthorizedKeys) {
    std::wstring sshFolder = world.profile(L"alice") + L"\\.ssh";
    ASSERT_TRUE(CreateDirectoryW(sshFolder.c_str(), nullptr));
    CreatedKey created;
    Result r = generate(L"alice", L"k", sshFolder + L"\\id_ed25519", false, created);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(sshFolder + L"\\id_ed25519"), contentOf(preparedKeys() + L"\\id_ed25519"));
    EXPECT_EQ(contentOf(world.keysPath(L"alice")), utf8(created.publicKey) + "\n");
}

// A public key that cannot be written fails the generation; only what this run wrote is removed.
TEST_F(Generation, APublicKeyThatCannotBeSavedFailsAndLeavesNothingOfItsOwn) {
    std::wstring savePath = saved.file(L"office");
    ASSERT_TRUE(CreateDirectoryW((savePath + L".pub.olvarin-new").c_str(), nullptr));
    test::writeFile(savePath + L".pub.olvarin-new\\inside", "the user's");
    // The public key's new file turns out to lie elsewhere, as if a link had led it there.
    world.system.saveFolderFinalPath = [](HANDLE handle, std::wstring& path) -> uint32_t {
        wchar_t buffer[1024];
        DWORD n = GetFinalPathNameByHandleW(handle, buffer, 1024, FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
        if (n == 0 || n >= 1024) return GetLastError();
        path.assign(buffer, n);
        if (lowerText(leafName(path)).rfind(L"office.pub.", 0) == 0) path = L"\\Device\\Elsewhere\\" + leafName(path);
        return 0;
    };
    CreatedKey created;
    created.user = L"untouched";
    Result r = generate(L"alice", L"k", savePath, false, created);
    EXPECT_FALSE(r.ok);
    const std::wstring prefix = L"Cannot save the public key as " + savePath + L".pub: ";
    EXPECT_EQ(r.message, prefix + accessErrorText(kErrorOutsideFolder));
    EXPECT_EQ(created.user, L"untouched");
    EXPECT_FALSE(pathExists(savePath));
    EXPECT_EQ(contentOf(savePath + L".pub.olvarin-new\\inside"), "the user's");
    EXPECT_FALSE(pathExists(savePath + L".pub"));
    EXPECT_EQ(test::leftoverWorkFiles(saved.path()), std::vector<std::wstring>{});
    EXPECT_FALSE(pathExists(world.keysPath(L"alice")));
    EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);
}

// Files of the user's beside the chosen name, whatever their names, are left as they are.
TEST_F(Generation, TheUsersFilesBesideTheKeyAreLeftAlone) {
    std::wstring savePath = saved.file(L"office");
    const wchar_t* suffixes[] = {L".olvarin-new", L".olvarin-old", L".pub.olvarin-new", L".pub.olvarin-old"};
    for (const wchar_t* suffix : suffixes) ASSERT_TRUE(test::writeFile(savePath + suffix, "the user's"));
    CreatedKey created;
    Result r = generate(L"alice", L"k", savePath, false, created);
    ASSERT_TRUE(r.ok) << utf8(r.message);
    EXPECT_EQ(contentOf(savePath), contentOf(preparedKeys() + L"\\id_ed25519"));
    EXPECT_EQ(contentOf(savePath + L".pub"), utf8(created.publicKey) + "\n");
    for (const wchar_t* suffix : suffixes) EXPECT_EQ(contentOf(savePath + suffix), "the user's") << utf8(suffix);
    EXPECT_EQ(test::leftoverWorkFiles(saved.path()), std::vector<std::wstring>{});
}

// Windows reads "office." as "office" and "nul.key" as the device: the key would stand where
// neither ssh -i nor Explorer reaches it. Nothing is saved, and nothing installed.
TEST_F(Generation, ANameThatPathsCannotReachIsNeverSaved) {
    for (const wchar_t* name : {L"office.", L"office ", L"NUL", L"com1.key"}) {
        std::wstring savePath = saved.file(name);
        CreatedKey created;
        Result r = generate(L"alice", L"k", savePath, false, created);
        EXPECT_FALSE(r.ok) << utf8(name);
        EXPECT_EQ(r.message, L"Cannot save the key as " + savePath + L": " + accessErrorText(ERROR_INVALID_NAME))
            << utf8(name);
        EXPECT_EQ(test::folderEntries(saved.path()), std::vector<std::wstring>{}) << utf8(name);
        EXPECT_FALSE(pathExists(world.keysPath(L"alice")));
        EXPECT_EQ(leftoverWorkFolders(world.system.workFolderBase), 0);
    }
}

}  // namespace
}  // namespace olvarin
