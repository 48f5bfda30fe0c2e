#include "server/install.h"

#include <windows.h>
#include <sddl.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cwctype>

#include "app/data_folder.h"
#include "app/handles.h"
#include "app/http.h"
#include "app/settings.h"
#include "app/system.h"
#include "app/text.h"
#include "server/service_handle.h"

namespace olvarin {

namespace {

constexpr wchar_t kCapability[] = L"OpenSSH.Server~~~~0.0.1.0";
constexpr wchar_t kMicrosoft[] = L"Microsoft Corporation";
constexpr wchar_t kRepository[] = L"/PowerShell/Win32-OpenSSH";
// The name every MSI gets in the private folder: names from outside never become paths.
constexpr wchar_t kPrivateMsiName[] = L"OpenSSH.msi";
constexpr wchar_t kReleaseDocumentName[] = L"Olvarin-openssh-release.json";
constexpr wchar_t kPrivateFolderPrefix[] = L"OpenSSH-install-";
constexpr wchar_t kMsiexecOutputName[] = L"msiexec.txt";
constexpr wchar_t kMsiLogName[] = L"Olvarin-openssh-msi.log";
constexpr wchar_t kDismOutputName[] = L"dism.txt";
// The release document is a page of JSON; anything bigger is not what was asked for.
constexpr uint64_t kMaxReleaseDocumentBytes = 4 * 1024 * 1024;

struct DismHint {
    const wchar_t* code;
    const wchar_t* message;
};

// Searched in this order; the codes are lower case.
constexpr DismHint dismHintTable[] = {
    {L"0x800f0954", L"Windows Update is blocked by policy or WSUS, so the feature cannot be downloaded."},
    {L"0x800f0950", L"The feature source files were not found."},
    {L"0x800f081f", L"The feature source files were not found."},
    {L"0x800f0907", L"Group Policy prevents downloading optional features."},
    {L"0x8024402c", L"No connection to Windows Update."},
    {L"0x80072efd", L"No connection to Windows Update."},
    {L"0x80072ee2", L"Windows Update timed out."},
    {L"0x800b0101",
     L"A certificate is outside its validity period. Check this PC's date, time and time zone; if "
     L"they are right, install the latest cumulative update (it replaces expired catalogs) or renew "
     L"the WSUS server certificate."},
    {L"0x800b0109", L"A certificate chains to an untrusted root; the root certificates of this PC are out of date."},
    {L"0x80072f8f",
     L"The secure connection to Windows Update failed, usually because this PC's date and time are wrong."},
};

std::wstring fileNameOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool endsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    if (text.size() < tail.size()) return false;
    return _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

bool startsWithNoCase(const std::wstring& text, const std::wstring& head) {
    return text.size() >= head.size() && _wcsnicmp(text.c_str(), head.c_str(), head.size()) == 0;
}

std::string narrow(const std::wstring& ascii) {
    std::string out;
    for (wchar_t c : ascii) out.push_back((char)c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An asset name as published: letters, digits, ".", "-", "_", ending in ".msi".
bool plainMsiName(const std::string& name) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".msi") != 0) return false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_') return false;
    }
    return true;
}

bool acceptableMsiUrl(const std::string& value, const std::string& prefix, const std::string& needle) {
    if (value.compare(0, prefix.size(), prefix) != 0) return false;
    if (value.find(needle) == std::string::npos) return false;
    if (value.size() <= 4 || value.compare(value.size() - 4, 4, ".msi") != 0) return false;
    for (const char* bad : {"\\", "..", "%", "?", "#"})
        if (value.find(bad) != std::string::npos) return false;
    // Only printable ASCII: a byte of 0x80 and above would become a C1 control or a look-alike.
    for (char c : value)
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F) return false;
    return plainMsiName(value.substr(value.rfind('/') + 1));
}

