#include "toolkit/focus_memory.h"

namespace olvarin {

bool canTakeFocus(HWND control, HWND window) {
    return control && window && IsWindow(control) && IsChild(window, control) && IsWindowVisible(control) &&
           IsWindowEnabled(control);
}

bool FocusMemory::onActivate(HWND window, WPARAM wParam) {
    if (LOWORD(wParam) == WA_INACTIVE) {
        // The focus leaves only after this message; focus on the window itself is remembered as none.
        const HWND focus = GetFocus();
        control = focus && IsChild(window, focus) ? focus : nullptr;
        return false;
    }
    // A window activated while minimised takes no focus.
    if (HIWORD(wParam) != 0 || !canTakeFocus(control, window)) return false;
    SetFocus(control);
    return true;
}

}  // namespace olvarin
