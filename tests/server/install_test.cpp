#include "server/install.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>

#include "app/system.h"
#include "support/http_fixture.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::HttpReply;
using olvarin::test::HttpServer;
using olvarin::test::TempFolder;
using olvarin::test::writeFile;

namespace {

const std::wstring kPrefix = L"https://github.com/PowerShell/Win32-OpenSSH/releases/download/";
const std::string kNarrowPrefix = "https://github.com/PowerShell/Win32-OpenSSH/releases/download/";

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// A recorded machine: what each tool answers, what the signature check says, what each address
// serves. Every call is written down.
struct FakeMachine {
    TempFolder temp;
    std::wstring localMsi;
    int msiexecCode = 0;
    int dismCode = 0;
    std::string dismOutput;
    bool signatureOk = true;
    std::wstring signer = L"Microsoft Corporation";
    std::map<std::wstring, std::string> served;  // url -> body
    std::map<std::wstring, std::wstring> failing;  // url -> error text
    std::wstring clock;
    bool cancelled = false;
    bool cancelDuringDism = false;
    bool sshdAfterwards = false;  // what the service check says after an installer was ended
    std::function<void(const std::wstring& command)> whileRunning;

    std::vector<std::wstring> commands;
    std::vector<std::wstring> verified;  // paths given to the signature check
    std::vector<std::pair<std::wstring, std::wstring>> downloads;  // url, path
    std::vector<uint64_t> downloadLimits;
    std::vector<std::wstring> outputs;  // the output paths given to the tools
    std::vector<std::wstring> workFolders;  // the TEMP given to each tool
    std::vector<std::wstring> folders;
    std::vector<std::wstring> log;

    LogCallback logger() {
        return [this](const std::wstring& line) { log.push_back(line); };
    }

    InstallSteps steps() {
        InstallSteps s;
        s.run = [this](const std::wstring& command, const std::wstring& outputPath, int seconds,
                       const TickCallback& tick, const std::wstring& workFolder) {
            commands.push_back(command);
            outputs.push_back(outputPath);
            workFolders.push_back(workFolder);
            EXPECT_EQ(seconds, 600);
            if (whileRunning) whileRunning(command);
            bool dism = contains(command, L"dism.exe");
            writeFile(outputPath, dism ? dismOutput : std::string("msiexec output"));
            if (tick) tick(60);
            if (dism && cancelDuringDism) {
                cancelled = true;
                return -3;
            }
            return dism ? dismCode : msiexecCode;
        };
        s.verify = [this](const std::wstring& path, HANDLE file, std::wstring& name) {
            EXPECT_NE(file, nullptr);
            verified.push_back(path);
            name = signer;
            return signatureOk;
        };
        s.download = [this](const std::wstring& url, const std::wstring& path, uint64_t maxBytes) -> std::wstring {
            downloads.push_back({url, path});
            downloadLimits.push_back(maxBytes);
            if (failing.count(url)) return failing[url];
            if (!served.count(url)) return L"HTTP 404.";
            writeFile(path, served[url]);
            return L"";
        };
        s.clockHint = [this] { return clock; };
        s.findLocalMsi = [this] { return localMsi; };
        s.makePrivateFolder = [this](std::wstring& folder) {
            std::wstring error = createPrivateFolder(temp.path(), folder);
            if (error.empty()) folders.push_back(folder);
            return error;
        };
        s.cancelled = [this] { return cancelled; };
        s.sshdInstalled = [this] { return sshdAfterwards; };
        s.architecture = L"Win64";
        s.source.lookupHost = L"api.github.com";
        s.source.downloadHost = L"github.com";
        return s;
    }

    std::string releaseWith(const std::string& url) {
        return "{\"assets\":[{\"name\":\"x\",\"browser_download_url\":\"" + url + "\"}]}";
    }
    void serveRelease(const std::string& document) {
        served[L"https://api.github.com/repos/PowerShell/Win32-OpenSSH/releases/latest"] = document;
    }
};

}  // namespace

TEST(Install, ArchitectureNames) {
    struct Case {
        uint16_t architecture;
        const wchar_t* name;
    } cases[] = {
        {PROCESSOR_ARCHITECTURE_AMD64, L"Win64"},
        {PROCESSOR_ARCHITECTURE_ARM64, L"ARM64"},
        {PROCESSOR_ARCHITECTURE_INTEL, L"Win64"},
        {PROCESSOR_ARCHITECTURE_UNKNOWN, L"Win64"},
    };
    for (const Case& c : cases) EXPECT_EQ(architectureName(c.architecture), c.name) << c.architecture;
    EXPECT_EQ(msiArchitecture(), L"Win64");  // the test machine is x64
}

