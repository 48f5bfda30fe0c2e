#include "server/diagnosis.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include <optional>

#include "app/data_folder.h"
#include "app/handles.h"
#include "app/system.h"
#include "server/service_handle.h"

namespace olvarin {

namespace {

constexpr int kCheckSeconds = 20;
constexpr size_t kCheckOutputLength = 400;
constexpr size_t kLogLineLength = 300;
constexpr size_t kLogTailBytes = 65536;
constexpr size_t kLogLinesKept = 5;
constexpr DWORD kExpandBuffer = 520;
constexpr uint64_t kFileTimePerMinute = 600000000ULL;
constexpr wchar_t kCheckFolderPrefix[] = L"sshd-check-";

std::wstring versionSuffix(const std::wstring& version) {
    return version.empty() ? L"." : L" (version " + version + L").";
}

std::wstring configurationCheckLine(int code, const std::wstring& path, const std::wstring& output,
                                    bool& notable) {
    switch (code) {
        case 0:
            return output.empty() ? L"sshd -t found no problem in sshd_config or the host keys."
                                  : L"sshd -t passed with: " + output;
        case -1:
            return L"Could not run " + path + L" -t.";
        case -2:
            return L"sshd -t did not finish within 20 s.";
        case -3:
            return {};
        default:
            notable = true;
            return L"sshd -t failed (exit " + std::to_wstring(code) +
                   L"): " + (output.empty() ? L"no output." : output);
    }
}

// OpenSSH 9.8 and later start sshd-session.exe for every connection.
bool needsSessionProgram(const std::wstring& version) {
    if (version.empty()) return false;
    long major = wcstol(version.c_str(), nullptr, 10);
    long minor = 0;
    size_t dot = version.find(L'.');
    if (dot != std::wstring::npos) minor = wcstol(version.c_str() + dot + 1, nullptr, 10);
    return major > 9 || (major == 9 && minor >= 8);
}

}  // namespace

DiagnosisSystem systemDiagnosis() {
    DiagnosisSystem system;
    system.eventLog = systemEventLog();
    system.serviceProgram = sshdServiceProgram;
    system.run = [](const std::wstring& commandLine, const std::wstring& outputPath, int seconds) {
        // The output lies in the check's own private folder, which is the tool's temporary folder too.
        size_t cut = outputPath.find_last_of(L"\\/");
        std::wstring folder = cut == std::wstring::npos ? std::wstring() : outputPath.substr(0, cut);
        return runHidden(commandLine, outputPath, seconds, {}, folder);
    };
    system.fileVersion = fileVersion;
    system.usualInstallations = {systemPath(L"OpenSSH\\sshd.exe"),
                                 expandEnvironment(L"%ProgramFiles%\\OpenSSH\\sshd.exe")};
    system.sshdLogPath = programDataFolder() + L"\\ssh\\logs\\sshd.log";
    return system;
}

std::vector<std::wstring> diagnoseSshd(int windowMinutes) {
    return diagnoseSshd(windowMinutes, systemDiagnosis());
}

std::vector<std::wstring> diagnoseSshd(int windowMinutes, const DiagnosisSystem& system) {
    std::vector<std::wstring> lines;
    bool notable = false;
    std::wstring path = system.serviceProgram ? system.serviceProgram() : std::wstring();
    bool programExists = !path.empty() && fileExists(path);
    auto versionOf = [&](const std::wstring& file) {
        return system.fileVersion ? system.fileVersion(file) : std::wstring();
    };

    if (programExists && system.run) {
        // Without a given place the output goes into a fresh private folder, never the user's temp.
        std::optional<WorkFolder> work;
        std::wstring outputPath = system.checkOutputPath;
        if (outputPath.empty()) {
            work.emplace(kCheckFolderPrefix);
            if (work->error().empty()) outputPath = work->file(L"sshd-t.txt");
        }
        if (outputPath.empty()) {
            lines.push_back(L"Could not run " + path + L" -t: " + work->error());
        } else if (quotedPath(path).empty()) {
            lines.push_back(L"Could not run " + path + L" -t.");
        } else {
            int code = system.run(quotedPath(path) + L" -t", outputPath, kCheckSeconds);
            std::wstring output = cleanText(oemToWide(readFileBytes(outputPath)), kCheckOutputLength);
            deleteToolOutput(outputPath);
            std::wstring line = configurationCheckLine(code, path, output, notable);
            if (!line.empty()) lines.push_back(line);
        }
    }

    bool errorsFound = false;
    for (const std::wstring& line : readOpenSshLog(windowMinutes, errorsFound, system.eventLog))
        lines.push_back(line);
    if (errorsFound) notable = true;

    std::vector<std::wstring> logLines = sshdLogErrors(windowMinutes, system.sshdLogPath);
    if (!logLines.empty()) notable = true;
    lines.insert(lines.end(), logLines.begin(), logLines.end());

    std::wstring crashes = sshdCrashSummary(windowMinutes, system.eventLog);
    if (!crashes.empty()) {
        lines.push_back(crashes);
        notable = true;
    }

    if (path.empty()) {
        lines.push_back(L"The sshd service has no readable program path.");
    } else if (!programExists) {
        lines.push_back(L"The sshd service points at " + path + L", which does not exist.");
        return lines;
    } else {
        std::wstring version = versionOf(path);
        std::wstring line = L"The service runs " + path + versionSuffix(version);
        std::wstring lowerPath = lowerText(path);
        for (const std::wstring& place : system.usualInstallations) {
            if (place.empty() || lowerText(place) == lowerPath || !fileExists(place)) continue;
            line += L" Another OpenSSH is installed at " + place + versionSuffix(versionOf(place));
        }
        lines.push_back(line);

        if (needsSessionProgram(version)) {
            size_t cut = path.find_last_of(L"\\/");
            std::wstring companion =
                (cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1)) +
                L"sshd-session.exe";
            if (!fileExists(companion)) {
                lines.push_back(companion + L" is missing; OpenSSH " + version +
                                L" needs it for every connection.");
                notable = true;
            }
        }
    }

