// The Users tab's account dialogs and the two sign-in switches with their lock-out guards.
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::addUserDialog() {}

void View::Impl::resetPasswordDialog() {}

void View::Impl::changeRoleDialog() {}

void View::Impl::confirmDeleteUser() {}

void View::Impl::changeAuthentication(bool) {}

// Revoking it would leave nobody able to sign in.
bool View::Impl::isLastUsableKey(const KeyEntry& key) const {
    return !keys.passwordAuthentication && !key.ignored && keys.usableKeyCount() <= 1;
}

}  // namespace olvarin
