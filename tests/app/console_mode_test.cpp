/*
 * Tests console mode: the status line and exit code built from a server state and a self-test
 * result, the headless flow for enable, disable and status, and how lines reach the standard
 * output. Recorded hands canned results to headless through ConsoleOperations and records both the
 * order of the calls and the printed lines. The exit codes checked here are 0 when the server
 * answers, 1 when it is stopped, the firewall is not open or an operation failed, 2 when it is not
 * installed, and 3 when it is running and open but gives no answer. The output tests point
 * STD_OUTPUT_HANDLE at a file or pipe, build a ConsoleOutput, then restore the handle.
 */
#include "app/console_mode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "app/handles.h"
#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::TempFolder;

namespace {

ServerState makeState(bool installed, bool running, bool open) {
    ServerState state;
    state.installed = installed;
    state.running = running;
    state.firewallOpen = open;
    state.addresses = {L"192.168.1.20"};
    state.userName = L"anna";
    return state;
}

SelfTestResult selfTestOf(int kind) {
    SelfTestResult result;
    result.kind = kind;
    return result;
}

// Recorded answers of the server operations, and what headless asked of them.
struct Recorded {
    // The defaults describe the good path: both operations succeed, and the server is installed,
    // running and open, with a passing self-test.
    Result enableResult{true, L"SSH server enabled."};
    Result disableResult{true, L"SSH server disabled."};
    std::vector<std::wstring> operationLines;
    ServerState state = makeState(true, true, true);
    SelfTestResult selfTest = selfTestOf(kSelfTestPassed);
    std::vector<std::wstring> selfTestLines;

    // Each operation adds its name here, which lets the tests check which operations ran and in
    // what order.
    std::vector<std::wstring> calls;
    std::vector<std::wstring> printed;

    ConsoleOperations operations() {
        ConsoleOperations o;
        // The log lines go through the callback before the result is returned, so the tests can
        // check that they print before the result message.
        o.enable = [this](const LogCallback& log) {
            calls.push_back(L"enable");
            for (const std::wstring& line : operationLines) log(line);
            return enableResult;
        };
        o.disable = [this](const LogCallback& log) {
            calls.push_back(L"disable");
            for (const std::wstring& line : operationLines) log(line);
            return disableResult;
        };
        o.queryState = [this] {
            calls.push_back(L"query");
            return state;
        };
        // The state passed in is ignored; only the canned result and lines come back.
        o.selfTest = [this](const ServerState&, const LogCallback& log) {
            calls.push_back(L"selftest");
            for (const std::wstring& line : selfTestLines) log(line);
            return selfTest;
        };
        return o;
    }
    // Printing is collected instead of written, so r.printed holds exactly what headless printed,
    // in order.
    int run(bool enable, bool disable) {
        return headless(enable, disable, operations(),
                        [this](const std::wstring& line) { printed.push_back(line); });
    }
};

// The loop ends when ReadFile fails, which happens on a pipe once every write end is closed, or
// when it reads 0 bytes. Each byte is widened on its own, which is enough only for the ASCII text
// the pipe test writes.
std::wstring readAll(HANDLE read) {
    std::string bytes;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) bytes.append(buffer, got);
    return std::wstring(bytes.begin(), bytes.end());
}