uint32_t copyFileBytes(const std::wstring& source, const std::wstring& target) {
    UniqueFile in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) return GetLastError();
    UniqueFile out(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return GetLastError();
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), (DWORD)buffer.size(), &got, nullptr)) return GetLastError();
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(out.get(), buffer.data(), got, &written, nullptr)) return GetLastError();
        if (written != got) return ERROR_WRITE_FAULT;
    }
    if (!FlushFileBuffers(out.get())) return GetLastError();
    return 0;
}

// The private folder of one installation attempt, emptied and removed when the attempt ends.
struct PrivateFolder {
    std::wstring path;
    ~PrivateFolder() { removeWorkFolder(path); }
    PrivateFolder() = default;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
};

std::wstring parentOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring quoteFailure(const std::wstring& program, const std::wstring& path) {
    return L"Cannot run " + program + L": the path " + path + L" cannot be passed on a command line.";
}

// An installer that was ended (time-out or shutdown) may still have finished its work through the
// system's own services, which outlive it: the service itself tells what is true.
bool sshdInstalledNow(const InstallSteps& steps) { return steps.sshdInstalled && steps.sshdInstalled(); }

// Windows runs one installation at a time: msiexec answers 1618 while another is at work (an earlier
// attempt that ran past its time-out, say), DISM the same error as an HRESULT.
bool anotherInstallationRunning(int code) {
    return code == ERROR_INSTALL_ALREADY_RUNNING ||
           (uint32_t)code == (uint32_t)HRESULT_FROM_WIN32(ERROR_INSTALL_ALREADY_RUNNING);
}

// Opens the private copy so that nobody can change or delete it until the handle is closed, then
// verifies that handle and runs msiexec.exe on the same file while it is still held. busy tells that
// Windows may still be installing: msiexec was ended at its time-out with the service still missing,
// or another installation was running.
Result runVerifiedMsi(const std::wstring& localPath, const std::wstring& shownPath, const LogCallback& log,
                      const InstallSteps& steps, bool& busy) {
    UniqueFile held(CreateFileW(localPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held) return {false, L"Cannot open " + localPath + L": " + windowsErrorText(GetLastError())};
    std::wstring signer;
    if (!steps.verify(localPath, held.get(), signer)) {
        std::wstring ending = signer.empty() ? L"." : L" (signer: " + signer + L").";
        return {false, L"Refusing to run " + shownPath + L": it is not signed by Microsoft Corporation" + ending};
    }
    log(L"Signature OK (Microsoft Corporation). Running the OpenSSH installer...");
    // The log and the output go into the private folder, by names nobody else can prepare.
    std::wstring folder = parentOf(localPath);
    std::wstring logPath = folder + L"\\" + kMsiLogName;
    std::wstring msiexec = systemPath(L"msiexec.exe");
    for (const std::wstring& path : {msiexec, localPath, logPath})
        if (quotedPath(path).empty()) return {false, quoteFailure(L"msiexec.exe", path)};
    std::wstring command = quotedPath(msiexec) + L" /i " + quotedPath(localPath) +
                           L" /qn /norestart ADDLOCAL=Server /l*v " + quotedPath(logPath);
    std::wstring outputPath = folder + L"\\" + kMsiexecOutputName;
    int code =
        steps.run(command, outputPath, 600, [&](int second) { logInstallerProgress(log, second); }, folder);
    deleteToolOutput(outputPath);
    if (anotherInstallationRunning(code)) {
        busy = true;
        return {false, L"The OpenSSH installer could not start because another installation is still running; try "
                       L"again when it has finished."};
    }
    switch (code) {
    case 0:
    case 1641:
    case 3010: return {true, L"OpenSSH installed from the MSI."};
    case -3:
        if (sshdInstalledNow(steps)) return {false, L"Cancelled. OpenSSH Server was installed nonetheless."};
        return {false, L"Cancelled. The Windows Installer may still finish the installation in the background."};
    case -2:
        if (sshdInstalledNow(steps))
            return {true, L"The OpenSSH installer did not finish within 10 minutes, but the sshd service is installed."};
        busy = true;
        return {false, L"The OpenSSH installer did not finish within 10 minutes. The Windows Installer may still "
                       L"finish the installation in the background; try again later."};
    case -1: return {false, L"Could not start msiexec.exe."};
    default: {
        // The private folder goes with this attempt; the log is kept beside it for the user.
        std::wstring kept = parentOf(folder) + L"\\" + kMsiLogName;
        std::wstring ending = MoveFileExW(logPath.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING)
                                  ? L". Log: " + kept
                                  : std::wstring(L".");
        return {false, L"The OpenSSH installer failed (" + std::to_wstring(code) + L": " +
                           windowsErrorText((uint32_t)code) + L")" + ending};
    }
    }
}

std::wstring offlineHint(const InstallSteps& steps) {
    return L"Offline option: copy OpenSSH-" + steps.architecture + L"-v*.msi from " +
           steps.source.downloadHost + kRepository +
           L"/releases next to Olvarin.exe and try again.";
}

}  // namespace

