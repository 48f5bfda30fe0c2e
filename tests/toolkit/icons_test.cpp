// Runs twice: with Direct2D and, with MERRIK_NO_D2D set, with GDI.
#include "toolkit/icons.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/paths.h"
#include "toolkit/canvas.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::gdiOnly;

constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF ink = RGB(20, 40, 160);

std::vector<Subpath> parse(const char* text) {
    std::vector<Subpath> part;
    parseIconPath(text, part);
    return part;
}

void expectPoint(PointF p, float x, float y) {
    EXPECT_NEAR(p.x, x, 1e-3) << "x";
    EXPECT_NEAR(p.y, y, 1e-3) << "y";
}

TEST(IconPath, LinesWithImplicitRepetitionAndClose) {
    const auto part = parse("M7 4.5l12 7.5-12 7.5z");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_TRUE(part[0].closed);
    ASSERT_EQ(part[0].points.size(), 3u);
    expectPoint(part[0].points[0], 7, 4.5f);
    expectPoint(part[0].points[1], 19, 12);
    expectPoint(part[0].points[2], 7, 19.5f);
}

TEST(IconPath, ShapeCommands) {
    auto part = parse("R5 5 14 14 3");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_TRUE(part[0].closed);
    ASSERT_EQ(part[0].points.size(), 28u);
    expectPoint(part[0].points[0], 16, 5);
    expectPoint(part[0].points[6], 19, 8);

    part = parse("O12 12 10");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_TRUE(part[0].closed);
    ASSERT_EQ(part[0].points.size(), 48u);
    expectPoint(part[0].points[0], 22, 12);
    expectPoint(part[0].points[12], 12, 22);  // clockwise on screen

    part = parse("E12 5 9 3");
    ASSERT_EQ(part.size(), 1u);
    expectPoint(part[0].points[0], 21, 5);
    expectPoint(part[0].points[12], 12, 8);

    // After a shape a segment begins a new subpath at the shape's current point.
    part = parse("O12 12 3l2 0");
    ASSERT_EQ(part.size(), 2u);
    expectPoint(part[1].points[0], 15, 12);
    expectPoint(part[1].points[1], 17, 12);
}

TEST(IconPath, DotIsATinyLine) {
    const auto part = parse("M12 8h.01");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_FALSE(part[0].closed);
    ASSERT_EQ(part[0].points.size(), 2u);
    expectPoint(part[0].points[0], 12, 8);
    expectPoint(part[0].points[1], 12.01f, 8);
}

TEST(IconPath, LargeArcOfThePowerSign) {
    const auto part = parse("M18.36 6.64a9 9 0 1 1-12.73 0M12 2v10");
    ASSERT_EQ(part.size(), 2u);
    const auto& arc = part[0].points;
    ASSERT_GE(arc.size(), 25u);  // the start point and at least 24 segments
    EXPECT_EQ(arc.back().x, 18.36f - 12.73f);
    EXPECT_EQ(arc.back().y, 6.64f);
    // The long way round, through the bottom.
    float lowest = 0;
    for (PointF p : arc) lowest = std::max(lowest, p.y);
    EXPECT_NEAR(lowest, 22, 0.1);
    ASSERT_EQ(part[1].points.size(), 2u);
    expectPoint(part[1].points[1], 12, 12);
}

