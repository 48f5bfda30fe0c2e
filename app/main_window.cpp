#include "app/main_window.h"

#include <algorithm>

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