TEST(Install, DismHints) {
    struct Case {
        std::wstring output;
        std::wstring hint;
    } cases[] = {
        {L"Error: 0X800F0954\r\n",
         L"0x800f0954: Windows Update is blocked by policy or WSUS, so the feature cannot be downloaded."},
        // Both codes: the earlier table row wins, whatever the order in the output.
        {L"0x80072f8f then 0x800f0954",
         L"0x800f0954: Windows Update is blocked by policy or WSUS, so the feature cannot be downloaded."},
        {L"failed 0x80072EE2", L"0x80072ee2: Windows Update timed out."},
        {L"Deployment Image Servicing\r\n\r\nError: 1234\r\n\r\nThe  operation   failed.\r\n",
         L"Error: 1234 The operation failed. "},
        {L"nothing useful here", L""},
        {L"error", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(dismErrorHint(c.output), c.hint) << c.output;
    std::wstring longOutput = L"Error: " + std::wstring(400, L'x');
    EXPECT_EQ(dismErrorHint(longOutput).size(), 300u);
}

TEST(Install, ReleaseDocumentScan) {
    const std::string good = "https://github.com/PowerShell/Win32-OpenSSH/releases/download/v9.5.0.0p1-Beta/"
                             "OpenSSH-Win64-v9.5.0.0.msi";
    const std::string arm = "https://github.com/PowerShell/Win32-OpenSSH/releases/download/v9.5.0.0p1-Beta/"
                            "OpenSSH-ARM64-v9.5.0.0.msi";
    const std::string zip = "https://github.com/PowerShell/Win32-OpenSSH/releases/download/v9.5.0.0p1-Beta/"
                            "OpenSSH-Win64.zip";
    auto asset = [](const std::string& url) { return "{\"browser_download_url\":\"" + url + "\"}"; };
    struct Case {
        std::string document;
        std::string found;  // empty: nothing accepted
    } cases[] = {
        {"[" + asset(zip) + "," + asset(arm) + "," + asset(good) + "]", good},
        {asset(good) + asset(good + "x"), good},
        {asset(arm), ""},
        {asset("https://evil.example/PowerShell/Win32-OpenSSH/releases/download/v1/OpenSSH-Win64-v1.msi"), ""},
        {asset("http://github.com/PowerShell/Win32-OpenSSH/releases/download/v1/OpenSSH-Win64-v1.msi"), ""},
        {asset(good.substr(0, good.size() - 4) + ".MSI"), ""},
        // Blanks around the colon and escaped slashes are still read.
        {"{\"browser_download_url\" : \t\"" + good + "\"}", good},
        {"{\"browser_download_url\":\r\n\"https:\\/\\/github.com\\/PowerShell\\/Win32-OpenSSH\\/releases\\/"
         "download\\/v9.5.0.0p1-Beta\\/OpenSSH-Win64-v9.5.0.0.msi\"}",
         good},
        // Addresses that could step elsewhere or carry a query are skipped, a later good one taken.
        {asset(kNarrowPrefix + "v1/../../x/OpenSSH-Win64-v1.msi") + asset(good), good},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1.msi?x=.msi"), ""},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1%2F.msi"), ""},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1#.msi"), ""},
        {asset(kNarrowPrefix + "v1\\OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1 x.msi"), ""},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1\x01.msi"), ""},
        // Bytes of 0x80 and above: C1 controls once widened, or look-alikes of other scripts.
        {asset(kNarrowPrefix + "v1\x85/OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1\x9b[2J/OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1\x80/OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1\xc2\x85/OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1/OpenSSH-Win64-v1\xa0.msi"), ""},
        {asset(kNarrowPrefix + "v1\xff/OpenSSH-Win64-v1.msi") + asset(good), good},
        {asset(kNarrowPrefix + "v1\x7f/OpenSSH-Win64-v1.msi"), ""},
        {asset(kNarrowPrefix + "v1~/OpenSSH-Win64-v1.msi"), kNarrowPrefix + "v1~/OpenSSH-Win64-v1.msi"},
        {"{\"browser_download_url\":", ""},
        {"{\"browser_download_url\":\"" + good, ""},
        {"{\"browser_download_url\" = \"" + good + "\"}", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::wstring url = L"untouched";
        bool found = findMsiUrlInRelease(c.document, L"Win64", kPrefix, url);
        EXPECT_EQ(found, !c.found.empty()) << c.document;
        if (found) {
            EXPECT_EQ(url, std::wstring(c.found.begin(), c.found.end())) << c.document;
        }
    }
    std::wstring url;
    EXPECT_TRUE(findMsiUrlInRelease(asset(zip) + asset(good) + asset(arm), L"ARM64", kPrefix, url));
    EXPECT_EQ(url, std::wstring(arm.begin(), arm.end()));
}

TEST(Install, LocalMsiOnlyForThisArchitecture) {
    TempFolder folder;
    std::wstring base = folder.path() + L"\\";
    writeFile(base + L"OpenSSH-ARM64-v9.5.0.0.msi", "arm");
    CreateDirectoryW((base + L"OpenSSH-Win64-folder.msi").c_str(), nullptr);
    writeFile(base + L"OpenSSH-Win64-v9.5.0.0.zip", "zip");
    EXPECT_EQ(findLocalMsiIn(base, L"Win64"), L"");
    EXPECT_EQ(findLocalMsiIn(base, L"ARM64"), base + L"OpenSSH-ARM64-v9.5.0.0.msi");
    writeFile(base + L"OpenSSH-Win64-v9.5.0.0.msi", "x64");
    EXPECT_EQ(findLocalMsiIn(base, L"Win64"), base + L"OpenSSH-Win64-v9.5.0.0.msi");
}

TEST(Install, LeftOverPrivateFoldersGoAtTheNextInstallation) {
    TempFolder base;
    std::wstring old = base.file(L"OpenSSH-install-ffffffff000000000000123400");
    ASSERT_TRUE(CreateDirectoryW(old.c_str(), nullptr));
    ASSERT_TRUE(writeFile(old + L"\\Olvarin-openssh-msi.log", "log of a run that was ended"));
    std::wstring fresh;
    EXPECT_EQ(createPrivateFolder(base.path(), fresh), L"");
    EXPECT_FALSE(olvarin::test::pathExists(old));
    EXPECT_TRUE(olvarin::test::pathExists(fresh));
}

TEST(Install, PrivateFoldersAreFresh) {
    TempFolder base;
    std::wstring a, b;
    EXPECT_EQ(createPrivateFolder(base.path(), a), L"");
    EXPECT_EQ(createPrivateFolder(base.path(), b), L"");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(base.path() + L"\\OpenSSH-install-", 0), 0u);
    DWORD attributes = GetFileAttributesW(a.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    std::wstring none;
    EXPECT_NE(createPrivateFolder(base.path() + L"\\missing\\deeper", none), L"");
    EXPECT_EQ(none, L"");
}

TEST(Install, LocalMsiRunsFromAHeldVerifiedCopy) {
    FakeMachine m;
    TempFolder userFolder;
    m.localMsi = userFolder.file(L"OpenSSH-Win64-v9.5.0.0.msi");
    ASSERT_TRUE(writeFile(m.localMsi, "the package"));
    std::wstring copy;
    bool checkedWhileRunning = false;
    m.whileRunning = [&](const std::wstring&) {
        ASSERT_EQ(m.folders.size(), 1u);
        copy = m.folders[0] + L"\\OpenSSH.msi";
        EXPECT_EQ(readFileBytes(copy), "the package");
        // Held against change and deletion, readable by the installer.
        HANDLE w = CreateFileW(copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(w, INVALID_HANDLE_VALUE);
        if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
        EXPECT_FALSE(DeleteFileW(copy.c_str()));
        HANDLE r = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(r, INVALID_HANDLE_VALUE);
        if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
        checkedWhileRunning = true;
    };
    InstallWay way = InstallWay::none;
    Result r = installOpenSsh(m.logger(), m.steps(), &way);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, L"OpenSSH installed from the MSI.");
    EXPECT_EQ(way, InstallWay::localMsi);
    EXPECT_TRUE(checkedWhileRunning);
    ASSERT_EQ(m.verified.size(), 1u);
    EXPECT_EQ(m.verified[0], copy);
    ASSERT_EQ(m.commands.size(), 1u);
    EXPECT_EQ(m.commands[0], L"\"" + systemPath(L"msiexec.exe") + L"\" /i \"" + copy +
                                 L"\" /qn /norestart ADDLOCAL=Server /l*v \"" + m.folders[0] +
                                 L"\\Olvarin-openssh-msi.log\"");
    // Nothing of the run goes through the user's temporary folder.
    ASSERT_EQ(m.outputs.size(), 1u);
    EXPECT_EQ(m.outputs[0], m.folders[0] + L"\\msiexec.txt");
    std::vector<std::wstring> expected = {
        L"OpenSSH Server is not installed.",
        L"Found OpenSSH-Win64-v9.5.0.0.msi next to Olvarin.exe; installing it offline.",
        L"Signature OK (Microsoft Corporation). Running the OpenSSH installer...",
        L"Installer still running (60 s)...",
    };
    EXPECT_EQ(m.log, expected);
    EXPECT_FALSE(olvarin::test::pathExists(m.folders[0]));  // the copy and its folder are gone
    EXPECT_TRUE(olvarin::test::pathExists(m.localMsi));     // the user's file is never touched
}

TEST(Install, LocalMsiWithoutMicrosoftSignatureFallsBackToDism) {
    struct Case {
        std::wstring signer;
        std::wstring ending;
    } cases[] = {{L"Contoso Ltd", L" (signer: Contoso Ltd)."}, {L"", L"."}, {L"microsoft corporation", L" (signer: microsoft corporation)."}};
    for (const Case& c : cases) {
        FakeMachine m;
        TempFolder userFolder;
        m.localMsi = userFolder.file(L"OpenSSH-Win64-v9.5.0.0.msi");
        writeFile(m.localMsi, "package");
        m.signatureOk = false;
        m.signer = c.signer;
        InstallWay way = InstallWay::none;
        Result r = installOpenSsh(m.logger(), m.steps(), &way);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.message, L"DISM installed the OpenSSH Server capability.");
        EXPECT_EQ(way, InstallWay::dism);
        ASSERT_GE(m.log.size(), 3u);
        EXPECT_EQ(m.log[2], L"Local MSI: Refusing to run " + m.localMsi +
                                L": it is not signed by Microsoft Corporation" + c.ending);
        ASSERT_EQ(m.commands.size(), 1u);  // msiexec never ran
        EXPECT_TRUE(contains(m.commands[0], L"dism.exe"));
    }
}

