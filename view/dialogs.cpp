// The address, block, session and update dialogs, and the tests behind them.
#include "app/system.h"
#include "server/firewall_block.h"
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::addAddressDialog() {}

void View::Impl::blockAddressDialog() {}

void View::Impl::confirmBlockAddress(const std::wstring&) {}

void View::Impl::confirmDisconnect(const Session&) {}

void View::Impl::confirmClearHistory() {}

void View::Impl::showUpdateAvailable(const std::wstring&) {}

// Whether a block rule exists for the address, active or not.
bool View::Impl::isBlocked(const std::wstring& address) const {
    const std::wstring canonical = canonicalAddress(address);
    for (const BlockedAddress& blocked : sessions.blocked)
        if (canonicalAddress(blocked.address) == canonical) return true;
    return false;
}

bool View::Impl::canBlockAddress(const std::wstring& address) {
    return validateBlockAddress(address).empty() && !isBlocked(address);
}

}  // namespace olvarin
