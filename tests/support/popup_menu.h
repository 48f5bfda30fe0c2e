// Popup menus in tests: TrackPopupMenu runs a loop of its own, so the test reads and answers each
// menu from a thread timer that loop dispatches.
//
//   test::MenuAnswerer menus([](const std::vector<test::MenuLine>&) { return 13; });
//   view.onContextMenu(...);      // the menu opens, is read into menus.seen, and 13 is chosen
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace olvarin::test {

// The popup menu this thread shows, when one is open.
HMENU openPopupMenu();

// One entry as the menu holds it (a separator has command 0 and no text).
struct MenuLine {
    UINT command = 0;
    std::wstring text;  // as stored: a literal "&" is "&&"
    bool grayed = false;
    bool checked = false;
    HBITMAP bitmap = nullptr;
};
std::vector<MenuLine> menuLines(HMENU menu);

// While it lives, every popup menu this thread opens is read into seen, whileOpen runs inside the
// menu's loop, and then the command that choose gives is picked with the arrow keys and Enter;
// 0 (or no choose) closes the menu with Escape. A menu left open for about 3 s is ended.
class MenuAnswerer {
public:
    using Chooser = std::function<UINT(const std::vector<MenuLine>&)>;
    explicit MenuAnswerer(Chooser choose = nullptr);
    ~MenuAnswerer();
    MenuAnswerer(const MenuAnswerer&) = delete;
    MenuAnswerer& operator=(const MenuAnswerer&) = delete;

    std::vector<std::vector<MenuLine>> seen;
    std::function<void()> whileOpen;
    bool endedByWatchdog = false;

    // Called by the timer.
    void tick();

private:
    Chooser choose_;
    UINT_PTR timer_ = 0;
    HMENU answered_ = nullptr;
    int ticksOpen_ = 0;
};

}  // namespace olvarin::test
