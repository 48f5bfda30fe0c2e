// Runs twice: with Direct2D and, with MERRIK_NO_D2D set, with GDI.
#include "toolkit/palette.h"

#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/canvas.h"
#include "toolkit/icons.h"
#include "toolkit/painter.h"

namespace olvarin {
namespace {

using paint_test::Canvas;
using paint_test::closeTo;
using paint_test::gdiOnly;
using paint_test::hex;

constexpr COLORREF backdrop = RGB(0x12, 0x34, 0x56);

COLORREF rgb(uint32_t value) { return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); }

// Paints at a DPI and puts the painter back to 96 afterwards.
struct DpiScope {
    explicit DpiScope(int dpi) { painter().setDpi(dpi); }
    ~DpiScope() { painter().setDpi(96); }
};

int scale(int v, int dpi) { return MulDiv(v, dpi, 96); }

TEST(Palette, BothThemes) {
    struct Row {
        COLORREF Palette::*field;
        uint32_t light, dark;
    } rows[] = {
        {&Palette::windowBackground, 0xF3F3F3, 0x202020}, {&Palette::card, 0xFFFFFF, 0x2B2B2B},
        {&Palette::border, 0xE5E5E5, 0x3A3A3A},           {&Palette::strongBorder, 0x8A8A8A, 0x606060},
        {&Palette::text, 0x1B1B1B, 0xFFFFFF},             {&Palette::secondaryText, 0x4A4A4A, 0xCECECE},
        {&Palette::tertiaryText, 0x707070, 0x9D9D9D},     {&Palette::accent, 0x005FB8, 0x60CDFF},
        {&Palette::onAccent, 0xFFFFFF, 0x000000},         {&Palette::success, 0x0F7B0F, 0x6CCB5F},
        {&Palette::warning, 0x9D5D00, 0xFCE100},          {&Palette::error, 0xC42B1C, 0xFF99A4},
    };
    const Palette light = makePalette(false), dark = makePalette(true);
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    for (const Row& row : rows) {
        EXPECT_EQ(hex(light.*row.field), hex(rgb(row.light)));
        EXPECT_EQ(hex(dark.*row.field), hex(rgb(row.dark)));
    }
    // COLORREF keeps blue in the high byte.
    EXPECT_EQ(light.accent, 0x00B85F00u);
}

TEST(Palette, DerivedColours) {
    const Palette light = makePalette(false), dark = makePalette(true);
    EXPECT_EQ(hex(light.hoverColor(rgb(0xFFFFFF))), "#F5F5F5");
    EXPECT_EQ(hex(dark.hoverColor(rgb(0x2B2B2B))), "#393939");
    EXPECT_EQ(hex(light.selectionColor()), "#EAF1FA");
    EXPECT_EQ(hex(dark.selectionColor()), "#383838");

    struct Case {
        bool dark;
        int kind;
        bool pressed, disabled;
        uint32_t expected;
    } cases[] = {
        {false, ButtonAccent, false, false, 0xFFFFFF}, {true, ButtonAccent, true, false, 0x000000},
        {true, ButtonAccent, false, true, 0xA7A7A7},   {false, ButtonAccent, false, true, 0xFFFFFF},
        {true, ButtonStandard, false, true, 0x787878}, {false, ButtonDanger, true, true, 0xA0A0A0},
        {false, ButtonDanger, true, false, 0xC42B1C},  {true, ButtonDanger, false, false, 0xFF99A4},
        {false, ButtonStandard, true, false, 0x4A4A4A}, {false, ButtonSubtle, false, false, 0x1B1B1B},
        {true, 9, true, false, 0xCECECE},
    };
    for (const Case& c : cases) {
        const Palette p = makePalette(c.dark);
        EXPECT_EQ(hex(p.buttonTextColor(c.kind, c.pressed, c.disabled)), hex(rgb(c.expected)))
            << c.dark << " " << c.kind << " " << c.pressed << " " << c.disabled;
    }
}

// The face's colour in its middle and on its bottom row, where the bottom line runs.
TEST(ControlFaces, ButtonFacesAtBothDpis) {
    struct Case {
        bool dark;
        int kind;
        bool hover, pressed, disabled;
        int64_t centre, bottom;  // -1: the backdrop shows
    } cases[] = {
        {false, ButtonAccent, false, false, false, 0x005FB8, 0x004D96},
        {false, ButtonAccent, true, false, false, 0x196FBF, 0x145B9C},
        {false, ButtonAccent, true, true, false, 0x3882C7, 0x3882C7},
        {false, ButtonAccent, false, false, true, 0xBFBFBF, 0xBFBFBF},
        {true, ButtonAccent, false, false, false, 0x60CDFF, 0x4EA8D1},
        {true, ButtonAccent, true, false, false, 0x5ABCE9, 0x4A9ABF},
        {true, ButtonAccent, false, true, false, 0x54A9D0, 0x54A9D0},
        {false, ButtonSubtle, false, false, false, -1, -1},
        {false, ButtonSubtle, true, false, false, 0xF3F3F3, 0xF3F3F3},
        {false, ButtonSubtle, true, true, false, 0xF8F8F8, 0xF8F8F8},
        {false, ButtonSubtle, true, false, true, -1, -1},
        {true, ButtonSubtle, true, false, false, 0x3B3B3B, 0x3B3B3B},
        {true, ButtonSubtle, false, true, false, 0x353535, 0x353535},
        {false, ButtonStandard, false, false, false, 0xFBFBFB, 0xD0D0D0},
        {false, ButtonStandard, true, false, false, 0xF6F6F6, 0xD0D0D0},
        {false, ButtonStandard, true, true, false, 0xF5F5F5, 0xE5E5E5},
        {false, ButtonStandard, false, false, true, 0xF9F9F9, 0xE5E5E5},
        {false, ButtonDanger, false, false, false, 0xFBFBFB, 0xD0D0D0},
        {false, 7, false, false, false, 0xFBFBFB, 0xD0D0D0},
        {true, ButtonStandard, false, false, false, 0x2D2D2D, 0x323232},
        {true, ButtonStandard, false, true, false, 0x272727, 0x3C3C3C},
        {true, ButtonStandard, false, false, true, 0x2A2A2A, 0x3C3C3C},
    };
    for (int dpi : {96, 144}) {
        DpiScope scope(dpi);
        const RECT face{10, 10, 10 + scale(100, dpi), 10 + scale(32, dpi)};
        for (const Case& c : cases) {
            Canvas canvas(face.right + 10, face.bottom + 10);
            const Palette palette = makePalette(c.dark);
            canvas.paint(backdrop, [&](Painter& p) {
                p.drawButtonFace(palette, face, c.kind, c.hover, c.pressed, c.disabled);
            });
            const int x = (face.left + face.right) / 2;
            const COLORREF centre = c.centre < 0 ? backdrop : rgb(static_cast<uint32_t>(c.centre));
            const COLORREF bottom = c.bottom < 0 ? backdrop : rgb(static_cast<uint32_t>(c.bottom));
            const std::string what = std::to_string(dpi) + " dpi, case " + std::to_string(&c - cases);
            EXPECT_TRUE(closeTo(canvas.pixel(x, (face.top + face.bottom) / 2), centre))
                << what << ": " << hex(canvas.pixel(x, (face.top + face.bottom) / 2));
            EXPECT_TRUE(closeTo(canvas.pixel(x, face.bottom - 1), bottom))
                << what << ": bottom " << hex(canvas.pixel(x, face.bottom - 1));
            EXPECT_EQ(canvas.countOutside(backdrop, face), 0) << what;
            // Rounded corners leave the very corner pixel alone.
            if (c.centre >= 0) {
                EXPECT_NE(hex(canvas.pixel(face.left, face.top)), hex(centre)) << what;
            }
        }
    }
}

TEST(ControlFaces, SwitchKnobGrowsWhenHovered) {
    for (int dpi : {96, 144}) {
        DpiScope scope(dpi);
        const RECT track{10, 10, 10 + scale(40, dpi), 10 + scale(20, dpi)};
        const float h = (track.bottom - track.top) / 2.0f;
        const int cy = (track.top + track.bottom) / 2;
        const int offset = static_cast<int>((dpi * 6.0f / 96 + dpi * 7.0f / 96) / 2);
        const Palette light = makePalette(false);
        struct Case {
            bool on, hover, disabled;
            bool bigKnob;
        } cases[] = {{true, false, false, false}, {true, true, false, true}, {true, true, true, false},
                     {false, false, false, false}, {false, true, false, true}, {false, true, true, false}};
        for (const Case& c : cases) {
            Canvas canvas(track.right + 10, track.bottom + 10);
            canvas.paint(backdrop, [&](Painter& p) { p.drawSwitch(light, track, c.on, c.hover, c.disabled); });
            const int knobX = static_cast<int>(c.on ? track.right - h : track.left + h);
            const COLORREF knob = c.on ? (c.disabled ? light.card : light.onAccent)
                                       : (c.disabled ? light.tertiaryText : light.secondaryText);
            const std::string what = std::to_string(dpi) + " dpi, on " + std::to_string(c.on) + " hover " +
                                     std::to_string(c.hover) + " disabled " + std::to_string(c.disabled);
            EXPECT_TRUE(closeTo(canvas.pixel(knobX, cy), knob)) << what << ": " << hex(canvas.pixel(knobX, cy));
            // Just outside radius 6 (scaled), just inside radius 7.
            const int probe = c.on ? knobX - offset - 1 : knobX + offset;
            EXPECT_EQ(closeTo(canvas.pixel(probe, cy), knob, 24), c.bigKnob) << what << ": " << hex(canvas.pixel(probe, cy));
            EXPECT_EQ(canvas.countOutside(backdrop, track), 0) << what;
        }
        // Track colours: on, on and disabled, off and hovered (light #F5F5F5), off.
        struct Track {
            bool on, hover, disabled;
            uint32_t colour;
        } tracks[] = {{true, false, false, 0x005FB8},
                      {true, false, true, 0xC8C8C8},
                      {false, true, false, 0xF5F5F5},
                      {false, false, false, 0xFFFFFF}};
        for (const Track& t : tracks) {
            Canvas canvas(track.right + 10, track.bottom + 10);
            canvas.paint(backdrop, [&](Painter& p) { p.drawSwitch(light, track, t.on, t.hover, t.disabled); });
            const int x = t.on ? track.left + static_cast<int>(h) : track.right - static_cast<int>(h);
            EXPECT_TRUE(closeTo(canvas.pixel(x, cy), rgb(t.colour))) << dpi << ": " << hex(canvas.pixel(x, cy));
        }
        // The off switch's outline.
        Canvas canvas(track.right + 10, track.bottom + 10);
        canvas.paint(backdrop, [&](Painter& p) { p.drawSwitch(light, track, false, false, false); });
        EXPECT_TRUE(closeTo(canvas.pixel((track.left + track.right) / 2, track.top), light.secondaryText, 40))
            << hex(canvas.pixel((track.left + track.right) / 2, track.top));
    }
}

TEST(ControlFaces, SpinnerArc) {
    const COLORREF start = RGB(200, 0, 0), end = RGB(0, 0, 200);
    for (int dpi : {96, 144}) {
        const float r = dpi * 30.0f / 96, width = dpi * 6.0f / 96;
        const float c = r + 10;
        Canvas canvas(static_cast<int>(2 * c), static_cast<int>(2 * c));
        canvas.paint(backdrop, [&](Painter& p) { p.drawGradientArc(c, c, r, width, 0, 90, start, end, 1); });
        const int diagonal = static_cast<int>(c + r * 0.7071f);
        const COLORREF onArc = canvas.pixel(diagonal, diagonal);
        EXPECT_NE(hex(onArc), hex(backdrop)) << dpi;
        if (gdiOnly()) {
            EXPECT_EQ(hex(onArc), hex(start)) << "GDI draws the start colour only";
        }
        const int opposite = static_cast<int>(c - r * 0.7071f);
        EXPECT_EQ(hex(canvas.pixel(opposite, opposite)), hex(backdrop)) << dpi;
        EXPECT_EQ(hex(canvas.pixel(static_cast<int>(c), static_cast<int>(c))), hex(backdrop)) << dpi;
        // Both ends: right (angle 0) and bottom (angle 90).
        EXPECT_NE(hex(canvas.pixel(static_cast<int>(c + r) - 1, static_cast<int>(c) + 2)), hex(backdrop)) << dpi;
        EXPECT_NE(hex(canvas.pixel(static_cast<int>(c) + 2, static_cast<int>(c + r) - 1)), hex(backdrop)) << dpi;
    }
    Canvas canvas(80, 80);
    canvas.paint(backdrop, [&](Painter& p) {
        p.drawGradientArc(40, 40, 30, 6, 0, 0.4f, start, end, 1);
        p.drawGradientArc(40, 40, 0, 6, 0, 90, start, end, 1);
    });
    EXPECT_EQ(canvas.countNot(backdrop), 0);
}

TEST(ControlFaces, SpinnerArcSegments) {
    struct Case {
        float sweep;
        size_t points;
    } cases[] = {{80, 27}, {-80, 27}, {4, 3}, {0.5f, 3}, {0.4f, 0}, {0, 0}, {360, 121}};
    for (const Case& c : cases) {
        const auto points = gradientArcPoints(50, 50, 10, 30, c.sweep);
        ASSERT_EQ(points.size(), c.points) << c.sweep;
        if (points.empty()) continue;
        // From the start angle to the end angle, on the circle.
        const float end = static_cast<float>((30 + c.sweep) * 3.14159265358979 / 180);
        EXPECT_NEAR(points.front().x, 50 + 10 * std::cos(30 * 3.14159265358979 / 180), 1e-3) << c.sweep;
        EXPECT_NEAR(points.back().x, 50 + 10 * std::cos(end), 1e-3) << c.sweep;
        EXPECT_NEAR(points.back().y, 50 + 10 * std::sin(end), 1e-3) << c.sweep;
    }
}

TEST(ControlFaces, AreaChart) {
    const COLORREF line = RGB(0, 120, 215), fill = RGB(255, 255, 255);
    for (int dpi : {96, 144}) {
        const RECT rect{10, 10, 10 + scale(100, dpi), 10 + scale(50, dpi)};
        const int width = rect.right - rect.left;
        // Two samples in three slots: a rising line over the right half.
        Canvas canvas(rect.right + 10, rect.bottom + 10);
        canvas.paint(backdrop, [&](Painter& p) { p.drawAreaChart({0, 10}, 3, rect, 10, line, 20, fill); });
        const int midX = rect.left + width * 3 / 4, midY = (rect.top + rect.bottom) / 2;
        EXPECT_NE(hex(canvas.pixel(midX, midY)), hex(backdrop)) << dpi;
        EXPECT_EQ(canvas.countNot(backdrop, {0, 0, rect.left + width / 2 - 3, rect.bottom + 10}), 0) << dpi;
        const COLORREF under = canvas.pixel(rect.right - 4, rect.bottom - 3);
        if (gdiOnly()) {
            EXPECT_EQ(hex(under), hex(backdrop)) << "GDI draws only the line";
        } else {
            EXPECT_TRUE(closeTo(under, fill, 30)) << "area filled near the bottom: " << hex(under);
        }
        EXPECT_EQ(canvas.countOutside(backdrop, {rect.left - 2, rect.top - 2, rect.right + 2, rect.bottom + 2}), 0);
    }
    // Few samples sit at the right end; values beyond the scale are clamped to the edges.
    const RECT rect{10, 10, 110, 60};
    Canvas canvas(120, 70);
    canvas.paint(backdrop, [&](Painter& p) { p.drawAreaChart({5, 5}, 60, rect, 10, line, 20, fill); });
    const RECT ink = canvas.inkBounds(backdrop);
    EXPECT_GE(ink.left, 104);
    canvas.paint(backdrop, [&](Painter& p) { p.drawAreaChart({50, 50, 50}, 3, rect, 10, line, 20, fill); });
    EXPECT_EQ(hex(canvas.pixel(60, 10)), hex(line));
    canvas.paint(backdrop, [&](Painter& p) { p.drawAreaChart({-5, -5, -5}, 3, rect, 10, line, 20, fill); });
    EXPECT_NE(hex(canvas.pixel(60, 59)), hex(backdrop));
    EXPECT_EQ(canvas.countNot(backdrop, {0, 0, 120, 55}), 0);
    // Nothing for one sample, an empty rectangle or no scale.
    canvas.paint(backdrop, [&](Painter& p) {
        p.drawAreaChart({5}, 3, rect, 10, line, 20, fill);
        p.drawAreaChart({5, 5}, 3, {10, 10, 10, 60}, 10, line, 20, fill);
        p.drawAreaChart({5, 5}, 3, rect, 0, line, 20, fill);
    });
    EXPECT_EQ(canvas.countNot(backdrop), 0);
}

TEST(ControlFaces, IconLabelIsCentredAsOneGroup) {
    const COLORREF ink = RGB(0, 0, 0);
    for (int dpi : {96, 144}) {
        DpiScope scope(dpi);
        const RECT rect{0, 0, scale(200, dpi), scale(40, dpi)};
        const int middle = rect.right / 2;
        struct Case {
            int icon;
            const wchar_t* text;
        } cases[] = {{IconStop, L"Olvarin"}, {IconStop, L""}, {IconNone, L"Olvarin"}};
        for (const Case& c : cases) {
            Canvas canvas(rect.right, rect.bottom);
            canvas.paint(backdrop, [&](Painter& p) { p.drawIconLabel(rect, c.icon, c.text, Body, ink, 16); });
            const RECT bounds = canvas.inkBounds(backdrop);
            ASSERT_LT(bounds.left, bounds.right) << dpi;
            // The group's ink is centred up to the icon's margins and the text's side bearings.
            EXPECT_NEAR((bounds.left + bounds.right) / 2.0, middle, scale(4, dpi)) << dpi << " icon " << c.icon;
        }
        // An icon alone is exactly the scaled icon size, centred.
        Canvas canvas(rect.right, rect.bottom);
        canvas.paint(backdrop, [&](Painter& p) { p.drawIconLabel(rect, IconStop, L"", Body, ink, 16); });
        const RECT bounds = canvas.inkBounds(backdrop);
        const int s = scale(16, dpi);
        EXPECT_GE(bounds.left, (rect.right - s) / 2 - 1);
        EXPECT_LE(bounds.right, (rect.right - s) / 2 + s + 1);
        // A label too long for its rectangle stays inside it.
        Canvas narrow(scale(80, dpi) + 20, rect.bottom);
        const RECT box{10, 0, 10 + scale(80, dpi), rect.bottom};
        narrow.paint(backdrop, [&](Painter& p) {
            p.drawIconLabel(box, IconStop, L"A label much too long for this button", Body, ink, 16);
        });
        EXPECT_EQ(narrow.countOutside(backdrop, box), 0) << dpi;
        EXPECT_GT(narrow.countNot(backdrop, box), 50) << dpi;
        // ...and ends in an ellipsis.
        Canvas trimmed(scale(80, dpi) + 20, rect.bottom);
        trimmed.paint(backdrop, [&](Painter& p) {
            p.drawIconLabel(box, IconStop, L"WWWWWWWWWWWWWWWWWWWWWWWW", Body, ink, 16);
        });
        const RECT textPart{box.left + scale(40, dpi), box.top, box.right, box.bottom};
        EXPECT_TRUE(paint_test::endsInDots(trimmed, backdrop, textPart)) << dpi;
    }
}

}  // namespace
}  // namespace olvarin
