// The rows of the seven lists, painted from their custom-draw notifications.
#include <commctrl.h>

#include "view/view_impl.h"

namespace olvarin {

LRESULT View::Impl::onListCustomDraw(NMLVCUSTOMDRAW&) { return CDRF_DODEFAULT; }

void View::Impl::onSessionsClick(const NMITEMACTIVATE&) {}

// The 40 x 20 switch inside the Use column of an address row.
RECT View::Impl::addressSwitchRect(const RECT& rowRect) const {
    const int mid = (rowRect.top + rowRect.bottom) / 2;
    return {rowRect.left + d(18), mid - d(10), rowRect.left + d(58), mid + d(10)};
}

// A row of the live list is its own connection; a history row finds its connection by client
// address and port.
const Session* View::Impl::liveConnectionFor(const Session& session) const {
    if (!session.localAddress.empty()) return &session;
    const std::wstring key = connectionKey(session.address, session.port);
    for (const Session& live : sessions.live)
        if (connectionKey(live.address, live.port) == key) return &live;
    return nullptr;
}

}  // namespace olvarin
