#include "app/console_mode.h"

#include <windows.h>

#include "app/handles.h"
#include "app/text.h"
#include "server/event_log.h"
#include "server/firewall.h"
#include "server/self_test.h"
#include "server/server_switch.h"

namespace olvarin {

namespace {

constexpr uint16_t kSshPort = 22;
constexpr int kSelfTestTimeoutMs = 5000;
// Generous: only runaway tool output is cut.
constexpr size_t kConsoleLineLength = 4000;

bool selfTestFailed(const SelfTestResult& selfTest) {
    return selfTest.kind == kSelfTestNoGreeting || selfTest.kind == kSelfTestClosedEarly ||
           selfTest.kind == kSelfTestNoConnection;
}

const wchar_t* yesNo(bool value) { return value ? L"yes" : L"no"; }

bool writeAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, (DWORD)(bytes.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

// The console this process is attached to: its standard output when that is the console, else
// the console's own output buffer.
void writeToConsole(const std::wstring& line) {
    std::wstring text = line + L"\r\n";
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR) {
        WriteConsoleW(out, text.c_str(), (DWORD)text.size(), &written, nullptr);
        return;
    }
    UniqueFile console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (console) WriteConsoleW(console.get(), text.c_str(), (DWORD)text.size(), &written, nullptr);
}

}  // namespace

ConsoleOperations systemConsoleOperations() {
    ConsoleOperations operations;
    operations.enable = [](const LogCallback& log) { return enableServer(log); };
    operations.disable = [](const LogCallback& log) { return disableServer(log); };
    operations.queryState = [] { return queryServerState(); };
    operations.selfTest = [](const ServerState& state, const LogCallback& log) {
        return runSelfTest(state, log, kSshPort, kSelfTestTimeoutMs);
    };
    return operations;
}

std::wstring statusLine(const ServerState& state, const SelfTestResult& selfTest) {
    std::wstring firewall;
    if (state.firewallOpen) firewall = L"open";
    else if (state.sshRuleEnabled) firewall = L"blocked on " + profileNames(state.blockedProfiles);
    else firewall = L"closed";
    std::wstring answers = !state.running ? L"-" : selfTestFailed(selfTest) ? L"no" : L"yes";
    return std::wstring(L"Installed: ") + yesNo(state.installed) + L"  Running: " +
           yesNo(state.running) + L"  Firewall: " + firewall + L"  Answers: " + answers +
           L"  Command: " + sshCommand(state);
}

int consoleExitCode(const ServerState& state, const SelfTestResult& selfTest) {
    if (state.installed && state.running && state.firewallOpen) return selfTestFailed(selfTest) ? 3 : 0;
    return state.installed ? 1 : 2;
}

int headless(bool enable, bool disable) {
    return headless(enable, disable, systemConsoleOperations(), writeConsoleLine);
}

int headless(bool enable, bool disable, const ConsoleOperations& operations,
             const LogCallback& print) {
    // Lines carry tool output and names from outside: each stays one line without control characters.
    LogCallback say = [&](const std::wstring& line) { print(cleanText(line, kConsoleLineLength)); };

    if (enable || disable) {
        Result result = enable ? operations.enable(say) : operations.disable(say);
        say(result.message);
        if (!result.ok) return 1;
    }
    ServerState state = operations.queryState();
    SelfTestResult selfTest;
    if (state.running) selfTest = operations.selfTest(state, say);
    // Our own words, a dotted address and a Windows user name: printed as built, its two-blank
    // separators kept.
    print(statusLine(state, selfTest));
    return consoleExitCode(state, selfTest);
}

std::string consoleLineBytes(const std::wstring& line) { return wideToUtf8(line) + "\r\n"; }

void writeConsoleLine(const std::wstring& line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out && out != INVALID_HANDLE_VALUE) {
        DWORD type = GetFileType(out);
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
            writeAll(out, consoleLineBytes(line));
            return;
        }
    }
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        writeToConsole(line);
        FreeConsole();
        return;
    }
    // Refused because this process already shares a console: write to that one.
    if (GetLastError() == ERROR_ACCESS_DENIED) writeToConsole(line);
}

}  // namespace olvarin
