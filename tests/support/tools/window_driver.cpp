// Drives the running program's main window from outside, for pictures of its pages:
//   window_driver [control id ...]
// waits up to 60 s for a visible "Olvarin.Main" window, clicks each control id in turn (as its
// BN_CLICKED reaches the window) and returns once the window and its children have painted.
//   window_driver --close
// closes the window as the user does.
// Exit code 0, or 1 when no window appeared.
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <string>

int main() {
    HWND window = nullptr;
    for (int i = 0; i < 600 && !window; ++i) {
        window = FindWindowW(L"Olvarin.Main", nullptr);
        if (window && !IsWindowVisible(window)) window = nullptr;
        if (!window) Sleep(100);
    }
    if (!window) return 1;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv && count == 2 && std::wstring(argv[1]) == L"--close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        LocalFree(argv);
        return 0;
    }
    for (int i = 1; argv && i < count; ++i)
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(_wtoi(argv[i]), BN_CLICKED), 0);
    if (argv) LocalFree(argv);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    // The window's thread has painted once it answers again.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    return 0;
}
