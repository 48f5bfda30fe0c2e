// The popup menus of the lists, cards and drop-down buttons, and what their commands do.
#include "view/view_impl.h"

namespace olvarin {

std::vector<MenuItem> View::Impl::contextMenu(int, int) { return {}; }

int View::Impl::showPopupMenu(const std::vector<MenuItem>&, POINT, UINT) { return 0; }

void View::Impl::runMenuCommand(int, int, int) {}

void View::Impl::onContextMenu(HWND, int, LPARAM) {}

void View::Impl::openBackupsFolder() {}

void View::Impl::requestUnblock(const std::wstring&) {}

}  // namespace olvarin
