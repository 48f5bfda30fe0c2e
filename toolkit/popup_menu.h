// What every popup menu of the program shares: literal captions, vector icons and the app mode's
// colours.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "toolkit/painter.h"

namespace olvarin {

// The caption with every "&" doubled, so it shows literally and makes no mnemonic.
std::wstring doubledAmpersands(const std::wstring& text);

// Gives the entry (by command, or by position) a bitmap of the icon in that colour, size pixels
// square; the bitmap goes into keep, which must outlive the menu. Nothing happens for icon 0.
void setMenuIcon(HMENU menu, UINT item, bool byPosition, int icon, COLORREF colour, int size,
                 std::vector<UniqueBitmap>& keep);

// Makes the popup menus opened next follow the dark or the light app mode. Uses uxtheme's two
// unnamed exports, looked up once by ordinal on the builds where they mean that (dark_mode.h); a
// system without them keeps its usual menus.
void applyMenuTheme(bool dark);

}  // namespace olvarin
