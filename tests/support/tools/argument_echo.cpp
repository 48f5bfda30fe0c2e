// Writes the arguments it received, as the system splits its command line, to a file and exits
// with the given code: argument_echo <output file> <exit code> [arguments...]
// The file holds every argument after the program name in UTF-8, each followed by a NUL byte.
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/text.h"

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv || count < 3) return 100;
    std::string bytes;
    for (int i = 1; i < count; ++i) bytes += olvarin::wideToUtf8(argv[i]) + '\0';
    HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 101;
    DWORD written = 0;
    WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(file);
    int code = _wtoi(argv[2]);
    LocalFree(argv);
    return code;
}