TEST(Install, MsiexecOutcomes) {
    struct Case {
        int code;
        bool sshdAfterwards;
        bool ok;
        std::wstring message;
    } cases[] = {
        {0, false, true, L"OpenSSH installed from the MSI."},
        {1641, false, true, L"OpenSSH installed from the MSI."},
        {3010, false, true, L"OpenSSH installed from the MSI."},
        // Ending msiexec does not end the Windows Installer service: the service tells what is true.
        {-3, false, false, L"Cancelled. The Windows Installer may still finish the installation in the background."},
        {-3, true, false, L"Cancelled. OpenSSH Server was installed nonetheless."},
        {-2, false, false,
         L"The OpenSSH installer did not finish within 10 minutes. The Windows Installer may still finish the "
         L"installation in the background; try again later."},
        {-2, true, true, L"The OpenSSH installer did not finish within 10 minutes, but the sshd service is installed."},
        {-1, false, false, L"Could not start msiexec.exe."},
        {1618, false, false,
         L"The OpenSSH installer could not start because another installation is still running; try again when it "
         L"has finished."},
    };
    for (const Case& c : cases) {
        FakeMachine m;
        std::wstring msi = m.temp.file(L"package.msi");
        writeFile(msi, "package");
        m.msiexecCode = c.code;
        m.sshdAfterwards = c.sshdAfterwards;
        Result r = installMsi(msi, m.logger(), m.steps());
        EXPECT_EQ(r.ok, c.ok) << c.code;
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(Install, FailedMsiexecKeepsItsLogBesideThePrivateFolder) {
    FakeMachine m;
    std::wstring msi = m.temp.file(L"package.msi");
    writeFile(msi, "package");
    m.msiexecCode = 1603;
    m.whileRunning = [&](const std::wstring&) {
        ASSERT_EQ(m.folders.size(), 1u);
        writeFile(m.folders[0] + L"\\Olvarin-openssh-msi.log", "verbose log");
    };
    Result r = installMsi(msi, m.logger(), m.steps());
    std::wstring kept = m.temp.file(L"Olvarin-openssh-msi.log");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"The OpenSSH installer failed (1603: " + windowsErrorText(1603) + L"). Log: " + kept);
    EXPECT_EQ(readFileBytes(kept), "verbose log");
    EXPECT_FALSE(olvarin::test::pathExists(m.folders[0]));

    // No log written: none named.
    FakeMachine quiet;
    writeFile(quiet.temp.file(L"package.msi"), "package");
    quiet.msiexecCode = 1603;
    r = installMsi(quiet.temp.file(L"package.msi"), quiet.logger(), quiet.steps());
    EXPECT_EQ(r.message, L"The OpenSSH installer failed (1603: " + windowsErrorText(1603) + L").");
}

TEST(Install, PathsWithAQuoteNeverReachACommandLine) {
    FakeMachine m;
    std::wstring msi = m.temp.file(L"package.msi");
    writeFile(msi, "package");
    InstallSteps steps = m.steps();
    // A private folder whose name would end the quoted argument early.
    steps.makePrivateFolder = [&](std::wstring& folder) {
        folder = m.temp.file(L"a\" /x \"b");
        return std::wstring();
    };
    Result r = installMsi(msi, m.logger(), steps);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m.commands.empty());
}