TEST(IconPath, SmoothCurveReflectsOnlyAfterACurve) {
    // After L the first control point is the current point: same as an explicit c.
    const auto smooth = parse("M2 2L4 4s6 0 6 6");
    const auto explicitCurve = parse("M2 2L4 4c0 0 6 0 6 6");
    ASSERT_EQ(smooth.size(), 1u);
    ASSERT_EQ(smooth[0].points.size(), explicitCurve[0].points.size());
    for (size_t i = 0; i < smooth[0].points.size(); ++i) {
        expectPoint(smooth[0].points[i], explicitCurve[0].points[i].x, explicitCurve[0].points[i].y);
    }
    // The same after every other segment command: M, L, H, V, A and Q all leave (4, 4) current.
    const char* before[] = {"M4 4", "M2 2L4 4", "M2 4H4", "M4 2V4", "M2 2A2 2 0 0 1 4 4", "M2 2Q2 4 4 4"};
    for (const char* start : before) {
        const auto s = parse((std::string(start) + "s6 0 6 6").c_str());
        const auto c = parse((std::string(start) + "c0 0 6 0 6 6").c_str());
        ASSERT_EQ(s.size(), 1u) << start;
        ASSERT_EQ(s[0].points.size(), c[0].points.size()) << start;
        for (size_t i = 0; i < s[0].points.size(); ++i) {
            expectPoint(s[0].points[i], c[0].points[i].x, c[0].points[i].y);
        }
    }
    // After c it reflects the last control point.
    const auto reflected = parse("M2 12c2-4 4-4 6 0s4 4 6 0");
    const auto spelled = parse("M2 12c2-4 4-4 6 0c2 4 4 4 6 0");
    ASSERT_EQ(reflected[0].points.size(), 25u);
    for (size_t i = 0; i < reflected[0].points.size(); ++i)
        expectPoint(reflected[0].points[i], spelled[0].points[i].x, spelled[0].points[i].y);
}

TEST(IconPath, NumbersArePlainDecimals) {
    // "2E12" is the number 2 and the ellipse command, never 2e12.
    auto part = parse("M1 2E12 5 9 3");
    ASSERT_EQ(part.size(), 2u);
    ASSERT_EQ(part[0].points.size(), 1u);
    expectPoint(part[0].points[0], 1, 2);
    EXPECT_EQ(part[1].points.size(), 48u);
    // A lower-case e after a number is the ellipse command too; here it lacks numbers and ends the path.
    part = parse("M1 2e1L5 5");
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].points.size(), 1u);
    // Numbers that end or start with a point, and signs as separators.
    part = parse("M1.5.5L3.+1 .5 6");
    ASSERT_EQ(part.size(), 1u);
    ASSERT_EQ(part[0].points.size(), 3u);
    expectPoint(part[0].points[0], 1.5f, 0.5f);
    expectPoint(part[0].points[1], 3, 1);
    expectPoint(part[0].points[2], 0.5f, 6);
}

TEST(IconPath, MalformedTextEndsTheFigures) {
    struct Case {
        const char* text;
        size_t subpaths;
        size_t pointsInLast;
    } cases[] = {
        {"", 0, 0},
        {" , \t\n", 0, 0},
        {"12 12", 0, 0},             // starts with a number
        {"M1 1L5 5T8 8L9 9", 1, 2},  // T is no command
        {"M1 1L5 5L", 1, 2},         // missing numbers
        {"M1 1L5", 1, 1},
        {"M1 1L5 5Z5 5", 1, 2},      // a number after Z: ends, no endless loop
        {"M1 1L5 5ZZZ", 1, 2},
        {"M1 1A5 5 0 2 1 9 9", 1, 1},  // a flag must be 0 or 1
        {"M1 1\rL5 5", 1, 1},           // carriage return is no separator
        {"M1 1L5 5#3 3", 1, 2},
        // Points outside the 24-unit box are refused; what came before stays.
        {"M30 30L5 5", 0, 0},
        {"M1 1L5 5L30 5", 1, 2},
        {"M1 1l5 5l20 0", 1, 2},
        {"O12 12 13", 0, 0},
        {"M2 2L4 4O12 12 20", 1, 2},
        {"R-1 2 10 10 2", 0, 0},
        {"M2 4a10 10 0 0 1 20 0", 1, 1},  // bulges above the box
        {"M2 4A5 5 0 0 1 22 4", 1, 1},    // the radius grows to 10: the same arc
        {"M1 1L99999999999999999999999999999999999999999 1", 1, 1},
    };
    for (const Case& c : cases) {
        const auto part = parse(c.text);
        ASSERT_EQ(part.size(), c.subpaths) << c.text;
        if (c.subpaths) { EXPECT_EQ(part.back().points.size(), c.pointsInLast) << c.text; }
    }
    const auto closed = parse("M1 1L5 5Z5 5");
    EXPECT_TRUE(closed[0].closed);
}

