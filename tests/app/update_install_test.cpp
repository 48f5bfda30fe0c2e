// The self-update installer. The end-to-end cases need the installed copy, so the outer tests run
// this program again from C:\Program Files\Olvarin\ of the test prefix, where the InstalledCopy*
// tests do the work (elsewhere they skip).
#include "app/update_install.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <map>
#include <memory>

#include "app/data_folder.h"
#include "app/system.h"
#include "app/text.h"
#include "support/http_fixture.h"
#include "support/installed_copy.h"
#include "support/paths.h"
#include "support/planted_variable.h"

using namespace olvarin;
using namespace olvarin::update;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;

namespace {

const std::string kOtherHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kPath = "/downloads/olvarin/setup-2.0.1.exe";

// Waits up to ten seconds for a file that another process writes whole.
std::string waitForFile(const std::wstring& path) {
    for (int i = 0; i < 200; ++i) {
        if (olvarin::test::pathExists(path)) return readFileBytes(path);
        Sleep(50);
    }
    return {};
}

std::string hashOf(const std::string& bytes) {
    olvarin::test::TempFolder dir;
    std::wstring path = dir.file(L"data");
    olvarin::test::writeFile(path, bytes);
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr));
    return fileSha256(file.get());
}

// What one install reported.
struct Recorded {
    std::vector<std::wstring> lines;
    std::vector<int> percents;
    std::vector<int> waits;
    PercentCallback percent() {
        return [this](int p) { percents.push_back(p); };
    }
    LogCallback log() {
        return [this](const std::wstring& line) { lines.push_back(line); };
    }
    WaitCallback wait() {
        return [this](int seconds) { waits.push_back(seconds); };
    }
};

// What the stand-in installer wrote of its environment (fake_installer): the value of each name
// in lower case, and "temp path" for what GetTempPathW gave it.
std::map<std::wstring, std::wstring> installerEnvironment(const std::wstring& logPath) {
    std::map<std::wstring, std::wstring> values;
    std::wstring text = utf8ToWide(readFileBytes(logPath + L".environment"));
    for (size_t at = 0, end; (end = text.find(L'\n', at)) != std::wstring::npos; at = end + 1) {
        std::wstring line = text.substr(at, end - at);
        size_t equals = line.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        values[lowerText(line.substr(0, equals))] = line.substr(equals + 1);
    }
    return values;
}

// The folder the installer got as TEMP: a setup folder of this process in folder, TMP and the
// temporary path the same, nothing planted in this process's environment.
void expectSetupFolderAsTemp(const std::map<std::wstring, std::wstring>& environment, const std::wstring& folder,
                             std::wstring& setupFolder) {
    ASSERT_EQ(environment.count(L"temp"), 1u);
    setupFolder = environment.at(L"temp");
    EXPECT_EQ(setupFolder.rfind(folder + L"\\setup-temp-", 0), 0u) << wideToUtf8(setupFolder);
    EXPECT_EQ(workFolderOwner(setupFolder.substr(folder.size() + 1), L"setup-temp-"), GetCurrentProcessId());
    EXPECT_EQ(environment.count(L"tmp") ? environment.at(L"tmp") : L"", setupFolder);
    EXPECT_EQ(environment.count(L"temp path") ? environment.at(L"temp path") : L"", setupFolder + L"\\");
    EXPECT_EQ(environment.count(L"olvarin_planted"), 0u);
}

void expectAttemptQueries(const std::vector<olvarin::test::HttpRecord>& requests, size_t count) {
    ASSERT_EQ(requests.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(requests[i].path, kPath);
        EXPECT_EQ(requests[i].userAgent, "Olvarin/1.1.32");
        std::string start = "version=2.0.1&attempt=" + std::to_string(i + 1) + "&nocache=";
        ASSERT_EQ(requests[i].query.rfind(start, 0), 0u) << requests[i].query;
        std::string stamp = requests[i].query.substr(start.size());
        EXPECT_FALSE(stamp.empty());
        EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
        EXPECT_GT(std::stoll(stamp), nowFileTime() - 600LL * 10000000);
    }
}

}  // namespace