TEST(Install, DismCommandAndOutcomes) {
    struct Case {
        int code;
        std::string output;
        bool ok;
        std::wstring message;
        bool sshdAfterwards = false;
    } cases[] = {
        {0, "", true, L"DISM installed the OpenSSH Server capability."},
        {3010, "", true, L"DISM installed the OpenSSH Server capability."},
        {-3, "", false, L"Cancelled."},
        {-3, "", false, L"Cancelled. OpenSSH Server was installed nonetheless.", true},
        {-2, "", false,
         L"DISM did not finish within 10 minutes. Windows may still finish the installation in the background; "
         L"try again later."},
        // Windows' servicing may finish after DISM was ended: then no MSI is tried beside it.
        {-2, "", true, L"DISM did not finish within 10 minutes, but the sshd service is installed.", true},
        {-1, "", false, L"Could not start dism.exe."},
        {(int)0x800F0954, "Error: 0x800f0954\r\n", false,
         L"DISM failed (exit code -2146498220 / 0x800F0954). 0x800f0954: Windows Update is blocked by policy "
         L"or WSUS, so the feature cannot be downloaded."},
        {87, "The parameter is incorrect.", false, L"DISM failed (exit code 87 / 0x00000057)."},
        {(int)0x80070652, "Error: 0x80070652\r\n", false,
         L"DISM could not install the capability because another installation is still running; try again when it "
         L"has finished."},
    };
    for (const Case& c : cases) {
        FakeMachine m;
        m.dismCode = c.code;
        m.dismOutput = c.output;
        m.sshdAfterwards = c.sshdAfterwards;
        Result r = installWithDism(m.logger(), m.steps());
        EXPECT_EQ(r.ok, c.ok) << c.code;
        EXPECT_EQ(r.message, c.message);
        ASSERT_EQ(m.commands.size(), 1u);
        ASSERT_EQ(m.folders.size(), 1u);
        // Its scratch and temporary folder is the private one, never the user's.
        EXPECT_EQ(m.commands[0], L"\"" + systemPath(L"dism.exe") +
                                     L"\" /online /add-capability /capabilityname:OpenSSH.Server~~~~0.0.1.0 "
                                     L"/norestart /english /ScratchDir:\"" + m.folders[0] + L"\"");
        EXPECT_EQ(m.workFolders[0], m.folders[0]);
        std::vector<std::wstring> expected = {
            L"Trying the Windows capability through DISM (needs Windows Update; can take several minutes)...",
            L"DISM is still working (1 min)...",
        };
        EXPECT_EQ(m.log, expected);
        ASSERT_EQ(m.folders.size(), 1u);
        EXPECT_EQ(m.outputs[0], m.folders[0] + L"\\dism.txt");
        EXPECT_FALSE(olvarin::test::pathExists(m.folders[0]));
    }
}

