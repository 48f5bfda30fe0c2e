// The self-update of the real Olvarin.exe, installed under Program Files, against a loopback update
// server. The program asks its compiled-in HTTPS address as ever: its proxy (http_proxy) is the
// test server, which answers CONNECT for that one host with TLS under a certificate from a test
// authority that the prefix trusts while the test runs. Certificate checks stay as they are, and
// nothing leaves the machine (every other CONNECT is refused).
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "app/settings.h"
#include "app/system.h"
#include "app/text.h"
#include "app/update_check.h"
#include "app/version.h"
#include "support/http_fixture.h"
#include "support/installed_copy.h"
#include "support/olvarin_process.h"
#include "support/paths.h"
#include "support/saved_registry_value.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

const std::string kSiteFolder = std::string(OLVARIN_BINARY_DIR) + "/update-site/";
const std::string kInfoPath = "/downloads/olvarin/Olvarin.txt";
const std::string kSetupPath = "/downloads/olvarin/Olvarin-99.0.1-setup.exe";
const std::wstring kOffer = L"Version 99.0.1 is available (you have " OLVARIN_VERSION L").";

std::wstring siteFile(const char* name) { return windowsPathOf(kSiteFolder + name); }

// The test authority in the machine's trusted roots, removed again at the end.
class TrustedTestRoot {
public:
    explicit TrustedTestRoot(const std::string& der) {
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        if (store_ && !der.empty())
            CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, (const BYTE*)der.data(), (DWORD)der.size(),
                                             CERT_STORE_ADD_REPLACE_EXISTING, &added_);
        // Written through now, so that the program started next finds it.
        if (added_) CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    }
    ~TrustedTestRoot() {
        if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
        if (store_) CertCloseStore(store_, 0);
    }
    bool ok() const { return added_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

// Olvarin.exe as its setup leaves it: under Program Files, where it updates itself.
struct InstalledOlvarin {
    InstalledOlvarin() {
        removeInstalledCopyFolder();
        CreateDirectoryW(installedCopyFolder().c_str(), nullptr);
        copied = CopyFileW((exeDirectory() + L"Olvarin.exe").c_str(), program().c_str(), FALSE) != 0;
    }
    ~InstalledOlvarin() { removeInstalledCopyFolder(); }
    std::wstring program() const { return installedCopyFolder() + L"Olvarin.exe"; }
    std::wstring setupLog() const { return installedCopyFolder() + L"update\\setup.log"; }
    bool copied = false;
};

struct UpdateSite : ::testing::Test {
    void SetUp() override {
        host = readFileBytes(siteFile("host"));
        ASSERT_FALSE(host.empty()) << "the update_site fixture made no certificate";
        // The certificate is for the host of the address compiled into the program.
        ASSERT_EQ(std::wstring(updateBaseUrl).rfind(L"https://" + utf8ToWide(host) + L"/", 0), 0u);
        root = std::make_unique<TrustedTestRoot>(readFileBytes(siteFile("ca.der")));
        ASSERT_TRUE(root->ok()) << windowsErrorText(GetLastError());
        server = std::make_unique<HttpServer>(HttpsSite{host, kSiteFolder + "site.pem", kSiteFolder + "site.key"});
        ASSERT_NE(server->port(), 0);
        ASSERT_TRUE(installed.copied);
        update::setAutoCheck(true);
        update::setSkippedVersion("");
    }

    // Olvarin started from Program Files with the test server as its proxy.
    std::unique_ptr<OlvarinProcess> start(std::vector<std::wstring> environment = {}) {
        OlvarinOptions options;
        options.program = installed.program();
        options.environment = std::move(environment);
        options.httpProxy = L"http://127.0.0.1:" + std::to_wstring(server->port());
        return std::make_unique<OlvarinProcess>(options);
    }

    SavedRegistryValue autoCheck{HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck"};
    SavedRegistryValue skipped{HKEY_CURRENT_USER, L"Software\\Olvarin", L"SkippedVersion"};
    std::string host;
    std::unique_ptr<TrustedTestRoot> root;
    std::unique_ptr<HttpServer> server;
    InstalledOlvarin installed;
};

// What the program logged and what the server saw, for a failure message.
std::string whatHappened(const OlvarinProcess& olvarin, HttpServer& server) {
    std::string out;
    for (const std::wstring& line : olvarin.logLines()) out += "\n  log: " + wideToUtf8(line);
    for (const HttpRecord& r : server.requests()) out += "\n  server: " + r.method + " " + r.path;
    return out;
}

HWND updateDialog(const OlvarinProcess& olvarin) {
    for (const ProcessWindow& w : olvarin.topLevelWindows())
        if (w.className == L"Olvarin.FormDialog" && w.title == L"Update available" && IsWindowVisible(w.hwnd))
            return w.hwnd;
    return nullptr;
}

}  // namespace

TEST_F(UpdateSite, ANewerVersionIsOfferedAtStart) {
    server->script(kInfoPath, {HttpReply::bytes("99.0.1:0:" + std::string(64, 'a') + ":Olvarin-99.0.1-setup.exe\r\n")});
    auto olvarin = start();
    ASSERT_TRUE(olvarin->waitForWindow()) << wideToUtf8(olvarin->error());
    // The automatic check at start finds it and asks.
    HWND dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = updateDialog(*olvarin)) != nullptr; }, 30000))
        << whatHappened(*olvarin, *server);
    EXPECT_NE(olvarin->waitForLogLine(kOffer, 5000), L"");
    // "Later": nothing is downloaded, the window stays.
    PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(waitUntil([&] { return updateDialog(*olvarin) == nullptr; }, 5000));
    EXPECT_TRUE(olvarin->idle());
    EXPECT_TRUE(olvarin->windowVisible());
    std::vector<HttpRecord> requests = server->requests();
    bool askedForInfo = false;
    for (const HttpRecord& r : requests) {
        EXPECT_NE(r.path, kSetupPath);
        askedForInfo = askedForInfo || (r.method == "GET" && r.path == kInfoPath);
    }
    EXPECT_TRUE(askedForInfo);
    olvarin->close();
    ASSERT_TRUE(olvarin->waitForExit(10000));
    EXPECT_EQ(olvarin->exitCode(), 0u);
}

