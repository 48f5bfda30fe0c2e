// Runs twice: with Direct2D and, with MERRIK_NO_D2D set, with GDI.
#include "toolkit/painter.h"

#include <gtest/gtest.h>

#include "toolkit/canvas.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::closeTo;
using paint_test::gdiOnly;
using paint_test::hex;

constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF black = RGB(0, 0, 0);
constexpr COLORREF red = RGB(200, 30, 40);

TEST(BlendColor, MixesEachChannelAndClampsThePercent) {
    struct Case {
        COLORREF from, toward;
        int percent;
        COLORREF expected;
    } cases[] = {
        {white, black, 50, RGB(0x7F, 0x7F, 0x7F)},
        {white, black, -5, white},
        {white, black, 250, black},
        {RGB(10, 20, 30), RGB(110, 220, 130), 0, RGB(10, 20, 30)},
        {RGB(10, 20, 30), RGB(110, 220, 130), 100, RGB(110, 220, 130)},
        {RGB(0, 100, 200), RGB(100, 0, 50), 30, RGB(30, 70, 155)},
        {0xFF000000 | RGB(1, 2, 3), RGB(1, 2, 3), 50, RGB(1, 2, 3)},  // the top byte is cleared
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(blendColor(c.from, c.toward, c.percent)), hex(c.expected)) << c.percent;
}

TEST(TextStyleTable, RowsAndTheBodyRowForUnknownIds) {
    EXPECT_EQ(textStyle(Body).sizePt, 10);
    EXPECT_EQ(textStyle(Subtitle).sizePt, 10.5f);
    EXPECT_EQ(textStyle(TitleBold).weight, 700);
    EXPECT_EQ(textStyle(Mono).family, FontKind::Mono);
    EXPECT_EQ(textStyle(PageTitle).family, FontKind::Display);
    for (int outside : {13, -1, 1000}) {
        EXPECT_EQ(textStyle(outside).sizePt, 10);
        EXPECT_EQ(textStyle(outside).weight, 400);
        EXPECT_EQ(textStyle(outside).family, FontKind::Text);
    }
}

TEST(Painter, RendererFollowsTheEnvironmentAndEmptyClipsUseGdi) {
    Canvas canvas(20, 20);
    Painter& p = painter();
    EXPECT_FALSE(p.begin(canvas.dc(), RECT{5, 5, 5, 10}, {0, 0}));
    p.end();
    EXPECT_EQ(p.begin(canvas.dc(), canvas.bounds(), {0, 0}), !gdiOnly());
    p.end();
    EXPECT_EQ(p.hdc, nullptr);
}

TEST(Painter, FilledRectangleHasItsColourAndOriginMapsToPixelZero) {
    Canvas canvas(40, 30);
    canvas.paint(white, [](Painter& p) { p.fillRect({10, 10, 30, 20}, red, 1); });
    EXPECT_EQ(hex(canvas.pixel(20, 15)), hex(red));
    EXPECT_EQ(hex(canvas.pixel(5, 5)), hex(white));
    EXPECT_EQ(hex(canvas.pixel(30, 15)), hex(white));  // right edge exclusive

    // A caller point p lands on pixel p - origin.
    const POINT origin{100, 200};
    canvas.paint(white, [&](Painter& p) { p.fillRect({origin.x, origin.y, origin.x + 1, origin.y + 1}, red, 1); },
                 origin);
    EXPECT_EQ(hex(canvas.pixel(0, 0)), hex(red));
    EXPECT_EQ(hex(canvas.pixel(1, 0)), hex(white));
    EXPECT_EQ(hex(canvas.pixel(0, 1)), hex(white));
}

TEST(Painter, OpacityBlendsWithTheBackground) {
    Canvas canvas(30, 10);
    canvas.paint(white, [](Painter& p) {
        p.fillRect({0, 0, 10, 10}, black, 0.5f);
        p.fillRect({10, 0, 20, 10}, black, 0);
        p.fillRect({20, 0, 30, 10}, red, 1.5f);
    });
    // GDI pre-blends against blendBackground (127); Direct2D blends for real (about 128).
    EXPECT_TRUE(closeTo(canvas.pixel(5, 5), RGB(127, 127, 127), 2)) << hex(canvas.pixel(5, 5));
    EXPECT_EQ(hex(canvas.pixel(15, 5)), hex(white));
    EXPECT_EQ(hex(canvas.pixel(25, 5)), hex(red));
}