TEST(Install, DismTimeOutWithTheServiceThereTriesNoMsi) {
    FakeMachine m;
    m.dismCode = -2;
    m.sshdAfterwards = true;
    InstallWay way = InstallWay::none;
    Result r = installOpenSsh(m.logger(), m.steps(), &way);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(way, InstallWay::dism);
    EXPECT_TRUE(m.downloads.empty());
    ASSERT_EQ(m.commands.size(), 1u);

}

// One installation: what each way's installer answers, and what ran.
struct ChainCase {
    const char* name;
    bool localMsi;
    int msiexecCode;
    int dismCode;
    std::wstring message;
    std::vector<std::wstring> tools;  // what ran, in order
    size_t downloads;
};

void expectChain(const ChainCase& c) {
    const std::string good = kNarrowPrefix + "v9.5.0.0p1-Beta/OpenSSH-Win64-v9.5.0.0.msi";
    FakeMachine m;
    if (c.localMsi) {
        m.localMsi = m.temp.file(L"OpenSSH-Win64-v1.msi");
        writeFile(m.localMsi, "package");
    }
    m.msiexecCode = c.msiexecCode;
    m.dismCode = c.dismCode;
    m.serveRelease(m.releaseWith(good));
    m.served[std::wstring(good.begin(), good.end())] = "release package";
    if (c.msiexecCode == -1 && c.dismCode == -1) {
        // The local MSI does not start; the release MSI does.
        m.whileRunning = [&](const std::wstring& command) {
            if (contains(command, L"dism.exe")) m.msiexecCode = 0;
        };
    }
    Result r = installOpenSsh(m.logger(), m.steps(), nullptr);
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.ok, c.message.rfind(L"DISM installed", 0) == 0 || c.message.rfind(L"OpenSSH installed", 0) == 0)
        << c.name;
    ASSERT_EQ(m.commands.size(), c.tools.size()) << c.name;
    for (size_t i = 0; i < c.tools.size(); ++i) {
        EXPECT_TRUE(contains(m.commands[i], c.tools[i])) << c.name << " " << i;
        // Each tool's TEMP is the private folder of its own attempt.
        EXPECT_EQ(m.workFolders[i] + L"\\", m.outputs[i].substr(0, m.workFolders[i].size() + 1)) << c.name;
        EXPECT_EQ(std::count(m.folders.begin(), m.folders.end(), m.workFolders[i]), 1) << c.name;
    }
    EXPECT_EQ(m.downloads.size(), c.downloads) << c.name;
}

TEST(Install, TimeOutWithoutTheServiceTriesNoOtherWay) {
    const std::wstring msiexecLate =
        L"The OpenSSH installer did not finish within 10 minutes. The Windows Installer may still finish the "
        L"installation in the background; try again later.";
    const std::wstring dismLate =
        L"DISM did not finish within 10 minutes. Windows may still finish the installation in the background; try "
        L"again later.";
    const ChainCase cases[] = {
        // A way ended at its time-out stops the installation: Windows may still be at work.
        {"local MSI late", true, -2, 0, msiexecLate, {L"msiexec.exe"}, 0},
        {"DISM late", false, 0, -2, dismLate, {L"dism.exe"}, 0},
        {"local MSI failed, DISM late", true, 1603, -2, dismLate, {L"msiexec.exe", L"dism.exe"}, 0},
        // The last way late: no offline hint that would start yet another installer.
        {"release MSI late", false, -2, 5, msiexecLate, {L"dism.exe", L"msiexec.exe"}, 2},
        // Ways that fail outright still lead on to the next.
        {"local MSI failed", true, 1603, 0, L"DISM installed the OpenSSH Server capability.",
         {L"msiexec.exe", L"dism.exe"}, 0},
        {"not started", true, -1, -1, L"OpenSSH installed from the MSI.", {L"msiexec.exe", L"dism.exe", L"msiexec.exe"},
         2},
    };
    for (const ChainCase& c : cases) expectChain(c);
}

TEST(Install, AnotherInstallationRunningTriesNoOtherWay) {
    // A retry while the earlier attempt's installer still runs: Windows refuses a second one.
    const std::wstring msiexecBusy =
        L"The OpenSSH installer could not start because another installation is still running; try again when it "
        L"has finished.";
    const std::wstring dismBusy =
        L"DISM could not install the capability because another installation is still running; try again when it "
        L"has finished.";
    const int busyHresult = (int)0x80070652;  // ERROR_INSTALL_ALREADY_RUNNING as an HRESULT
    const ChainCase cases[] = {
        {"local MSI busy", true, 1618, 0, msiexecBusy, {L"msiexec.exe"}, 0},
        {"DISM busy", false, 0, busyHresult, dismBusy, {L"dism.exe"}, 0},
        {"DISM busy as a Win32 code", false, 0, 1618, dismBusy, {L"dism.exe"}, 0},
        {"local MSI failed, DISM busy", true, 1603, busyHresult, dismBusy, {L"msiexec.exe", L"dism.exe"}, 0},
        // The last way busy: no offline hint that would start yet another installer.
        {"release MSI busy", false, 1618, 5, msiexecBusy, {L"dism.exe", L"msiexec.exe"}, 2},
    };
    for (const ChainCase& c : cases) expectChain(c);
}

