/*
 * Tests the sshd diagnosis: reading the program out of a service command line, expanding only the
 * system's own environment variables, reading version resources and the service configuration,
 * picking recent error lines from sshd.log, and building the full report. The Machine fixture
 * fills a DiagnosisSystem whose hooks are lambdas over its own maps and folder. Each test sets
 * events, versions and the answer to -t before calling diagnoseSshd. The run hook logs each
 * command line and then really starts the copied test tool hidden, so the configuration check is a
 * real process.
 */
#include "server/diagnosis.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <map>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;
using olvarin::test::TempFolder;
using olvarin::test::toolPath;
using olvarin::test::writeFile;

namespace {

// Sets only the last-write time; the signed 100-ns count is split into the low and high 32-bit
// halves that FILETIME holds.
void setWriteTime(const std::wstring& path, int64_t fileTime) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME ft{(DWORD)(fileTime & 0xFFFFFFFF), (DWORD)((uint64_t)fileTime >> 32)};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ft));
    CloseHandle(file);
}

// One minute in FILETIME units: 60 s × 10,000,000 ticks per second = 600,000,000.
constexpr int64_t kMinute = 600000000LL;

// The report's closing line when no source explains a failure; the program path is quoted so paths
// with spaces survive the PowerShell call operator.
std::wstring hintFor(const std::wstring& program) {
    return L"No error was logged. To watch it fail, in an administrator console run: Stop-Service "
           L"sshd; & \"" +
           program + L"\" -d   then connect again and read the output; Start-Service sshd afterwards.";
}

// A machine as the diagnosis sees it: a stand-in sshd.exe in a test folder, recorded events, no
// other installations, versions from a table.
struct Machine {
    // Every file the system hooks point at lives in this folder, so each Machine is independent of
    // the others.
    TempFolder folder;
    std::wstring program = folder.file(L"sshd.exe");
    std::map<std::wstring, std::wstring> versions;
    // Keyed by channel; operator[] turns an unset channel into an empty list, so unlisted channels
    // simply have no events.
    std::map<std::wstring, std::vector<EventRecord>> errorEvents, anyEvents;
    // Every command line the run hook saw, in order, with its output path and timeout appended.
    std::vector<std::wstring> commands;

    // Passing FALSE lets the copy overwrite an existing file of the same name.
    Machine() { EXPECT_TRUE(CopyFileW(toolPath(L"sshd_stand_in").c_str(), program.c_str(), FALSE)); }

    // The stand-in's answer to -t: exit code and output.
    void checkAnswers(int code, const std::string& output) {
        // The answer file holds the exit code on its first line and the raw output after it.
        ASSERT_TRUE(writeFile(folder.file(L"sshd-stand-in.txt"), std::to_string(code) + "\n" + output));
    }

    DiagnosisSystem system() {
        DiagnosisSystem s;
        // Reporting no publisher channels leaves readChannel to answer only for the channels the
        // diagnosis asks for by name.
        s.eventLog.publisherChannels = [](const std::wstring&) { return std::vector<std::wstring>{}; };
        s.eventLog.readChannel = [this](const std::wstring& channel, const std::wstring& query, int,
                                        bool) {
            // A query that asks for Level=1 gets the error list; any other query gets the list of
            // events of any level.
            return query.find(L"Level=1") != std::wstring::npos ? errorEvents[channel] : anyEvents[channel];
        };
        s.serviceProgram = [this] { return program; };
        // The entry format "command > output seconds" is what ConfigurationCheckFails compares
        // against, including the 20-second timeout.
        s.run = [this](const std::wstring& commandLine, const std::wstring& output, int seconds) {
            commands.push_back(commandLine + L" > " + output + L" " + std::to_wstring(seconds));
            return runHidden(commandLine, output, seconds, {});
        };
        // A path without an entry gives an empty version, which the report shows as no version at
        // all.
        s.fileVersion = [this](const std::wstring& path) { return versions[path]; };
        s.checkOutputPath = folder.file(L"check-output.txt");
        s.sshdLogPath = folder.file(L"sshd.log");
        return s;
    }
};

