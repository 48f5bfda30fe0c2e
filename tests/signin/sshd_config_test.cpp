#include "signin/sshd_config.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/text.h"
#include "support/paths.h"

namespace olvarin {
namespace {

// OpenSSH for Windows' stock file, as sshd_config_default ships it (shortened), with CR LF.
std::string stockConfig(const char* lineEnd) {
    const char* lines[] = {
        "# This is the sshd server system-wide configuration file.  See",
        "# sshd_config(5) for more information.",
        "",
        "#Port 22",
        "#AddressFamily any",
        "#ListenAddress 0.0.0.0",
        "",
        "#HostKey __PROGRAMDATA__/ssh/ssh_host_ed25519_key",
        "",
        "# Authentication:",
        "",
        "#LoginGraceTime 2m",
        "#PermitRootLogin prohibit-password",
        "#StrictModes yes",
        "#MaxAuthTries 6",
        "#MaxSessions 10",
        "",
        "#PubkeyAuthentication yes",
        "",
        "# The default is to check both .ssh/authorized_keys and .ssh/authorized_keys2",
        "# but this is overridden so installations will only check .ssh/authorized_keys",
        "AuthorizedKeysFile\t.ssh/authorized_keys",
        "",
        "# To disable tunneled clear text passwords, change to no here!",
        "#PasswordAuthentication yes",
        "#PermitEmptyPasswords no",
        "",
        "# override default of no subsystems",
        "Subsystem\tsftp\tsftp-server.exe",
        "",
        "# Example of overriding settings on a per-user basis",
        "#Match User anoncvs",
        "#\tAllowTcpForwarding no",
        "#\tPermitTTY no",
        "",
        "Match Group administrators",
        "       AuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys",
    };
    std::string text;
    for (const char* line : lines) text += std::string(line) + lineEnd;
    return text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

struct EditCase {
    const char* name;
    std::string input;
    const char* keyword;
    bool on;
    std::string expected;
};

std::vector<EditCase> editCases() {
    std::string crlf = stockConfig("\r\n");
    std::string lf = stockConfig("\n");
    return {
        {"stock-crlf-password-off", crlf, "PasswordAuthentication", false,
         replaced(crlf, "#PasswordAuthentication yes\r\n", "#PasswordAuthentication yes\r\nPasswordAuthentication no\r\n")},
        {"stock-lf-pubkey-off", lf, "PubkeyAuthentication", false,
         replaced(lf, "#PubkeyAuthentication yes\n", "#PubkeyAuthentication yes\nPubkeyAuthentication no\n")},
        {"stock-crlf-stays-crlf-on", crlf, "PasswordAuthentication", true,
         replaced(crlf, "#PasswordAuthentication yes\r\n", "#PasswordAuthentication yes\r\nPasswordAuthentication yes\r\n")},
        {"replaces-equals-and-remark", "Port 22\n  passwordauthentication = yes # was\nLogLevel INFO\n",
         "PasswordAuthentication", false, "Port 22\nPasswordAuthentication no\nLogLevel INFO\n"},
        {"capitals", "PASSWORDAUTHENTICATION NO\r\n", "PasswordAuthentication", true, "PasswordAuthentication yes\r\n"},
        {"tab-separated", "PubkeyAuthentication\tyes\n", "PubkeyAuthentication", false, "PubkeyAuthentication no\n"},
        {"only-first-of-two", "PasswordAuthentication yes\nPort 22\nPasswordAuthentication yes\n", "PasswordAuthentication",
         false, "PasswordAuthentication no\nPort 22\nPasswordAuthentication yes\n"},
        {"only-in-match-block", "Port 22\nMatch User bob\n  PasswordAuthentication yes\n", "PasswordAuthentication", false,
         "Port 22\nPasswordAuthentication no\nMatch User bob\n  PasswordAuthentication yes\n"},
        {"match-first-line", "Match User bob\n  PasswordAuthentication yes\n", "PasswordAuthentication", false,
         "PasswordAuthentication no\nMatch User bob\n  PasswordAuthentication yes\n"},
        {"commented-in-match-block-not-used", "Port 22\nMatch User bob\n#PasswordAuthentication yes\n",
         "PasswordAuthentication", false, "Port 22\nPasswordAuthentication no\nMatch User bob\n#PasswordAuthentication yes\n"},
        {"double-hash-comment", "## PasswordAuthentication yes\nPort 22\n", "PasswordAuthentication", false,
         "## PasswordAuthentication yes\nPasswordAuthentication no\nPort 22\n"},
        {"mixed-line-ends-become-crlf", "Port 22\r\nLogLevel INFO\nMaxAuthTries 6\r\n", "PasswordAuthentication", true,
         "Port 22\r\nLogLevel INFO\r\nMaxAuthTries 6\r\nPasswordAuthentication yes\r\n"},
        {"lf-only-stays-lf", "Port 22\nLogLevel INFO\n", "PubkeyAuthentication", true,
         "Port 22\nLogLevel INFO\nPubkeyAuthentication yes\n"},
        {"no-final-newline-replaced", "Port 22\nPasswordAuthentication yes", "PasswordAuthentication", false,
         "Port 22\nPasswordAuthentication no"},
        {"no-final-newline-added", "Port 22", "PasswordAuthentication", false, "Port 22\nPasswordAuthentication no"},
        {"last-line-keeps-its-cr", "Port 22\nLogLevel INFO\r", "PubkeyAuthentication", true,
         "Port 22\nLogLevel INFO\r\nPubkeyAuthentication yes"},
        {"empty", "", "PasswordAuthentication", false, "PasswordAuthentication no\r\n"},
        {"one-byte", "\n", "PasswordAuthentication", false, "\nPasswordAuthentication no\n"},
        {"remark-value-replaced", "PasswordAuthentication no # note\r\n", "PasswordAuthentication", true,
         "PasswordAuthentication yes\r\n"},
    };
}

TEST(SshdConfig, EditsChangeExactlyOneLine) {
    for (const EditCase& c : editCases())
        EXPECT_EQ(setConfigOption(c.input, c.keyword, c.on), c.expected) << c.name;
}

TEST(SshdConfig, EditedSwitchReadsBack) {
    for (const EditCase& c : editCases())
        EXPECT_EQ(readConfigSwitch(setConfigOption(c.input, c.keyword, c.on), c.keyword),
                  c.on ? ConfigSwitch::Yes : ConfigSwitch::No)
            << c.name;
}

TEST(SshdConfig, SplitLines) {
    struct {
        std::string text;
        std::vector<std::string> lines;
        bool endsWithNewline;
    } cases[] = {
        {"", {}, false},
        {"\n", {""}, true},
        {"a\nb", {"a", "b"}, false},
        {"a\r\nb\r\n", {"a", "b"}, true},
        {"a\r\r\n", {"a\r"}, true},
        {"a\r", {"a\r"}, false},
        {"\n\n", {"", ""}, true},
    };
    for (const auto& c : cases) {
        bool ends = !c.endsWithNewline;
        EXPECT_EQ(splitLines(c.text, ends), c.lines) << c.text;
        EXPECT_EQ(ends, c.endsWithNewline) << c.text;
    }
}

TEST(SshdConfig, ParseLine) {
    struct {
        std::string line;
        std::string keyword;
        std::string value;
        bool commented;
    } cases[] = {
        {"PasswordAuthentication no", "passwordauthentication", "no", false},
        {"  PasswordAuthentication   no  \t", "passwordauthentication", "no", false},
        {"PasswordAuthentication=no", "passwordauthentication", "no", false},
        {"PasswordAuthentication = no", "passwordauthentication", "no", false},
        {"PasswordAuthentication\t=\tno", "passwordauthentication", "no", false},
        {"PasswordAuthentication no\r", "passwordauthentication", "no", false},
        {"#PasswordAuthentication no", "passwordauthentication", "no", true},
        {"## PasswordAuthentication no", "passwordauthentication", "no", true},
        {"  #\tPasswordAuthentication no", "passwordauthentication", "no", true},
        {"PasswordAuthentication no # note", "passwordauthentication", "no # note", false},
        {"Key==v", "key", "=v", false},
        {"", "", "", false},
        {"   ", "", "", false},
        {"Match Group administrators", "match", "Group administrators", false},
    };
    for (const auto& c : cases) {
        ConfigLine parsed = parseConfigLine(c.line);
        EXPECT_EQ(parsed.keyword, c.keyword) << c.line;
        EXPECT_EQ(parsed.value, c.value) << c.line;
        EXPECT_EQ(parsed.commented, c.commented) << c.line;
    }
}

struct ReadCase {
    const char* name;
    std::string text;
    ConfigSwitch password;  // what the program reads for PasswordAuthentication
};

std::vector<ReadCase> readCases() {
    return {
        {"read-remark", "PasswordAuthentication no # note\n", ConfigSwitch::No},
        {"read-remark-tab", "PasswordAuthentication yes\t# note\n", ConfigSwitch::Yes},
        {"read-capitals", "PASSWORDAUTHENTICATION NO\n", ConfigSwitch::No},
        {"read-equals", "PasswordAuthentication=no\n", ConfigSwitch::No},
        {"read-equals-blanks", "PasswordAuthentication = no\r\n", ConfigSwitch::No},
        {"read-commented", "#PasswordAuthentication no\n", ConfigSwitch::Absent},
        {"read-only-in-match", "Port 22\nMatch User x\n  PasswordAuthentication no\n", ConfigSwitch::Absent},
        {"read-first-wins", "PasswordAuthentication yes\nPasswordAuthentication no\n", ConfigSwitch::Yes},
        {"read-indented-tab", "  PasswordAuthentication\tno\r\n", ConfigSwitch::No},
        {"read-empty", "", ConfigSwitch::Absent},
        {"read-stock", stockConfig("\r\n"), ConfigSwitch::Absent},
        {"read-hash-inside-word", "PasswordAuthentication no#note\n", ConfigSwitch::Unknown},
        {"read-extra-word", "PasswordAuthentication no extra\n", ConfigSwitch::Unknown},
        {"read-other-value", "PasswordAuthentication maybe\n", ConfigSwitch::Unknown},
        {"read-no-value", "PasswordAuthentication\n", ConfigSwitch::Unknown},
    };
}

TEST(SshdConfig, ReadSwitch) {
    for (const ReadCase& c : readCases())
        EXPECT_EQ(readConfigSwitch(c.text, "passwordAUTHENTICATION"), c.password) << c.name;
}

TEST(SshdConfig, UnknownOrAbsentGivesTheDefault) {
    EXPECT_TRUE(readConfigFlag("PasswordAuthentication maybe\n", "PasswordAuthentication", true));
    EXPECT_FALSE(readConfigFlag("PasswordAuthentication maybe\n", "PasswordAuthentication", false));
    EXPECT_FALSE(readConfigFlag("Port 22\n", "PasswordAuthentication", false));
    EXPECT_FALSE(readConfigFlag("PasswordAuthentication no # note\n", "PasswordAuthentication", true));
    EXPECT_TRUE(readConfigFlag("PubkeyAuthentication YES\n", "PubkeyAuthentication", false));
}

TEST(SshdConfig, AdminsUseSharedKeyFile) {
    struct {
        std::string text;
        bool shared;
    } cases[] = {
        {stockConfig("\r\n"), true},
        {"Match Group administrators\n\tAuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys\n", true},
        {"#Match Group administrators\n#  AuthorizedKeysFile __PROGRAMDATA__/ssh/administrators_authorized_keys\n", false},
        {"Match User administrators\n  AuthorizedKeysFile x/administrators_authorized_keys\n", false},
        {"Match Group users,Administrators\n  AuthorizedKeysFile X/ADMINISTRATORS_AUTHORIZED_KEYS\n", true},
        {"Match Group administrators\nMatch User bob\n  AuthorizedKeysFile x/administrators_authorized_keys\n", false},
        {"AuthorizedKeysFile x/administrators_authorized_keys\n", false},
        {"Match Group administrators\n  AuthorizedKeysFile .ssh/authorized_keys\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(adminsUseSharedKeyFile(c.text), c.shared) << c.text;
}

// Writes every edited text and every read case for Debian's sshd to judge (sshd_check.sh runs after
// this test): edited texts must pass `sshd -t`, and sshd must read the switches the program reads.
TEST(SshdConfig, TextsForSshd) {
    std::wstring folder = test::binaryDir() + L"\\signin-peer";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\config";
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW((folder + L"\\cases.txt").c_str());

    auto word = [](ConfigSwitch s) { return s == ConfigSwitch::No ? "no" : "yes"; };
    auto expectation = [&](const std::string& text) {
        return std::string("passwordauthentication ") + word(readConfigSwitch(text, "PasswordAuthentication")) +
               "\npubkeyauthentication " + word(readConfigSwitch(text, "PubkeyAuthentication")) + "\n";
    };
    std::string cases;
    auto add = [&](const std::string& name, const std::string& text, bool accept) {
        std::wstring path = folder + L"\\" + utf8ToWide(name);
        ASSERT_TRUE(test::writeFile(path, text));
        if (accept) {
            ASSERT_TRUE(test::writeFile(path + L".expect", expectation(text)));
        }
        cases += name + (accept ? " accept\n" : " reject\n");
    };
    for (const EditCase& c : editCases()) {
        add(std::string(c.name) + ".conf", setConfigOption(c.input, c.keyword, c.on), true);
        // Both switches edited in turn, as the program does over time.
        add(std::string(c.name) + "-both.conf",
            setConfigOption(setConfigOption(c.input, "PasswordAuthentication", !c.on), "PubkeyAuthentication", c.on),
            true);
    }
    for (const ReadCase& c : readCases())
        add(std::string(c.name) + ".conf", c.text, c.password != ConfigSwitch::Unknown);
    ASSERT_TRUE(test::writeFile(folder + L"\\cases.txt", cases));
}

}  // namespace
}  // namespace olvarin
