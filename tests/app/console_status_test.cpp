// Olvarin.exe /status run as a child with its output redirected, as a script would run it.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/console_mode.h"
#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "server/firewall.h"
#include "server/self_test.h"
#include "support/paths.h"
#include "support/firewall_refusal.h"
#include "support/port22_peer.h"
#include "support/sshd_service_fixture.h"

using namespace olvarin;
using olvarin::test::firewallRefusal;
using olvarin::test::Port22Peer;
using olvarin::test::port22Peer;
using olvarin::test::TempFolder;
using olvarin::test::TestSshdService;

namespace {

// One minute per child run; a run that takes longer counts as unfinished.
constexpr DWORD kChildTimeoutMs = 60000;

struct ChildRun {
    bool finished = false;
    // This value stays in place when the child never finished.
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Handle inheritance is on and STARTF_USESTDHANDLES set, so the child writes its standard output
// and error to the given handle. An empty handle means CreateProcessW failed. Only the process
// handle is kept.
UniqueHandle startOlvarin(const std::wstring& arguments, HANDLE output) {
    std::wstring program = exeDirectory() + L"Olvarin.exe";
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return {};
    CloseHandle(process.hThread);
    return UniqueHandle(process.hProcess);
}

// On timeout the child is killed with 99 and finished stays false, which fails the callers'
// ASSERT_TRUE(run.finished).
void finish(HANDLE process, ChildRun& run) {
    if (WaitForSingleObject(process, kChildTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        return;
    }
    run.finished = GetExitCodeProcess(process, &run.exitCode) != 0;
}

// The child's standard output is a file, as with "Olvarin.exe /status > status.txt".
ChildRun runToFile(const std::wstring& arguments) {
    ChildRun run;
    TempFolder folder;
    std::wstring path = folder.file(L"status.txt");
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, 0, nullptr));
        if (!file) return run;
        UniqueHandle process = startOlvarin(arguments, file.get());
        if (!process) return run;
        finish(process.get(), run);
    }
    run.output = readFileBytes(path);
    return run;
}

// The child's standard output is a pipe, as with "Olvarin.exe /status | findstr Answers".
ChildRun runToPipe(const std::wstring& arguments) {
    ChildRun run;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return run;
    UniqueHandle reader(readEnd), writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    UniqueHandle process = startOlvarin(arguments, writer.get());
    writer.reset();
    if (!process) return run;
    finish(process.get(), run);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        run.output.append(buffer, got);
    return run;
}

// The output is split on CR LF. A last piece without CR LF gets "<no CR LF>" added, so a missing
// line ending makes the comparisons fail visibly.
std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(output.substr(start, end - start));
    if (start < output.size()) lines.push_back(output.substr(start) + "<no CR LF>");
    return lines;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(ConsoleStatus, WithoutOpenSshServerPrintsTheStatusLineAndEndsWith2) {
    // With the test service removed, OpenSSH server counts as not installed, so the expected exit
    // code is 2.
    ASSERT_TRUE(test::removeTestSshdService());
    ChildRun run = runToFile(L"/status");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u);
    std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_EQ(lines[0].rfind("Installed: no  Running: no  Firewall: ", 0), 0u) << lines[0];
    EXPECT_TRUE(contains(lines[0], "  Answers: -  Command: ssh ")) << lines[0];
}

// As from a shortcut or the Run dialog: no console of its own and no standard handles. Nothing
// can be printed, yet the work is done and the exit code tells the outcome.
TEST(ConsoleStatus, WithoutAnyConsoleTheExitCodeStillTells) {
    // DETACHED_PROCESS gives the child no console, and with inheritance off and no
    // STARTF_USESTDHANDLES it gets no usable standard handles either.
    ASSERT_TRUE(test::removeTestSshdService());
    std::wstring program = exeDirectory() + L"Olvarin.exe";
    std::wstring commandLine = L"\"" + program + L"\" /status";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               DETACHED_PROCESS, nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    UniqueHandle child(process.hProcess);
    ChildRun run;
    finish(child.get(), run);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u);
}

TEST(ConsoleStatus, SwitchInAnyCaseAnywhereAmongTheArguments) {
    ASSERT_TRUE(test::removeTestSshdService());
    // The switch is found in any case, after another switch, or among unknown words and a quoted
    // argument.
    for (const wchar_t* arguments : {L"/STATUS", L"/about /Status", L"something /sTaTuS \"more words\""}) {
        ChildRun run = runToPipe(arguments);
        ASSERT_TRUE(run.finished) << arguments;
        EXPECT_EQ(run.exitCode, 2u) << arguments;
        std::vector<std::string> lines = linesOf(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0].rfind("Installed: no  Running: no", 0), 0u) << lines[0];
    }
}

TEST(ConsoleStatus, StoppedServerRunsNoSelfTestAndEndsWith1) {
    // The fixture installs a test sshd service but leaves it stopped, so the expected exit code is
    // 1.
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ChildRun run = runToFile(L"/status");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u);
    std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_EQ(lines[0].rfind("Installed: yes  Running: no  Firewall: ", 0), 0u) << lines[0];
    EXPECT_TRUE(contains(lines[0], "  Answers: -  ")) << lines[0];
}

