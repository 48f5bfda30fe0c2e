// Installs OpenSSH Server when the sshd service is missing. Three ways in a fixed order: an MSI
// the user placed next to Olvarin.exe, the Windows capability through DISM, and the MSI of the
// latest Win32-OpenSSH release. An MSI runs only from a private copy (a fresh folder that only
// Administrators and SYSTEM can write, the file held open against writing and deleting) whose
// Authenticode signature names Microsoft Corporation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/common.h"

namespace olvarin {

// Which way installed OpenSSH Server.
enum class InstallWay { none, localMsi, dism, releaseMsi };

// Where Win32-OpenSSH releases are looked up (the GitHub REST API) and downloaded from.
struct ReleaseSource {
    std::wstring scheme = L"https://";
    std::wstring lookupHost;
    std::wstring downloadHost;
};
ReleaseSource officialReleaseSource();

// scheme + lookupHost + the latest-release path.
std::wstring releaseLookupUrl(const ReleaseSource& source);
// scheme + downloadHost + the release-download path: every accepted asset address starts so.
std::wstring releaseDownloadPrefix(const ReleaseSource& source);

// The system access of an installation. systemInstallSteps() binds the real calls; tests pass
// recorded answers.
struct InstallSteps {
    // Runs a console program hidden with its output in outputPath, the system's variables only
    // and TEMP and TMP at workFolder, the attempt's private folder (runHidden).
    std::function<int(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
                      const TickCallback& tick, const std::wstring& workFolder)>
        run;
    // Checks the Authenticode signature of the file open as handle; signer receives the signer's
    // name when the signature verified (verifyMicrosoftSignature).
    std::function<bool(const std::wstring& path, HANDLE file, std::wstring& signer)> verify;
    // Downloads url into path, refusing more than maxBytes (0: no limit); an error text, empty on
    // success (downloadFile).
    std::function<std::wstring(const std::wstring& url, const std::wstring& path, uint64_t maxBytes)> download;
    // A sentence when this PC's clock is off by a day or more (clockSkewHint).
    std::function<std::wstring()> clockHint;
    // The full path of the local MSI, empty when there is none (findLocalMsi).
    std::function<std::wstring()> findLocalMsi;
    // Creates a fresh folder that only Administrators and SYSTEM can write; an error text.
    std::function<std::wstring(std::wstring& folder)> makePrivateFolder;
    // Whether the sshd service exists now; asked after an installer was ended, since the system
    // services that do the work may have finished anyway. May be empty (taken as no).
    std::function<bool()> sshdInstalled;
    std::function<bool()> cancelled;
    std::wstring architecture;  // msiArchitecture()
    ReleaseSource source;
};
InstallSteps systemInstallSteps();

// "ARM64" when the PC's native processor is ARM64, otherwise "Win64".
std::wstring msiArchitecture();
// The same for a PROCESSOR_ARCHITECTURE_* value.
std::wstring architectureName(uint16_t processorArchitecture);

// The first OpenSSH-<arch>*.msi file next to the executable, empty when there is none.
std::wstring findLocalMsi();
std::wstring findLocalMsiIn(const std::wstring& folder, const std::wstring& architecture);

// True when the file's Authenticode signature verifies and its signer is exactly
// "Microsoft Corporation". signer receives the signer's display name whenever the file verified.
bool verifyMicrosoftSignature(const std::wstring& path, std::wstring& signer);
// The same for a file that the caller holds open, so that what is checked is what runs.
bool verifyMicrosoftSignature(const std::wstring& path, HANDLE file, std::wstring& signer);

// Creates base + "\OpenSSH-install-" + a unique suffix owned by Administrators with a protected
// DACL (Administrators and SYSTEM only); fails rather than reuse a folder that exists. Such folders
// left behind by earlier runs are removed first. Returns an error text.
std::wstring createPrivateFolder(const std::wstring& base, std::wstring& folder);

// Copies the MSI into a private folder, verifies the copy and runs msiexec.exe on it.
Result installMsi(const std::wstring& msiPath, const LogCallback& log);
Result installMsi(const std::wstring& msiPath, const LogCallback& log, const InstallSteps& steps);

// Adds the OpenSSH.Server capability with dism.exe.
Result installWithDism(const LogCallback& log);
Result installWithDism(const LogCallback& log, const InstallSteps& steps);

// An explanation for DISM's output, or an empty text.
std::wstring dismErrorHint(const std::wstring& output);

// Finds, downloads and installs the latest release MSI.
Result downloadAndInstallMsi(const LogCallback& log);
Result downloadAndInstallMsi(const LogCallback& log, const InstallSteps& steps);

// Downloads the latest-release document into folder and finds the MSI asset for the architecture.
Result findLatestMsiUrl(std::wstring& url, const InstallSteps& steps, const std::wstring& folder);

// Scans a latest-release document (as bytes, not parsed) for the first acceptable MSI address:
// under the download prefix, an "/OpenSSH-<arch>-v" asset whose name is made of letters, digits,
// ".", "-" and "_" and ends in ".msi". Blanks around the colon and the escape "\/" are read;
// addresses holding "\", "..", "%", "?", "#" or control characters are skipped.
bool findMsiUrlInRelease(const std::string& document, const std::wstring& architecture,
                         const std::wstring& downloadPrefix, std::wstring& url);

// The tick bodies of msiexec and DISM: a line every 30 s and every minute.
void logInstallerProgress(const LogCallback& log, int second);
void logDismProgress(const LogCallback& log, int second);

// Tries the three ways in turn; a way ended at its time-out while the sshd service is still missing
// ends the attempt, since Windows may still be installing, and so does a way that found another
// installation running (msiexec's 1618, DISM's 0x80070652). way, when given, receives the way that
// succeeded.
Result installOpenSsh(const LogCallback& log, InstallWay* way = nullptr);
Result installOpenSsh(const LogCallback& log, const InstallSteps& steps, InstallWay* way);

}  // namespace olvarin
