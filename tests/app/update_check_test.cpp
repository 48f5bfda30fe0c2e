#include "app/update_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/system.h"
#include "support/http_fixture.h"
#include "support/paths.h"

using namespace olvarin;
using namespace olvarin::update;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kLine = "2.0.1:0:" + kHash + ":setup-2.0.1.exe";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

Release sentinel() { return Release{"9.9.9", "sentinel", "keep.exe", true}; }

bool same(const Release& a, const Release& b) {
    return a.version == b.version && a.sha256 == b.sha256 && a.fileName == b.fileName &&
           a.required == b.required;
}

}  // namespace

TEST(ReleaseLine, ValidLinesFillTheRelease) {
    struct Case {
        std::string body;
        bool required;
    } cases[] = {
        {kLine, false},
        {"\xEF\xBB\xBF" + kLine + "\r\nsecond line: anything at all\r\n", false},
        {kLine + "\n", false},
        {kLine + "\rrest", false},
        {"2.0.1:1:" + kHash + ":setup-2.0.1.exe", true},
        {"2.0.1:0:" + upper(kHash) + ":setup-2.0.1.exe", false},
    };
    for (const Case& c : cases) {
        Release r = sentinel();
        ASSERT_TRUE(parseReleaseLine(c.body, r)) << c.body;
        EXPECT_EQ(r.version, "2.0.1");
        EXPECT_EQ(r.sha256, kHash);
        EXPECT_EQ(r.fileName, "setup-2.0.1.exe");
        EXPECT_EQ(r.required, c.required);
    }
}

TEST(ReleaseLine, InvalidLinesLeaveTheReleaseUntouched) {
    const std::string bad[] = {
        "",
        "\r\n" + kLine,
        "\xEF\xBB\xBF\xEF\xBB\xBF" + kLine,  // only one leading mark is removed
        " " + kLine,
        "2.0.1:0:" + kHash + ": setup-2.0.1.exe",
        "2.0.1:0:" + kHash + ":setup 2.0.1.exe",
        "2.0.1\t:0:" + kHash + ":setup-2.0.1.exe",
        "2.0.1:0:" + kHash + ":C:setup.exe",  // five fields
        "2.0.1:0:" + kHash,                   // three fields
        "2.0.1:0:" + kHash + ":setup.exe:",
        "2.0.1:2:" + kHash + ":setup.exe",
        "2.0.1:yes:" + kHash + ":setup.exe",
        "2.0.1::" + kHash + ":setup.exe",
        "2.0.1:0 :" + kHash + ":setup.exe",
        "2.0:0:" + kHash + ":setup.exe",
        "v2.0.1:0:" + kHash + ":setup.exe",
        "2.0.1:0:" + kHash.substr(1) + ":setup.exe",
        "2.0.1:0:" + kHash + "0:setup.exe",
        "2.0.1:0:" + kHash.substr(1) + "g:setup.exe",
        "2.0.1:0:" + kHash + ":a..b.exe",
        "2.0.1:0:" + kHash + ":dir\\setup.exe",
        "2.0.1:0:" + kHash + ":",
    };
    for (const std::string& body : bad) {
        Release r = sentinel();
        EXPECT_FALSE(parseReleaseLine(body, r)) << body;
        EXPECT_TRUE(same(r, sentinel())) << body;
    }
}

TEST(Validators, Versions) {
    for (const char* good : {"1.2.3", "001.2.3", "0.0.0", "10.20.30", "1.1.32"}) EXPECT_TRUE(isVersion(good)) << good;
    std::string longest = "1.1." + std::string(28, '1');
    EXPECT_EQ(longest.size(), 32u);
    EXPECT_TRUE(isVersion(longest));
    for (const std::string& badVersion :
         {std::string(""), std::string("1.2"), std::string("1.2.3.4"), std::string("1.-2.3"),
          std::string("1.2.3 "), std::string("1..2.3"), std::string(".1.2.3"), std::string("1.2.3."),
          std::string("1.2.a"), std::string("1,2,3"), longest + "1"})
        EXPECT_FALSE(isVersion(badVersion)) << badVersion;
}

