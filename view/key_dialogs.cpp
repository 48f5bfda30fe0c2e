// The Keys tab's dialogs: import, generate, revoke, and the generated key pair.
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::importPublicKeyDialog() {}

void View::Impl::generateKeyPairDialog() {}

void View::Impl::revokeKeyDialog(const KeyEntry&) {}

void View::Impl::showCreatedKey(const CreatedKey&) {}

}  // namespace olvarin
