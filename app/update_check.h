// Asks the maker's update server whether a newer version is published: the update information
// line, its validators, the version order, the two update settings in the registry and the rules
// about which copy may update itself.
#pragma once

#include <string>

namespace olvarin::update {

// One published update. All texts are ASCII, checked by the validators below.
struct Release {
    std::string version;
    std::string sha256;  // 64 lower-case hex digits
    std::string fileName;
    bool required = false;
};

// The outcome of one check.
struct UpdateCheck {
    int state = 0;  // 0 failed, 1 nothing newer, 2 a newer release
    Release release;  // the parsed release in states 1 and 2
    std::wstring message;
};

// GETs the update information file from the update base and reads the answer.
UpdateCheck checkForUpdate();
// The same from another base address (with its closing "/").
UpdateCheck checkForUpdateAt(const std::wstring& base);
// The answer of the server as an UpdateCheck: the transport error text, the HTTP status, the body.
UpdateCheck readUpdateCheck(const std::wstring& error, int status, const std::string& body);

// The first line of the information file: version:required:sha256:file name. Fills release only
// when the whole line is valid.
bool parseReleaseLine(std::string body, Release& release);

// -1 when a is older than b, 0 equal, 1 newer; text that is no version counts as 0.0.0.
int compareVersions(const std::string& a, const std::string& b);
bool isVersion(const std::string& v);
bool isSha256Hex(const std::string& s);
// Letters, digits, "-", "." and "_", 1 to 160 bytes, never "..": safe as a file name and in a URL.
bool isSafeFileName(const std::string& name);

// HKCU\Software\Olvarin AutoCheck; on unless stored as a DWORD 0.
bool autoCheckEnabled();
void setAutoCheck(bool on);
// HKCU\Software\Olvarin SkippedVersion; "" unless it holds a valid version.
std::string skippedVersion();
void setSkippedVersion(const std::string& version);

// Whether this copy is the installed one under Program Files, the only one that updates itself.
bool isInstalledCopy();
// The rule behind it: exeDirectory lies strictly inside programFiles (case-insensitive).
bool isInsideFolder(const std::wstring& exeDirectory, const std::wstring& programFiles);
// Deletes old installers and partial downloads from the update folder (installed, elevated copies).
void removeOldDownloads();
// The folder "update\" next to the executable, with its closing backslash.
std::wstring updateFolder();
// One UTF-16 code unit per byte.
std::wstring bytesToWide(const std::string& s);

}  // namespace olvarin::update
