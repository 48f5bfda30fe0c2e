// Why sshd does not answer: its own configuration check, its event channels and crashes, its log
// file and the program the service starts, as short finished sentences.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/event_log.h"

namespace olvarin {

// Everything the diagnosis reads from the system, bound to the real calls by systemDiagnosis().
struct DiagnosisSystem {
    EventLogAccess eventLog;
    // The expanded program path of the sshd service, empty when it cannot be read.
    std::function<std::wstring()> serviceProgram;
    // Runs a console program hidden (as runHidden, without a tick callback), the folder of its
    // output as its TEMP.
    std::function<int(const std::wstring& commandLine, const std::wstring& outputPath, int seconds)>
        run;
    std::function<std::wstring(const std::wstring& path)> fileVersion;
    // Where `sshd -t` writes, deleted after reading; empty (the system binding): a file in a fresh
    // private folder of the data folder.
    std::wstring checkOutputPath;
    std::vector<std::wstring> usualInstallations; // other sshd.exe places worth naming
    std::wstring sshdLogPath;                    // OpenSSH's sshd.log
};

DiagnosisSystem systemDiagnosis();

// The diagnosis lines, in order; at the least the line about the service's program.
std::vector<std::wstring> diagnoseSshd(int windowMinutes);
std::vector<std::wstring> diagnoseSshd(int windowMinutes, const DiagnosisSystem& system);

// The program the sshd service starts, environment variables expanded; empty when unreadable.
std::wstring sshdProgramPath();
std::wstring sshdServiceProgram();
// The same for any service; the sshd one is just this with "sshd".
std::wstring serviceProgramPath(const std::wstring& serviceName);

// The program part of a service command line, arguments dropped, variables left unexpanded.
std::wstring programFromCommandLine(const std::wstring& commandLine);
// The text with the system's environment variables expanded (never the user's own); the text
// itself when that fails or the result would not fit 520 characters.
std::wstring expandEnvironment(const std::wstring& text);
// "a.b.c.d" of the file's version resource, empty when it has none.
std::wstring fileVersion(const std::wstring& path);

// The recent error and fatal lines of an sshd.log written within the window, each prefixed.
std::vector<std::wstring> sshdLogErrors(int windowMinutes, const std::wstring& logPath);
// The same choice over the file's bytes.
std::vector<std::wstring> sshdLogErrorLines(const std::string& bytes);

}  // namespace olvarin
