// The console mode of /enable, /disable and /status: no window, progress lines and one status
// line for the caller, and an exit code scripts can test.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/common.h"
#include "app/handles.h"
#include "server/server_state.h"

namespace olvarin {

// What the console mode does to the server, bound to the real operations by default.
struct ConsoleOperations {
    std::function<Result(const LogCallback& log)> enable;
    std::function<Result(const LogCallback& log)> disable;
    std::function<ServerState()> queryState;
    // The self-test of a running sshd on port 22.
    std::function<SelfTestResult(const ServerState& state, const LogCallback& log)> selfTest;
};

ConsoleOperations systemConsoleOperations();

// Turns the server on (enable wins) or off when asked, reads the state, tests a running sshd and
// prints the status line. Returns the exit code: 0 answering, 1 failed or not fully on, 2 not
// installed, 3 on but not answering.
int headless(bool enable, bool disable);
// The same with the operations given and every line handed to print, cleaned to one line.
int headless(bool enable, bool disable, const ConsoleOperations& operations,
             const LogCallback& print);

// "Installed: yes  Running: yes  Firewall: open  Answers: yes  Command: ssh user@address"
std::wstring statusLine(const ServerState& state, const SelfTestResult& selfTest);
int consoleExitCode(const ServerState& state, const SelfTestResult& selfTest);

// A console line as it goes to a file or pipe: UTF-8 with CR LF.
std::string consoleLineBytes(const std::wstring& line);

// Where the console lines of a run go.
enum class ConsoleTarget {
    none,        // no redirected output and no console: lines are dropped
    redirected,  // the standard output the program was started with (a file, a pipe, NUL)
    attached,    // the parent's console, attached to once for the run
    own,         // the console this process already shares
};

// The choice made once at start. The attach outcome counts only when the standard output is not
// redirected (a file, a pipe, or a character device that is no console, such as NUL).
ConsoleTarget chooseConsoleTarget(DWORD stdoutType, bool stdoutIsConsole, bool attached, DWORD attachError);

// The output of one run, decided when it is made and kept until it goes: the standard output
// handle it started with, or the parent's console attached to once (let go of at the end). Its
// handles are never looked up again, so a line cannot land in a file or socket that reused the
// number of a handle the system closed.
class ConsoleOutput {
public:
    ConsoleOutput();
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    ConsoleTarget target() const { return target_; }
    void write(const std::wstring& line);

private:
    ConsoleTarget target_ = ConsoleTarget::none;
    HANDLE redirected_ = nullptr;  // the process's standard output; not ours to close
    UniqueFile console_;           // CONOUT$ of the console written to
};

// The run's output, made at the first call (headless makes it before any work starts).
ConsoleOutput& consoleOutput();

// Prints one line for whoever started the program: into the standard output when that is a file
// or a pipe, else on the parent's console (or the console this process already shares); nothing
// when there is none. The choice is made once per run (consoleOutput).
void writeConsoleLine(const std::wstring& line);

}  // namespace olvarin
