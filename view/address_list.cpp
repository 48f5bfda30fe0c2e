// The addresses the Copy SSH command offers: which are switched on, which one is preferred, what
// each copy button copies, and the Addresses tab's operations.
#include "view/address_list.h"

#include <algorithm>

#include "app/handles.h"
#include "view/view_impl.h"

namespace olvarin {

namespace {

// Entries are compared by the normalized form of their address text, so two spellings of one
// address count as the same. This key drives the duplicate checks, the custom lookups and keeping
// the selected row.
std::wstring keyOf(const AddressEntry& entry) { return normalizedAddress(entry.addressText()); }

// TAB separates the address from its name in the registry; CR and LF would break the list's row.
std::wstring storableLabel(std::wstring name) {
    // Each TAB, CR or LF becomes one space, so the name keeps its length and stays on one line.
    for (wchar_t& c : name)
        if (c == L'\t' || c == L'\r' || c == L'\n') c = L' ';
    return name;
}

}  // namespace

// A detected public address always reads Public. A custom one with no name, or with the name
// "Added by you", reads Custom, else its own name. Every other kind shows its label as it is.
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

// A stored custom text that no longer parses matches no key; parsing it first puts it through the
// same normalization as the list's entries.
bool customAddressHasKey(const std::wstring& key, const CustomAddress& custom) {
    AddressEntry parsed;
    if (!parseAddress(custom.address, parsed.address, parsed.port)) return false;
    return keyOf(parsed) == key;
}

std::vector<CustomAddress>::const_iterator findCustomAddress(const std::vector<CustomAddress>& custom,
                                                             const std::wstring& key) {
    return std::find_if(custom.begin(), custom.end(),
                        [&](const CustomAddress& c) { return customAddressHasKey(key, c); });
}

std::vector<AddressEntry> View::Impl::switchedOnAddresses() const {
    std::vector<AddressEntry> on;
    for (const AddressEntry& entry : addresses)
        if (entry.enabled) on.push_back(entry);
    return on;
}

// Returns 0 when the stored address is not among the entries, and also for an empty list, so the
// caller must check for emptiness itself.
size_t View::Impl::indexOfPreferredAddress(const std::vector<AddressEntry>& entries) const {
    const std::wstring key = normalizedAddress(storedPreferredAddress);
    for (size_t i = 0; i < entries.size(); ++i)
        if (keyOf(entries[i]) == key) return i;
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

void View::Impl::copyAddressOrCommand(int buttonId, const POINT* anchor) {
    const std::vector<AddressEntry> on = switchedOnAddresses();
    // Exactly one switched-on address is copied at once; none or several open the menu, at anchor
    // when it is given, else below the button.
    if (on.size() == 1) {
        copyForAddress(buttonId, on[0]);
        return;
    }
    openMenu(buttonId, 0, anchor ? *anchor : menuPointBelow(buttonId));
}

void View::Impl::copyForAddress(int buttonId, const AddressEntry& entry) {
    // Copying through an address also makes it the preferred one.
    setPreferredAddress(entry.addressText());
    copyToClipboard(copyTextFor(buttonId, entry));
}

std::wstring View::Impl::copyTextFor(int buttonId, const AddressEntry& entry) {
    // The Copy address button copies the bare address. The per-user command uses the selected
    // account, or the signed-in user when none is selected. Any other button uses the signed-in
    // user.
    if (buttonId == IdCopyAddressButton) return entry.addressText();
    if (buttonId == IdCopyUserCommandButton) {
        const Account* account = selectedAccount();
        return sshCommandForEntry(account ? account->name : serverState.userName, entry);
    }
    return sshCommandForEntry(serverState.userName, entry);
}

void View::Impl::setPreferredAddress(const std::wstring& text) {
    // An unchanged text writes nothing and skips the relayout.
    if (text == storedPreferredAddress) return;
    storedPreferredAddress = text;
    UniqueKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Olvarin", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, key.put(), nullptr) == ERROR_SUCCESS) {
        if (text.empty())
            RegDeleteValueW(key.get(), L"PreferredAddress");
        else
            RegSetValueExW(key.get(), L"PreferredAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // The Overview shows the preferred address.
    updateControlStates();
    layout();
}

void View::Impl::rebuildAddresses() {
    // The selection's key is taken before addresses is replaced, because selected points into the
    // old list. refreshList gets it together with each row's key so that it can find that address
    // in the new list.
    const AddressEntry* selected = selectedAddress();
    const std::wstring remembered = selected ? keyOf(*selected) : std::wstring();
    addresses = buildAddressList(serverState, addressSettings);
    refreshList(IdAddressesList, addresses.size(), [&](size_t i) { return keyOf(addresses[i]); }, remembered);
    updateAddressButtons();
}

// The Add address dialog has checked the text already; this repeats what matters.
bool View::Impl::addAddress(const std::wstring& text, const std::wstring& name) {
    AddressEntry entry;
    entry.kind = AddressKind::custom;
    // Text that does not parse is refused with nothing changed, and so is text whose normalized
    // key any listed address already has, detected ones included.
    if (!parseAddress(text, entry.address, entry.port)) return false;
    const std::wstring display = entry.addressText();
    const std::wstring key = normalizedAddress(display);
    if (containsAddress(addresses, key)) return false;

    // The display form is stored, not the text as typed.
    addressSettings.custom.push_back({display, storableLabel(name)});
    // Added again after it was switched off and removed: it starts switched on.
    addressSettings.setAddressEnabled(display, true);
    saveAddressSettings(addressSettings);
    // Settings are saved before the rebuild because the list is built from addressSettings. The
    // row is selected afterwards, since the indices may have changed.
    rebuildAddresses();
    updateControlStates();
    layout();
    for (size_t i = 0; i < addresses.size(); ++i)
        if (keyOf(addresses[i]) == key) selectRow(IdAddressesList, static_cast<int>(i));
    setStatus(L"Added " + display + L".");
    return true;
}

void View::Impl::removeCustomAddress(const AddressEntry& entry) {
    // Only custom entries can be removed; the others can only be switched off.
    if (entry.kind != AddressKind::custom) return;
    const std::wstring display = entry.addressText();
    const std::wstring key = normalizedAddress(display);
    // Removes every stored custom text that parses to the same key, not only the exact display
    // text.
    std::erase_if(addressSettings.custom, [&](const CustomAddress& c) { return customAddressHasKey(key, c); });
    // An address added again later starts switched on.
    addressSettings.setAddressEnabled(display, true);
    saveAddressSettings(addressSettings);
    rebuildAddresses();
    updateControlStates();
    layout();
    setStatus(L"Removed " + display + L".");
}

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

void View::Impl::setAllAddressesOffered(bool on) {
    // With no rows, nothing is saved or redrawn.
    if (addresses.empty()) return;
    for (const AddressEntry& entry : addresses) addressSettings.setAddressEnabled(entry.addressText(), on);
    saveAddressSettings(addressSettings);
    rebuildAddresses();
    updateControlStates();
    layout();
    setStatus(on ? L"Every address is switched on." : L"Every address is switched off.");
}

void View::Impl::flipAddress(int row) {
    if (row < 0 || static_cast<size_t>(row) >= addresses.size()) return;
    // A copy, because setAddressOffered rebuilds addresses while it is still using the entry.
    const AddressEntry entry = addresses[row];
    setAddressOffered(entry, !entry.enabled);
}

void View::Impl::detectPublicIp() {
    // One detection runs at a time; publicIpResult clears the flag whatever the outcome.
    if (detectingPublicIp) return;
    detectingPublicIp = true;
    updateAddressButtons();
    // The Addresses tab shows that a detection runs.
    if (page == 2) InvalidateRect(mainWindow, nullptr, FALSE);
    Request request;
    request.kind = RequestKind::DetectPublicAddress;
    request.flag = true;
    requestSink(request);
}

void View::Impl::publicIpResult(const std::wstring& ip, bool ok, const std::wstring& text, bool userInitiated) {
    detectingPublicIp = false;
    // A failed detection keeps the address found before.
    if (ok && !ip.empty() && ip != addressSettings.publicAddress) {
        addressSettings.publicAddress = ip;
        saveAddressSettings(addressSettings);
    }
    rebuildAddresses();
    updateControlStates();
    layout();
    // The detection at start is silent.
    if (!userInitiated) return;

    std::wstring line = ok ? text : L"Error: " + text;
    if (ok) {
        // When the list holds an address marked public, the line says that the detected IP belongs
        // to this PC and adds that entry's label if it has one.
        const auto own = std::find_if(addresses.begin(), addresses.end(), [](const AddressEntry& e) { return e.isPublic; });
        if (own != addresses.end())
            line = L"The public IP address " + ip + L" is this PC's own address" +
                   (own->label.empty() ? std::wstring() : L" (" + own->label + L")") + L".";
    }
    appendEvent(line);
    setStatus(line);
}

}  // namespace olvarin
