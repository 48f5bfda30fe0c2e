#include "app/system.h"

#include <windows.h>
#include <shlobj.h>
#include <userenv.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwctype>

#include "app/handles.h"

namespace olvarin {

namespace {

std::atomic<bool> shutdownFlag{false};

constexpr DWORD kPathBuffer = 260;

}  // namespace

bool isElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size))
        return false;
    return elevation.TokenIsElevated != 0;
}

bool runningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

uint32_t windowsBuild() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!getVersion || getVersion(&info) != 0) return 0;
    return info.dwBuildNumber;
}

std::wstring windowsErrorText(uint32_t code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (n > 0 && buffer) text.assign(buffer, n);
    if (buffer) LocalFree(buffer);
    if (text.empty()) text = L"error " + std::to_wstring(code);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    return text;
}

std::wstring systemPath(const std::wstring& name) {
    wchar_t buffer[kPathBuffer] = {};
    UINT n = GetSystemDirectoryW(buffer, kPathBuffer);
    if (n == 0 || n >= kPathBuffer) buffer[0] = 0;
    return std::wstring(buffer) + L"\\" + name;
}

std::wstring windowsPath(const std::wstring& name) {
    wchar_t buffer[kPathBuffer] = {};
    const UINT n = GetSystemWindowsDirectoryW(buffer, kPathBuffer);
    if (n == 0 || n >= kPathBuffer) return {};
    std::wstring path(buffer, n);
    if (path.back() != L'\\') path += L'\\';
    return path + name;
}

std::wstring exeDirectory() {
    wchar_t buffer[kPathBuffer] = {};
    DWORD n = GetModuleFileNameW(nullptr, buffer, kPathBuffer);
    if (n == 0 || n >= kPathBuffer) return {};
    std::wstring path(buffer, n);
    size_t cut = path.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    return path.substr(0, cut + 1);
}

std::wstring tempFilePath(const std::wstring& name) {
    wchar_t buffer[kPathBuffer] = {};
    DWORD n = GetTempPathW(kPathBuffer, buffer);
    if (n == 0 || n >= kPathBuffer) return name;
    return std::wstring(buffer, n) + name;
}

std::wstring programDataFolder() {
    // Never the environment: an elevated process inherits the user's own variables, and the user
    // could point %ProgramData% at a folder of their own.
    wchar_t* raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw);
    std::wstring path = SUCCEEDED(hr) && raw ? raw : L"";
    CoTaskMemFree(raw);
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    if (path.empty()) return L"C:\\ProgramData";
    return path;
}

std::wstring expandVariables(const std::wstring& text,
                             const std::function<bool(const std::wstring& name, std::wstring& value)>& lookup,
                             size_t maxChars) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find(L'%', i);
        size_t close = open == std::wstring::npos ? open : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            out.append(text, i);
            break;
        }
        out.append(text, i, open - i);
        std::wstring value;
        std::wstring name = text.substr(open + 1, close - open - 1);
        if (!name.empty() && lookup(name, value)) {
            out += value;
            i = close + 1;
        } else {
            // The closing "%" may open the next name, as the system's own expansion reads it.
            out.append(text, open, close - open);
            i = close;
        }
        if (out.size() >= maxChars) return text;
    }
    return out.size() >= maxChars ? text : out;
}

namespace {

// The few folders Windows itself names by variable, from the system rather than any environment.
bool systemFolderVariable(const std::wstring& name, std::wstring& value) {
    auto is = [&](const wchar_t* other) {
        return CompareStringOrdinal(name.c_str(), (int)name.size(), other, -1, TRUE) == CSTR_EQUAL;
    };
    if (is(L"SystemRoot") || is(L"windir") || is(L"SystemDrive")) {
        wchar_t folder[MAX_PATH] = {};
        UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;
        value = is(L"SystemDrive") ? std::wstring(folder, n >= 2 ? 2 : n) : std::wstring(folder, n);
        return true;
    }
    const KNOWNFOLDERID* known = is(L"ProgramFiles") ? &FOLDERID_ProgramFiles
                                 : is(L"ProgramData") || is(L"ALLUSERSPROFILE") ? &FOLDERID_ProgramData
                                                                                : nullptr;
    if (!known) return false;
    wchar_t* raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(*known, 0, nullptr, &raw);
    if (SUCCEEDED(hr) && raw) value = raw;
    CoTaskMemFree(raw);
    return SUCCEEDED(hr) && !value.empty();
}

}  // namespace

