// The Overview page: status card, info rows, traffic chart and active sessions.
#include "view/address_list.h"
#include "view/view_impl.h"

namespace olvarin {

void View::Impl::recordTrafficSample() {}

// The Address row's value for the room it has: the type is dropped before the text is cut.
std::wstring View::Impl::addressSummaryText(int width) {
    const std::vector<AddressEntry> on = switchedOnAddresses();
    if (on.empty()) return addresses.empty() ? L"No network" : L"None switched on \u00B7 Settings \u203A Addresses";
    const AddressEntry& preferred = on[indexOfPreferredAddress(on)];
    const std::wstring type = addressSourceLabel(preferred);
    const std::wstring more = on.size() >= 2 ? L" \u00B7 +" + std::to_wstring(on.size() - 1) + L" more" : L"";
    const std::wstring full = preferred.addressText() + (type.empty() ? L"" : L" (" + type + L")") + more;
    if (!type.empty() && painter().textWidth(full, Body) > width) return preferred.addressText() + more;
    return full;
}

}  // namespace olvarin
