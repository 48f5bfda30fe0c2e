#include "app/update_install.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/data_folder.h"
#include "app/handles.h"
#include "app/http.h"
#include "app/settings.h"
#include "app/sha256.h"
#include "app/system.h"

namespace olvarin::update {

namespace {

constexpr int kAttempts = 3;
constexpr DWORD kHashBlock = 65536;
constexpr wchar_t kSetupFolderPrefix[] = L"setup-temp-";


uint64_t utcNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
}

Result failure(std::wstring message) { return Result{false, std::move(message)}; }

}  // namespace

DownloadProgress percentReporter(const PercentCallback& percent, int& last) {
    return [&percent, &last](uint64_t done, uint64_t total) {
        int p = (int)(total != 0 ? done * 100 / total : 0);
        if (!percent || p == last) return;
        last = p;
        percent(p);
    };
}

std::string fileSha256(HANDLE file) {
    Sha256 hash;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return {};
    std::vector<unsigned char> block(kHashBlock);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block.data(), kHashBlock, &got, nullptr)) return {};
        if (got == 0) break;
        if (!hash.add(block.data(), got)) return {};
    }
    unsigned char digest[32];
    if (!hash.finish(digest)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::wstring installerCommandLine(const std::wstring& installer, const std::wstring& logPath) {
    return L"\"" + installer + L"\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /relaunch=1 /LOG=\"" +
           logPath + L"\"";
}

std::wstring createSetupFolder(const std::wstring& folder, std::wstring& setupFolder) {
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    return createWorkFolder(base, kSetupFolderPrefix, setupFolder);
}

bool startInstaller(const std::wstring& installer, const std::wstring& logPath, int& error) {
    size_t cut = installer.find_last_of(L"\\/");
    // A quote inside either path would end its argument early and pass the rest as switches.
    if (cut == std::wstring::npos || cut == 0 || quotedPath(installer).empty() || quotedPath(logPath).empty()) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    std::wstring work;
    if (!createSetupFolder(installer.substr(0, cut), work).empty()) {
        error = ERROR_CANNOT_MAKE;
        return false;
    }
    if (startInstaller(installer, logPath, work, error)) return true;
    removeWorkFolder(work);
    return false;
}

bool startInstaller(const std::wstring& installer, const std::wstring& logPath, const std::wstring& workFolder,
                    int& error) {
    // A quote inside either path would end its argument early and pass the rest as switches.
    if (quotedPath(installer).empty() || quotedPath(logPath).empty()) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    if (workFolder.empty()) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    // The setup unpacks and runs its helpers from TEMP: never the signed-in user's, which this
    // elevated process inherited and the user's unelevated programs can write.
    std::vector<std::wstring> entries = systemEnvironment();
    if (entries.empty()) {
        error = ERROR_ENVVAR_NOT_FOUND;
        return false;
    }
    std::wstring environment = toolEnvironmentBlock(entries, workFolder);
    const std::wstring commandLine = installerCommandLine(installer, logPath);
    PROCESS_INFORMATION info{};
    auto start = [&](DWORD flags) {
        std::wstring writable = commandLine;
        writable.push_back(L'\0');
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        return CreateProcessW(installer.c_str(), writable.data(), nullptr, nullptr, FALSE,
                              flags | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                              &info) != FALSE;
    };
    // A job that forbids breakaway refuses the flag; the installer then starts inside the job.
    bool started = start(CREATE_BREAKAWAY_FROM_JOB);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED) started = start(0);
    if (!started) {
        error = (int)GetLastError();
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

void waitSeconds(int seconds) {
    for (int round = 0; round < seconds * 10; ++round) {
        if (shutdownRequested()) return;
        Sleep(100);
    }
}

Result install(const Release& release, const PercentCallback& percent, const LogCallback& log) {
    return installFrom(updateBaseUrl, release, percent, log, waitSeconds);
}

Result installFrom(const std::wstring& base, const Release& release, const PercentCallback& percent,
                   const LogCallback& log, const WaitCallback& wait) {
    if (!isInstalledCopy())
        return failure(
            L"Only the installed copy in Program Files updates itself. Install Olvarin with its setup "
            L"to get updates.");
    if (!isElevated()) return failure(L"Run Olvarin as administrator to install the update.");
    if (!isVersion(release.version) || !isSha256Hex(release.sha256) ||
        !isSafeFileName(release.fileName))
        return failure(L"The update information is not valid.");

    const std::wstring folder = updateFolder();
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return failure(L"Cannot create " + folder + L": " + windowsErrorText(error));
    }

    const std::wstring fileName = bytesToWide(release.fileName);
    const std::wstring version = bytesToWide(release.version);
    const std::wstring installer = folder + fileName;
    const std::wstring partial = installer + L".part";
    const std::wstring logPath = folder + L"setup.log";

    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (shutdownRequested()) return failure(L"Cancelled.");
        DeleteFileW(installer.c_str());
        std::wstring address = base + fileName + L"?version=" + version + L"&attempt=" +
                               std::to_wstring(attempt) + L"&nocache=" + std::to_wstring(utcNow());
        log(attempt == 1 ? L"Downloading " + fileName + L"..."
                         : L"Downloading " + fileName + L" again (attempt " +
                               std::to_wstring(attempt) + L")...");

        int last = -1;
        std::wstring error = downloadFile(address, partial, percentReporter(percent, last));
        if (shutdownRequested()) {
            DeleteFileW(partial.c_str());
            return failure(L"Cancelled.");
        }
        if (!error.empty()) {
            log(L"Download failed: " + error);
            if (attempt < kAttempts && wait) wait(2 * attempt + 3);
            continue;
        }

        if (!MoveFileExW(partial.c_str(), installer.c_str(), MOVEFILE_REPLACE_EXISTING))
            return failure(L"Cannot save " + installer + L": " + windowsErrorText(GetLastError()));
        UniqueFile file(CreateFileW(installer.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file)
            return failure(L"Cannot open " + installer + L": " + windowsErrorText(GetLastError()));

        // The file stays open, readable but not writable by others, until the installer has started:
        // what runs is what was hashed.
        std::string hash = fileSha256(file.get());
        if (hash == release.sha256) {
            log(L"Download verified (SHA-256 " + bytesToWide(hash.substr(0, 16)) +
                L"...). Starting the installer.");
            // The setup's TEMP goes beside it: the update folder under Program Files, which only
            // administrators can write, is where the setup itself runs from.
            std::wstring work;
            std::wstring problem = createSetupFolder(folder, work);
            if (!problem.empty()) return failure(problem);
            int startError = 0;
            bool started = startInstaller(installer, logPath, work, startError);
            file.reset();
            if (!started) {
                removeWorkFolder(work);
                return failure(L"Cannot start the installer: " + windowsErrorText((uint32_t)startError));
            }
            return Result{true, L"Installing version " + version +
                                    L". Olvarin closes now and starts again when the update is done."};
        }

        file.reset();
        DeleteFileW(installer.c_str());
        log(L"The downloaded file does not match the published SHA-256 (got " +
            (hash.empty() ? std::wstring(L"nothing") : bytesToWide(hash)) + L"); it was deleted.");
        if (attempt < kAttempts && wait) wait(2 * attempt + 5);
    }
    return failure(L"The update could not be downloaded and verified after 3 attempts. Try again later.");
}

}  // namespace olvarin::update
