// Stands in for the program's setup in the self-update tests: writes the environment it was started
// with (environment_text.h) into the file named by its /LOG="..." switch followed by ".environment",
// then its own command line, as UTF-8, into the file named by the switch, and ends.
#include <windows.h>

#include <string>

#include "app/text.h"
#include "environment_text.h"

namespace {

// Whole or not at all: the tests wait for the file to appear.
bool writeWhole(const std::wstring& path, const std::string& bytes) {
    std::wstring partial = path + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

int main() {
    std::wstring commandLine = GetCommandLineW();
    size_t at = commandLine.find(L"/LOG=\"");
    if (at == std::wstring::npos) return 2;
    size_t start = at + 6;
    size_t end = commandLine.find(L'"', start);
    if (end == std::wstring::npos) return 2;
    std::wstring logPath = commandLine.substr(start, end - start);
    // The environment first: once the log is there, both are.
    if (!writeWhole(logPath + L".environment", environmentText())) return 3;
    return writeWhole(logPath, olvarin::wideToUtf8(commandLine)) ? 0 : 4;
}