TEST(Painter, ShapesAndStrokes) {
    Canvas canvas(100, 60);
    canvas.paint(white, [](Painter& p) {
        p.drawLine(5, 10, 45, 10, red, 2, 1);
        p.strokeRoundRect({50, 5, 95, 55}, 6, black, 1, 1);
        p.fillRoundRect({5, 20, 45, 55}, 6, red, 1);
        p.fillCircle(70, 30, 0, red, 1);  // nothing
    });
    EXPECT_NE(hex(canvas.pixel(25, 10)), hex(white)) << "line";
    EXPECT_EQ(hex(canvas.pixel(25, 16)), hex(white));
    EXPECT_TRUE(closeTo(canvas.pixel(72, 5), black, 40)) << "top border " << hex(canvas.pixel(72, 5));
    EXPECT_TRUE(closeTo(canvas.pixel(72, 54), black, 40)) << "bottom border " << hex(canvas.pixel(72, 54));
    EXPECT_EQ(hex(canvas.pixel(72, 30)), hex(white)) << "stroke leaves the inside";
    EXPECT_EQ(hex(canvas.pixel(25, 37)), hex(red));
    EXPECT_EQ(hex(canvas.pixel(5, 20)), hex(white)) << "rounded corner";

    canvas.paint(white, [](Painter& p) { p.fillCircle(50, 30, 10, red, 1); });
    EXPECT_EQ(hex(canvas.pixel(50, 30)), hex(red));
    EXPECT_EQ(hex(canvas.pixel(50, 18)), hex(white));
}

TEST(Painter, NothingIsDrawnOutsideAPaint) {
    Canvas canvas(20, 20);
    canvas.paint(white, [](Painter&) {});
    Painter& p = painter();
    p.fillRect({0, 0, 20, 20}, red, 1);
    p.drawLine(0, 0, 20, 20, red, 3, 1);
    p.drawText(L"Text", {0, 0, 20, 20}, Body, red, 0);
    GdiFlush();
    EXPECT_EQ(canvas.countNot(white), 0);
}

TEST(Painter, UnknownStylesAndIconsDrawNothing) {
    Canvas canvas(60, 30);
    canvas.paint(white, [](Painter& p) {
        p.drawText(L"Text", {0, 0, 60, 30}, 13, black, 0);
        p.drawText(L"Text", {0, 0, 60, 30}, -1, black, 0);
        p.drawIcon(iconCount, {0, 0, 30, 30}, black, 2);
    });
    EXPECT_EQ(canvas.countNot(white), 0);
    GraphicsResources* r = painter().resources();
    EXPECT_EQ(r->textFormat(13, 96), nullptr);
    EXPECT_EQ(r->textFormat(-1, 96), nullptr);
    EXPECT_EQ(r->iconGeometry(iconCount, false), nullptr);
    EXPECT_EQ(r->iconGeometry(-1, true), nullptr);
}

TEST(Painter, DeviceLossMakesANewRenderTarget) {
    if (gdiOnly()) GTEST_SKIP() << "Direct2D only";
    Canvas canvas(10, 10);
    painter().resources()->releaseDeviceResources();
    EXPECT_TRUE(canvas.paint(white, [](Painter& p) { p.fillRect({0, 0, 10, 10}, red, 1); }));
    EXPECT_EQ(hex(canvas.pixel(5, 5)), hex(red));
}

TEST(Painter, FontsFollowTheDpi) {
    Painter& p = painter();
    p.setDpi(96);
    struct Case {
        int style;
        int height;
        int weight;
        const wchar_t* face;
    } cases[] = {{Body, -13, 400, L"Segoe UI"},    {Caption, -12, 400, L"Segoe UI"}, {Subtitle, -14, 600, L"Segoe UI"},
                 {PageTitle, -28, 600, L"Segoe UI"}, {Mono, -13, 400, L"Consolas"},   {TitleBold, -21, 700, L"Segoe UI"}};
    for (const Case& c : cases) {
        LOGFONTW font{};
        ASSERT_TRUE(GetObjectW(p.font(c.style), sizeof font, &font)) << c.style;
        EXPECT_EQ(font.lfHeight, c.height) << c.style;
        EXPECT_EQ(font.lfWeight, c.weight) << c.style;
        EXPECT_STREQ(font.lfFaceName, c.face) << c.style;
    }
    EXPECT_EQ(p.font(13), nullptr);
    EXPECT_EQ(p.font(-1), nullptr);

    p.setDpi(144);
    HFONT large = p.font(Body);
    LOGFONTW font{};
    ASSERT_TRUE(GetObjectW(large, sizeof font, &font));
    EXPECT_EQ(font.lfHeight, -20);
    p.setDpi(144);
    EXPECT_EQ(p.font(Body), large);
    p.setDpi(96);
}

