// The main window's view over a host window of the test's own, with a request sink that records.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "support/common_controls.h"
#include "view/view.h"
#include "view/view_impl.h"

namespace olvarin::test {

class ViewHost {
public:
    // A window with that client size; a popup (style WS_POPUP) may be any size, an overlapped
    // window is held within the screen by the system. The view is created at once; its sessions
    // timer is stopped so that the recorded requests are only those the test causes.
    ViewHost(int clientWidth, int clientHeight, DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    HWND window() const { return window_; }
    View& view() { return *view_; }
    View::Impl& impl() { return view_->impl(); }
    HWND control(int id) { return impl().findControl(id) ? impl().findControl(id)->hwnd : nullptr; }

    // Deletes the view as the App does at WM_DESTROY; the window stays.
    void destroyView();
    // The view at another DPI, as after a move to another monitor (fonts, row heights, layout).
    void setDpi(int dpi);
    // Dispatches what is queued, passing dialog keys through IsDialogMessage as the program does.
    void pump();
    // A button's BN_CLICKED as the main window receives it.
    void command(int id);
    // Shows the window in the foreground, for tests that click, type or open menus; the requests
    // that showing causes are dropped.
    void show();

    std::vector<Request> requests;
    std::vector<int> kinds() const;
    // Called with each request after it is recorded, for tests that answer as the App would.
    std::function<void(const Request&)> onRequest;

private:
    CommonControls6 controls_;
    HWND window_ = nullptr;
    std::unique_ptr<View> view_;
};

// A control's rectangle in its parent's client coordinates.
RECT childRect(HWND child);
bool isVisibleStyle(HWND window);

}  // namespace olvarin::test
