// Stands in for a tool that starts a helper of its own (as msiexec and dism.exe do) and then waits:
// tool_with_child <file>
// Starts child_helper.exe (beside itself) sleeping a minute, writes the helper's process id into
// the file, and sleeps a minute itself.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    wchar_t self[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self, n);
    folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
    std::wstring command = L"\"" + folder + L"child_helper.exe\" 60000";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &child))
        return 3;
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    FILE* file = fopen(argv[1], "wb");
    if (!file) return 4;
    fprintf(file, "%lu", child.dwProcessId);
    fclose(file);
    Sleep(60000);
    return 0;
}