ReleaseSource officialReleaseSource() {
    ReleaseSource source;
    source.lookupHost = releaseLookupHost;
    source.downloadHost = releaseDownloadHost;
    return source;
}

std::wstring releaseLookupUrl(const ReleaseSource& source) {
    return source.scheme + source.lookupHost + L"/repos/PowerShell/Win32-OpenSSH/releases/latest";
}

std::wstring releaseDownloadPrefix(const ReleaseSource& source) {
    return source.scheme + source.downloadHost + kRepository + L"/releases/download/";
}

InstallSteps systemInstallSteps() {
    InstallSteps steps;
    steps.run = [](const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
                   const TickCallback& tick, const std::wstring& workFolder) {
        return runHidden(commandLine, outputPath, seconds, tick, workFolder);
    };
    steps.verify = [](const std::wstring& path, HANDLE file, std::wstring& signer) {
        return verifyMicrosoftSignature(path, file, signer);
    };
    // The one place where the installation reaches the network.
    steps.download = [](const std::wstring& url, const std::wstring& path, uint64_t maxBytes) {
        return downloadFile(url, path, {}, maxBytes);
    };
    steps.clockHint = clockSkewHint;
    steps.findLocalMsi = [] { return findLocalMsi(); };
    steps.makePrivateFolder = [](std::wstring& folder) {
        std::wstring base = dataFolder();
        std::wstring problem = ensureDataFolder(base);
        if (!problem.empty()) return problem;
        return createPrivateFolder(base, folder);
    };
    steps.sshdInstalled = [] {
        uint32_t error = 0;
        UniqueService manager = openServiceManager(&error);
        if (!manager) return false;
        UniqueService service = openSshdService(manager.get(), SERVICE_QUERY_STATUS, &error);
        // Any answer but "no such service" (access denied, say) means it exists.
        return service || error != ERROR_SERVICE_DOES_NOT_EXIST;
    };
    steps.cancelled = shutdownRequested;
    steps.architecture = msiArchitecture();
    steps.source = officialReleaseSource();
    return steps;
}

std::wstring architectureName(uint16_t processorArchitecture) {
    return processorArchitecture == PROCESSOR_ARCHITECTURE_ARM64 ? L"ARM64" : L"Win64";
}

