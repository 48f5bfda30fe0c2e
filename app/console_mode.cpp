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
    // Decided before any work opens a file or a socket.
    consoleOutput();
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

ConsoleTarget chooseConsoleTarget(DWORD stdoutType, bool stdoutIsConsole, bool attached, DWORD attachError) {
    if (stdoutType == FILE_TYPE_DISK || stdoutType == FILE_TYPE_PIPE) return ConsoleTarget::redirected;
    if (stdoutType == FILE_TYPE_CHAR && !stdoutIsConsole) return ConsoleTarget::redirected;
    if (attached) return ConsoleTarget::attached;
    // Refused because this process already shares a console: write to that one.
    if (attachError == ERROR_ACCESS_DENIED) return ConsoleTarget::own;
    return ConsoleTarget::none;
}

ConsoleOutput::ConsoleOutput() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    bool valid = out && out != INVALID_HANDLE_VALUE;
    DWORD type = valid ? GetFileType(out) : FILE_TYPE_UNKNOWN;
    DWORD mode = 0;
    bool isConsole = valid && type == FILE_TYPE_CHAR && GetConsoleMode(out, &mode);
    ConsoleTarget redirected = chooseConsoleTarget(type, isConsole, false, 0);
    if (redirected == ConsoleTarget::redirected) {
        target_ = redirected;
        redirected_ = out;
        return;
    }
    bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    DWORD error = attached ? 0 : GetLastError();
    target_ = chooseConsoleTarget(type, isConsole, attached, error);
    if (target_ == ConsoleTarget::none) return;
    // The console's own output buffer, opened once and held for the run.
    console_.reset(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
}

ConsoleOutput::~ConsoleOutput() {
    console_.reset();
    if (target_ == ConsoleTarget::attached) FreeConsole();
}

void ConsoleOutput::write(const std::wstring& line) {
    if (target_ == ConsoleTarget::redirected) {
        writeAll(redirected_, consoleLineBytes(line));
        return;
    }
    if (!console_) return;
    std::wstring text = line + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(console_.get(), text.c_str(), (DWORD)text.size(), &written, nullptr);
}

ConsoleOutput& consoleOutput() {
    static ConsoleOutput output;
    return output;
}

void writeConsoleLine(const std::wstring& line) { consoleOutput().write(line); }

}  // namespace olvarin
