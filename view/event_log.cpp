// The Activity page's event log, the clipboard and the texts the Copy buttons put there.
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::appendEvent(const std::wstring&) {}

void View::Impl::clearEvents() {}

void View::Impl::copyAllEvents() {}

bool View::Impl::copyToClipboard(const std::wstring&) { return false; }

std::wstring View::Impl::sessionDetailsText(const Session&) { return {}; }

std::wstring authorizedKeyLine(const KeyEntry&) { return {}; }

}  // namespace olvarin
