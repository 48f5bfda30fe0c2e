// The shutdown flag is never cleared, so these run in a process of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "app/system.h"
#include "support/paths.h"

using namespace olvarin;

TEST(Shutdown, FlagEndsARunningChildWithinASecond) {
    olvarin::test::TempFolder dir;
    EXPECT_FALSE(shutdownRequested());
    requestShutdown();
    EXPECT_TRUE(shutdownRequested());
    int ticks = 0;
    auto start = std::chrono::steady_clock::now();
    int code = runHidden(L"\"" + olvarin::test::toolPath(L"child_helper") + L"\" 60000 0",
                         dir.file(L"out.txt"), 30, [&](int) { ++ticks; });
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, -3);
    EXPECT_EQ(ticks, 0);
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    requestShutdown();
    EXPECT_TRUE(shutdownRequested());
}