TEST_F(UpdateSite, ARequiredVersionInstallsAndTheWindowClosesAfterwards) {
    std::string installer = readFileBytes(buildToolPath(L"fake_installer"));
    ASSERT_GT(installer.size(), 5000u);
    std::vector<std::string> hashes = server->script(kSetupPath, {HttpReply::bytes(installer)});
    ASSERT_EQ(hashes.size(), 1u);
    server->script(kInfoPath, {HttpReply::bytes("99.0.1:1:" + hashes[0] + ":Olvarin-99.0.1-setup.exe\r\n")});
    // What the signed-in user's environment may hold.
    auto olvarin = start({L"OLVARIN_PLANTED=from the user"});
    ASSERT_TRUE(olvarin->waitForWindow()) << wideToUtf8(olvarin->error());
    ASSERT_NE(olvarin->waitForLogLine(kOffer + L" This update is required and installs now.", 30000), L"")
        << whatHappened(*olvarin, *server);

    // The installer writes its command line when it runs; the window goes 1.5 s after it started.
    ULONGLONG installerSeen = 0, windowGone = 0;
    ULONGLONG end = GetTickCount64() + 60000;
    while ((installerSeen == 0 || windowGone == 0) && GetTickCount64() < end) {
        if (installerSeen == 0 && fileExists(installed.setupLog())) installerSeen = GetTickCount64();
        if (windowGone == 0 && !olvarin->windowVisible()) windowGone = GetTickCount64();
        Sleep(10);
    }
    ASSERT_NE(installerSeen, 0u) << "the installer did not run";
    ASSERT_NE(windowGone, 0u) << "the window did not close";
    EXPECT_GE(windowGone, installerSeen + 1200);
    EXPECT_LE(windowGone, installerSeen + 3500);
    ASSERT_TRUE(olvarin->waitForExit(10000));
    EXPECT_EQ(olvarin->exitCode(), 0u);
    EXPECT_EQ(olvarin->threadsLeft(), 0);
    std::string commandLine = readFileBytes(installed.setupLog());
    EXPECT_NE(commandLine.find("/VERYSILENT"), std::string::npos) << commandLine;
    // The installer got the system's variables only, its temporary folder a setup folder of its own.
    std::string environment = readFileBytes(installed.setupLog() + L".environment");
    std::string setupFolders = "\ntemp path=" + wideToUtf8(installedCopyFolder()) + "update\\setup-temp-";
    EXPECT_NE(("\n" + environment).find(setupFolders), std::string::npos) << environment;
    EXPECT_EQ(environment.find("OLVARIN_PLANTED"), std::string::npos) << environment;
    // Both files came over TLS from the test site, through the proxy.
    int fetched = 0;
    for (const HttpRecord& r : server->requests())
        if (r.method == "GET" && (r.path == kInfoPath || r.path == kSetupPath)) ++fetched;
    EXPECT_EQ(fetched, 2);
}