EventRecord event(const std::wstring& message, const std::vector<std::wstring>& values = {}) {
    EventRecord e;
    // Stamped with the current time, so the event falls inside the 10-minute window the tests
    // pass.
    e.time = (uint64_t)nowFileTime();
    e.formattedMessage = message;
    e.values = values;
    return e;
}

}  // namespace

// Leading spaces and tabs are skipped; a quoted path ends at its closing quote, or at the end when
// unclosed. An unquoted one ends at a space but not at a tab, and also right after the first
// ".exe" in any case, so "C:\my.exe.d\sshd.exe" gives "C:\my.exe".
TEST(ProgramFromCommandLine, Table) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"  \"C:\\Program Files\\OpenSSH\\sshd.exe\" -f cfg", L"C:\\Program Files\\OpenSSH\\sshd.exe"},
        {L"C:\\WINDOWS\\System32\\OpenSSH\\SSHD.EXE -d -e", L"C:\\WINDOWS\\System32\\OpenSSH\\SSHD.EXE"},
        {L"C:\\tools\\sshd\targ -x", L"C:\\tools\\sshd\targ"},
        {L"C:\\tools\\sshd", L"C:\\tools\\sshd"},
        {L"\"C:\\open ended\\sshd.exe -x", L"C:\\open ended\\sshd.exe -x"},
        {L"", L""},
        {L" \t \t", L""},
        {L"\t%ProgramFiles%\\OpenSSH\\sshd.exe", L"%ProgramFiles%\\OpenSSH\\sshd.exe"},
        {L"C:\\my.exe.d\\sshd.exe", L"C:\\my.exe"},
        {L"\"\"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(programFromCommandLine(c.in), c.out) << c.in;
}

TEST(ExpandEnvironment, OnlyTheSystemsOwnVariables) {
    // A variable of this process (the user's own, in an elevated copy) never steers a path.
    SetEnvironmentVariableW(L"OLVARIN_TEST_DIR", L"C:\\Tools");
    // Set only in this process, the variable is left unexpanded, percent signs and all.
    EXPECT_EQ(expandEnvironment(L"%OLVARIN_TEST_DIR%\\OpenSSH\\sshd.exe"), L"%OLVARIN_TEST_DIR%\\OpenSSH\\sshd.exe");
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    // Even with SystemRoot overridden here, the expansion still yields the real Windows directory;
    // the comparison ignores case.
    SetEnvironmentVariableW(L"SystemRoot", L"C:\\Elsewhere");
    EXPECT_EQ(lowerText(expandEnvironment(L"%SystemRoot%\\System32\\OpenSSH\\sshd.exe")),
              lowerText(std::wstring(windows) + L"\\System32\\OpenSSH\\sshd.exe"));
    // Restores both variables so later tests see ordinary values.
    SetEnvironmentVariableW(L"SystemRoot", windows);
    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Elsewhere");
    EXPECT_EQ(lowerText(expandEnvironment(L"%ProgramFiles%\\OpenSSH")), L"c:\\program files\\openssh");
    SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files");
    EXPECT_EQ(expandEnvironment(L""), L"");
}

