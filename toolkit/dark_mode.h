// Which of Windows' dark-mode calls a build understands. uxtheme's ordinal 135 takes a BOOL
// (AllowDarkModeForApp) on 1809, an app mode (SetPreferredAppMode) from 1903 on and is another
// function before 1809; ordinal 136 re-reads the mode for open menus. The title bar's dark mode is
// DWM attribute 19 before build 18985 and 20 from then on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

namespace olvarin {

constexpr uint32_t kBuild1809 = 17763;
constexpr uint32_t kBuild1903 = 18362;
constexpr uint32_t kBuildDarkModeAttribute20 = 18985;

struct DarkModeCalls {
    std::optional<int> appModeArgument;  // ordinal 135's argument; not called when empty
    bool flushMenuThemes = false;        // ordinal 136
    DWORD titleBarAttribute = 20;        // the DWM attribute of the dark title bar
};

// The calls that make the menus and the title bar dark (or light) on that build.
DarkModeCalls darkModeCalls(uint32_t build, bool dark);

}  // namespace olvarin
