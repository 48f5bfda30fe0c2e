// The Activity page's event log: one record per logged line.
#pragma once

#include <cstdint>
#include <string>

#include "signin/key_inventory.h"

namespace olvarin {

enum LogLevel : int32_t {
    LogInfo = 0,
    LogSuccess = 1,
    LogError = 2,
};

struct ActivityEvent {
    std::wstring time;  // local "hh:mm:ss" when the line arrived
    std::wstring text;
    int32_t level = LogInfo;
};

// The line an authorized_keys file holds for the key.
std::wstring authorizedKeyLine(const KeyEntry& key);

}  // namespace olvarin