TEST(ExpandVariables, NamesAndLimits) {
    // Knows only A and LONG; any other name is reported as unset.
    auto lookup = [](const std::wstring& name, std::wstring& value) {
        if (name == L"A") value = L"alpha";
        else if (name == L"LONG") value = std::wstring(519, L'x');
        else return false;
        return true;
    };
    struct Case {
        const wchar_t* in;
        std::wstring out;
    };
    const Case cases[] = {
        {L"%A%\\b", L"alpha\\b"},
        {L"x%A%%A%y", L"xalphaalphay"},
        {L"%NOT_SET%\\x", L"%NOT_SET%\\x"},
        {L"%NOT_SET%A%", L"%NOT_SETalpha"},  // the closing % opens the next name
        {L"%%", L"%%"},
        {L"100%", L"100%"},
        {L"%A", L"%A"},
        {L"", L""},
        // 519 characters fit beside the terminator; one more and the text comes back unchanged.
        {L"%LONG%", std::wstring(519, L'x')},
        {L"a%LONG%", L"a%LONG%"},
    };
    // The limit 520 counts the terminator, so 519 characters fit. "a%LONG%" would need 1 + 519 =
    // 520 and is returned unchanged.
    for (const Case& c : cases) EXPECT_EQ(expandVariables(c.in, lookup, 520), c.out) << c.in;
}

TEST(FileVersion, FromTheVersionResource) {
    // The test build of Olvarin carries a version resource; a text file, a missing file and the
    // resource-less tool all give an empty string.
    EXPECT_EQ(fileVersion(toolPath(L"Olvarin")), L"1.1.32.0");
    TempFolder folder;
    ASSERT_TRUE(writeFile(folder.file(L"plain.exe"), "no resources"));
    EXPECT_EQ(fileVersion(folder.file(L"plain.exe")), L"");
    EXPECT_EQ(fileVersion(folder.file(L"missing.exe")), L"");
    EXPECT_EQ(fileVersion(toolPath(L"sshd_stand_in")), L"");
}

// Creating a service needs administrator rights; the process id in the name keeps parallel runs
// apart.
TEST(ServiceProgram, FromTheServiceConfiguration) {
    std::wstring name = L"OlvarinDiagnosisTest" + std::to_wstring(GetCurrentProcessId());
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    // The stored command line has leading spaces, quotes, a space inside the path, %SystemRoot%
    // and arguments, so one call covers parsing and expansion together.
    SC_HANDLE service = CreateServiceW(
        manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
        SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
        L"  \"%SystemRoot%\\Open SSH\\sshd.exe\" -f \"C:\\cfg\"", nullptr, nullptr, nullptr,
        nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    // Read before the service is deleted; the expected value uses the system Windows directory
    // from the real configuration.
    std::wstring path = serviceProgramPath(name);
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
    EXPECT_EQ(path, std::wstring(windows) + L"\\Open SSH\\sshd.exe");
    // A service that does not exist gives an empty path instead of an error.
    EXPECT_EQ(serviceProgramPath(L"OlvarinNoSuchService"), L"");
}

TEST(SshdLogErrors, LastDistinctErrorLines) {
    std::string log =
        "12:00:01 sshd: Server listening on :: port 22.\r\n"
        "12:00:02 sshd: error: Bind to port 22 failed\r\n"
        "12:00:03 sshd: fatal: Cannot bind any address.\r\n"
        "12:00:04 sshd: error: Bind to port 22 failed\r\n"
        "12:00:05 sshd: ERROR one\r\n"
        "12:00:06 sshd: Fatal two\n"
        "\r\n"
        "12:00:07 sshd: error: three\r\n"
        "12:00:08 sshd: error: four\r\n"
        "12:00:09 sshd: Accepted publickey for bob\r\n"
        "12:00:10 sshd: error: no newline at the end";
    // Of seven distinct error or fatal lines, matched in any case, only the last five remain. The
    // bind failure at 12:00:02 moves to its later place at 12:00:04 and falls outside with the
    // rest. The "Server listening" line, the "Accepted" line and the blank line never count.
    std::vector<std::wstring> expected = {
        L"sshd.log: 12:00:05 sshd: ERROR one",       L"sshd.log: 12:00:06 sshd: Fatal two",
        L"sshd.log: 12:00:07 sshd: error: three",    L"sshd.log: 12:00:08 sshd: error: four",
        L"sshd.log: 12:00:10 sshd: error: no newline at the end",
    };
    EXPECT_EQ(sshdLogErrorLines(log), expected);

    // A repeated line counts once, at its last place.
    std::vector<std::wstring> dedup = {L"sshd.log: fatal: b", L"sshd.log: error: a"};
    // "error:  a " matches "error: a" once spacing is normalised, and the later place wins.
    EXPECT_EQ(sshdLogErrorLines("error: a\r\nfatal: b\r\nerror:  a \r\n"), dedup);
    EXPECT_TRUE(sshdLogErrorLines("").empty());

    // Only the last 64 KiB: an error far back is out, the cut first line is treated like any other.
    std::string big = "error: long ago\n" + std::string(70000, 'x') + "\n";
    std::string tail = std::string(100, 'y') + " error: cut line\n";
    big += tail;
    std::vector<std::wstring> lines = sshdLogErrorLines(big);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"error: cut line"), std::wstring::npos);
    // The added text is 1 + (65536 − tail − 2) + 1 bytes long, so it and the tail fill exactly the
    // last 65536 bytes. "error: just outside" then starts just before the window.
    std::string exact = "\n" + std::string(65536 - tail.size() - 2, 'z') + "\n";
    lines = sshdLogErrorLines("error: just outside" + exact + tail);
    EXPECT_EQ(lines.size(), 1u);

    // Long lines are cut to 300 characters, control characters replaced.
    lines = sshdLogErrorLines("error: \x1b[31m" + std::string(400, 'q') + "\n");
    ASSERT_EQ(lines.size(), 1u);
    // The prefix is not counted against the 300-character cut.
    EXPECT_EQ(lines[0].size(), std::wstring(L"sshd.log: ").size() + 300);
    EXPECT_EQ(lines[0].find(L'\x1b'), std::wstring::npos);
}