std::wstring msiArchitecture() {
    // An x64 program emulated on ARM64 sees an x64 processor in GetNativeSystemInfo; the
    // native machine of IsWow64Process2 tells the truth where the system has it.
    using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto isWow64Process2 =
        kernel ? reinterpret_cast<IsWow64Process2Fn>(
                     reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process2")))
               : nullptr;
    USHORT process = 0, native = 0;
    if (isWow64Process2 && isWow64Process2(GetCurrentProcess(), &process, &native))
        return architectureName(native == IMAGE_FILE_MACHINE_ARM64 ? PROCESSOR_ARCHITECTURE_ARM64
                                                                   : PROCESSOR_ARCHITECTURE_AMD64);
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return architectureName(info.wProcessorArchitecture);
}

std::wstring findLocalMsi() { return findLocalMsiIn(exeDirectory(), msiArchitecture()); }

std::wstring findLocalMsiIn(const std::wstring& folder, const std::wstring& architecture) {
    std::wstring head = L"OpenSSH-" + architecture;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + head + L"*.msi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    std::wstring result;
    do {
        std::wstring name = found.cFileName;
        // Short 8.3 names let the pattern match more than it says (.msix, other prefixes).
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (!startsWithNoCase(name, head) || !endsWithNoCase(name, L".msi")) continue;
        result = folder + name;
        break;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

bool verifyMicrosoftSignature(const std::wstring& path, std::wstring& signer) {
    return verifyMicrosoftSignature(path, nullptr, signer);
}

bool verifyMicrosoftSignature(const std::wstring& path, HANDLE file, std::wstring& signer) {
    signer.clear();
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == 0) {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* first = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (first && first->csCertChain > 0 && first->pasCertChain && first->pasCertChain[0].pCert) {
            wchar_t name[256] = {};
            if (CertGetNameStringW(first->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                   name, 256) > 1)
                signer = name;
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status == 0 && signer == kMicrosoft;
}

std::wstring createPrivateFolder(const std::wstring& base, std::wstring& folder) {
    return createWorkFolder(base, kPrivateFolderPrefix, folder);
}

Result installMsi(const std::wstring& msiPath, const LogCallback& log) {
    return installMsi(msiPath, log, systemInstallSteps());
}

namespace {

Result msiAttempt(const std::wstring& msiPath, const LogCallback& log, const InstallSteps& steps, bool& busy) {
    PrivateFolder folder;
    std::wstring problem = steps.makePrivateFolder(folder.path);
    if (!problem.empty()) return {false, problem};
    std::wstring copy = folder.path + L"\\" + kPrivateMsiName;
    uint32_t error = copyFileBytes(msiPath, copy);
    if (error != 0) return {false, L"Cannot copy " + msiPath + L": " + windowsErrorText(error)};
    return runVerifiedMsi(copy, msiPath, log, steps, busy);
}

}  // namespace

Result installMsi(const std::wstring& msiPath, const LogCallback& log, const InstallSteps& steps) {
    bool busy = false;
    return msiAttempt(msiPath, log, steps, busy);
}

void logInstallerProgress(const LogCallback& log, int second) {
    if (second % 30 == 0) log(L"Installer still running (" + std::to_wstring(second) + L" s)...");
}

void logDismProgress(const LogCallback& log, int second) {
    if (second % 60 == 0) log(L"DISM is still working (" + std::to_wstring(second / 60) + L" min)...");
}

Result installWithDism(const LogCallback& log) { return installWithDism(log, systemInstallSteps()); }

namespace {

Result dismAttempt(const LogCallback& log, const InstallSteps& steps, bool& busy) {
    log(L"Trying the Windows capability through DISM (needs Windows Update; can take several minutes)...");
    PrivateFolder folder;
    std::wstring problem = steps.makePrivateFolder(folder.path);
    if (!problem.empty()) return {false, problem};
    std::wstring dism = systemPath(L"dism.exe");
    if (quotedPath(dism).empty()) return {false, quoteFailure(L"dism.exe", dism)};
    if (quotedPath(folder.path).empty()) return {false, quoteFailure(L"dism.exe", folder.path)};
    // DISM's scratch folder is the private one too, never a temporary folder the user can prepare.
    std::wstring command = quotedPath(dism) + L" /online /add-capability /capabilityname:" + kCapability +
                           L" /norestart /english /ScratchDir:" + quotedPath(folder.path);
    std::wstring outputPath = folder.path + L"\\" + kDismOutputName;
    int code =
        steps.run(command, outputPath, 600, [&](int second) { logDismProgress(log, second); }, folder.path);
    std::wstring output = oemToWide(readFileBytes(outputPath));
    deleteToolOutput(outputPath);
    if (anotherInstallationRunning(code)) {
        busy = true;
        return {false, L"DISM could not install the capability because another installation is still running; try "
                       L"again when it has finished."};
    }
    switch (code) {
    case 0:
    case 3010: return {true, L"DISM installed the OpenSSH Server capability."};
    case -3:
        if (sshdInstalledNow(steps)) return {false, L"Cancelled. OpenSSH Server was installed nonetheless."};
        return {false, L"Cancelled."};
    case -2:
        // Windows' servicing goes on after DISM itself was ended: no second installer beside it
        // when it got there.
        if (sshdInstalledNow(steps))
            return {true, L"DISM did not finish within 10 minutes, but the sshd service is installed."};
        busy = true;
        return {false, L"DISM did not finish within 10 minutes. Windows may still finish the installation in the "
                       L"background; try again later."};
    case -1: return {false, L"Could not start dism.exe."};
    default: {
        wchar_t hex[16];
        swprintf(hex, 16, L"0x%08X", (unsigned)code);
        std::wstring hint = dismErrorHint(output);
        return {false, L"DISM failed (exit code " + std::to_wstring(code) + L" / " + hex + L")" +
                           (hint.empty() ? L"." : L". " + hint)};
    }
    }
}

}  // namespace

Result installWithDism(const LogCallback& log, const InstallSteps& steps) {
    bool busy = false;
    return dismAttempt(log, steps, busy);
}

std::wstring dismErrorHint(const std::wstring& output) {
    std::wstring lower = output;
    for (wchar_t& c : lower) c = (wchar_t)towlower(c);
    for (const DismHint& row : dismHintTable)
        if (lower.find(row.code) != std::wstring::npos) return std::wstring(row.code) + L": " + row.message;
    size_t at = lower.find(L"error:");
    if (lower.size() < 6 || at == std::wstring::npos) return {};
    std::wstring text = output.substr(at);
    text.resize(cutLength(text, 300));
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    for (size_t pair; (pair = text.find(L"  ")) != std::wstring::npos;) text.erase(pair, 1);
    return text;
}

bool findMsiUrlInRelease(const std::string& document, const std::wstring& architecture,
                         const std::wstring& downloadPrefix, std::wstring& url) {
    const std::string key = "\"browser_download_url\"";
    const std::string needle = "/OpenSSH-" + narrow(architecture) + "-v";
    const std::string prefix = narrow(downloadPrefix);
    for (size_t at = document.find(key); at != std::string::npos; at = document.find(key, at + 1)) {
        size_t pos = at + key.size();
        while (pos < document.size() && isBlank(document[pos])) ++pos;
        if (pos >= document.size() || document[pos] != ':') continue;
        ++pos;
        while (pos < document.size() && isBlank(document[pos])) ++pos;
        if (pos >= document.size() || document[pos] != '"') continue;
        size_t start = pos + 1;
        if (start >= document.size()) break;
        size_t end = document.find('"', start);
        if (end == std::string::npos) break;
        std::string value = document.substr(start, end - start);
        // JSON may write "/" as "\/"; no other escape belongs in an address.
        for (size_t slash; (slash = value.find("\\/")) != std::string::npos;) value.erase(slash, 1);
        if (!acceptableMsiUrl(value, prefix, needle)) continue;
        url.clear();
        for (char c : value) url.push_back((wchar_t)(unsigned char)c);
        return true;
    }
    return false;
}

Result findLatestMsiUrl(std::wstring& url, const InstallSteps& steps, const std::wstring& folder) {
    std::wstring path = folder + L"\\" + kReleaseDocumentName;
    std::wstring error = steps.download(releaseLookupUrl(steps.source), path, kMaxReleaseDocumentBytes);
    if (!error.empty()) {
        if (steps.cancelled()) return {false, L"Cancelled."};
        return {false, L"Cannot reach " + steps.source.lookupHost +
                           L" to find the OpenSSH release: " + error};
    }
    std::string document = readFileBytes(path);
    DeleteFileW(path.c_str());
    if (!findMsiUrlInRelease(document, steps.architecture, releaseDownloadPrefix(steps.source), url))
        return {false, L"No OpenSSH MSI for this architecture in the latest Win32-OpenSSH release."};
    return {true, L""};
}

Result downloadAndInstallMsi(const LogCallback& log) { return downloadAndInstallMsi(log, systemInstallSteps()); }

namespace {

Result releaseAttempt(const LogCallback& log, const InstallSteps& steps, bool& busy) {
    log(L"Looking up the latest OpenSSH MSI on " + steps.source.downloadHost + kRepository + L"...");
    // The release document and the MSI are written only inside the private folder.
    PrivateFolder folder;
    std::wstring problem = steps.makePrivateFolder(folder.path);
    if (!problem.empty()) return {false, problem};
    std::wstring url;
    Result found = findLatestMsiUrl(url, steps, folder.path);
    if (!found.ok) return found;
    std::wstring name = fileNameOf(url);
    log(L"Downloading " + name + L"...");
    std::wstring target = folder.path + L"\\" + kPrivateMsiName;
    std::wstring error = steps.download(url, target, 0);
    if (!error.empty()) {
        if (steps.cancelled()) return {false, L"Cancelled."};
        return {false, L"Download of " + name + L" failed: " + error};
    }
    return runVerifiedMsi(target, name, log, steps, busy);
}

}  // namespace

Result downloadAndInstallMsi(const LogCallback& log, const InstallSteps& steps) {
    bool busy = false;
    return releaseAttempt(log, steps, busy);
}

Result installOpenSsh(const LogCallback& log, InstallWay* way) {
    return installOpenSsh(log, systemInstallSteps(), way);
}

Result installOpenSsh(const LogCallback& log, const InstallSteps& steps, InstallWay* way) {
    if (way) *way = InstallWay::none;
    log(L"OpenSSH Server is not installed.");
    // An installer ended at its time-out may still be at work through the system's services, and
    // an installation that is running refuses any other: no other way starts beside it, the user
    // tries again later. A way that failed outright leads on.
    bool busy = false;
    std::wstring local = steps.findLocalMsi();
    if (!local.empty()) {
        log(L"Found " + fileNameOf(local) + L" next to Olvarin.exe; installing it offline.");
        Result r = msiAttempt(local, log, steps, busy);
        if (r.ok) {
            if (way) *way = InstallWay::localMsi;
            return r;
        }
        if (busy) return r;
        log(L"Local MSI: " + r.message);
    }
    if (steps.cancelled()) return {false, L"Cancelled."};

    std::wstring clock = steps.clockHint();
    if (!clock.empty())
        log(L"Warning: " + clock + L" Certificate checks for Windows Update and HTTPS downloads will likely fail.");

    Result dism = dismAttempt(log, steps, busy);
    if (dism.ok) {
        if (way) *way = InstallWay::dism;
        return dism;
    }
    if (busy) return dism;
    log(dism.message);
    if (steps.cancelled()) return {false, L"Cancelled."};

    log(L"Falling back to the official OpenSSH MSI from Microsoft's GitHub releases.");
    Result download = releaseAttempt(log, steps, busy);
    if (download.ok) {
        if (way) *way = InstallWay::releaseMsi;
        return download;
    }
    if (steps.cancelled()) return {false, L"Cancelled."};
    // Another MSI placed next to Olvarin.exe would only be a second installer beside this one.
    if (busy) return download;
    std::wstring offline = offlineHint(steps);
    if (!clock.empty()) {
        log(download.message);
        return {false, clock + L" Set the correct date, time and time zone (Settings > Time & language), then try again. " +
                           offline};
    }
    return {false, download.message + L" " + offline};
}

}  // namespace olvarin
