// Stands in for the program's setup in the self-update tests: writes its own command line, as
// UTF-8, into the file named by its /LOG="..." switch, and ends.
#include <windows.h>

#include <string>

#include "app/text.h"

int main() {
    std::wstring commandLine = GetCommandLineW();
    size_t at = commandLine.find(L"/LOG=\"");
    if (at == std::wstring::npos) return 2;
    size_t start = at + 6;
    size_t end = commandLine.find(L'"', start);
    if (end == std::wstring::npos) return 2;
    std::wstring logPath = commandLine.substr(start, end - start);
    std::string bytes = olvarin::wideToUtf8(commandLine);
    std::wstring partial = logPath + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    // Whole or not at all: the test waits for the file to appear.
    return MoveFileExW(partial.c_str(), logPath.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