    if (!notable)
        lines.push_back(
            L"No error was logged. To watch it fail, in an administrator console run: "
            L"Stop-Service sshd; & \"" +
            (path.empty() ? std::wstring(L"sshd.exe") : path) +
            L"\" -d   then connect again and read the output; Start-Service sshd afterwards.");
    return lines;
}

std::wstring serviceProgramPath(const std::wstring& serviceName) {
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return {};
    UniqueService service(OpenServiceW(manager.get(), serviceName.c_str(), SERVICE_QUERY_CONFIG));
    if (!service) return {};
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0) return {};
    std::vector<uint64_t> buffer(needed / sizeof(uint64_t) + 1);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!QueryServiceConfigW(service.get(), config, (DWORD)(buffer.size() * sizeof(uint64_t)),
                             &needed) ||
        !config->lpBinaryPathName)
        return {};
    return expandEnvironment(programFromCommandLine(config->lpBinaryPathName));
}

std::wstring sshdServiceProgram() { return serviceProgramPath(L"sshd"); }

std::wstring sshdProgramPath() { return sshdServiceProgram(); }

std::wstring programFromCommandLine(const std::wstring& commandLine) {
    size_t first = commandLine.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    std::wstring text = commandLine.substr(first);
    if (text[0] == L'"') {
        size_t close = text.find(L'"', 1);
        return close == std::wstring::npos ? text.substr(1) : text.substr(1, close - 1);
    }
    size_t exe = lowerText(text).find(L".exe");
    if (exe != std::wstring::npos) return text.substr(0, exe + 4);
    size_t blank = text.find(L' ');
    return blank == std::wstring::npos ? text : text.substr(0, blank);
}

std::wstring expandEnvironment(const std::wstring& text) {
    // A result that does not fit is not used: keep the text rather than a cut path.
    return expandSystemVariables(text, kExpandBuffer);
}

std::wstring fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return {};
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(info->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(info->dwFileVersionLS));
}

std::vector<std::wstring> sshdLogErrors(int windowMinutes, const std::wstring& logPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(logPath.c_str(), GetFileExInfoStandard, &data)) return {};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    uint64_t current = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    uint64_t written =
        ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    // Unsigned: a write time in the future is as good as a very old one.
    if (current - written > (uint64_t)((int64_t)windowMinutes * (int64_t)kFileTimePerMinute))
        return {};
    return sshdLogErrorLines(readFileBytes(logPath));
}

std::vector<std::wstring> sshdLogErrorLines(const std::string& bytes) {
    std::string_view tail(bytes);
    if (tail.size() > kLogTailBytes) tail = tail.substr(tail.size() - kLogTailBytes);

    std::vector<std::wstring> kept;
    size_t start = 0;
    while (start < tail.size()) {
        size_t end = tail.find('\n', start);
        if (end == std::string_view::npos) end = tail.size();
        std::wstring line =
            cleanText(oemToWide(std::string(tail.substr(start, end - start))), kLogLineLength);
        start = end + 1;
        std::wstring lower = lowerText(line);
        if (lower.find(L"error") == std::wstring::npos && lower.find(L"fatal") == std::wstring::npos)
            continue;
        std::erase(kept, line);
        kept.push_back(line);
    }
    if (kept.size() > kLogLinesKept) kept.erase(kept.begin(), kept.end() - kLogLinesKept);
    for (std::wstring& line : kept) line = L"sshd.log: " + line;
    return kept;
}

}  // namespace olvarin