TEST(IconSet, EveryIconIsBuiltInsideTheBox) {
    for (int id = 0; id < iconCount; ++id) {
        const Icon& icon = iconById(id);
        if (id == IconNone) {
            EXPECT_TRUE(icon.strokes.empty() && icon.fills.empty());
            continue;
        }
        EXPECT_FALSE(icon.strokes.empty()) << id;
        EXPECT_EQ(icon.fills.empty(), id != IconHalfCircle) << id;
        for (const auto* part : {&icon.strokes, &icon.fills})
            for (const Subpath& s : *part)
                for (PointF p : s.points) {
                    EXPECT_TRUE(p.x >= 0 && p.x <= 24 && p.y >= 0 && p.y <= 24) << id << ": " << p.x << "," << p.y;
                }
    }
    EXPECT_EQ(&iconById(200), &iconById(IconLogOut));
    EXPECT_EQ(&iconById(-1), &iconById(IconLogOut));
}

TEST(IconSet, GearIsBuiltInCode) {
    const Icon& gear = iconById(IconSettings);
    ASSERT_EQ(gear.strokes.size(), 2u);
    EXPECT_TRUE(gear.fills.empty());
    ASSERT_EQ(gear.strokes[0].points.size(), 56u);
    EXPECT_TRUE(gear.strokes[0].closed);
    EXPECT_EQ(gear.strokes[1].points.size(), 48u);
    expectPoint(gear.strokes[1].points[0], 15, 12);
    // The first tooth points up: its outer corners lie at radius 10.2 either side of straight up.
    const PointF outer = gear.strokes[0].points[1];
    EXPECT_NEAR(outer.x, 12 + 10.2 * std::cos((-98) * 3.14159265 / 180), 1e-3);
    EXPECT_NEAR(outer.y, 12 + 10.2 * std::sin((-98) * 3.14159265 / 180), 1e-3);
}

TEST(IconSet, DevicePointsRoundHalfAwayFromZero) {
    Subpath s;
    s.points = {{0, 0}, {1.25f, 2.75f}, {24, 24}};
    const auto points = toDevicePoints(s, 2, 10, -3.5f);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].x, 10);
    EXPECT_EQ(points[0].y, -4);  // -3.5 rounds away from zero
    EXPECT_EQ(points[1].x, 13);  // 12.5
    EXPECT_EQ(points[1].y, 2);
    EXPECT_EQ(points[2].x, 58);
    EXPECT_EQ(points[2].y, 45);
}

// Every icon draws something inside its square and nothing outside it, at 96 and 144 dpi sizes.
TEST(IconDrawing, EveryIconDrawsInsideItsBox) {
    for (int size : {24, 36}) {
        for (int id = 1; id < iconCount; ++id) {
            Canvas canvas(size + 20, size + 20);
            const RECT box{10, 10, 10 + size, 10 + size};
            const bool direct2D = canvas.paint(white, [&](Painter& p) { p.drawIcon(id, box, ink, 2); });
            ASSERT_EQ(direct2D, !gdiOnly());
            EXPECT_GT(canvas.countNot(white, box), size) << "icon " << id << " size " << size;
            // Antialiasing may touch a pixel beyond the square, and Wine's Direct2D joins sharp
            // corners with short miters.
            const RECT slack{8, 8, 12 + size, 12 + size};
            EXPECT_EQ(canvas.countOutside(white, slack), 0)
                << "icon " << id << " size " << size << ": " << canvas.listOutside(white, slack);
        }
    }
}

TEST(IconDrawing, NoneAndUnknownIdsDrawNothing) {
    for (int id : {0, -1, 76, 200}) {
        Canvas canvas(40, 40);
        canvas.paint(white, [&](Painter& p) { p.drawIcon(id, {0, 0, 40, 40}, ink, 2); });
        EXPECT_EQ(canvas.countNot(white), 0) << id;
    }
    Canvas canvas(40, 40);
    canvas.paint(white, [&](Painter& p) { p.drawIcon(IconPower, {10, 10, 10, 30}, ink, 2); });
    EXPECT_EQ(canvas.countNot(white), 0);
}