std::vector<std::wstring> systemEnvironment() {
    void* block = nullptr;
    if (!CreateEnvironmentBlock(&block, nullptr, FALSE)) return {};
    std::vector<std::wstring> entries;
    for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry; entry += wcslen(entry) + 1)
        entries.push_back(entry);
    DestroyEnvironmentBlock(block);
    return entries;
}

namespace {

// The name of a "NAME=value" entry; the first character is skipped so that "=C:=C:\" style
// entries are not cut at their own "=".
std::wstring entryName(const std::wstring& entry) {
    size_t equals = entry.find(L'=', 1);
    return equals == std::wstring::npos ? entry : entry.substr(0, equals);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring expandSystemVariables(const std::wstring& text, size_t maxChars) {
    const std::vector<std::wstring> entries = systemEnvironment();
    auto lookup = [&entries](const std::wstring& name, std::wstring& value) {
        if (systemFolderVariable(name, value)) return true;
        for (const std::wstring& entry : entries) {
            std::wstring entryKey = entryName(entry);
            if (entryKey.size() == entry.size() || !sameName(entryKey, name)) continue;
            value = entry.substr(entryKey.size() + 1);
            return true;
        }
        return false;
    };
    return expandVariables(text, lookup, maxChars);
}

std::wstring toolEnvironmentBlock(const std::vector<std::wstring>& entries, const std::wstring& tempFolder) {
    std::vector<std::wstring> kept;
    for (const std::wstring& entry : entries) {
        std::wstring name = entryName(entry);
        if (entry.empty() || sameName(name, L"TEMP") || sameName(name, L"TMP")) continue;
        kept.push_back(entry);
    }
    kept.push_back(L"TEMP=" + tempFolder);
    kept.push_back(L"TMP=" + tempFolder);
    // CreateProcess expects the block sorted by name, without regard to case or locale.
    std::stable_sort(kept.begin(), kept.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring x = entryName(a), y = entryName(b);
        return CompareStringOrdinal(x.c_str(), (int)x.size(), y.c_str(), (int)y.size(), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : kept) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

std::wstring quotedPath(const std::wstring& path) {
    if (path.empty() || path.find_first_of(std::wstring(L"\"\0", 2)) != std::wstring::npos) return {};
    return L"\"" + path + L"\"";
}

bool fileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring lowerText(std::wstring text) {
    for (wchar_t& c : text) c = (wchar_t)towlower(c);
    return text;
}

std::string readFileBytes(const std::wstring& path) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return {};
    std::string bytes;
    char chunk[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof(chunk), &got, nullptr)) {
            // Callers rewrite files from what they read: a cut copy must never pass for the file.
            DWORD error = GetLastError();
            file.reset();
            SetLastError(error);
            return {};
        }
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    return bytes;
}

std::wstring oemToWide(const std::string& bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    if (n <= 0) return {};
    std::wstring text((size_t)n, L'\0');
    if (MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), (int)bytes.size(), text.data(), n) <= 0)
        return {};
    return text;
}

