// Where an address offered for the SSH command comes from, as the menus and the Overview name it,
// and the addresses the user added, found by key.
#pragma once

#include <string>
#include <vector>

#include "sessions/addresses.h"

namespace olvarin {

// "Public", "Custom" or the entry's own label.
std::wstring addressSourceLabel(const AddressEntry& entry);

// A stored address that does not parse has no key and matches nothing.
bool customAddressHasKey(const std::wstring& key, const CustomAddress& custom);
std::vector<CustomAddress>::const_iterator findCustomAddress(const std::vector<CustomAddress>& custom,
                                                             const std::wstring& key);

}  // namespace olvarin