TEST(IconDrawing, CentredInAWideRectangle) {
    Canvas canvas(48, 32);
    canvas.paint(white, [&](Painter& p) { p.drawIcon(IconStop, {0, 0, 48, 32}, ink, 2); });
    // A 32-pixel icon with 8 pixels of margin either side.
    EXPECT_EQ(canvas.countNot(white, {0, 0, 7, 32}), 0);
    EXPECT_EQ(canvas.countNot(white, {41, 0, 48, 32}), 0);
    // The square's left edge runs at x = 8 + 5 * 32 / 24.
    EXPECT_GT(canvas.countNot(white, {12, 12, 16, 20}), 0);
    EXPECT_GT(canvas.countNot(white, {32, 12, 36, 20}), 0);
    EXPECT_EQ(canvas.countNot(white, {18, 12, 30, 20}), 0);
}

TEST(IconDrawing, HalfCircleFillsItsRightHalf) {
    Canvas canvas(48, 48);
    canvas.paint(white, [&](Painter& p) { p.drawIcon(IconHalfCircle, {0, 0, 48, 48}, ink, 2); });
    EXPECT_EQ(canvas.pixel(32, 24), ink);
    EXPECT_EQ(canvas.pixel(16, 24), white);
}

TEST(IconBitmap, PremultipliedIconInTheColour) {
    EXPECT_EQ(createIconBitmap(IconCheck, 0x0000FF, 0), nullptr);
    // Paints do not nest: no bitmap while another paint runs.
    Canvas canvas(10, 10);
    canvas.paint(white, [](Painter&) { EXPECT_EQ(createIconBitmap(IconCheck, 0x0000FF, 16), nullptr); });
    for (int size : {16, 48}) {
        HBITMAP handle = createIconBitmap(IconStop, 0x0000FF, size);
        ASSERT_NE(handle, nullptr);
        UniqueBitmap bitmap(handle);
        DIBSECTION dib{};
        ASSERT_EQ(GetObjectW(handle, sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmWidth, size);
        EXPECT_EQ(dib.dsBm.bmHeight, size);
        EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
        const auto* pixels = static_cast<const uint8_t*>(dib.dsBm.bmBits);
        int opaque = 0;
        for (int i = 0; i < size * size; ++i) {
            const uint8_t* px = pixels + 4 * i;
            // Red premultiplied: red equals alpha, nothing else.
            EXPECT_EQ(px[0], 0);
            EXPECT_EQ(px[1], 0);
            EXPECT_EQ(px[2], px[3]);
            if (px[3] == 255) ++opaque;
        }
        EXPECT_EQ(pixels[3], 0) << "corner is transparent";
        EXPECT_EQ(pixels[4 * (size * size / 2 + size / 2) + 3], 0) << "centre is transparent";
        if (size == 48) { EXPECT_GT(opaque, 20); }
    }
}

TEST(IconLicence, ResourceOfTheProgramIsTheFeatherLicenceWithCrLf) {
    const std::wstring exe = test::binaryDir() + L"\\bin\\Olvarin.exe";
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(210), MAKEINTRESOURCEW(10));  // RT_RCDATA
    ASSERT_NE(found, nullptr);
    const DWORD size = SizeofResource(module, found);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr);
    const std::string text(data, size);
    FreeLibrary(module);
    EXPECT_EQ(text.rfind("The MIT License (MIT)\r\n", 0), 0u);  // no byte-order mark
    EXPECT_NE(text.find("Copyright (c) 2013-2023 Cole Bemis"), std::string::npos);
    EXPECT_NE(text.find("THE SOFTWARE IS PROVIDED \"AS IS\""), std::string::npos);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') { ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i; }
        if (text[i] == '\r') { ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i; }
    }
}

}  // namespace
}  // namespace olvarin