TEST(SshdLogErrors, OnlyARecentlyWrittenFile) {
    TempFolder folder;
    std::wstring path = folder.file(L"sshd.log");
    // A missing file gives no lines.
    EXPECT_TRUE(sshdLogErrors(10, path).empty());
    ASSERT_TRUE(writeFile(path, "sshd: error: old words\r\n"));
    int64_t now = nowFileTime();
    setWriteTime(path, now - kMinute);
    EXPECT_EQ(sshdLogErrors(10, path), (std::vector<std::wstring>{L"sshd.log: sshd: error: old words"}));
    // With a window of 10 minutes, a file written 1 minute ago is read, but one 11 minutes old is
    // not.
    setWriteTime(path, now - 11 * kMinute);
    EXPECT_TRUE(sshdLogErrors(10, path).empty());
    // A write time in the future is rejected too.
    setWriteTime(path, now + 5 * kMinute);
    EXPECT_TRUE(sshdLogErrors(10, path).empty());
}

TEST(DiagnoseSshd, ConfigurationCheckFails) {
    Machine m;
    m.checkAnswers(255, "");
    std::vector<std::wstring> lines = diagnoseSshd(10, m.system());
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"sshd -t failed (exit 255): no output.",
                                                L"The service runs " + m.program + L"."}));
    // The check runs with a fixed 20-second timeout, whatever the minutes argument is.
    EXPECT_EQ(m.commands, (std::vector<std::wstring>{L"\"" + m.program + L"\" -t > " +
                                                     m.folder.file(L"check-output.txt") + L" 20"}));
    // The output file of the check is removed after it has been read.
    EXPECT_FALSE(olvarin::test::pathExists(m.folder.file(L"check-output.txt")));

    m.checkAnswers(1, "/etc/ssh/sshd_config line 3: Bad configuration option: Bogus\r\n"
                      "\tterminating, 1 bad configuration options\r\n");
    lines = diagnoseSshd(10, m.system());
    ASSERT_EQ(lines.size(), 2u);
    // Lines of the output are joined with single spaces; the CRLFs and the tab disappear.
    EXPECT_EQ(lines[0], L"sshd -t failed (exit 1): /etc/ssh/sshd_config line 3: Bad configuration "
                        L"option: Bogus terminating, 1 bad configuration options");
    EXPECT_FALSE(olvarin::test::pathExists(m.folder.file(L"check-output.txt")));

    m.checkAnswers(2, std::string(500, 'w'));
    lines = diagnoseSshd(10, m.system());
    // Output longer than 400 characters keeps 399 of them plus an ellipsis.
    EXPECT_EQ(lines[0], L"sshd -t failed (exit 2): " + std::wstring(399, L'w') + L"\u2026");
}