// Writes the lines through a run's output made while the standard output is the given handle.
void writeLinesTo(HANDLE out, const std::vector<std::wstring>& lines) {
    // The process-wide standard output is saved and put back afterwards, so later tests write
    // where they did before.
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    {
        ConsoleOutput output;
        // A file or pipe as standard output counts as redirected.
        EXPECT_EQ(output.target(), ConsoleTarget::redirected);
        for (const std::wstring& line : lines) output.write(line);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

}  // namespace

// With nothing known, the answer shows "-" and the command shows its placeholders.
TEST(StatusLine, PiecesInOrder) {
    EXPECT_EQ(statusLine(makeState(true, true, true), selfTestOf(kSelfTestPassed)),
              L"Installed: yes  Running: yes  Firewall: open  Answers: yes  Command: ssh anna@192.168.1.20");
    EXPECT_EQ(statusLine(ServerState{}, SelfTestResult{}),
              L"Installed: no  Running: no  Firewall: closed  Answers: -  Command: ssh <user>@<this-pc-ip>");
}

// Firewall shows "open" when firewallOpen is set. A closed firewall with the rule enabled lists
// blocked profiles from the bits, 1 Domain, 2 Private and 4 Public, so 6 gives "Private and
// Public"; with the rule disabled it shows "closed". Answers is "-" when not running and "no" only
// for NoGreeting, ClosedEarly and NoConnection. A blocked firewall gives 1 even when the self-test
// failed.
TEST(StatusLineAndExitCode, Table) {
    struct Case {
        bool installed, running, open, ruleEnabled;
        uint32_t blocked;
        int selfTestKind;
        const wchar_t* firewall;
        const wchar_t* answers;
        int code;
    } cases[] = {
        {true, true, true, true, 0, kSelfTestPassed, L"open", L"yes", 0},
        {true, true, true, true, 0, kSelfTestNoGreeting, L"open", L"no", 3},
        {true, true, true, true, 0, kSelfTestClosedEarly, L"open", L"no", 3},
        {true, true, true, true, 0, kSelfTestNoConnection, L"open", L"no", 3},
        // A self-test that did not finish counts as answering.
        {true, true, true, true, 0, kSelfTestNotRun, L"open", L"yes", 0},
        {true, true, true, true, 0, kSelfTestRunning, L"open", L"yes", 0},
        {true, true, false, true, 4, kSelfTestPassed, L"blocked on Public", L"yes", 1},
        {true, true, false, true, 6, kSelfTestNoGreeting, L"blocked on Private and Public", L"no", 1},
        {true, true, false, true, 7, kSelfTestPassed, L"blocked on Domain, Private and Public", L"yes", 1},
        {true, true, false, false, 7, kSelfTestPassed, L"closed", L"yes", 1},
        {true, false, true, true, 0, kSelfTestNotRun, L"open", L"-", 1},
        {true, false, false, false, 7, kSelfTestNotRun, L"closed", L"-", 1},
        // A stale failed result of a stopped sshd does not make it "no".
        {true, false, true, true, 0, kSelfTestNoGreeting, L"open", L"-", 1},
        {false, false, false, false, 7, kSelfTestNotRun, L"closed", L"-", 2},
        {false, false, true, true, 0, kSelfTestNotRun, L"open", L"-", 2},
    };
    for (const Case& c : cases) {
        ServerState state = makeState(c.installed, c.running, c.open);
        state.sshRuleEnabled = c.ruleEnabled;
        state.blockedProfiles = c.blocked;
        SelfTestResult selfTest = selfTestOf(c.selfTestKind);
        std::wstring expected = std::wstring(L"Installed: ") + (c.installed ? L"yes" : L"no") +
                                L"  Running: " + (c.running ? L"yes" : L"no") + L"  Firewall: " +
                                c.firewall + L"  Answers: " + c.answers +
                                L"  Command: ssh anna@192.168.1.20";
        EXPECT_EQ(statusLine(state, selfTest), expected);
        EXPECT_EQ(consoleExitCode(state, selfTest), c.code) << expected;
    }
}

TEST(Headless, StatusOfAStoppedServerRunsNoSelfTest) {
    Recorded r;
    r.state = makeState(true, false, true);
    EXPECT_EQ(r.run(false, false), 1);
    // A stopped server gets no self-test: only the state is queried, one line is printed and the
    // exit code is 1.
    EXPECT_EQ(r.calls, std::vector<std::wstring>{L"query"});
    ASSERT_EQ(r.printed.size(), 1u);
    EXPECT_NE(r.printed[0].find(L"Installed: yes  Running: no"), std::wstring::npos);
    EXPECT_NE(r.printed[0].find(L"Answers: -"), std::wstring::npos);
}

TEST(Headless, StatusWithoutOpenSshServer) {
    Recorded r;
    r.state = ServerState{};
    // Not installed gives exit code 2 after one query.
    EXPECT_EQ(r.run(false, false), 2);
    EXPECT_EQ(r.calls, std::vector<std::wstring>{L"query"});
}

TEST(Headless, StatusOfAnAnsweringServer) {
    Recorded r;
    r.selfTestLines = {L"Self-test passed: sshd answers on 127.0.0.1:22 (SSH-2.0-OpenSSH)."};
    EXPECT_EQ(r.run(false, false), 0);
    // The self-test's own lines print before the status line.
    EXPECT_EQ(r.calls, (std::vector<std::wstring>{L"query", L"selftest"}));
    ASSERT_EQ(r.printed.size(), 2u);
    EXPECT_EQ(r.printed[0], r.selfTestLines[0]);
    EXPECT_EQ(r.printed[1], statusLine(r.state, r.selfTest));
}

TEST(Headless, EnableWithoutGreetingPrintsEverythingInOrderAndEndsWith3) {
    Recorded r;
    r.operationLines = {L"Service sshd: startup set to Automatic.", L"Service sshd: running."};
    r.selfTest = selfTestOf(kSelfTestNoGreeting);
    r.selfTestLines = {L"Self-test failed: no greeting.", L"Self-test: why."};
    // Printed order: operation log lines, the result message, the self-test lines, then the status
    // line. The missing greeting gives exit code 3.
    EXPECT_EQ(r.run(true, false), 3);
    std::vector<std::wstring> expected = {L"Service sshd: startup set to Automatic.",
                                          L"Service sshd: running.", L"SSH server enabled.",
                                          L"Self-test failed: no greeting.", L"Self-test: why.",
                                          statusLine(r.state, r.selfTest)};
    EXPECT_EQ(r.printed, expected);
    EXPECT_NE(r.printed.back().find(L"Answers: no"), std::wstring::npos);
}

TEST(Headless, EnableWinsOverDisable) {
    Recorded r;
    // With both switches only enable runs; disable is never called.
    EXPECT_EQ(r.run(true, true), 0);
    EXPECT_EQ(r.calls, (std::vector<std::wstring>{L"enable", L"query", L"selftest"}));
}

TEST(Headless, SuccessfulDisableEndsWith1) {
    Recorded r;
    r.state = makeState(true, false, false);
    // Even a successful disable ends with 1, because the server it leaves behind is not running.
    EXPECT_EQ(r.run(false, true), 1);
    EXPECT_EQ(r.calls, (std::vector<std::wstring>{L"disable", L"query"}));
    ASSERT_EQ(r.printed.size(), 2u);
    EXPECT_EQ(r.printed[0], L"SSH server disabled.");
    EXPECT_NE(r.printed[1].find(L"  Running: no"), std::wstring::npos);
}

// A failed operation prints its log lines and message, then returns 1 without querying the state
// or running the self-test.
TEST(Headless, FailedOperationPrintsItsMessageAsItIsAndStops) {
    for (bool enable : {true, false}) {
        Recorded r;
        r.enableResult = {false, L"Cannot start sshd: Access denied."};
        r.disableResult = {false, L"Cannot stop sshd: Access denied."};
        r.operationLines = {L"Service sshd: startup set to Automatic."};
        EXPECT_EQ(r.run(enable, !enable), 1);
        EXPECT_EQ(r.calls.size(), 1u) << "no state, no self-test after a failure";
        std::vector<std::wstring> expected = {L"Service sshd: startup set to Automatic.",
                                              enable ? r.enableResult.message : r.disableResult.message};
        EXPECT_EQ(r.printed, expected);
    }
}

// A line break and the blanks after it collapse to one blank and a tab becomes a blank. ESC and
// BEL become U+FFFD, and a trailing line break is dropped, so each message stays on one printed
// line.
TEST(Headless, OutsideTextReachesTheConsoleOnOneLineWithoutControlCharacters) {
    Recorded r;
    r.operationLines = {L"dism:\r\n  step\tone\x1b[31m red\x07"};
    r.enableResult = {false, L"Cannot install:\r\nline two\r\n"};
    r.run(true, false);
    std::vector<std::wstring> expected = {L"dism: step one\xfffd[31m red\xfffd",
                                          L"Cannot install: line two"};
    EXPECT_EQ(r.printed, expected);
}

TEST(ConsoleLineBytes, Utf8WithCrLf) {
    // Each line becomes UTF-8 followed by CR LF: U+00F6 takes two bytes, U+2026 takes three, and
    // an empty line is just CR LF.
    EXPECT_EQ(consoleLineBytes(L"Answers: yes"), "Answers: yes\r\n");
    EXPECT_EQ(consoleLineBytes(L"K\x00f6nig \x2026"), "K\xc3\xb6nig \xe2\x80\xa6\r\n");
    EXPECT_EQ(consoleLineBytes(L""), "\r\n");
}

TEST(WriteConsoleLine, RedirectedToAFileAppendsUtf8Lines) {
    TempFolder folder;
    std::wstring path = folder.file(L"status.txt");
    {
        UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    0, nullptr));
        ASSERT_TRUE(file);
        // The file was created empty by CREATE_ALWAYS, so it holds exactly the two lines written.
        writeLinesTo(file.get(), {L"first", L"K\x00f6nig"});
    }
    EXPECT_EQ(readFileBytes(path), "first\r\nK\xc3\xb6nig\r\n");
}

