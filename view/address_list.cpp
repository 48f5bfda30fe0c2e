// The addresses the Copy SSH command offers: which are switched on, which one is preferred, and
// the Addresses tab's operations.
#include "view/address_list.h"

#include "view/view_impl.h"

namespace olvarin {

std::wstring addressSourceLabel(const AddressEntry& entry) {
    switch (entry.kind) {
    case AddressKind::detectedPublic:
        return L"Public";
    case AddressKind::custom:
        return entry.label.empty() || entry.label == L"Added by you" ? L"Custom" : entry.label;
    default:
        return entry.label;
    }
}

std::vector<AddressEntry> View::Impl::switchedOnAddresses() const {
    std::vector<AddressEntry> on;
    for (const AddressEntry& entry : addresses)
        if (entry.enabled) on.push_back(entry);
    return on;
}

size_t View::Impl::indexOfPreferredAddress(const std::vector<AddressEntry>& entries) const {
    const std::wstring key = normalizedAddress(storedPreferredAddress);
    for (size_t i = 0; i < entries.size(); ++i)
        if (normalizedAddress(entries[i].addressText()) == key) return i;
    return 0;
}

// The first switched-on address stands in when the stored one is not offered; a placeholder when
// nothing is.
AddressEntry View::Impl::preferredAddress() const {
    const std::vector<AddressEntry> on = switchedOnAddresses();
    if (on.empty()) {
        AddressEntry placeholder;
        placeholder.address = L"<this-pc-ip>";
        return placeholder;
    }
    return on[indexOfPreferredAddress(on)];
}

void View::Impl::rebuildAddresses() {
    const AddressEntry* selected = selectedAddress();
    const std::wstring remembered = selected ? normalizedAddress(selected->addressText()) : std::wstring();
    addresses = buildAddressList(serverState, addressSettings);
    refreshList(197, addresses.size(), [&](size_t i) { return normalizedAddress(addresses[i].addressText()); },
                remembered);
    updateAddressButtons();
}

bool View::Impl::addAddress(const std::wstring&, const std::wstring&) { return false; }

void View::Impl::copyAddressOrCommand(int, const POINT*) {}

void View::Impl::removeCustomAddress(const AddressEntry&) {}

void View::Impl::setAllAddressesOffered(bool) {}

void View::Impl::setAddressOffered(const AddressEntry& entry, bool on) {
    const std::wstring text = entry.addressText();
    addressSettings.setAddressEnabled(text, on);
    saveAddressSettings(addressSettings);
    rebuildAddresses();
    updateControlStates();
    layout();
    setStatus(on ? text + L" is offered when you copy an SSH command."
                 : text + L" is no longer offered when you copy an SSH command.");
}

void View::Impl::flipAddress(int row) {
    if (row < 0 || static_cast<size_t>(row) >= addresses.size()) return;
    const AddressEntry entry = addresses[row];
    setAddressOffered(entry, !entry.enabled);
}

void View::Impl::detectPublicIp() {}

void View::Impl::publicIpResult(const std::wstring&, bool, const std::wstring&, bool) {}

}  // namespace olvarin
