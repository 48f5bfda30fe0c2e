// Popup menus of the main window: one record per entry.
#pragma once

#include <cstdint>
#include <string>

namespace olvarin {

struct MenuItem {
    int32_t command = 0;  // 0 is a separator
    std::wstring text;
    bool enabled = true;
    bool checked = false;
    int32_t icon = 0;
};

}  // namespace olvarin
