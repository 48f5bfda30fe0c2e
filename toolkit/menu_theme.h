// What every popup menu of the program shares: literal captions and the app mode's colours.
#pragma once

#include <string>

namespace olvarin {

// The caption with every "&" doubled, so it shows literally and makes no mnemonic.
std::wstring doubledAmpersands(const std::wstring& text);

// Makes the popup menus opened next follow the dark or the light app mode. Uses uxtheme's two
// unnamed exports, looked up once by ordinal; a system without them keeps its usual menus.
void applyMenuTheme(bool dark);

}  // namespace olvarin