TEST(Validators, HashesAndFileNames) {
    EXPECT_TRUE(isSha256Hex(kHash));
    EXPECT_TRUE(isSha256Hex(upper(kHash)));
    EXPECT_FALSE(isSha256Hex(kHash.substr(1)));
    EXPECT_FALSE(isSha256Hex(kHash + "a"));
    EXPECT_FALSE(isSha256Hex(kHash.substr(1) + "g"));
    EXPECT_FALSE(isSha256Hex(""));

    for (const std::string& good :
         {std::string("setup.exe"), std::string("setup_2.0.1-x64.exe"), std::string("a"),
          std::string(160, 'a')})
        EXPECT_TRUE(isSafeFileName(good)) << good;
    for (const std::string& badName :
         {std::string(""), std::string("a..b.exe"), std::string(".."), std::string("dir\\setup.exe"),
          std::string("dir/setup.exe"), std::string("C:setup.exe"), std::string("set up.exe"),
          std::string("setup\xC3\xA9.exe"), std::string("setup.exe?x=1"), std::string(161, 'a')})
        EXPECT_FALSE(isSafeFileName(badName)) << badName;
}

TEST(Validators, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"1.9.9", "1.10.0", -1},
        {"1.02.3", "1.2.3", 0},
        {"1.1.33", "1.1.32", 1},
        {"1.1.32", "1.1.32", 0},
        {"2.0.0", "10.0.0", -1},
        {"not a version", "0.0.0", 0},
        {"1.2", "0.0.0", 0},
        {"0.0.1", "garbage", 1},
        {"1.2000000000.0", "1.1000000000.0", 0},
        {"1.1000000000.0", "1.999999999.9", 1},
        {"99999999999999999999.0.0", "1000000000.0.0", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(UpdateCheckAnswer, EveryOutcomeAndItsSentence) {
    struct Case {
        std::wstring error;
        int status;
        std::string body;
        int state;
        std::string version;
        std::wstring message;
    } cases[] = {
        {L"Cancelled.", 0, "", 0, "", L"Could not reach the update server: Cancelled."},
        {L"The response is larger than 65536 bytes.", 200, kLine, 0, "",
         L"Could not reach the update server: The response is larger than 65536 bytes."},
        {L"", 404, "", 0, "", L"No release is published on the update server yet."},
        {L"", 503, "", 0, "", L"The update server answered HTTP 503."},
        {L"", 0, "", 0, "", L"The update server answered HTTP 0."},
        {L"", 200, "<html>not found</html>", 0, "",
         L"The update information on the server is not valid."},
        {L"", 200, "1.1.33:0:" + kHash + ":setup.exe", 2, "1.1.33",
         L"Version 1.1.33 is available (you have 1.1.32)."},
        {L"", 200, "1.1.32:1:" + kHash + ":setup.exe", 1, "1.1.32",
         L"You have the latest version (1.1.32)."},
        {L"", 200, "1.0.0:0:" + kHash + ":setup.exe", 1, "1.0.0",
         L"You have the latest version (1.1.32)."},
    };
    for (const Case& c : cases) {
        UpdateCheck check = readUpdateCheck(c.error, c.status, c.body);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.release.version, c.version);
        EXPECT_EQ(check.message, c.message);
        if (c.state == 0) {
            EXPECT_TRUE(same(check.release, Release()));
        }
    }
}

TEST(UpdateCheckAnswer, AsksTheServerForTheInformationFile) {
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    std::wstring base = server.url("/downloads/olvarin/");
    const std::string path = "/downloads/olvarin/Olvarin.txt";

    server.script(path, {HttpReply::bytes("\xEF\xBB\xBF" "1.1.33:1:" + upper(kHash) + ":setup-1.1.33.exe\r\n")});
    int64_t before = nowFileTime();
    UpdateCheck check = checkForUpdateAt(base);
    int64_t after = nowFileTime();
    EXPECT_EQ(check.state, 2);
    EXPECT_EQ(check.release.version, "1.1.33");
    EXPECT_EQ(check.release.sha256, kHash);
    EXPECT_EQ(check.release.fileName, "setup-1.1.33.exe");
    EXPECT_TRUE(check.release.required);
    EXPECT_EQ(check.message, L"Version 1.1.33 is available (you have 1.1.32).");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, path);
    EXPECT_EQ(requests[0].userAgent, "Olvarin/1.1.32");
    ASSERT_EQ(requests[0].query.rfind("nocache=", 0), 0u) << requests[0].query;
    std::string stamp = requests[0].query.substr(8);
    ASSERT_FALSE(stamp.empty());
    EXPECT_NE(stamp[0], '0');
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    int64_t sent = std::stoll(stamp);
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, after);

    server.script(path, {HttpReply::bytes(std::string(65537, '1'))});
    EXPECT_EQ(checkForUpdateAt(base).message,
              L"Could not reach the update server: The response is larger than 65536 bytes.");
    server.script(path, {HttpReply::status(404)});
    EXPECT_EQ(checkForUpdateAt(base).message, L"No release is published on the update server yet.");
}

