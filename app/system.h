// Small system helpers every part of the program uses. None throws; each failure gives its
// documented fallback value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/common.h"

namespace olvarin {

bool isElevated();

// Whether the process runs under Wine (its ntdll exports wine_get_version). Some system calls end
// the process there instead of failing; their callers ask this first.
bool runningUnderWine();

// The running Windows build number through RtlGetVersion, which reports the real version whatever
// the manifest declares; 0 when it cannot be read.
uint32_t windowsBuild();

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
// The system's ProgramData folder (the known folder, never the environment), "C:\ProgramData"
// when it cannot be had.
std::wstring programDataFolder();

// The text with each %NAME% of the lookup replaced; an unknown or empty name stays as written.
// Returns the text itself when the result would reach maxChars.
std::wstring expandVariables(const std::wstring& text,
                             const std::function<bool(const std::wstring& name, std::wstring& value)>& lookup,
                             size_t maxChars);
// The same with the system's own variables only (never the user's, which an elevated process
// inherits too), for paths the program reads or runs.
std::wstring expandSystemVariables(const std::wstring& text, size_t maxChars);

// The system's own variables as "NAME=value" entries (CreateEnvironmentBlock without a user
// token), never this process's, which hold the signed-in user's; empty when the system gives none.
std::vector<std::wstring> systemEnvironment();
// A Unicode environment block for a tool: the entries with TEMP and TMP set to tempFolder, sorted
// by name without regard to case, each entry ended by a NUL and the block by one more.
std::wstring toolEnvironmentBlock(const std::vector<std::wstring>& entries, const std::wstring& tempFolder);

// The path in double quotes, for a child's command line; empty when the path is empty or holds a
// double quote or a NUL, which would end the argument early and let the rest pass as more.
std::wstring quotedPath(const std::wstring& path);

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
// Returns the exit code, or -1 not started, -2 time-out, -3 shutdown. The program runs in a job
// object: a time-out or shutdown (or this process ending meanwhile) ends it with every process it
// started; what it leaves running when it ends by itself goes on.
int runHidden(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
              const TickCallback& tick);
// The same for the tools the elevated program starts: the tool gets the system's variables only,
// with TEMP and TMP at workFolder (its private folder). -1 without a work folder or without the
// system's variables: a tool never gets this process's environment.
int runHidden(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
              const TickCallback& tick, const std::wstring& workFolder);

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

// InetPtonW (AF_INET into an IN_ADDR, AF_INET6 into an IN6_ADDR) of the whole text, refusing any
// character outside ASCII and an embedded NUL first: the system parser stops at a NUL and (at
// least under Wine) reads digits of other scripts as ASCII ones.
bool parseIpLiteral(int family, const std::wstring& text, void* address);

}  // namespace olvarin