TEST(Install, ReleaseDocumentIsCapped) {
    // Through the real download step: an answer over the cap is refused, nothing is scanned.
    HttpServer server;
    ASSERT_NE(server.port(), 0);
    std::string document = "{\"browser_download_url\":\"x\"}" + std::string(4 * 1024 * 1024, ' ');
    HttpReply announced = HttpReply::bytes(document);
    HttpReply unannounced = HttpReply::bytes(document);
    unannounced.contentLength = HttpReply::kNoLength;
    TempFolder folder;
    InstallSteps steps = systemInstallSteps();
    steps.source.scheme = L"http://";
    steps.source.lookupHost = steps.source.downloadHost = L"127.0.0.1:" + std::to_wstring(server.port());
    for (const HttpReply& reply : {announced, unannounced}) {
        server.reset();
        server.script("/repos/PowerShell/Win32-OpenSSH/releases/latest", {reply});
        std::wstring url;
        Result r = findLatestMsiUrl(url, steps, folder.path());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, L"Cannot reach " + steps.source.lookupHost +
                                 L" to find the OpenSSH release: The answer is larger than 4194304 bytes.");
        EXPECT_FALSE(olvarin::test::pathExists(folder.file(L"Olvarin-openssh-release.json")));
    }
}

TEST(Install, ProgressLines) {
    std::vector<std::wstring> lines;
    LogCallback log = [&](const std::wstring& line) { lines.push_back(line); };
    for (int second = 1; second <= 120; ++second) {
        logInstallerProgress(log, second);
        logDismProgress(log, second);
    }
    std::vector<std::wstring> expected = {
        L"Installer still running (30 s)...", L"Installer still running (60 s)...",
        L"DISM is still working (1 min)...",  L"Installer still running (90 s)...",
        L"Installer still running (120 s)...", L"DISM is still working (2 min)...",
    };
    EXPECT_EQ(lines, expected);
}

TEST(Install, DismCancelledTriesNoDownload) {
    FakeMachine m;
    m.cancelDuringDism = true;
    Result r = installOpenSsh(m.logger(), m.steps(), nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, L"Cancelled.");
    EXPECT_EQ(m.log.back(), L"Cancelled.");
    EXPECT_TRUE(m.downloads.empty());
}

TEST(Install, CancelledAfterTheLocalMsi) {
    FakeMachine m;
    m.localMsi = m.temp.file(L"OpenSSH-Win64-v1.msi");
    writeFile(m.localMsi, "package");
    m.msiexecCode = 1603;
    m.whileRunning = [&](const std::wstring&) { m.cancelled = true; };
    Result r = installOpenSsh(m.logger(), m.steps(), nullptr);
    EXPECT_EQ(r.message, L"Cancelled.");
    EXPECT_EQ(m.commands.size(), 1u);  // DISM did not run
}

TEST(Install, ReleaseMsiDownloadedIntoThePrivateFolder) {
    FakeMachine m;
    m.dismCode = (int)0x800F0954;
    std::string good = kNarrowPrefix + "v9.5.0.0p1-Beta/OpenSSH-Win64-v9.5.0.0.msi";
    m.serveRelease(m.releaseWith(good));
    std::wstring wideGood(good.begin(), good.end());
    m.served[wideGood] = "release package";
    std::wstring held;
    m.whileRunning = [&](const std::wstring& command) {
        if (contains(command, L"msiexec.exe")) held = readFileBytes(m.folders[1] + L"\\OpenSSH.msi").empty() ? L"" : L"yes";
    };
    InstallWay way = InstallWay::none;
    Result r = installOpenSsh(m.logger(), m.steps(), &way);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"OpenSSH installed from the MSI.");
    EXPECT_EQ(way, InstallWay::releaseMsi);
    EXPECT_EQ(held, L"yes");
    ASSERT_EQ(m.downloads.size(), 2u);
    EXPECT_EQ(m.downloads[0].first, L"https://api.github.com/repos/PowerShell/Win32-OpenSSH/releases/latest");
    // The DISM attempt had a private folder of its own before.
    ASSERT_EQ(m.folders.size(), 2u);
    EXPECT_EQ(m.outputs[0], m.folders[0] + L"\\dism.txt");
    EXPECT_EQ(m.downloads[0].second, m.folders[1] + L"\\Olvarin-openssh-release.json");
    EXPECT_EQ(m.downloadLimits[0], 4u * 1024 * 1024);
    EXPECT_EQ(m.downloadLimits[1], 0u);
    EXPECT_EQ(m.downloads[1].first, wideGood);
    EXPECT_EQ(m.downloads[1].second, m.folders[1] + L"\\OpenSSH.msi");  // never the name from the document
    ASSERT_EQ(m.verified.size(), 1u);
    EXPECT_EQ(m.verified[0], m.folders[1] + L"\\OpenSSH.msi");
    std::vector<std::wstring> tail(m.log.end() - 5, m.log.end());
    std::vector<std::wstring> expected = {
        L"Falling back to the official OpenSSH MSI from Microsoft's GitHub releases.",
        L"Looking up the latest OpenSSH MSI on github.com/PowerShell/Win32-OpenSSH...",
        L"Downloading OpenSSH-Win64-v9.5.0.0.msi...",
        L"Signature OK (Microsoft Corporation). Running the OpenSSH installer...",
        L"Installer still running (60 s)...",
    };
    EXPECT_EQ(tail, expected);
    for (const std::wstring& folder : m.folders) EXPECT_FALSE(olvarin::test::pathExists(folder));
}

