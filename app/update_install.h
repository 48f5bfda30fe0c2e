// Installs a published update: downloads the installer into the update folder (three attempts),
// checks its SHA-256 and starts it silently. Only the installed copy under Program Files, running
// elevated, does this.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/common.h"
#include "app/http.h"
#include "app/update_check.h"

namespace olvarin::update {

using PercentCallback = std::function<void(int)>;
// Pauses between attempts for the given seconds, cut short by the shutdown flag.
using WaitCallback = std::function<void(int)>;

// percent (may be empty) gets the download's whole percentages as they change; log gets one
// finished line at a time.
Result install(const Release& release, const PercentCallback& percent, const LogCallback& log);
// The same from another base address (with its closing "/") and with its own pauses.
Result installFrom(const std::wstring& base, const Release& release, const PercentCallback& percent,
                   const LogCallback& log, const WaitCallback& wait);

// The download callback of one attempt: passes the whole percentage to percent (when it holds a
// callable) each time it differs from last, which the caller sets to -1 before every attempt.
DownloadProgress percentReporter(const PercentCallback& percent, int& last);

// The SHA-256 of the whole file as 64 lower-case hex digits, "" on any failure.
std::string fileSha256(HANDLE file);
// The installer's silent command line.
std::wstring installerCommandLine(const std::wstring& installer, const std::wstring& logPath);
// Creates the setup's private work folder in folder (createWorkFolder with the prefix
// "setup-temp-"), after removing those of earlier updates whose program has ended. It outlives
// this program: the setup runs from it after Olvarin has closed. Returns an error text.
std::wstring createSetupFolder(const std::wstring& folder, std::wstring& setupFolder);
// Starts the installer without waiting for it; on failure error holds the system's code. The
// installer gets the system's variables only, with TEMP and TMP at a fresh setup folder beside it
// (createSetupFolder), never this process's environment, whose TEMP the signed-in user can write.
bool startInstaller(const std::wstring& installer, const std::wstring& logPath, int& error);
// The same with TEMP and TMP at workFolder, a setup folder the caller made.
bool startInstaller(const std::wstring& installer, const std::wstring& logPath, const std::wstring& workFolder,
                    int& error);
void waitSeconds(int seconds);

}  // namespace olvarin::update