TEST(DiagnoseSshd, NothingFoundEndsWithTheHint) {
    Machine m;
    std::vector<std::wstring> lines = diagnoseSshd(10, m.system());
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"sshd -t found no problem in sshd_config or the host keys.",
                         L"The service runs " + m.program + L".", hintFor(m.program)}));

    m.checkAnswers(0, "warning: deprecated option\r\n");
    lines = diagnoseSshd(10, m.system());
    EXPECT_EQ(lines.front(), L"sshd -t passed with: warning: deprecated option");
    EXPECT_EQ(lines.back(), hintFor(m.program));

    // Events of any level explain nothing either.
    m.anyEvents[L"OpenSSH/Operational"] = {event(L"Server listening on port 22.")};
    lines = diagnoseSshd(10, m.system());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind(L"OpenSSH log ", 0), 0u);
    EXPECT_EQ(lines.back(), hintFor(m.program));
}

TEST(DiagnoseSshd, CheckThatCannotRunOrFinish) {
    Machine m;
    // Not a program at all.
    ASSERT_TRUE(writeFile(m.program, "this is not a program"));
    std::vector<std::wstring> lines = diagnoseSshd(10, m.system());
    // A file that cannot be started is reported as unable to run, but the service and hint lines
    // stay.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"Could not run " + m.program + L" -t.",
                                                L"The service runs " + m.program + L".", hintFor(m.program)}));

    for (int code : {-2, -3}) {
        DiagnosisSystem s = m.system();
        // The replacement hook skips the real process; only its return code matters here.
        s.run = [code](const std::wstring&, const std::wstring&, int) { return code; };
        lines = diagnoseSshd(10, s);
        std::vector<std::wstring> expected = {L"The service runs " + m.program + L".", hintFor(m.program)};
        // A return of -2 is reported as a timeout; -3 adds no check line at all.
        if (code == -2) expected.insert(expected.begin(), L"sshd -t did not finish within 20 s.");
        EXPECT_EQ(lines, expected) << code;
    }
}

TEST(DiagnoseSshd, ProgramMissingOrUnknown) {
    Machine m;
    m.program = m.folder.file(L"gone\\sshd.exe");
    m.errorEvents[L"OpenSSH/Admin"] = {event(L"fatal: missing privilege separation directory")};
    // Values read by the crash line: 0 program, 1 version, 3 module, 6 exception code.
    m.anyEvents[L"Application"] = {event(L"", {L"sshd.exe", L"9.5.0.0", L"x", L"ntdll.dll", L"", L"", L"c0000005"})};
    std::vector<std::wstring> lines = diagnoseSshd(10, m.system());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(L"OpenSSH log error "), std::wstring::npos);
    EXPECT_EQ(lines[1].rfind(L"sshd.exe 9.5.0.0 crashed at ", 0), 0u);
    // With the program missing, no check runs, and the missing-path line replaces both the service
    // line and the hint.
    EXPECT_EQ(lines[2], L"The sshd service points at " + m.program + L", which does not exist.");
    EXPECT_TRUE(m.commands.empty());

    Machine folderOnly;  // a folder is no program either
    folderOnly.program = folderOnly.folder.path();
    lines = diagnoseSshd(10, folderOnly.system());
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"The sshd service points at " + folderOnly.program +
                                                L", which does not exist."}));

    Machine unknown;
    unknown.program.clear();
    lines = diagnoseSshd(10, unknown.system());
    // Without a path the hint falls back to the bare name sshd.exe.
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"The sshd service has no readable program path.",
                                                hintFor(L"sshd.exe")}));
}