TEST(Install, EveryWayFails) {
    const std::wstring offline =
        L" Offline option: copy OpenSSH-Win64-v*.msi from github.com/PowerShell/Win32-OpenSSH/releases next to "
        L"Olvarin.exe and try again.";
    const std::wstring lookup = L"https://api.github.com/repos/PowerShell/Win32-OpenSSH/releases/latest";
    const std::string good = kNarrowPrefix + "v9.5.0.0p1-Beta/OpenSSH-Win64-v9.5.0.0.msi";
    const std::wstring wideGood(good.begin(), good.end());
    const std::wstring rateLimit =
        L"HTTP 403: the GitHub API rate limit for this network is used up; try again in an hour.";
    struct Case {
        std::function<void(FakeMachine&)> setUp;
        std::wstring message;
    } cases[] = {
        {[&](FakeMachine& m) { m.serveRelease(m.releaseWith(kNarrowPrefix + "v1/OpenSSH-ARM64-v1.msi")); },
         L"No OpenSSH MSI for this architecture in the latest Win32-OpenSSH release." + offline},
        {[&](FakeMachine& m) { m.failing[lookup] = rateLimit; },
         L"Cannot reach api.github.com to find the OpenSSH release: " + rateLimit + offline},
        {[&](FakeMachine& m) {
             m.serveRelease(m.releaseWith(good));
             m.failing[wideGood] = L"The download ended early (1 of 5 bytes).";
         },
         L"Download of OpenSSH-Win64-v9.5.0.0.msi failed: The download ended early (1 of 5 bytes)." + offline},
        {[&](FakeMachine& m) {
             m.serveRelease(m.releaseWith(good));
             m.served[wideGood] = "package";
             m.signatureOk = false;
             m.signer = L"Someone Else";
         },
         L"Refusing to run OpenSSH-Win64-v9.5.0.0.msi: it is not signed by Microsoft Corporation (signer: "
         L"Someone Else)." +
             offline},
    };
    for (const Case& c : cases) {
        FakeMachine m;
        m.dismCode = 5;
        c.setUp(m);
        Result r = installOpenSsh(m.logger(), m.steps(), nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        for (const std::wstring& command : m.commands) EXPECT_FALSE(contains(command, L"msiexec.exe"));
        for (const std::wstring& folder : m.folders) EXPECT_FALSE(olvarin::test::pathExists(folder));
    }
}

TEST(Install, WrongClockLeadsTheFinalMessage) {
    FakeMachine m;
    m.dismCode = (int)0x800F0954;
    m.clock = L"This PC's clock is 3 days behind (PC: 2024-01-01 10:00 UTC, internet: 2024-01-04 10:00 UTC).";
    Result r = installOpenSsh(m.logger(), m.steps(), nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, m.clock +
                             L" Set the correct date, time and time zone (Settings > Time & language), then try "
                             L"again. Offline option: copy OpenSSH-Win64-v*.msi from "
                             L"github.com/PowerShell/Win32-OpenSSH/releases next to Olvarin.exe and try again.");
    EXPECT_EQ(m.log[1], L"Warning: " + m.clock +
                            L" Certificate checks for Windows Update and HTTPS downloads will likely fail.");
    EXPECT_EQ(m.log.back(), L"Cannot reach api.github.com to find the OpenSSH release: HTTP 404.");
}

TEST(Install, PrivateFolderRefused) {
    FakeMachine m;
    m.localMsi = m.temp.file(L"OpenSSH-Win64-v1.msi");
    writeFile(m.localMsi, "package");
    InstallSteps steps = m.steps();
    // Refused for the local MSI only; DISM gets its own folder.
    int asked = 0;
    InstallSteps recorded = m.steps();
    steps.makePrivateFolder = [&](std::wstring& folder) {
        if (asked++ == 0) return std::wstring(L"Cannot use C:\\x: it is a link.");
        return recorded.makePrivateFolder(folder);
    };
    Result r = installOpenSsh(m.logger(), steps, nullptr);
    EXPECT_TRUE(r.ok);  // DISM
    EXPECT_EQ(m.log[2], L"Local MSI: Cannot use C:\\x: it is a link.");
    EXPECT_TRUE(m.verified.empty());
}

TEST(Install, UnsignedFileDoesNotVerify) {
    TempFolder folder;
    std::wstring path = folder.file(L"plain.msi");
    writeFile(path, "not a signed package");
    std::wstring signer = L"old";
    EXPECT_FALSE(verifyMicrosoftSignature(path, signer));
    EXPECT_EQ(signer, L"");
}

TEST(Install, RealDismRuns) {
    // The system's dism.exe under the real runner; Wine's stand-in succeeds without output.
    std::vector<std::wstring> lines;
    InstallSteps steps = systemInstallSteps();
    // Wine gives every folder the user as owner, which the data folder's own check refuses.
    TempFolder base;
    steps.makePrivateFolder = [&](std::wstring& folder) { return createPrivateFolder(base.path(), folder); };
    Result r = installWithDism([&](const std::wstring& line) { lines.push_back(line); }, steps);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L"DISM installed the OpenSSH Server capability.");
}

