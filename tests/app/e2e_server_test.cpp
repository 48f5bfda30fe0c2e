// The real Olvarin.exe as a new user meets it: the first start without OpenSSH Server, turning the
// server on and off with the switch, and the ready ssh command on the clipboard. Driven and read
// through its window only.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "server/self_test.h"
#include "support/clipboard.h"
#include "support/firewall_refusal.h"
#include "support/olvarin_process.h"
#include "support/port22_peer.h"
#include "support/saved_registry_value.h"
#include "support/sshd_service_fixture.h"
#include "toolkit/painter.h"
#include "toolkit/palette.h"

using namespace olvarin;
using olvarin::test::OlvarinOptions;
using olvarin::test::OlvarinProcess;
using olvarin::test::SavedRegistryValue;

namespace {

// What "Olvarin.exe /status" prints (its first line) and its exit code.
struct StatusRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string firstLine;
};

StatusRun statusOfOlvarin() {
    StatusRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    UniqueHandle reader(readEnd), writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    std::wstring program = exeDirectory() + L"Olvarin.exe";
    std::wstring commandLine = L"\"" + program + L"\" /status";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = writer.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &info))
        return run;
    CloseHandle(info.hThread);
    UniqueHandle process(info.hProcess);
    writer.reset();
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 99);
        return run;
    }
    GetExitCodeProcess(process.get(), &run.exitCode);
    run.firstLine = output.substr(0, output.find("\r\n"));
    return run;
}

// Whether the Overview shows the text in the light theme's ink on its card, polled for a while:
// the window paints after the state arrives.
bool overviewShows(const OlvarinProcess& olvarin, const std::wstring& text, int textStyle) {
    const Palette palette = makePalette(false);
    return test::waitUntil([&] { return olvarin.capture().showsText(text, textStyle, palette.text, palette.card); },
                           15000);
}

// Ends the program as the user does and checks it left nothing behind.
void closeAndExpectCleanEnd(OlvarinProcess& olvarin) {
    const DWORD closed = GetTickCount();
    olvarin.close();
    ASSERT_TRUE(olvarin.waitForExit(15000));
    std::printf("ended %lu ms after the close\n", GetTickCount() - closed);
    EXPECT_EQ(olvarin.exitCode(), 0u);
    EXPECT_EQ(olvarin.threadsLeft(), 0);
}

}  // namespace

TEST(EndToEndServer, FirstStartWithoutOpenSshServer) {
    ASSERT_TRUE(test::removeTestSshdService());
    SavedRegistryValue theme(HKEY_CURRENT_USER, L"Software\\Olvarin", L"Theme");
    theme.setDword(1);
    OlvarinProcess olvarin;
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    EXPECT_FALSE(olvarin.waitForLogLine(L"Ready. Turn the SSH server on or off on Overview.").empty());
    EXPECT_EQ(olvarin.controlText(IdServerSwitch), L"SSH server");
    EXPECT_TRUE(overviewShows(olvarin, L"OpenSSH Server is not installed", Subtitle));
    EXPECT_FALSE(olvarin.capture().showsText(L"SSH server is running", Subtitle, makePalette(false).text,
                                             makePalette(false).card));

    StatusRun status = statusOfOlvarin();
    EXPECT_EQ(status.exitCode, 2u);
    EXPECT_EQ(status.firstLine.rfind("Installed: no  Running: no", 0), 0u) << status.firstLine;
    closeAndExpectCleanEnd(olvarin);
}

// The switch turns the stand-in service on (Automatic, running), the self-test reaches Debian's
// sshd on port 22, and the second click turns it off again (Disabled, stopped).
TEST(EndToEndServer, TheSwitchTurnsTheServerOnAndOff) {
    test::Port22Peer peer = test::port22Peer();
    if (!peer.skipReason.empty()) GTEST_SKIP() << peer.skipReason;
    ASSERT_EQ(peer.probe.kind, kSelfTestPassed) << wideToUtf8(selfTestText(peer.probe));
    SavedRegistryValue autoCheck(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck");
    SavedRegistryValue theme(HKEY_CURRENT_USER, L"Software\\Olvarin", L"Theme");
    theme.setDword(1);
    autoCheck.setDword(0);
    test::TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();

    OlvarinProcess olvarin;
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    ASSERT_FALSE(olvarin.waitForLogLine(L"Ready.").empty());
    olvarin.click(IdServerSwitch);
    EXPECT_FALSE(olvarin.waitForLogLine(L"Service sshd: startup set to Automatic.").empty());
    EXPECT_FALSE(olvarin.waitForLogLine(L"Service sshd: running.").empty());
    const std::wstring refused = utf8ToWide(test::firewallRefusal(true));
    if (!refused.empty()) {
        // Wine walks no firewall rules, so the last step fails, after the service started.
        EXPECT_FALSE(olvarin.waitForLogLine(L"Error: " + refused).empty()) << wideToUtf8(refused);
    } else {
        EXPECT_FALSE(olvarin.waitForLogLine(L"SSH server enabled.").empty());
    }
    // The self-test's identification line, from the sshd that answers on port 22.
    const std::wstring passed = L"Self-test " + selfTestText(peer.probe);
    EXPECT_FALSE(olvarin.waitForLogLine([&](const std::wstring& line) { return line == passed; }).empty())
        << wideToUtf8(passed);
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_AUTO_START);
    std::wstring greeting = peer.probe.greeting;
    if (greeting.starts_with(L"SSH-2.0-")) greeting.erase(0, 8);
    EXPECT_TRUE(overviewShows(olvarin, L"Passed \u00B7 " + greeting, Body)) << wideToUtf8(greeting);

    if (!refused.empty()) {
        // Port 22 counts as blocked while the rules cannot be read, so the switch shows the server
        // as not fully on and its next click turns it on again; there is no way to turn it off
        // from the window here.
        closeAndExpectCleanEnd(olvarin);
        return;
    }
    olvarin.click(IdServerSwitch);
    EXPECT_FALSE(olvarin.waitForLogLine(L"Service sshd: stopped, startup set to Disabled.").empty());
    EXPECT_FALSE(olvarin.waitForLogLine(L"SSH server disabled.").empty());
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DISABLED);
    closeAndExpectCleanEnd(olvarin);
}

// "Copy SSH command" on the Overview puts the command for the address the user connects to on the
// clipboard, ready to paste on the other PC.
TEST(EndToEndServer, CopySshCommandPutsTheReadyCommandOnTheClipboard) {
    SavedRegistryValue autoCheck(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck");
    autoCheck.setDword(0);
    OlvarinProcess olvarin;
    ASSERT_TRUE(olvarin.waitForWindow()) << olvarin.error();
    ASSERT_FALSE(olvarin.waitForLogLine(L"Ready.").empty());
    olvarin.click(IdSettingsNav);
    olvarin.click(IdAddressesTab);
    const std::vector<std::wstring> addresses = olvarin.listRows(IdAddressesList);
    olvarin.click(IdOverviewNav);
    // With more than one address switched on the button asks which one first.
    if (addresses.size() != 1) GTEST_SKIP() << addresses.size() << " addresses here, not one";

    wchar_t user[257] = {};
    DWORD chars = 257;
    ASSERT_TRUE(GetUserNameW(user, &chars));
    const std::wstring command = L"ssh " + std::wstring(user) + L"@" + addresses[0];
    ASSERT_TRUE(test::putOnClipboard(L"before"));
    EXPECT_EQ(test::copyWithButton(olvarin, IdCopySshCommandButton, command), command);
    closeAndExpectCleanEnd(olvarin);
}
