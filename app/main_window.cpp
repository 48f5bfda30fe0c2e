#include "app/main_window.h"

#include <algorithm>

#include "app/app.h"

namespace olvarin {

SIZE mainWindowSize(int dpi) {
    RECT r{0, 0, MulDiv(1120, dpi, 96), MulDiv(720, dpi, 96)};
    AdjustWindowRectExForDpi(&r, WS_OVERLAPPEDWINDOW, FALSE, mainWindowExStyle, static_cast<UINT>(dpi));
    return {r.right - r.left, r.bottom - r.top};
}

RECT centredInWorkArea(SIZE size, const RECT& workArea) {
    const LONG areaWidth = workArea.right - workArea.left;
    const LONG areaHeight = workArea.bottom - workArea.top;
    const LONG width = std::min(size.cx, areaWidth);
    const LONG height = std::min(size.cy, areaHeight);
    const LONG left = workArea.left + (areaWidth - width) / 2;
    const LONG top = workArea.top + (areaHeight - height) / 2;
    return {left, top, left + width, top + height};
}

// The first size is the system DPI's, which stays at its sign-in value when the monitor's scale
// has changed since; the view lays out at the window's own DPI. Runs before the view exists, so
// the view lays out once, at the final size.
void fitToOwnDpi(HWND window) {
    const int dpi = static_cast<int>(GetDpiForWindow(window));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (dpi <= 0 || !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT wanted = centredInWorkArea(mainWindowSize(dpi), monitor.rcWork);
    RECT now{};
    GetWindowRect(window, &now);
    if (EqualRect(&now, &wanted)) return;
    SetWindowPos(window, nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Everything but the App's own messages goes to the view, then to the default procedure.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        app = static_cast<App*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        app->attachWindow(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app));
        break;
    case WM_CREATE:
        fitToOwnDpi(window);
        if (app) app->onCreate();
        return 0;
    case WM_DESTROY:
        if (app) app->onDestroy();
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        if (app && app->onTimer(wParam)) return 0;
        break;
    case WM_DPICHANGED:
        if (app) app->onDpiChanged(*reinterpret_cast<const RECT*>(lParam));
        return 0;
    case kAppEventMessage:
        // The App frees what it posted; any other value is not its to free.
        if (app) app->deliverEvent(lParam);
        return 0;
    default:
        break;
    }
    LRESULT result = 0;
    if (app && app->handleViewMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

void applyStartPages(View& view, const StartPages& pages) {
    if (pages.ssh || pages.keys) {
        view.selectSshTab(pages.keys ? 1 : 0);
        view.selectPage(1);
    }
    if (pages.settings || pages.addresses) {
        view.selectPage(2);
        if (pages.addresses) view.selectSettingsTab(1);
    }
    if (pages.activity) {
        view.selectActivityTab(1);
        view.selectPage(3);
    }
    if (pages.about) view.selectPage(4);
}

}  // namespace olvarin