namespace {

// The real download step against a loopback server standing in for the release hosts; only the
// signature check and msiexec are recorded.
struct LoopbackRelease {
    HttpServer server;
    TempFolder temp;
    std::vector<std::wstring> verified;
    std::vector<std::wstring> commands;
    std::string installedBytes;
    std::wstring folder;

    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::wstring wideHost() const { return L"127.0.0.1:" + std::to_wstring(server.port()); }
    std::string assetPath() const {
        return "/PowerShell/Win32-OpenSSH/releases/download/v9.5.0.0p1-Beta/OpenSSH-Win64-v9.5.0.0.msi";
    }

    InstallSteps steps() {
        InstallSteps s = systemInstallSteps();
        s.source.scheme = L"http://";
        s.source.lookupHost = s.source.downloadHost = wideHost();
        s.architecture = L"Win64";
        s.findLocalMsi = [] { return std::wstring(); };
        s.makePrivateFolder = [this](std::wstring& made) {
            std::wstring error = createPrivateFolder(temp.path(), made);
            folder = made;
            return error;
        };
        s.verify = [this](const std::wstring& path, HANDLE, std::wstring& signer) {
            verified.push_back(path);
            signer = L"Microsoft Corporation";
            return true;
        };
        s.run = [this](const std::wstring& command, const std::wstring&, int, const TickCallback&,
                       const std::wstring&) {
            commands.push_back(command);
            installedBytes = readFileBytes(folder + L"\\OpenSSH.msi");
            return 0;
        };
        return s;
    }
};

}  // namespace

TEST(InstallDownload, ReleaseMsiThroughTheHttpClient) {
    LoopbackRelease r;
    ASSERT_NE(r.server.port(), 0);
    std::string url = "http://" + r.host() + r.assetPath();
    std::string escaped;
    for (char c : url) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
    std::string document = "{\n  \"assets\": [\n    {\"browser_download_url\": \"http://" + r.host() +
                           "/PowerShell/Win32-OpenSSH/releases/download/v9.5.0.0p1-Beta/OpenSSH-ARM64-v9.5.0.0.msi\"},\n"
                           "    {\"browser_download_url\" : \"" + escaped + "\"}\n  ]\n}\n";
    r.server.script("/repos/PowerShell/Win32-OpenSSH/releases/latest", {HttpReply::bytes(document)});
    std::string package(200000, 'p');
    r.server.script(r.assetPath(), {HttpReply::bytes(package)});
    std::vector<std::wstring> log;
    Result result = downloadAndInstallMsi([&](const std::wstring& line) { log.push_back(line); }, r.steps());
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, L"OpenSSH installed from the MSI.");
    EXPECT_EQ(r.installedBytes, package);
    ASSERT_EQ(r.verified.size(), 1u);
    EXPECT_EQ(r.verified[0], r.folder + L"\\OpenSSH.msi");
    std::wstring host = r.wideHost();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], L"Looking up the latest OpenSSH MSI on " + host + L"/PowerShell/Win32-OpenSSH...");
    EXPECT_EQ(log[1], L"Downloading OpenSSH-Win64-v9.5.0.0.msi...");
    std::vector<olvarin::test::HttpRecord> requests = r.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, r.assetPath());
    EXPECT_FALSE(olvarin::test::pathExists(r.folder));
}

TEST(InstallDownload, FailuresThroughTheHttpClient) {
    LoopbackRelease r;
    ASSERT_NE(r.server.port(), 0);
    std::wstring host = r.wideHost();
    std::string url = "http://" + r.host() + r.assetPath();
    std::string document = "{\"browser_download_url\":\"" + url + "\"}";
    struct Case {
        std::vector<HttpReply> release;
        std::vector<HttpReply> asset;
        std::wstring message;
    };
    HttpReply limited = HttpReply::status(403);
    limited.header("X-RateLimit-Remaining", "0");
    HttpReply shortBody = HttpReply::bytes(std::string(5000, 'p'));
    shortBody.sendBytes = 1000;
    std::vector<Case> cases = {
        {{limited}, {}, L"Cannot reach " + host + L" to find the OpenSSH release: HTTP 403: the GitHub API rate limit for this network is used up; try again in an hour."},
        {{HttpReply::status(404)}, {}, L"Cannot reach " + host + L" to find the OpenSSH release: HTTP 404."},
        {{HttpReply::bytes(document)}, {shortBody},
         L"Download of OpenSSH-Win64-v9.5.0.0.msi failed: The download ended early (1000 of 5000 bytes)."},
    };
    for (const Case& c : cases) {
        r.server.reset();
        r.server.script("/repos/PowerShell/Win32-OpenSSH/releases/latest", c.release);
        if (!c.asset.empty()) r.server.script(r.assetPath(), c.asset);
        Result result = downloadAndInstallMsi([](const std::wstring&) {}, r.steps());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(r.commands.empty());
        EXPECT_FALSE(olvarin::test::pathExists(r.folder));
    }
}