TEST(DiagnoseSshd, SessionProgramOfNewerVersions) {
    struct Case {
        const wchar_t* version;
        bool withSession;
        bool missingLine;
    } cases[] = {
        {L"9.8.1.0", false, true}, {L"9.8.1.0", true, false}, {L"9.5.0.0", false, false},
        {L"10.0.0.0", false, true}, {L"", false, false},      {L"9.10.0.0", false, true},
        {L"8.9.0.0", false, false},
    };
    for (const Case& c : cases) {
        Machine m;
        m.versions[m.program] = c.version;
        if (c.withSession) {
            ASSERT_TRUE(writeFile(m.folder.file(L"sshd-session.exe"), "x"));
        }
        std::vector<std::wstring> lines = diagnoseSshd(10, m.system());
        std::wstring service = L"The service runs " + m.program +
                               (*c.version ? L" (version " + std::wstring(c.version) + L")." : L".");
        std::vector<std::wstring> expected = {L"sshd -t found no problem in sshd_config or the host keys.", service};
        // When the session program is missing next to sshd.exe, that line replaces the hint.
        if (c.missingLine)
            expected.push_back(m.folder.file(L"sshd-session.exe") + L" is missing; OpenSSH " + c.version +
                               L" needs it for every connection.");
        else
            expected.push_back(hintFor(m.program));
        EXPECT_EQ(lines, expected) << c.version;
    }
}

TEST(DiagnoseSshd, OtherInstallationsAndEverySourceInOrder) {
    Machine m;
    std::wstring system32 = m.folder.file(L"System32-sshd.exe");
    std::wstring programFiles = m.folder.file(L"ProgramFiles-sshd.exe");
    ASSERT_TRUE(writeFile(system32, "x"));
    ASSERT_TRUE(writeFile(programFiles, "x"));
    m.versions[m.program] = L"9.5.0.0";
    m.versions[system32] = L"8.1.0.0";
    m.checkAnswers(0, "");
    m.errorEvents[L"OpenSSH/Operational"] = {event(L"error: kex failed")};
    m.anyEvents[L"Application"] = {event(L"", {L"sshd.exe", L"9.5.0.0", L"x", L"ntdll.dll", L"", L"", L"0xc0000005"})};
    ASSERT_TRUE(writeFile(m.folder.file(L"sshd.log"), "sshd: fatal: no hostkeys available\n"));

    DiagnosisSystem s = m.system();
    std::wstring sameInCapitals = m.program;
    for (wchar_t& c : sameInCapitals) c = (wchar_t)towupper(c);
    // The case-changed copy of the service path and the absent file are both left out of the other
    // installations; the existing ones keep their order, each with its version when one is known.
    s.usualInstallations = {system32, sameInCapitals, m.folder.file(L"absent.exe"), programFiles};
    std::vector<std::wstring> lines = diagnoseSshd(10, s);
    // Sources appear in a fixed order: the check, event-log errors, sshd.log, crashes, and then
    // the service line. There is no hint, because errors were found.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"sshd -t found no problem in sshd_config or the host keys.");
    EXPECT_EQ(lines[1].rfind(L"OpenSSH log error ", 0), 0u);
    EXPECT_NE(lines[1].find(L" error: kex failed"), std::wstring::npos);
    EXPECT_EQ(lines[2], L"sshd.log: sshd: fatal: no hostkeys available");
    EXPECT_EQ(lines[3].rfind(L"sshd.exe 9.5.0.0 crashed at ", 0), 0u);
    EXPECT_NE(lines[3].find(L" in ntdll.dll (exception 0xc0000005)."), std::wstring::npos);
    EXPECT_EQ(lines[4], L"The service runs " + m.program + L" (version 9.5.0.0). Another OpenSSH is installed at " +
                            system32 + L" (version 8.1.0.0). Another OpenSSH is installed at " +
                            programFiles + L".");
}
