// The address, block, session and update dialogs, and the tests behind them.
#include "app/system.h"
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::addAddressDialog() {}

void View::Impl::blockAddressDialog() {}

void View::Impl::confirmBlockAddress(const std::wstring&) {}

void View::Impl::confirmClearHistory() {}

void View::Impl::confirmDisconnect(const Session&) {}

void View::Impl::showUpdateAvailable(const std::wstring&) {}

bool View::Impl::canBlockAddress(const std::wstring&) { return false; }

// Active rules and switched-off ones alike.
bool View::Impl::isBlocked(const std::wstring& address) const {
    const std::wstring key = canonicalAddress(address);
    for (const BlockedAddress& blocked : sessions.blocked)
        if (canonicalAddress(blocked.address) == key) return true;
    return false;
}

}  // namespace olvarin
