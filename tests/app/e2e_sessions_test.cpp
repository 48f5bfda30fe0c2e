// Sessions in the real Olvarin.exe: Debian's ssh client held connected to Debian's sshd on port 22
// (the port22_sshd fixture) shows up as a live session; blocking its address goes through the
// firewall and is reported in the event log. Driven and read through the window only.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/system.h"
#include "app/text.h"
#include "support/olvarin_process.h"
#include "support/paths.h"
#include "support/remote_dialog.h"
#include "support/saved_registry_value.h"

using namespace olvarin;
using namespace olvarin::test;

namespace {

const std::string kPort22State = std::string(OLVARIN_BINARY_DIR) + "/port22-sshd/";
const std::string kClientState = std::string(OLVARIN_BINARY_DIR) + "/e2e-ssh-client";
const std::string kClientScript = std::string(OLVARIN_SOURCE_DIR) + "/tests/sessions/ssh_client.sh";

bool contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Debian's ssh client connected to port 22 and waiting at the host-key question, stopped at the end.
struct HeldSshClient {
    HeldSshClient() {
        DeleteFileW(windowsPathOf(kClientState + "/client_port").c_str());
        if (!startLinuxProgram("/bin/bash", {kClientScript, "start", kClientState, "22"})) return;
        waitUntil([&] { return !readFileBytes(windowsPathOf(kClientState + "/client_port")).empty(); }, 30000);
        port = (uint16_t)atoi(readFileBytes(windowsPathOf(kClientState + "/client_port")).c_str());
        address = trimText(utf8ToWide(readFileBytes(windowsPathOf(kClientState + "/client_address"))));
    }
    ~HeldSshClient() { stop(); }
    void stop() {
        if (stopped) return;
        stopped = true;
        startLinuxProgram("/bin/bash", {kClientScript, "stop", kClientState});
        waitUntil([&] { return !fileExists(windowsPathOf(kClientState + "/client_port")); }, 15000);
    }
    uint16_t port = 0;
    std::wstring address;
    bool stopped = false;
};

// Whether the live list's From column (the client address) holds the client.
bool listsClient(const std::vector<std::wstring>& rows, const std::wstring& address) {
    for (const std::wstring& row : rows)
        if (row == address) return true;
    return false;
}

}  // namespace

TEST(EndToEndSessions, ALiveSshClientIsListedAndItsAddressBlocked) {
    if (readFileBytes(windowsPathOf(kPort22State + "greeting")).empty())
        GTEST_SKIP() << "Debian's sshd does not serve port 22 here (see tests/app/port22_sshd.sh)";
    SavedRegistryValue autoCheck(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck");
    DWORD off = 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Olvarin", L"AutoCheck", REG_DWORD, &off, sizeof(off));

    HeldSshClient client;
    ASSERT_NE(client.port, 0) << "Debian's ssh client did not connect to port 22";
    OlvarinProcess olvarin;
    ASSERT_TRUE(olvarin.waitForWindow()) << wideToUtf8(olvarin.error());

    // The Overview's live sessions: the client's address and port in the From column.
    std::vector<std::wstring> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            rows = olvarin.listRows(IdLiveSessionsList, 1);
            return listsClient(rows, client.address);
        },
        20000))
        << rows.size() << " rows, the first " << (rows.empty() ? "" : wideToUtf8(rows[0]));
    // Nobody signed in (the client waits at the host-key question) and sshd's messages cannot be
    // read here, so the row carries no user. Its traffic is painted only: under Wine no counters
    // are read (asking ends the process there), and the Overview shows the traffic as unmeasurable.
    std::vector<std::wstring> users = olvarin.listRows(IdLiveSessionsList, 0);
    ASSERT_FALSE(users.empty());
    EXPECT_EQ(users[0], L"unknown");

    // Block the address from the Blocked addresses tab, as typed by the user.
    olvarin.click(IdActivityNav);
    olvarin.click(IdBlockedTab);
    olvarin.click(IdBlockAddressButton);
    HWND dialog = waitForFormDialog(olvarin, L"Block address");
    ASSERT_NE(dialog, nullptr);
    std::vector<HWND> fields = dialogFields(dialog);
    ASSERT_EQ(fields.size(), 1u);
    typeInto(fields[0], client.address);
    pressDialogKey(dialog, VK_RETURN);
    ASSERT_TRUE(waitForDialogGone(dialog));
    std::wstring line = olvarin.waitForLogLine(
        [&](const std::wstring& text) { return contains(text, client.address) && !contains(text, L"Blocking"); });
    ASSERT_FALSE(line.empty()) << "no result of the block in the event log";
    std::vector<std::wstring> blocked = olvarin.listRows(IdBlockedList, 0);
    if (olvarin::runningUnderWine()) {
        // Wine's firewall takes the new rule and stores nothing, and cannot list rules at all: the
        // firewall accepted the block (the program's success sentence), and the list stays empty.
        EXPECT_TRUE(contains(line, L"Blocked " + client.address)) << wideToUtf8(line);
        EXPECT_TRUE(blocked.empty());
    } else {
        EXPECT_TRUE(contains(line, L"Blocked " + client.address)) << wideToUtf8(line);
        bool listed = false;
        for (const std::wstring& row : blocked) listed = listed || contains(row, client.address);
        EXPECT_TRUE(listed);
    }

    // The client goes: its row leaves the live list.
    client.stop();
    olvarin.click(IdOverviewNav);
    EXPECT_TRUE(waitUntil([&] { return !listsClient(olvarin.listRows(IdLiveSessionsList, 1), client.address); },
                          15000));
    // Under Wine the connection never reaches the history: the system gives no creation times, so a
    // connection without sshd's messages is never seen as old enough to record, and sshd's messages
    // (the OpenSSH event channel, Win32-OpenSSH's sshd.log) do not exist here.
    olvarin.click(IdActivityNav);
    olvarin.click(IdSessionsTab);
    olvarin.idle();
    std::vector<std::wstring> history = olvarin.listRows(IdHistoryList, 1);
    for (const std::wstring& row : history) printf("history: %s\n", wideToUtf8(row).c_str());
    olvarin.close();
    ASSERT_TRUE(olvarin.waitForExit(10000));
    EXPECT_EQ(olvarin.exitCode(), 0u);
}
