#include "toolkit/dark_mode.h"

namespace olvarin {

DarkModeCalls darkModeCalls(uint32_t build, bool dark) {
    DarkModeCalls calls;
    calls.titleBarAttribute = build >= kBuildDarkModeAttribute20 ? 20 : 19;
    // Builds between the two releases were previews; the BOOL form is the one a mode-taking
    // function also reads harmlessly (0 default, 1 allow dark).
    if (build >= kBuild1903)
        calls.appModeArgument = dark ? 2 : 3;  // ForceDark, ForceLight
    else if (build >= kBuild1809)
        calls.appModeArgument = dark ? TRUE : FALSE;
    calls.flushMenuThemes = build >= kBuild1809;
    return calls;
}

}  // namespace olvarin