TEST(UpdateInstall, ACopyOutsideProgramFilesIsRefusedWithoutAnyRequest) {
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    auto hashes = server.script(kPath, {HttpReply::bytes("installer")});
    ASSERT_EQ(hashes.size(), 1u);
    Release release{"2.0.1", hashes[0], "setup-2.0.1.exe", false};
    const std::wstring refused =
        L"Only the installed copy in Program Files updates itself. Install Olvarin with its setup to "
        L"get updates.";
    Recorded r;
    Result result = installFrom(server.url("/downloads/olvarin/"), release, r.percent(), r.log(), r.wait());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, refused);
    EXPECT_EQ(install(release, r.percent(), r.log()).message, refused);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(r.percents.empty());
    EXPECT_TRUE(r.waits.empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(UpdateInstall, Sha256OfAFile) {
    EXPECT_EQ(hashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Several read blocks, checked against the server's own hash of the same bytes.
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    std::string big(200003, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 31 + i / 977);
    auto hashes = server.script("/x", {HttpReply::bytes(big)});
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashOf(big), hashes[0]);

    EXPECT_EQ(fileSha256(INVALID_HANDLE_VALUE), "");
    olvarin::test::TempFolder dir;
    UniqueFile writeOnly(CreateFileW(dir.file(L"w").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     0, nullptr));
    ASSERT_TRUE(writeOnly);
    EXPECT_EQ(fileSha256(writeOnly.get()), "");
}

TEST(UpdateInstall, PercentagesGoOutOncePerChange) {
    std::vector<int> seen;
    PercentCallback percent = [&](int p) { seen.push_back(p); };
    int last = -1;
    DownloadProgress progress = percentReporter(percent, last);
    for (uint64_t done : {0, 0, 1, 1, 2}) progress(done, 100);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    last = -1;  // the next attempt
    progress(0, 100);
    progress(150, 100);
    progress(5000, 0);
    progress(6000, 0);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 150, 0}));

    PercentCallback none;
    last = -1;
    percentReporter(none, last)(50, 100);
    EXPECT_EQ(last, -1);
}

TEST(UpdateInstall, InstallerCommandLine) {
    EXPECT_EQ(installerCommandLine(L"C:\\Program Files\\Olvarin\\update\\setup.exe",
                                   L"C:\\Program Files\\Olvarin\\update\\setup.log"),
              L"\"C:\\Program Files\\Olvarin\\update\\setup.exe\" /VERYSILENT /SUPPRESSMSGBOXES "
              L"/NORESTART /relaunch=1 /LOG=\"C:\\Program Files\\Olvarin\\update\\setup.log\"");
}

