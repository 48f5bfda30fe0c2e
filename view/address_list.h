// Where an address offered for the SSH command comes from, as the menus and the Overview name it.
#pragma once

#include <string>

#include "sessions/addresses.h"

namespace olvarin {

// "Public", "Custom" or the entry's own label.
std::wstring addressSourceLabel(const AddressEntry& entry);

}  // namespace olvarin
