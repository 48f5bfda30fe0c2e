// Small system helpers every part of the program uses. None throws; each failure gives its
// documented fallback value.
#pragma once

#include <cstdint>
#include <string>

#include "app/common.h"

namespace olvarin {

bool isElevated();

// The system's sentence for a Win32 error or HRESULT, trailing line breaks removed and its full stop
// kept; "error N" when the system has none.
std::wstring windowsErrorText(uint32_t code);

std::wstring systemPath(const std::wstring& name);
// A file of the Windows folder (as the system reports it, never from the environment); empty when
// the folder cannot be had.
std::wstring windowsPath(const std::wstring& name);
// The running executable's folder, with its trailing separator.
std::wstring exeDirectory();
std::wstring tempFilePath(const std::wstring& name);
// The expanded %ProgramData%, "C:\ProgramData" when it cannot be had.
std::wstring programDataFolder();

// An existing file (not a folder) / an existing folder at that path.
bool fileExists(const std::wstring& path);
bool folderExists(const std::wstring& path);
// Every character through towlower.
std::wstring lowerText(std::wstring text);

// The whole file, empty when it cannot be opened or a read fails part-way; then the thread's last
// error says why.
std::string readFileBytes(const std::wstring& path);
std::wstring oemToWide(const std::string& bytes);
// Without leading and trailing blanks, tabs, CRs and LFs.
std::wstring trimText(const std::wstring& text);

// Runs a console program hidden, its output and errors in outputPath, waiting in one-second steps.
// Returns the exit code, or -1 not started, -2 time-out, -3 shutdown (both end the child).
int runHidden(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
              const TickCallback& tick);

// Deletes a runHidden output file. An ended child's inherited handle can keep the file open for a
// moment (seen under Wine), so this tries for up to a second; a missing file is no error.
void deleteToolOutput(const std::wstring& path);

void requestShutdown();
bool shutdownRequested();

// FILETIME values as signed 64-bit numbers; 0 or less means no time.
int64_t nowFileTime();
// "YYYY-MM-DDTHH:MM:SSZ" in UTC, "-" for no time.
std::wstring isoUtcText(int64_t fileTime);
// 0 when the text is not a valid time.
int64_t parseIsoUtc(const std::wstring& text);

// The form in which connections and firewall blocks compare addresses.
std::wstring canonicalAddress(const std::wstring& text);

}  // namespace olvarin
