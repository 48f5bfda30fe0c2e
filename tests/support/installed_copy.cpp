#include "support/installed_copy.h"

#include <windows.h>
#include <shlobj.h>

#include "app/handles.h"
#include "app/system.h"
#include "app/text.h"
#include "app/update_check.h"
#include "support/paths.h"

namespace olvarin::test {

std::wstring installedCopyFolder() {
    wchar_t* raw = nullptr;
    std::wstring folder = L"C:\\Program Files";
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &raw)) && raw) folder = raw;
    CoTaskMemFree(raw);
    return folder + L"\\Olvarin\\";
}

bool inInstalledCopy() { return update::isInstalledCopy(); }

void removeInstalledCopyFolder() {
    std::wstring folder = installedCopyFolder();
    removeTree(folder.substr(0, folder.size() - 1));
}

std::wstring buildToolPath(const std::wstring& name) {
    return binaryDir() + L"\\bin\\" + name + L".exe";
}

int runInstalledCopy(const std::string& filter, std::string& output) {
    output.clear();
    wchar_t self[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return -1;
    std::wstring selfPath(self, n);
    std::wstring name = selfPath.substr(selfPath.find_last_of(L"\\/") + 1);
    std::wstring folder = installedCopyFolder();
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    std::wstring copy = folder + name;
    if (!CopyFileW(selfPath.c_str(), copy.c_str(), FALSE)) {
        output = "Cannot copy the test program to " + wideToUtf8(copy) + ": " +
                 wideToUtf8(windowsErrorText(GetLastError()));
        return -1;
    }
    std::wstring outputPath = folder + name + L"-" + utf8ToWide(filter) + L".txt";
    for (wchar_t& c : outputPath.replace(0, folder.size(), L""))
        if (c == L'*' || c == L'?' || c == L':') c = L'_';
    outputPath = folder + outputPath;
    std::wstring commandLine = L"\"" + copy + L"\" --gtest_color=no --gtest_filter=" + utf8ToWide(filter);
    int code = runHidden(commandLine, outputPath, 120, {});
    output = readFileBytes(outputPath);
    DeleteFileW(outputPath.c_str());
    return code == -2 ? -2 : code;
}

}  // namespace olvarin::test
