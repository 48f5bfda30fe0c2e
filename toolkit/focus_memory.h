// The focused control of a top-level window while another window is active: remembered when the
// window is deactivated and given back when it is activated again, so typing goes on where it was.
#pragma once

#include <windows.h>

namespace olvarin {

// A control that may take the focus (back): it still exists, lies inside window, and is visible and
// enabled.
bool canTakeFocus(HWND control, HWND window);

struct FocusMemory {
    HWND control = nullptr;

    // For WM_ACTIVATE of window. True when the remembered control took the focus and the message is
    // answered; false leaves the activation to DefWindowProc (which focuses the window itself).
    bool onActivate(HWND window, WPARAM wParam);
};

}  // namespace olvarin
