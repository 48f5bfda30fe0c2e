#include "support/paths.h"

#include <windows.h>

#include <atomic>

#include "app/system.h"
#include "app/text.h"

namespace olvarin::test {

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring windowsPathOf(const std::string& unixPath) {
    std::wstring path = L"Z:" + utf8ToWide(unixPath);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring sourceDir() { return windowsPathOf(OLVARIN_SOURCE_DIR); }
std::wstring binaryDir() { return windowsPathOf(OLVARIN_BINARY_DIR); }
std::wstring toolPath(const std::wstring& name) { return exeDirectory() + name + L".exe"; }

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    path_ = tempFilePath(L"olvarin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(counter++));
    removeTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { removeTree(path_); }

bool pathExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> folderEntries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

std::vector<std::wstring> leftoverWorkFiles(const std::wstring& folder) {
    std::vector<std::wstring> found;
    const size_t suffix = 12, random = 17;  // ".olvarin-new", "." and 16 digits
    for (const std::wstring& name : folderEntries(folder)) {
        if (name.size() < suffix + random) continue;
        std::wstring end = name.substr(name.size() - suffix);
        if (end != L".olvarin-new" && end != L".olvarin-old") continue;
        std::wstring digits = name.substr(name.size() - suffix - random, random);
        if (digits[0] == L'.' && digits.find_first_not_of(L"0123456789abcdef", 1) == std::wstring::npos)
            found.push_back(name);
    }
    return found;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

}  // namespace olvarin::test
