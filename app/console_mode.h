// The console mode of /enable, /disable and /status: no window, progress lines and one status
// line for the caller, and an exit code scripts can test.
#pragma once

#include <functional>
#include <string>

#include "app/common.h"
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

// Prints one line for whoever started the program: into the standard output when that is a file
// or a pipe, else on the parent's console (or the console this process already shares); nothing
// when there is none.
void writeConsoleLine(const std::wstring& line);

}  // namespace olvarin
