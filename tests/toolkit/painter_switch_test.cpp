// The renderer switch: the variable's presence alone turns Direct2D off, also with an empty value.
// The painter decides once per process, so this runs in an exe of its own.
#include <gtest/gtest.h>

#include "toolkit/canvas.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::hex;

TEST(PainterSwitch, AnEmptyValueSwitchesDirect2DOff) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"MERRIK_NO_D2D", L""));
    Painter& p = painter();
    p.setDpi(96);

    // Text is measured with the GDI fonts.
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, p.font(Body));
    SIZE size{};
    GetTextExtentPoint32W(screen, L"Olvarin", 7, &size);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    EXPECT_GT(size.cx, 0);
    EXPECT_EQ(p.textWidth(L"Olvarin", Body), size.cx);

    Canvas canvas(20, 20);
    const COLORREF red = RGB(200, 30, 40);
    EXPECT_FALSE(canvas.paint(RGB(255, 255, 255), [&](Painter& q) { q.fillRect({0, 0, 10, 10}, red, 1); }));
    EXPECT_EQ(hex(canvas.pixel(5, 5)), hex(red));
    EXPECT_FALSE(canvas.paint(RGB(255, 255, 255), [](Painter&) {}));
}

}  // namespace
}  // namespace olvarin
