#include "support/remote_dialog.h"

#include "app/text.h"
#include "toolkit/form_dialog.h"

namespace olvarin::test {

namespace {

BOOL CALLBACK collectEdit(HWND child, LPARAM out) {
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (lstrcmpiW(name, L"EDIT") == 0) reinterpret_cast<std::vector<HWND>*>(out)->push_back(child);
    return TRUE;
}

}  // namespace

HWND waitForFormDialog(const OlvarinProcess& process, const std::wstring& title, int timeoutMs) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (const ProcessWindow& w : process.topLevelWindows())
                if (w.className == formDialogClassName && w.title == title && IsWindowVisible(w.hwnd)) found = w.hwnd;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool waitForDialogGone(HWND dialog, int timeoutMs) {
    return waitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, timeoutMs);
}

std::vector<HWND> dialogFields(HWND dialog) {
    std::vector<HWND> edits;
    EnumChildWindows(dialog, collectEdit, reinterpret_cast<LPARAM>(&edits));
    return edits;
}

void typeInto(HWND edit, const std::wstring& text) {
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
    // Answered once the characters before it are in.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(edit, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

void pressDialogKey(HWND dialog, WORD virtualKey) {
    PostMessageW(dialog, WM_KEYDOWN, virtualKey, 1);
    PostMessageW(dialog, WM_KEYUP, virtualKey, 0xC0000001);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
}

std::wstring fieldText(HWND edit) {
    wchar_t buffer[1024] = {};
    SendMessageTimeoutW(edit, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL, 5000, nullptr);
    return buffer;
}

bool startLinuxProgram(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring path = L"Z:" + utf8ToWide(program);
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    std::wstring commandLine = L"\"" + path + L"\"";
    for (const std::string& a : arguments) commandLine += L" \"" + utf8ToWide(a) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

}  // namespace olvarin::test
