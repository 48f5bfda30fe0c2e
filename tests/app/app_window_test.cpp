// The window frame and the window's icons. This program carries the program's own resources, so
// the icon loads as in Olvarin.exe.
#include "tests/app/app_harness.h"

#include <gtest/gtest.h>

using namespace olvarin;
using namespace olvarin::test;

namespace {

// GetIconInfo creates new bitmaps the caller must delete; a monochrome icon has only a mask
// holding the AND and XOR halves stacked, so its height is halved.
SIZE iconSize(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    SIZE size{bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return size;
}

// GetIconInfo fails on a destroyed icon handle, so this tells whether an icon has been freed; its
// bitmaps are deleted at once.
bool iconAlive(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return true;
}

// WM_GETICON returns the handle the window holds; the caller does not own it.
HICON windowIcon(HWND window, WPARAM size) { return (HICON)SendMessageW(window, WM_GETICON, size, 0); }

// A 32 by 32 monochrome icon: each row is 4 bytes of 32 bits, so 128 bytes per mask; an all-ones
// AND mask and zero XOR mask make it fully transparent.
HICON blankIcon() {
    BYTE andMask[32 * 4], xorMask[32 * 4] = {};
    memset(andMask, 0xFF, sizeof(andMask));
    return CreateIcon(GetModuleHandleW(nullptr), 32, 32, 1, 1, andMask, xorMask);
}

}  // namespace

TEST(WindowFrame, ColoursOfBothThemesWithRoundCorners) {
    struct Expected {
        DWORD attribute, dark, light;
    } expected[] = {{20, TRUE, FALSE}, {35, 0x202020, 0xF3F3F3}, {36, 0xFFFFFF, 0x1B1B1B}, {34, 0x3A3A3A, 0xE5E5E5},
                    {33, 2, 2}};
    // The dark title bar is attribute 19 before build 18985.
    const struct {
        uint32_t build;
        DWORD darkModeAttribute;
    } builds[] = {{17763, 19}, {18363, 19}, {18985, 20}, {19045, 20}, {22631, 20}};
    for (const auto& b : builds) {
        SCOPED_TRACE(b.build);
        expected[0].attribute = b.darkModeAttribute;
        auto dark = windowFrameAttributes(true, b.build);
        auto light = windowFrameAttributes(false, b.build);
        // Only the first five entries are checked, in this fixed order.
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(dark[i].attribute, expected[i].attribute) << i;
            EXPECT_EQ(light[i].attribute, expected[i].attribute) << i;
            EXPECT_EQ(dark[i].value, expected[i].dark) << i;
            EXPECT_EQ(light[i].value, expected[i].light) << i;
        }
    }
}

TEST(WindowIcons, LoadedAtTheWindowsDpiAndReplacedOnADpiChange) {
    StandIns standIns;
    SessionsRig rig;
    AppWindow window(standIns.operations(), rig);
    window.create();
    ASSERT_NE(window.window, nullptr);
    UINT dpi = GetDpiForWindow(window.window);
    HICON big = windowIcon(window.window, ICON_BIG), small = windowIcon(window.window, ICON_SMALL);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    SIZE bigSize = iconSize(big), smallSize = iconSize(small);
    EXPECT_EQ(bigSize.cx, GetSystemMetricsForDpi(SM_CXICON, dpi));
    EXPECT_EQ(bigSize.cy, GetSystemMetricsForDpi(SM_CYICON, dpi));
    EXPECT_EQ(smallSize.cx, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
    EXPECT_EQ(smallSize.cy, GetSystemMetricsForDpi(SM_CYSMICON, dpi));

    // A DPI change moves the window to the suggested rectangle, tells the view and reloads both
    // icons; the previous pair is destroyed once the new one is in place.
    viewRecord().clear();
    RECT suggested{120, 90, 920, 690};
    // The same DPI is passed in, so the reload is driven by the message itself, not by a change of
    // size.
    SendMessageW(window.window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
    EXPECT_EQ(viewRecord().texts(), std::vector<std::wstring>{L"dpiChanged"});
    RECT placed{};
    GetWindowRect(window.window, &placed);
    EXPECT_EQ(placed.left, 120);
    // 800 is 920 minus 120, the suggested width.
    EXPECT_EQ(placed.right - placed.left, 800);
    HICON newBig = windowIcon(window.window, ICON_BIG), newSmall = windowIcon(window.window, ICON_SMALL);
    ASSERT_NE(newBig, nullptr);
    ASSERT_NE(newSmall, nullptr);
    // New handles come even at the same DPI, and the old pair fails iconAlive below.
    EXPECT_NE(newBig, big);
    EXPECT_NE(newSmall, small);
    EXPECT_TRUE(iconAlive(newBig));
    EXPECT_FALSE(iconAlive(big));
    EXPECT_FALSE(iconAlive(small));

    // Destroying the window also frees the last pair.
    window.destroy();
    EXPECT_FALSE(iconAlive(newBig));
    EXPECT_FALSE(iconAlive(newSmall));
}

TEST(WindowIcons, AnIconThatDidNotLoadLeavesTheWindowsIconAlone) {
    // A plain STATIC window, with no App behind it, exercises keepLoadedIcon alone.
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HICON kept = nullptr;
    HICON first = blankIcon();
    keepLoadedIcon(window, ICON_BIG, first, kept);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(windowIcon(window, ICON_BIG), first);

    // A null load leaves both the window's icon and kept unchanged, and first stays alive.
    keepLoadedIcon(window, ICON_BIG, nullptr, kept);
    EXPECT_EQ(kept, first);
    EXPECT_EQ(windowIcon(window, ICON_BIG), first);
    EXPECT_TRUE(iconAlive(first));

    HICON second = blankIcon();
    // A new icon replaces the kept one, and the previous one is destroyed.
    keepLoadedIcon(window, ICON_BIG, second, kept);
    EXPECT_EQ(kept, second);
    EXPECT_EQ(windowIcon(window, ICON_BIG), second);
    EXPECT_FALSE(iconAlive(first));
    DestroyWindow(window);
    // kept still holds second after the window is gone, so the test destroys it itself.
    DestroyIcon(second);
}

TEST(WindowFrame, TheThemeRequestReadsTheViewsTheme) {
    StandIns standIns;
    SessionsRig rig;
    AppWindow window(standIns.operations(), rig);
    window.create();
    ASSERT_NE(window.window, nullptr);
    viewRecord().clear();
    viewRecord().dark = true;
    viewRecord().sink(makeRequest(RequestKind::ThemeChanged));
    // The theme request only asks the view whether it is dark; nothing else is called.
    EXPECT_EQ(viewRecord().texts(), std::vector<std::wstring>{L"isDark"});
}
