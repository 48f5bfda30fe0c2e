// Which dark-mode calls each Windows build gets: uxtheme's ordinal 135 only in the form that build
// defines (none before 1809), its flush 136 from 1809 on, and the title bar's DWM attribute 19
// before build 18985, 20 from then on.
#include "toolkit/dark_mode.h"

#include <gtest/gtest.h>

#include "app/system.h"

namespace olvarin {
namespace {

TEST(DarkModeCalls, ByBuild) {
    constexpr int none = -1;
    struct Case {
        uint32_t build;
        int darkArgument, lightArgument;  // ordinal 135's, none when it is not called
        bool flush;
        DWORD titleBarAttribute;
    };
    const Case cases[] = {
        {0, none, none, false, 19},            // build unknown
        {10240, none, none, false, 19},        // 1507
        {17134, none, none, false, 19},        // 1803: ordinal 135 is another function
        {17762, none, none, false, 19},
        {17763, TRUE, FALSE, true, 19},        // 1809: AllowDarkModeForApp(BOOL)
        {18361, TRUE, FALSE, true, 19},
        {18362, 2, 3, true, 19},               // 1903: SetPreferredAppMode(ForceDark / ForceLight)
        {18363, 2, 3, true, 19},               // 1909
        {18984, 2, 3, true, 19},
        {18985, 2, 3, true, 20},
        {19041, 2, 3, true, 20},               // 2004
        {19045, 2, 3, true, 20},               // 22H2
        {22000, 2, 3, true, 20},               // Windows 11
        {26100, 2, 3, true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        const DarkModeCalls dark = darkModeCalls(c.build, true);
        const DarkModeCalls light = darkModeCalls(c.build, false);
        EXPECT_EQ(dark.appModeArgument.value_or(none), c.darkArgument);
        EXPECT_EQ(light.appModeArgument.value_or(none), c.lightArgument);
        EXPECT_EQ(dark.flushMenuThemes, c.flush);
        EXPECT_EQ(light.flushMenuThemes, c.flush);
        EXPECT_EQ(dark.titleBarAttribute, c.titleBarAttribute);
        EXPECT_EQ(light.titleBarAttribute, c.titleBarAttribute);
    }
}

// The build is the system's own (Wine reports the Windows version its prefix is set to).
TEST(DarkModeCalls, TheRunningBuildIsRead) {
    const uint32_t build = windowsBuild();
    EXPECT_GE(build, 10240u) << "the prefix is set to Windows 10";
}

}  // namespace
}  // namespace olvarin
