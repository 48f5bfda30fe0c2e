/*
 * Puts the main window's view in a window the test makes itself, with a window class whose
 * procedure sends each message to the View kept in the window's user data and falls back to
 * DefWindowProcW when no view is stored or the view does not handle the message. The constructor
 * makes the window, then the view with a sink that records each request and passes it on to
 * onRequest, then stores the view pointer and creates the view. destroyView clears the pointer
 * before deleting the view, so later messages reach only DefWindowProcW. pump and show dispatch
 * what is queued; show then drops the requests this caused.
 */
#include "support/view_host.h"

namespace olvarin::test {

namespace {

constexpr wchar_t hostClass[] = L"OlvarinTestViewHost";

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (view && view->handleMessage(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ViewHost::ViewHost(int clientWidth, int clientHeight, DWORD style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = hostClass;
    // Each host registers the class again; once the class exists the call fails and the class
    // stays registered, so later hosts still create their windows.
    RegisterClassExW(&wc);
    RECT r{0, 0, clientWidth, clientHeight};
    // Turns the wanted client size into an outer size for the style; a border-less WS_POPUP keeps
    // {0,0,w,h}.
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_CONTROLPARENT);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, hostClass, L"Olvarin test", style, 20, 20, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    view_ = std::make_unique<View>(window_, [this](const Request& request) {
        requests.push_back(request);
        if (onRequest) onRequest(request);
    });
    // Stored only after CreateWindowExW returns, so the messages sent while the window is created
    // reach DefWindowProcW alone.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view_.get()));
    view_->create();
    KillTimer(window_, 5);
}

ViewHost::~ViewHost() {
    destroyView();
    DestroyWindow(window_);
}

void ViewHost::destroyView() {
    // Cleared before the reset so that hostProc never calls into a deleted view.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    view_.reset();
}

void ViewHost::setDpi(int dpi) {
    impl().dpi = dpi;
    impl().applyFonts();
    impl().layout();
}

void ViewHost::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Tab, arrow and Enter keys that IsDialogMessageW handles are already processed and must
        // not be translated or dispatched again.
        if (IsDialogMessageW(window_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ViewHost::command(int id) {
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control(id)));
}

void ViewHost::show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    SetForegroundWindow(window_);
    pump();
    requests.clear();
}

std::vector<int> ViewHost::kinds() const {
    std::vector<int> out;
    for (const Request& r : requests) out.push_back(static_cast<int>(r.kind));
    return out;
}

RECT childRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // Two points are the RECT's corners, mapped from screen to parent client coordinates.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool isVisibleStyle(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

}  // namespace olvarin::test
