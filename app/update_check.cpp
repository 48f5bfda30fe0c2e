#include "app/update_check.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>

#include "app/handles.h"
#include "app/http.h"
#include "app/settings.h"
#include "app/system.h"

namespace olvarin::update {

namespace {

const wchar_t kSettingsKey[] = L"Software\\Olvarin";
constexpr size_t kMaxInfoBytes = 65536;
constexpr uint64_t kPartLimit = 1000000000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct VersionParts {
    uint64_t part[3] = {0, 0, 0};
};

VersionParts versionParts(const std::string& v) {
    VersionParts parts;
    if (!isVersion(v)) return parts;
    int i = 0;
    for (char c : v) {
        if (c == '.') {
            ++i;
            continue;
        }
        uint64_t next = parts.part[i] * 10 + (uint64_t)(c - '0');
        parts.part[i] = next > kPartLimit ? kPartLimit : next;
    }
    return parts;
}

struct CloseFind {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    void operator()(HANDLE h) const { FindClose(h); }
};
using UniqueFind = Unique<HANDLE, CloseFind>;

// Opens the settings key for writing, creating it when missing.
UniqueKey openSettingsForWriting() {
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return UniqueKey();
    return key;
}

std::wstring programFilesFolder() {
    wchar_t* raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &raw);
    std::wstring path = SUCCEEDED(hr) && raw ? raw : L"";
    CoTaskMemFree(raw);
    return path;
}

}  // namespace

std::wstring bytesToWide(const std::string& s) {
    std::wstring wide(s.size(), L'\0');
    for (size_t i = 0; i < s.size(); ++i) wide[i] = (wchar_t)(unsigned char)s[i];
    return wide;
}

bool isVersion(const std::string& v) {
    if (v.empty() || v.size() > 32) return false;
    int dots = 0;
    int digitsInPart = 0;
    for (char c : v) {
        if (isDigit(c)) {
            ++digitsInPart;
        } else if (c == '.') {
            if (digitsInPart == 0 || dots == 2) return false;
            ++dots;
            digitsInPart = 0;
        } else {
            return false;
        }
    }
    return dots == 2 && digitsInPart > 0;
}

bool isSha256Hex(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!isHexDigit(c)) return false;
    return true;
}

bool isSafeFileName(const std::string& name) {
    if (name.empty() || name.size() > 160) return false;
    if (name.find("..") != std::string::npos) return false;
    for (char c : name) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !isDigit(c) && c != '-' && c != '.' && c != '_') return false;
    }
    return true;
}

int compareVersions(const std::string& a, const std::string& b) {
    VersionParts pa = versionParts(a);
    VersionParts pb = versionParts(b);
    for (int i = 0; i < 3; ++i) {
        if (pa.part[i] < pb.part[i]) return -1;
        if (pa.part[i] > pb.part[i]) return 1;
    }
    return 0;
}

bool parseReleaseLine(std::string body, Release& release) {
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    size_t end = body.find_first_of("\r\n");
    std::string line = body.substr(0, end);

    std::string fields[4];
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        size_t colon = line.find(':', start);
        if (count == 4) return false;
        fields[count++] = line.substr(start, colon - start);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (count != 4) return false;

    const std::string& version = fields[0];
    const std::string& required = fields[1];
    std::string sha256 = fields[2];
    const std::string& fileName = fields[3];
    if (required != "0" && required != "1") return false;
    if (!isVersion(version)) return false;
    for (char& c : sha256)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    if (!isSha256Hex(sha256)) return false;
    if (!isSafeFileName(fileName)) return false;

    release.version = version;
    release.sha256 = sha256;
    release.fileName = fileName;
    release.required = required == "1";
    return true;
}

UpdateCheck readUpdateCheck(const std::wstring& error, int status, const std::string& body) {
    const std::wstring running = bytesToWide(programVersion);
    UpdateCheck check;
    if (!error.empty()) {
        check.message = L"Could not reach the update server: " + error;
    } else if (status == 404) {
        check.message = L"No release is published on the update server yet.";
    } else if (status != 200) {
        check.message = L"The update server answered HTTP " + std::to_wstring((unsigned)status) + L".";
    } else if (!parseReleaseLine(body, check.release)) {
        check.message = L"The update information on the server is not valid.";
    } else if (compareVersions(check.release.version, programVersion) > 0) {
        check.state = 2;
        check.message = L"Version " + bytesToWide(check.release.version) + L" is available (you have " +
                        running + L").";
    } else {
        check.state = 1;
        check.message = L"You have the latest version (" + running + L").";
    }
    return check;
}

UpdateCheck checkForUpdateAt(const std::wstring& base) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    uint64_t stamp = ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime;
    std::string body;
    int status = 0;
    std::wstring error =
        httpGet(base + L"Olvarin.txt?nocache=" + std::to_wstring(stamp), kMaxInfoBytes, body, status);
    return readUpdateCheck(error, status, body);
}

UpdateCheck checkForUpdate() { return checkForUpdateAt(updateBaseUrl); }

bool autoCheckEnabled() {
    DWORD value = 1;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"AutoCheck", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return true;
    return value != 0;
}

void setAutoCheck(bool on) {
    UniqueKey key = openSettingsForWriting();
    if (!key) return;
    DWORD value = on ? 1 : 0;
    RegSetValueExW(key.get(), L"AutoCheck", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
}

std::string skippedVersion() {
    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"SkippedVersion", RRF_RT_REG_SZ, nullptr,
                     buffer, &size) != ERROR_SUCCESS)
        return {};
    std::string version;
    for (size_t i = 0; i < 64 && buffer[i]; ++i)
        version += buffer[i] < 128 ? (char)buffer[i] : '?';
    return isVersion(version) ? version : std::string();
}

void setSkippedVersion(const std::string& version) {
    UniqueKey key = openSettingsForWriting();
    if (!key) return;
    std::wstring text = bytesToWide(version);
    RegSetValueExW(key.get(), L"SkippedVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   (DWORD)((text.size() + 1) * sizeof(wchar_t)));
}

bool isInsideFolder(const std::wstring& exeDirectory, const std::wstring& programFiles) {
    if (programFiles.empty()) return false;
    std::wstring prefix = programFiles;
    if (prefix.back() != L'\\') prefix += L'\\';
    if (exeDirectory.size() <= prefix.size()) return false;
    return CompareStringOrdinal(exeDirectory.c_str(), (int)prefix.size(), prefix.c_str(),
                                (int)prefix.size(), TRUE) == CSTR_EQUAL;
}

bool isInstalledCopy() { return isInsideFolder(exeDirectory(), programFilesFolder()); }

std::wstring updateFolder() { return exeDirectory() + L"update\\"; }

void removeOldDownloads() {
    if (!isInstalledCopy() || !isElevated()) return;
    std::wstring folder = updateFolder();
    for (const wchar_t* pattern : {L"*.exe", L"*.part"}) {
        WIN32_FIND_DATAW data;
        UniqueFind find(FindFirstFileW((folder + pattern).c_str(), &data));
        if (!find) continue;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            DeleteFileW((folder + data.cFileName).c_str());
        } while (FindNextFileW(find.get(), &data));
    }
}

}  // namespace olvarin::update
