#include "support/popup_menu.h"

namespace olvarin::test {

namespace {

MenuAnswerer* active = nullptr;

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (active) active->tick();
}

HWND openMenuWindow() {
    HWND menuWindow = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (std::wstring(name) != L"#32768" || !IsWindowVisible(window)) return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&menuWindow));
    return menuWindow;
}

}  // namespace

HMENU openPopupMenu() {
    HWND window = openMenuWindow();
    return window ? reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)) : nullptr;
}

std::vector<MenuLine> menuLines(HMENU menu) {
    std::vector<MenuLine> lines;
    for (int k = 0; k < GetMenuItemCount(menu); ++k) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_BITMAP;
        info.dwTypeData = text;
        info.cch = 256;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(k), TRUE, &info)) continue;
        MenuLine line;
        if (!(info.fType & MFT_SEPARATOR)) {
            line.command = info.wID;
            line.text = text;
        }
        line.grayed = (info.fState & MFS_GRAYED) != 0;
        line.checked = (info.fState & MFS_CHECKED) != 0;
        line.bitmap = info.hbmpItem;
        lines.push_back(line);
    }
    return lines;
}

MenuAnswerer::MenuAnswerer(Chooser choose) : choose_(std::move(choose)) {
    active = this;
    timer_ = SetTimer(nullptr, 0, 30, onTimer);
}

MenuAnswerer::~MenuAnswerer() {
    KillTimer(nullptr, timer_);
    active = nullptr;
}

void MenuAnswerer::tick() {
    HWND window = openMenuWindow();
    HMENU menu = window ? reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0)) : nullptr;
    if (!menu) {
        answered_ = nullptr;
        ticksOpen_ = 0;
        return;
    }
    if (++ticksOpen_ > 100) {
        endedByWatchdog = true;
        EndMenu();
        return;
    }
    if (menu == answered_) return;
    answered_ = menu;
    const std::vector<MenuLine> lines = menuLines(menu);
    seen.push_back(lines);
    if (whileOpen) whileOpen();
    const UINT command = choose_ ? choose_(lines) : 0;
    // The arrow keys stop on every entry but separators; the first Down selects the first entry.
    int downs = -1;
    for (size_t i = 0, entries = 0; i < lines.size(); ++i) {
        if (lines[i].command == 0) continue;
        ++entries;
        if (command != 0 && lines[i].command == command) {
            downs = static_cast<int>(entries);
            break;
        }
    }
    if (downs < 0) {
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
        return;
    }
    for (int i = 0; i < downs; ++i) PostMessageW(window, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
}

}  // namespace olvarin::test
