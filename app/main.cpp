// Olvarin's entry point and the main window's procedure.
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "app/app.h"
#include "app/command_line.h"
#include "app/console_mode.h"
#include "app/dll_search.h"
#include "app/main_window.h"
#include "app/system.h"

using namespace olvarin;

namespace {

void registerMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = mainWindowClassName;
    RegisterClassExW(&wc);
}

// Centred on the primary monitor and held within its work area: a large DPI can ask for more
// than the screen has. Sized at the system DPI; WM_CREATE sizes it again when the window's own
// DPI differs.
RECT firstWindowRect() {
    const SIZE size = mainWindowSize(static_cast<int>(GetDpiForSystem()));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    RECT workArea{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) workArea = monitor.rcWork;
    return centredInWorkArea(size, workArea);
}

int runWindow(HINSTANCE instance, int showCommand, const StartPages& startPages) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    auto app = std::make_unique<App>();
    registerMainWindowClass(instance);
    const RECT r = firstWindowRect();
    HWND window = CreateWindowExW(mainWindowExStyle, mainWindowClassName, mainWindowTitle, mainWindowStyle, r.left,
                                  r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, app.get());
    if (!window) return 1;

    // Focus rectangles and accelerator cues stay hidden until the keyboard is used.
    SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    if (View* view = app->currentView()) applyStartPages(*view, startPages);
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Before anything loads a DLL: the program's own folder may hold planted ones.
    searchSystemFolderOnly();
    std::vector<std::wstring> arguments = splitCommandLine(GetCommandLineW());
    Switches switches = parseSwitches(arguments);

    if (needsElevatedRestart(switches, isElevated())) {
        // In console mode the caller waits for the elevated copy's outcome; a refused prompt
        // leaves this copy to carry on without administrator rights.
        ElevatedStart elevated =
            startElevated(modulePath(), arguments, showCommand, isConsoleMode(switches));
        if (elevated.started) return elevated.exitCode;
    }

    if (isConsoleMode(switches)) return headless(switches.enable, switches.disable);
    return runWindow(instance, showCommand, switches.pages);
}