TEST(UpdateInstall, StartsTheInstallerWithoutWaiting) {
    olvarin::test::TempFolder dir;
    // As the update does: the installer in a folder of its own, its setup folder made beside it.
    std::wstring installer = dir.file(L"setup.exe");
    ASSERT_TRUE(CopyFileW(olvarin::test::toolPath(L"fake_installer").c_str(), installer.c_str(), FALSE));
    std::wstring logPath = dir.file(L"setup.log");
    int error = -1;
    {
        olvarin::test::PlantedVariable planted(L"OLVARIN_PLANTED", L"from the user");
        ASSERT_TRUE(startInstaller(installer, logPath, error));
    }
    EXPECT_EQ(waitForFile(logPath), wideToUtf8(installerCommandLine(installer, logPath)));
    std::wstring setupFolder;
    expectSetupFolderAsTemp(installerEnvironment(logPath), dir.path(), setupFolder);
    // It stays for the setup, which runs on after this program has closed.
    EXPECT_TRUE(folderExists(setupFolder));

    EXPECT_FALSE(startInstaller(dir.file(L"missing.exe"), logPath, error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

    // Paths that would end their quoted argument early start nothing.
    std::wstring marker = dir.file(L"x.log");
    EXPECT_FALSE(startInstaller(installer, marker + L"\" /LOG=\"" + dir.file(L"other.log"), error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    EXPECT_FALSE(startInstaller(installer + L"\" /x", logPath, error));
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    // Those failures left no setup folder behind.
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(dir.file(L"setup-temp-*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dir.file(found.cFileName), setupFolder);
    EXPECT_FALSE(FindNextFileW(search, &found));
    FindClose(search);
    removeWorkFolder(setupFolder);
}

TEST(UpdateInstall, InstallerGetsTheSystemsVariablesAndItsWorkFolderAsTemp) {
    olvarin::test::TempFolder dir;
    std::wstring work;
    ASSERT_EQ(createSetupFolder(dir.path(), work), L"");
    std::wstring elsewhere = dir.file(L"prepared by the user");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    std::wstring installer = olvarin::test::toolPath(L"fake_installer");
    std::wstring logPath = dir.file(L"setup.log");
    int error = -1;
    {
        // What an elevated process inherits from the signed-in user.
        olvarin::test::PlantedVariable planted(L"OLVARIN_PLANTED", L"from the user");
        olvarin::test::PlantedVariable temp(L"TEMP", elsewhere);
        olvarin::test::PlantedVariable tmp(L"TMP", elsewhere);
        ASSERT_TRUE(startInstaller(installer, logPath, work, error));
        ASSERT_FALSE(waitForFile(logPath).empty());

        // Without a work folder nothing starts, rather than with this process's environment.
        DeleteFileW(logPath.c_str());
        EXPECT_FALSE(startInstaller(installer, logPath, L"", error));
        EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    }
    std::map<std::wstring, std::wstring> environment = installerEnvironment(logPath);
    std::wstring setupFolder;
    expectSetupFolderAsTemp(environment, dir.path(), setupFolder);
    EXPECT_EQ(setupFolder, work);
    for (const auto& [name, value] : environment)
        EXPECT_EQ(value.find(elsewhere), std::wstring::npos) << wideToUtf8(name + L"=" + value);
    // The system's own variables are there.
    EXPECT_EQ(environment.count(L"systemroot"), 1u);
    Sleep(300);
    EXPECT_FALSE(olvarin::test::pathExists(logPath));
    removeWorkFolder(work);
}

TEST(UpdateInstall, SetupFoldersOfEndedRunsGoWhenTheNextSetupStarts) {
    olvarin::test::TempFolder dir;
    std::wstring mine;
    ASSERT_EQ(createSetupFolder(dir.path() + L"\\", mine), L"");
    EXPECT_EQ(mine.rfind(dir.file(L"setup-temp-"), 0), 0u) << wideToUtf8(mine);
    // The helpers an ended run's setup unpacked into folders of their own (no process has this id).
    std::wstring ended = dir.file(L"setup-temp-ffffffff000000000000000000");
    ASSERT_TRUE(CreateDirectoryW(ended.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((ended + L"\\is-1.tmp").c_str(), nullptr));
    ASSERT_TRUE(olvarin::test::writeFile(ended + L"\\is-1.tmp\\setup.tmp", "helper"));
    ASSERT_TRUE(olvarin::test::writeFile(ended + L"\\setup.log", "left behind"));

    std::wstring next;
    ASSERT_EQ(createSetupFolder(dir.path(), next), L"");
    EXPECT_NE(next, mine);
    EXPECT_FALSE(olvarin::test::pathExists(ended));
    // This run's own setup may still be running.
    EXPECT_TRUE(folderExists(mine));
    removeWorkFolder(mine);
    removeWorkFolder(next);
}

TEST(UpdateInstall, StartsTheInstallerFromAJobThatForbidsBreakaway) {
    olvarin::test::TempFolder dir;
    std::wstring installer = olvarin::test::toolPath(L"fake_installer");
    std::wstring logPath = dir.file(L"setup.log");
    std::wstring work = dir.file(L"work");
    ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
    std::wstring output = dir.file(L"output.txt");
    int code = runHidden(L"\"" + olvarin::test::toolPath(L"installer_in_job") + L"\" \"" + installer +
                             L"\" \"" + logPath + L"\" \"" + work + L"\"",
                         output, 30, {});
    std::string printed = readFileBytes(output);
    EXPECT_EQ(code, 0) << printed;
    // The system refused the first way, so the installer started through the second.
    EXPECT_NE(printed.find("breakaway refused"), std::string::npos) << printed;
    EXPECT_NE(printed.find("started"), std::string::npos) << printed;
    EXPECT_EQ(waitForFile(logPath), wideToUtf8(installerCommandLine(installer, logPath)));
    EXPECT_EQ(installerEnvironment(logPath)[L"temp"], work);
}

TEST(UpdateInstall, PausesCountInTenthsOfASecond) {
    auto timed = [](int seconds) {
        auto start = std::chrono::steady_clock::now();
        waitSeconds(seconds);
        return std::chrono::steady_clock::now() - start;
    };
    EXPECT_LT(timed(0), std::chrono::milliseconds(50));
    EXPECT_LT(timed(-3), std::chrono::milliseconds(50));
    auto one = timed(1);
    EXPECT_GE(one, std::chrono::milliseconds(950));
    EXPECT_LT(one, std::chrono::milliseconds(2000));
}

// From here on: run from the copy under Program Files.

TEST(UpdateInstall, FromTheInstalledCopy) {
    olvarin::test::removeInstalledCopyFolder();
    std::string output;
    int code = olvarin::test::runInstalledCopy("InstalledCopy.*", output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 6 tests."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
    // Each of these sets the shutdown flag, which is never cleared: one process each.
    for (const char* test : {"InstalledCopyShutdown.DuringAPause", "InstalledCopyShutdown.DuringADownload"}) {
        code = olvarin::test::runInstalledCopy(test, output);
        EXPECT_EQ(code, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
    olvarin::test::removeInstalledCopyFolder();
}

namespace {

class InstalledCopyBase : public ::testing::Test {
protected:
    void SetUp() override {
        if (!olvarin::test::inInstalledCopy()) GTEST_SKIP() << "runs from the copy under Program Files";
        folder = updateFolder();
        ASSERT_EQ(folder, olvarin::test::installedCopyFolder() + L"update\\");
        clearFolder();
        server = std::make_unique<HttpServer>();
        ASSERT_NE(server->port(), 0);
        base = server->url("/downloads/olvarin/");
        installer = folder + L"setup-2.0.1.exe";
        partial = installer + L".part";
    }
    void TearDown() override {
        if (!folder.empty()) clearFolder();
    }
    void clearFolder() {
        // The setup folders too, which the started installers keep.
        olvarin::test::removeTree(folder.substr(0, folder.size() - 1));
        DeleteFileW(folder.substr(0, folder.size() - 1).c_str());
    }
    std::unique_ptr<HttpServer> server;
    std::wstring folder, base, installer, partial;
};

class InstalledCopy : public InstalledCopyBase {};
class InstalledCopyShutdown : public InstalledCopyBase {};

}  // namespace

TEST_F(InstalledCopy, IsTheInstalledCopy) {
    EXPECT_TRUE(isInstalledCopy());
    EXPECT_TRUE(isElevated());
}

TEST_F(InstalledCopy, SucceedsAfterTwoFailedDownloads) {
    std::string program = readFileBytes(olvarin::test::buildToolPath(L"fake_installer"));
    ASSERT_GT(program.size(), 5000u);
    HttpReply cut = HttpReply::bytes(program);
    cut.sendBytes = 1000;
    auto hashes = server->script(kPath, {HttpReply::status(404), cut, HttpReply::bytes(program)});
    ASSERT_EQ(hashes.size(), 3u);
    Release release{"2.0.1", hashes[2], "setup-2.0.1.exe", false};

    // A setup folder of an ended run (no process has this id) goes when this update's setup starts.
    std::wstring ended = folder + L"setup-temp-ffffffff000000000000000000";
    ASSERT_TRUE(SHCreateDirectoryExW(nullptr, (ended + L"\\is-1.tmp").c_str(), nullptr) == ERROR_SUCCESS);
    ASSERT_TRUE(olvarin::test::writeFile(ended + L"\\is-1.tmp\\setup.tmp", "helper"));

    Recorded r;
    Result result;
    {
        olvarin::test::PlantedVariable planted(L"OLVARIN_PLANTED", L"from the user");
        result = installFrom(base, release, r.percent(), r.log(), r.wait());
    }
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message,
              L"Installing version 2.0.1. Olvarin closes now and starts again when the update is done.");
    std::vector<std::wstring> expected = {
        L"Downloading setup-2.0.1.exe...",
        L"Download failed: HTTP 404.",
        L"Downloading setup-2.0.1.exe again (attempt 2)...",
        L"Download failed: The download ended early (1000 of " + std::to_wstring(program.size()) +
            L" bytes).",
        L"Downloading setup-2.0.1.exe again (attempt 3)...",
        L"Download verified (SHA-256 " + utf8ToWide(hashes[2].substr(0, 16)) +
            L"...). Starting the installer.",
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.waits, (std::vector<int>{5, 7}));
    // The cut attempt reports 0 %, the full one starts afresh and ends at 100 %.
    ASSERT_GE(r.percents.size(), 2u);
    EXPECT_EQ(r.percents.front(), 0);
    EXPECT_EQ(r.percents.back(), 100);
    expectAttemptQueries(server->requests(), 3);

    // The verified file was started as the silent installer, with its log next to it.
    std::string commandLine = waitForFile(folder + L"setup.log");
    EXPECT_EQ(commandLine, wideToUtf8(installerCommandLine(installer, folder + L"setup.log")));
    EXPECT_EQ(readFileBytes(installer), program);
    EXPECT_FALSE(olvarin::test::pathExists(partial));
    // The system's variables only, TEMP and TMP at a fresh setup folder in the update folder, which
    // stays for the setup.
    std::wstring setupFolder;
    expectSetupFolderAsTemp(installerEnvironment(folder + L"setup.log"), folder.substr(0, folder.size() - 1),
                            setupFolder);
    EXPECT_TRUE(folderExists(setupFolder));
    EXPECT_FALSE(olvarin::test::pathExists(ended));
}

TEST_F(InstalledCopy, ThreeHashMismatchesLeaveNoInstaller) {
    auto hashes = server->script(kPath, {HttpReply::bytes("this is not the published installer")});
    ASSERT_EQ(hashes.size(), 1u);
    Release release{"2.0.1", kOtherHash, "setup-2.0.1.exe", true};

    Recorded r;
    Result result = installFrom(base, release, r.percent(), r.log(), r.wait());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              L"The update could not be downloaded and verified after 3 attempts. Try again later.");
    const std::wstring mismatch = L"The downloaded file does not match the published SHA-256 (got " +
                                  utf8ToWide(hashes[0]) + L"); it was deleted.";
    std::vector<std::wstring> expected = {
        L"Downloading setup-2.0.1.exe...",
        mismatch,
        L"Downloading setup-2.0.1.exe again (attempt 2)...",
        mismatch,
        L"Downloading setup-2.0.1.exe again (attempt 3)...",
        mismatch,
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.waits, (std::vector<int>{7, 9}));
    EXPECT_EQ(r.percents, (std::vector<int>{100, 100, 100}));
    expectAttemptQueries(server->requests(), 3);
    EXPECT_FALSE(olvarin::test::pathExists(installer));
    EXPECT_FALSE(olvarin::test::pathExists(partial));
    EXPECT_FALSE(olvarin::test::pathExists(folder + L"setup.log"));
}

TEST_F(InstalledCopy, InvalidReleaseCreatesNoFolder) {
    server->script(kPath, {HttpReply::bytes("x")});
    for (Release release : {Release{"2.0.1", kOtherHash, "a..b.exe", false},
                            Release{"2.0", kOtherHash, "setup.exe", false},
                            Release{"2.0.1", kOtherHash.substr(1), "setup.exe", false}}) {
        Recorded r;
        Result result = installFrom(base, release, r.percent(), r.log(), r.wait());
        EXPECT_EQ(result.message, L"The update information is not valid.");
        EXPECT_TRUE(r.lines.empty());
    }
    EXPECT_FALSE(olvarin::test::pathExists(folder));
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(InstalledCopy, AFileInPlaceOfTheFolderFailsEveryDownload) {
    ASSERT_TRUE(olvarin::test::writeFile(folder.substr(0, folder.size() - 1), "not a folder"));
    server->script(kPath, {HttpReply::bytes("x")});
    Recorded r;
    Result result = installFrom(base, Release{"2.0.1", kOtherHash, "setup-2.0.1.exe", false},
                                r.percent(), r.log(), r.wait());
    EXPECT_EQ(result.message,
              L"The update could not be downloaded and verified after 3 attempts. Try again later.");
    ASSERT_EQ(r.lines.size(), 6u);
    for (size_t i = 1; i < 6; i += 2)
        EXPECT_EQ(r.lines[i].rfind(L"Download failed: Cannot write " + partial + L": ", 0), 0u)
            << wideToUtf8(r.lines[i]);
    EXPECT_EQ(r.waits, (std::vector<int>{5, 7}));
}

TEST_F(InstalledCopy, OldDownloadsAreRemovedButTheLogStays) {
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const wchar_t* name : {L"setup-1.0.0.exe", L"setup-2.0.1.exe.part", L"setup.log", L"notes.txt"})
        ASSERT_TRUE(olvarin::test::writeFile(folder + name, "x"));
    removeOldDownloads();
    EXPECT_FALSE(olvarin::test::pathExists(folder + L"setup-1.0.0.exe"));
    EXPECT_FALSE(olvarin::test::pathExists(folder + L"setup-2.0.1.exe.part"));
    EXPECT_TRUE(olvarin::test::pathExists(folder + L"setup.log"));
    EXPECT_TRUE(olvarin::test::pathExists(folder + L"notes.txt"));
    DeleteFileW((folder + L"notes.txt").c_str());
}

TEST_F(InstalledCopyShutdown, DuringAPause) {
    server->script(kPath, {HttpReply::status(404)});
    Recorded r;
    Result result = installFrom(base, Release{"2.0.1", kOtherHash, "setup-2.0.1.exe", false},
                                r.percent(), r.log(), [&](int seconds) {
                                    r.waits.push_back(seconds);
                                    requestShutdown();
                                    auto start = std::chrono::steady_clock::now();
                                    waitSeconds(seconds);
                                    EXPECT_LT(std::chrono::steady_clock::now() - start,
                                              std::chrono::milliseconds(300));
                                });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, L"Cancelled.");
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{L"Downloading setup-2.0.1.exe...",
                                                  L"Download failed: HTTP 404."}));
    EXPECT_EQ(r.waits, (std::vector<int>{5}));
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(InstalledCopyShutdown, DuringADownload) {
    std::string body(300000, 'u');
    auto hashes = server->script(kPath, {HttpReply::bytes(body)});
    ASSERT_EQ(hashes.size(), 1u);
    Recorded r;
    Result result = installFrom(base, Release{"2.0.1", hashes[0], "setup-2.0.1.exe", false},
                                [&](int p) {
                                    r.percents.push_back(p);
                                    requestShutdown();
                                },
                                r.log(), r.wait());
    EXPECT_EQ(result.message, L"Cancelled.");
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{L"Downloading setup-2.0.1.exe..."}));
    EXPECT_EQ(r.percents.size(), 1u);
    EXPECT_TRUE(r.waits.empty());
    EXPECT_FALSE(olvarin::test::pathExists(partial));
    EXPECT_FALSE(olvarin::test::pathExists(installer));
}