TEST(ConsoleStatus, RunningServerThatAnswersOnPort22) {
    // port22Peer reports something answering on port 22, or a reason to skip. The expected exit
    // code is computed from the live state, because the firewall part depends on this machine.
    Port22Peer peer = port22Peer();
    if (!peer.skipReason.empty()) GTEST_SKIP() << peer.skipReason;
    const SelfTestResult& probe = peer.probe;
    ASSERT_EQ(probe.kind, kSelfTestPassed) << selfTestText(probe);

    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    ServerState state = queryServerState();
    ASSERT_TRUE(state.running);
    int expectedCode = consoleExitCode(state, probe);

    ChildRun run = runToFile(L"/status");
    ASSERT_TRUE(run.finished);
    std::vector<std::string> lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    // The self-test line is "Self-test " followed by selfTestText of the probe.
    EXPECT_EQ(lines[0], "Self-test " + wideToUtf8(selfTestText(probe)));
    EXPECT_EQ(lines[1].rfind("Installed: yes  Running: yes  Firewall: ", 0), 0u) << lines[1];
    EXPECT_TRUE(contains(lines[1], "  Answers: yes  Command: ssh ")) << lines[1];
    EXPECT_EQ(run.exitCode, (DWORD)expectedCode) << lines[1];
}

TEST(ConsoleStatus, DisableStopsTheServerAndEndsWith1) {
    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ASSERT_TRUE(sshd.start());
    ChildRun run = runToFile(L"/DISABLE");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u) << "installed and not running";
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_DISABLED);
    std::vector<std::string> lines = linesOf(run.output);
    // A non-empty refusal means the firewall rules cannot be changed here. The run then ends with
    // that message instead of a firewall line, and prints no result or status line.
    std::string refused = firewallRefusal(false);
    if (!refused.empty()) {
        // The rules cannot be walked here, which is a failure, never "0 rule(s) disabled".
        ASSERT_EQ(lines.size(), 2u) << run.output;
        EXPECT_EQ(lines[0], "Service sshd: stopped, startup set to Disabled.");
        EXPECT_EQ(lines[1], refused);
        return;
    }
    // Four lines when the firewall can be changed: service, firewall, result, status.
    ASSERT_EQ(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[0], "Service sshd: stopped, startup set to Disabled.");
    EXPECT_EQ(lines[1].rfind("Firewall: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "SSH server disabled.");
    EXPECT_EQ(lines[3].rfind("Installed: yes  Running: no  Firewall: ", 0), 0u) << lines[3];
    EXPECT_TRUE(contains(lines[3], "  Answers: -  ")) << lines[3];
}

// With both switches the server is turned on; the elevated work, the self-test and the status
// line all reach the caller's output.
TEST(ConsoleStatus, EnableWinsAndTheNewServerAnswers) {
    Port22Peer peer = port22Peer();
    if (!peer.skipReason.empty()) GTEST_SKIP() << peer.skipReason;
    const SelfTestResult& probe = peer.probe;
    ASSERT_EQ(probe.kind, kSelfTestPassed) << selfTestText(probe);

    TestSshdService sshd;
    ASSERT_TRUE(sshd.ok()) << sshd.error();
    ChildRun run = runToFile(L"/enable /disable");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(sshd.state(), (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(sshd.startType(), (DWORD)SERVICE_AUTO_START);

    std::vector<std::string> lines = linesOf(run.output);
    std::string refused = firewallRefusal(true);
    // With the firewall refused, enable stops after starting the service and prints no self-test
    // or status line, yet the service is already running.
    if (!refused.empty()) {
        ASSERT_EQ(lines.size(), 3u) << run.output;
        EXPECT_EQ(lines[0], "Service sshd: startup set to Automatic.");
        EXPECT_EQ(lines[1], "Service sshd: running.");
        EXPECT_EQ(lines[2], refused);
        EXPECT_EQ(run.exitCode, 1u);
        return;
    }
    // The number of firewall lines can vary, so only the first two lines and the last three lines
    // are checked by position.
    ASSERT_GE(lines.size(), 5u) << run.output;
    EXPECT_EQ(lines[0], "Service sshd: startup set to Automatic.");
    EXPECT_EQ(lines[1], "Service sshd: running.");
    size_t n = lines.size();
    EXPECT_EQ(lines[n - 3], "SSH server enabled.") << run.output;
    EXPECT_EQ(lines[n - 2], "Self-test " + wideToUtf8(selfTestText(probe)));
    EXPECT_EQ(lines[n - 1].rfind("Installed: yes  Running: yes  Firewall: ", 0), 0u) << lines[n - 1];
    EXPECT_TRUE(contains(lines[n - 1], "  Answers: yes  ")) << lines[n - 1];
    // The expected code comes from the state after the run, because the firewall part of that
    // state depends on the machine.
    EXPECT_EQ(run.exitCode, (DWORD)consoleExitCode(queryServerState(), probe)) << lines[n - 1];
}
