// Popup menus of the main window: one record per entry, and what a menu acts on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/firewall_block.h"
#include "sessions/addresses.h"
#include "sessions/session.h"
#include "signin/accounts.h"
#include "signin/key_inventory.h"
#include "toolkit/palette.h"
#include "view/event_log.h"

namespace olvarin {

struct MenuItem {
    int32_t command = 0;  // 0 is a separator
    std::wstring text;    // as shown, before "&" is doubled
    bool enabled = true;
    bool checked = false;
    int32_t icon = 0;
};

// The record a list's menu acts on, copied when the menu opens: the menu runs a message loop of
// its own, during which a refresh may replace the view's lists.
struct MenuTarget {
    int menuId = 0;
    int row = -1;
    std::optional<Account> account;         // IdUsersList
    std::optional<KeyEntry> key;            // IdKeysList
    std::optional<AddressEntry> address;    // IdAddressesList
    std::optional<Session> session;         // IdLiveSessionsList and IdHistoryList
    std::optional<BlockedAddress> blocked;  // IdBlockedList
    std::optional<ActivityEvent> event;     // IdEventsList
    std::vector<AddressEntry> choices;      // the address choice of the three copy buttons
};

// A program the shell starts, with its command line's arguments.
struct ShellCommand {
    std::wstring file;  // a full path
    std::wstring parameters;
};
using ShellStarter = std::function<void(HWND owner, const std::wstring& file, const std::wstring& parameters)>;
// Explorer, from the Windows folder, showing the folder.
ShellCommand openFolderCommand(const std::wstring& folder);

// The icon an entry gets by its command when it has none of its own; 0 for none.
int32_t defaultMenuIcon(int32_t command, const std::wstring& text);
// The colour of an entry's icon.
COLORREF menuIconColor(const MenuItem& item, const Palette& palette);

}  // namespace olvarin