TEST(ConsoleOutput, TargetChosenOnce) {
    constexpr DWORD none = 0;
    struct Case {
        DWORD type;
        bool isConsole, attached;
        DWORD attachError;
        ConsoleTarget target;
    } cases[] = {
        {FILE_TYPE_DISK, false, false, none, ConsoleTarget::redirected},
        {FILE_TYPE_PIPE, false, false, none, ConsoleTarget::redirected},
        {FILE_TYPE_DISK, false, true, none, ConsoleTarget::redirected},   // never attached then
        {FILE_TYPE_CHAR, false, false, none, ConsoleTarget::redirected},  // > NUL
        {FILE_TYPE_CHAR, true, true, none, ConsoleTarget::attached},
        {FILE_TYPE_UNKNOWN, false, true, none, ConsoleTarget::attached},  // started from a console
        {FILE_TYPE_UNKNOWN, false, false, ERROR_ACCESS_DENIED, ConsoleTarget::own},
        {FILE_TYPE_CHAR, true, false, ERROR_ACCESS_DENIED, ConsoleTarget::own},
        {FILE_TYPE_UNKNOWN, false, false, ERROR_INVALID_HANDLE, ConsoleTarget::none},  // Explorer, Run dialog
        {FILE_TYPE_UNKNOWN, false, false, ERROR_INVALID_PARAMETER, ConsoleTarget::none},
    };
    // Disk, pipe, and character handles that are not a console all count as redirected, whatever
    // the attach outcome. A console handle, or an unknown type with a successful attach, gives
    // attached. A failed attach with access denied gives own, and with an invalid handle or
    // parameter gives none.
    for (const Case& c : cases)
        EXPECT_EQ(chooseConsoleTarget(c.type, c.isConsole, c.attached, c.attachError), c.target)
            << c.type << " " << c.attached << " " << c.attachError;
}