TEST(Painter, MeasuresText) {
    Painter& p = painter();
    p.setDpi(96);
    EXPECT_EQ(p.textWidth(L"", Body), 0);
    const int width = p.textWidth(L"Olvarin", Body);
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 120);
    EXPECT_GT(p.textWidth(L"Olvarin   ", Body), width);
    EXPECT_GT(p.textWidth(L"Olvarin", PageTitle), width);
    EXPECT_EQ(p.textWidth(L"Olvarin", 13), 0);  // unknown style

    EXPECT_EQ(p.textHeight(L"Olvarin", Body, 0), 0);
    const int line = p.textHeight(L"Olvarin", Body, 500);
    EXPECT_GT(line, 8);
    EXPECT_GT(p.textHeight(L"one two three four five six seven eight nine ten", Body, 60), 2 * line);

    p.setDpi(144);
    EXPECT_GT(p.textWidth(L"Olvarin", Body), width * 13 / 10);
    p.setDpi(96);
}

TEST(Painter, TextIsDrawnInsideItsRectangle) {
    Canvas canvas(200, 60);
    const RECT box{10, 10, 190, 50};
    canvas.paint(white, [&](Painter& p) {
        p.drawText(L"Olvarin Painter", box, Body, black, TextCenter | TextVCenter);
    });
    EXPECT_GT(canvas.countNot(white, box), 30);
    EXPECT_EQ(canvas.countOutside(white, box), 0);
    // Centred: ink on both sides of the middle.
    EXPECT_GT(canvas.countNot(white, {10, 10, 100, 50}), 10);
    EXPECT_GT(canvas.countNot(white, {100, 10, 190, 50}), 10);
    EXPECT_EQ(canvas.countNot(white, {10, 10, 50, 50}), 0);
}

TEST(Painter, LongTextIsClippedOrTrimmed) {
    const std::wstring text = L"A rather long line of text that does not fit";
    const RECT box{0, 0, 80, 30};
    for (unsigned flags : {0u, unsigned(TextEllipsis), unsigned(TextEllipsis | TextWrap)}) {
        Canvas canvas(200, 40);
        canvas.paint(white, [&](Painter& p) { p.drawText(text, box, Body, black, flags); });
        EXPECT_GT(canvas.countNot(white, box), 30) << flags;
        EXPECT_EQ(canvas.countOutside(white, box), 0) << flags;
    }
}

TEST(Painter, TrimmedTextEndsInAnEllipsis) {
    const std::wstring text = L"WWWWWWWWWWWWWWWWWWWWWWWW";
    const RECT box{0, 0, 90, 30};
    for (bool trimmed : {false, true}) {
        Canvas canvas(200, 40);
        canvas.paint(white, [&](Painter& p) {
            p.drawText(text, box, Body, black, TextVCenter | (trimmed ? TextEllipsis : 0u));
        });
        EXPECT_EQ(paint_test::endsInDots(canvas, white, box), trimmed) << trimmed;
        EXPECT_EQ(canvas.countOutside(white, box), 0) << trimmed;
    }
    // A text that fits keeps its last letter.
    Canvas canvas(200, 40);
    canvas.paint(white, [&](Painter& p) { p.drawText(L"WW", box, Body, black, TextVCenter | TextEllipsis); });
    EXPECT_FALSE(paint_test::endsInDots(canvas, white, box));
}

TEST(Painter, WrappedTextWithVerticalCentring) {
    Canvas canvas(120, 120);
    const RECT box{0, 0, 120, 120};
    canvas.paint(white, [&](Painter& p) { p.drawText(L"two words", box, Body, black, TextWrap | TextVCenter); });
    const int top = canvas.countNot(white, {0, 0, 120, 30});
    const int middle = canvas.countNot(white, {0, 45, 120, 75});
    // DirectWrite centres wrapped text; GDI starts it at the top.
    if (gdiOnly()) {
        EXPECT_GT(top, 0);
        EXPECT_EQ(middle, 0);
    } else {
        EXPECT_EQ(top, 0);
        EXPECT_GT(middle, 0);
    }
}

}  // namespace
}  // namespace olvarin
