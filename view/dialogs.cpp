// The address, block, session and update dialogs, and the tests behind them.
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::addAddressDialog() {}

void View::Impl::blockAddressDialog() {}

void View::Impl::confirmBlockAddress(const std::wstring&) {}

void View::Impl::confirmClearHistory() {}

void View::Impl::showUpdateAvailable(const std::wstring&) {}

bool View::Impl::canBlockAddress(const std::wstring&) { return false; }

}  // namespace olvarin