class UpdateSettings : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"SkippedVersion");
    }
    static void store(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", name, type, data, size),
                  ERROR_SUCCESS);
    }
    static void storeText(const wchar_t* name, const std::wstring& text) {
        store(name, REG_SZ, text.c_str(), (DWORD)((text.size() + 1) * sizeof(wchar_t)));
    }
    static void storeNumber(const wchar_t* name, DWORD value) {
        store(name, REG_DWORD, &value, sizeof(value));
    }
};

TEST_F(UpdateSettings, AutoCheckIsOnUnlessStoredAsZero) {
    EXPECT_TRUE(autoCheckEnabled());
    storeText(L"AutoCheck", L"0");
    EXPECT_TRUE(autoCheckEnabled());
    storeNumber(L"AutoCheck", 0);
    EXPECT_FALSE(autoCheckEnabled());
    storeNumber(L"AutoCheck", 7);
    EXPECT_TRUE(autoCheckEnabled());

    setAutoCheck(false);
    EXPECT_FALSE(autoCheckEnabled());
    DWORD value = 9, size = sizeof(value), type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck", RRF_RT_ANY, &type,
                           &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    EXPECT_EQ(value, 0u);
    setAutoCheck(true);
    EXPECT_TRUE(autoCheckEnabled());
}

TEST_F(UpdateSettings, SkippedVersionReadsOnlyValidVersions) {
    EXPECT_EQ(skippedVersion(), "");
    struct Case {
        std::wstring stored;
        std::string read;
    } cases[] = {
        {L"2.0.1", "2.0.1"},
        {L"2.0.1 ", ""},
        {L"latest", ""},
        {L"2.0.\x00E9", ""},
        {L"1.1." + std::wstring(59, L'1'), ""},  // 63 characters: read, but no version
        {L"1.1." + std::wstring(60, L'1'), ""},  // 64 characters: too long to read
        {L"", ""},
    };
    for (const Case& c : cases) {
        storeText(L"SkippedVersion", c.stored);
        EXPECT_EQ(skippedVersion(), c.read);
    }
    storeNumber(L"SkippedVersion", 201);
    EXPECT_EQ(skippedVersion(), "");

    setSkippedVersion("3.4.5");
    EXPECT_EQ(skippedVersion(), "3.4.5");
    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer), type = 0;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"SkippedVersion", RRF_RT_ANY,
                           &type, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_SZ);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(buffer, L"3.4.5");
    setSkippedVersion("not one");
    EXPECT_EQ(skippedVersion(), "");
}

TEST(InstalledCopyRule, OnlyAFolderInsideProgramFilesCounts) {
    struct Case {
        const wchar_t* exeDirectory;
        const wchar_t* programFiles;
        bool inside;
    } cases[] = {
        {L"C:\\Program Files\\Olvarin\\", L"C:\\Program Files", true},
        {L"c:\\PROGRAM FILES\\olvarin\\", L"C:\\Program Files", true},
        {L"C:\\Program Files\\Olvarin\\", L"C:\\Program Files\\", true},
        {L"C:\\Program Files\\Vendor\\Olvarin\\", L"C:\\Program Files", true},
        {L"C:\\Program Files (x86)\\Olvarin\\", L"C:\\Program Files", false},
        {L"D:\\Tools\\Olvarin\\", L"C:\\Program Files", false},
        {L"C:\\Program Files\\", L"C:\\Program Files", false},
        {L"C:\\Program FilesX\\", L"C:\\Program Files", false},
        {L"C:\\", L"C:\\Program Files", false},
        {L"C:\\Program Files\\Olvarin\\", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isInsideFolder(c.exeDirectory, c.programFiles), c.inside) << c.exeDirectory;
}

TEST(InstalledCopyRule, TheTestProgramIsNotOneAndKeepsItsDownloads) {
    EXPECT_FALSE(isInstalledCopy());
    EXPECT_EQ(updateFolder(), exeDirectory() + L"update\\");
    // removeOldDownloads works on this program's own update folder: make one for the test.
    std::wstring folder = updateFolder();
    bool made = CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
    std::wstring old = folder + L"update-check-test-old.exe";
    ASSERT_TRUE(olvarin::test::writeFile(old, "old"));
    removeOldDownloads();
    EXPECT_EQ(readFileBytes(old), "old");
    DeleteFileW(old.c_str());
    if (made) RemoveDirectoryW(folder.c_str());
}

TEST(BytesToWide, OneCodeUnitPerByte) {
    EXPECT_EQ(bytesToWide("setup-2.0.1.exe"), L"setup-2.0.1.exe");
    EXPECT_EQ(bytesToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
    EXPECT_EQ(bytesToWide(""), L"");
}