std::wstring trimText(const std::wstring& text) {
    const wchar_t* blanks = L" \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::wstring::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

namespace {

// A job whose processes all end when its last handle closes: a tool's own children (msiexec's and
// DISM's helpers) go with it.
UniqueHandle killOnCloseJob() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return {};
    return job;
}

// A tool that ended by itself may have handed work to a process that is meant to go on: closing
// the job then ends nobody.
void releaseJob(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
}

// environment: a Unicode block, or null for this process's own.
int runHiddenWith(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
                  const TickCallback& tick, const wchar_t* environment) {
    // A fresh file, never an old one or whatever a link at that name points to: an earlier run's
    // output must not be read as this run's.
    DeleteFileW(outputPath.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueFile output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                  CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!output) return -1;

    std::wstring writable = commandLine;
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();

    // Started suspended, so that it cannot start a child before it belongs to the job.
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (environment ? CREATE_UNICODE_ENVIRONMENT : 0);
    BOOL started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, flags,
                                  const_cast<wchar_t*>(environment), nullptr, &startup, &info);
    output.reset();
    if (!started) return -1;
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    // Without a job (the system refuses one) only the tool itself can be ended.
    UniqueHandle job = killOnCloseJob();
    if (job && !AssignProcessToJobObject(job.get(), process.get())) job.reset();
    ResumeThread(thread.get());

    int result = -2;
    for (int i = 1; i <= seconds; ++i) {
        if (WaitForSingleObject(process.get(), 1000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.get(), &code);
            if (job) releaseJob(job.get());
            return (int)code;
        }
        if (shutdownRequested()) {
            result = -3;
            break;
        }
        if (tick) tick(i);
    }
    if (job) TerminateJobObject(job.get(), 1);
    else TerminateProcess(process.get(), 1);
    // The caller reads and deletes the output next: let the ended tool let go of it.
    WaitForSingleObject(process.get(), 5000);
    return result;
}

}  // namespace

int runHidden(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
              const TickCallback& tick) {
    return runHiddenWith(commandLine, outputPath, seconds, tick, nullptr);
}

int runHidden(const std::wstring& commandLine, const std::wstring& outputPath, int seconds,
              const TickCallback& tick, const std::wstring& workFolder) {
    // The elevated process's own variables are the signed-in user's: TEMP among them names a
    // folder any of the user's programs can prepare.
    std::vector<std::wstring> entries = systemEnvironment();
    if (workFolder.empty() || entries.empty()) return -1;
    std::wstring block = toolEnvironmentBlock(entries, workFolder);
    return runHiddenWith(commandLine, outputPath, seconds, tick, block.c_str());
}

void deleteToolOutput(const std::wstring& path) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (DeleteFileW(path.c_str())) return;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
        Sleep(50);
    }
}

void requestShutdown() { shutdownFlag.exchange(true); }

bool shutdownRequested() { return shutdownFlag.load(); }

int64_t nowFileTime() {
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

std::wstring isoUtcText(int64_t fileTime) {
    if (fileTime <= 0) return L"-";
    FILETIME ft{(DWORD)(fileTime & 0xFFFFFFFF), (DWORD)((uint64_t)fileTime >> 32)};
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&ft, &st)) return L"-";
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    return buffer;
}

int64_t parseIsoUtc(const std::wstring& text) {
    SYSTEMTIME st{};
    if (swscanf(text.c_str(), L"%4hu-%2hu-%2huT%2hu:%2hu:%2hu", &st.wYear, &st.wMonth, &st.wDay,
                &st.wHour, &st.wMinute, &st.wSecond) < 6)
        return 0;
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return 0;
    return (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

bool parseIpLiteral(int family, const std::wstring& text, void* address) {
    for (wchar_t c : text)
        if (c == L'\0' || c >= 0x80) return false;
    return InetPtonW(family, text.c_str(), address) == 1;
}

std::wstring canonicalAddress(const std::wstring& text) {
    std::wstring s = text;
    size_t zone = s.find(L'%');
    if (zone != std::wstring::npos) s.resize(zone);
    if (s.size() >= 2 && s.front() == L'[' && s.back() == L']') s = s.substr(1, s.size() - 2);
    s = lowerText(s);
    if (s.rfind(L"::ffff:", 0) == 0 && s.find(L'.') != std::wstring::npos) s.erase(0, 7);
    return s;
}

}  // namespace olvarin