TEST(ConsoleOutput, KeepsTheOutputItStartedWith) {
    // Later changes of the standard handle (or handles the system closed and reused) never move
    // the lines elsewhere.
    TempFolder folder;
    std::wstring first = folder.file(L"first.txt"), second = folder.file(L"second.txt");
    UniqueFile a(CreateFileW(first.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    UniqueFile b(CreateFileW(second.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(a && b);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, a.get());
    {
        // The output handle is read once, at construction, so "two" still lands in the first file.
        ConsoleOutput output;
        output.write(L"one");
        SetStdHandle(STD_OUTPUT_HANDLE, b.get());
        output.write(L"two");
    }
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    // Both files are closed before reading so their contents are complete.
    a.reset();
    b.reset();
    EXPECT_EQ(readFileBytes(first), "one\r\ntwo\r\n");
    EXPECT_EQ(readFileBytes(second), "");
}

TEST(WriteConsoleLine, RedirectedToAPipe) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    UniqueHandle reader(readEnd), writer(writeEnd);
    writeLinesTo(writer.get(), {L"Installed: no", L"second"});
    // Closing the write end lets readAll's ReadFile fail once the buffered bytes are read, ending
    // the loop.
    writer.reset();
    EXPECT_EQ(readAll(reader.get()), L"Installed: no\r\nsecond\r\n");
}
