// The command line: which switches were given, and how the program hands its arguments to an
// elevated copy of itself.
#pragma once

#include <string>
#include <vector>

namespace olvarin {

// The page the window opens on, as the switches ask for it.
struct StartPages {
    bool ssh = false;        // /ssh or /users
    bool keys = false;       // /keys or /login
    bool addresses = false;  // /addresses
    bool settings = false;   // /settings
    bool activity = false;   // /activity or /connections
    bool about = false;      // /about
};

struct Switches {
    bool enable = false;
    bool disable = false;
    bool status = false;
    bool noElevate = false;
    StartPages pages;
};

// The arguments as CommandLineToArgvW splits them, the program name first; empty when the
// system cannot split the text.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine);

// Looks at every argument after the program name; a switch is a whole argument in any case.
// Unknown arguments are ignored.
Switches parseSwitches(const std::vector<std::wstring>& arguments);

// /enable, /disable and /status run without a window.
bool isConsoleMode(const Switches& switches);
// An unelevated process restarts itself elevated unless /noelevate or /status says not to.
bool needsElevatedRestart(const Switches& switches, bool elevated);

// One argument in double quotes such that CommandLineToArgvW reads back exactly the same text:
// backslashes before a quote (and before the closing quote) doubled, quotes escaped.
std::wstring quoteArgument(const std::wstring& argument);
// Every argument after the program name quoted and followed by a blank.
std::wstring elevatedParameters(const std::vector<std::wstring>& arguments);

// The running executable's full path; empty when it cannot be had.
std::wstring modulePath();

struct ElevatedStart {
    bool started = false;  // false: refused at the prompt or could not start
    int exitCode = 0;      // the copy's exit code when waited for, else 0
};

// Starts the program again with the "runas" verb and the arguments after the program name. When
// wait is set it waits for the copy and hands back its exit code (1 when that cannot be read), so
// a script sees the outcome of the work the elevated copy did.
ElevatedStart startElevated(const std::wstring& program, const std::vector<std::wstring>& arguments,
                            int showCommand, bool wait);

}  // namespace olvarin
