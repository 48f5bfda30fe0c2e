#include "toolkit/palette.h"

#include <algorithm>
#include <cmath>

#include "toolkit/icons.h"
#include "toolkit/painter.h"

namespace olvarin {

namespace {

constexpr double pi = 3.14159265358979323846;

COLORREF grey(int v) { return RGB(v, v, v); }
COLORREF pick(bool dark, COLORREF darkColour, COLORREF lightColour) { return dark ? darkColour : lightColour; }

// Each channel (a * weightA + b * weightB) / (weightA + weightB), integer division.
COLORREF weighted(COLORREF a, int weightA, COLORREF b, int weightB) {
    const int total = weightA + weightB;
    auto mix = [&](int x, int y) { return (x * weightA + y * weightB) / total; };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

COLORREF scaled(COLORREF c, int percent) {
    return RGB(GetRValue(c) * percent / 100, GetGValue(c) * percent / 100, GetBValue(c) * percent / 100);
}

// The accent moved a tenth of the way toward the card: hovered accent faces and switch tracks.
COLORREF hoveredAccent(const Palette& palette) { return weighted(palette.accent, 9, palette.card, 1); }

D2D1_COLOR_F colourF(COLORREF c, float alpha) {
    return {GetRValue(c) / 255.0f, GetGValue(c) / 255.0f, GetBValue(c) / 255.0f, std::clamp(alpha, 0.0f, 1.0f)};
}

ComPtr<ID2D1LinearGradientBrush> gradientBrush(ID2D1RenderTarget* target, D2D1_POINT_2F from, D2D1_POINT_2F to,
                                               COLORREF first, COLORREF second, float alpha) {
    D2D1_GRADIENT_STOP stops[2] = {{0.0f, colourF(first, alpha)}, {1.0f, colourF(second, alpha)}};
    ComPtr<ID2D1GradientStopCollection> collection;
    if (FAILED(target->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_CLAMP,
                                                    collection.put())))
        return {};
    const D2D1_LINEAR_GRADIENT_BRUSH_PROPERTIES props{from, to};
    ComPtr<ID2D1LinearGradientBrush> brush;
    if (FAILED(target->CreateLinearGradientBrush(&props, nullptr, collection.get(), brush.put()))) return {};
    return brush;
}

// One figure through the points: filled and closed, or hollow and open.
ComPtr<ID2D1PathGeometry> figureGeometry(ID2D1Factory* factory, const std::vector<D2D1_POINT_2F>& points,
                                         bool filled) {
    ComPtr<ID2D1PathGeometry> geometry;
    if (!factory || points.empty() || FAILED(factory->CreatePathGeometry(geometry.put()))) return {};
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(geometry->Open(sink.put()))) return {};
    sink->BeginFigure(points.front(), filled ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
    for (size_t i = 1; i < points.size(); ++i) sink->AddLine(points[i]);
    sink->EndFigure(filled ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    if (FAILED(sink->Close())) return {};
    return geometry;
}

std::vector<POINT> truncated(const std::vector<D2D1_POINT_2F>& points) {
    std::vector<POINT> out;
    for (const auto& p : points) out.push_back({static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
    return out;
}

}  // namespace

Palette makePalette(bool dark) {
    Palette p;
    p.dark = dark;
    if (dark) {
        p.windowBackground = RGB(0x20, 0x20, 0x20);
        p.card = RGB(0x2B, 0x2B, 0x2B);
        p.border = RGB(0x3A, 0x3A, 0x3A);
        p.strongBorder = RGB(0x60, 0x60, 0x60);
        p.text = RGB(0xFF, 0xFF, 0xFF);
        p.secondaryText = RGB(0xCE, 0xCE, 0xCE);
        p.tertiaryText = RGB(0x9D, 0x9D, 0x9D);
        p.accent = RGB(0x60, 0xCD, 0xFF);
        p.onAccent = RGB(0x00, 0x00, 0x00);
        p.success = RGB(0x6C, 0xCB, 0x5F);
        p.warning = RGB(0xFC, 0xE1, 0x00);
        p.error = RGB(0xFF, 0x99, 0xA4);
    } else {
        p.windowBackground = RGB(0xF3, 0xF3, 0xF3);
        p.card = RGB(0xFF, 0xFF, 0xFF);
        p.border = RGB(0xE5, 0xE5, 0xE5);
        p.strongBorder = RGB(0x8A, 0x8A, 0x8A);
        p.text = RGB(0x1B, 0x1B, 0x1B);
        p.secondaryText = RGB(0x4A, 0x4A, 0x4A);
        p.tertiaryText = RGB(0x70, 0x70, 0x70);
        p.accent = RGB(0x00, 0x5F, 0xB8);
        p.onAccent = RGB(0xFF, 0xFF, 0xFF);
        p.success = RGB(0x0F, 0x7B, 0x0F);
        p.warning = RGB(0x9D, 0x5D, 0x00);
        p.error = RGB(0xC4, 0x2B, 0x1C);
    }
    return p;
}

COLORREF Palette::hoverColor(COLORREF c) const { return blendColor(c, text, dark ? 7 : 4); }

COLORREF Palette::selectionColor() const { return pick(dark, grey(0x38), RGB(0xEA, 0xF1, 0xFA)); }

COLORREF Palette::buttonTextColor(int kind, bool pressed, bool disabled) const {
    if (kind == ButtonAccent) return disabled ? pick(dark, grey(0xA7), grey(0xFF)) : onAccent;
    if (disabled) return pick(dark, grey(0x78), grey(0xA0));
    if (kind == ButtonDanger) return error;
    return pressed ? secondaryText : text;
}

void Painter::drawButtonFace(const Palette& palette, const RECT& rect, int kind, bool hover, bool pressed,
                             bool disabled) {
    if (!hdc || isEmptyRect(rect)) return;
    const bool dark = palette.dark;
    const float radius = dpi * 4.0f / 96.0f;
    const int inset = static_cast<int>(radius);
    const RECT bottomLine{rect.left + inset, rect.bottom - 1, rect.right - inset, rect.bottom};
    if (kind == ButtonSubtle) {
        if (disabled || (!hover && !pressed)) return;
        const int percent = pressed ? (dark ? 5 : 3) : (dark ? 8 : 5);
        fillRoundRect(rect, radius, blendColor(palette.card, palette.text, percent), 1);
        return;
    }
    if (kind == ButtonAccent) {
        if (disabled) {
            fillRoundRect(rect, radius, pick(dark, grey(0x43), grey(0xBF)), 1);
            return;
        }
        if (pressed) {
            fillRoundRect(rect, radius, weighted(palette.card, 22, palette.accent, 78), 1);
            return;
        }
        const COLORREF face = hover ? hoveredAccent(palette) : palette.accent;
        fillRoundRect(rect, radius, face, 1);
        fillRect(bottomLine, scaled(face, 82), 1);
        return;
    }
    const COLORREF face = disabled  ? pick(dark, grey(0x2A), grey(0xF9))
                          : pressed ? pick(dark, grey(0x27), grey(0xF5))
                          : hover   ? pick(dark, grey(0x32), grey(0xF6))
                                    : pick(dark, grey(0x2D), grey(0xFB));
    fillRoundRect(rect, radius, face, 1);
    strokeRoundRect(rect, radius, pick(dark, grey(0x3C), grey(0xE5)), 1, 1);
    if (!disabled && !pressed) fillRect(bottomLine, pick(dark, grey(0x32), grey(0xD0)), 1);
}

void Painter::drawIconLabel(const RECT& rect, int iconId, const std::wstring& text, int style, COLORREF colour,
                            int iconSize) {
    if (!hdc || isEmptyRect(rect)) return;
    int s = 0, gap = 0;
    if (iconId != IconNone) {
        s = static_cast<int>(std::lround(dpi * iconSize / 96.0));
        gap = text.empty() ? 0 : static_cast<int>(std::lround(iconSize * 0.5 * dpi / 96.0));
    }
    const int width = rect.right - rect.left;
    int w = 0;
    if (!text.empty()) {
        w = std::min(textWidth(text, style), width - gap - s - 2);
        if (w < 1) w = 0;
    }
    const int x = rect.left + (width - w - gap - s) / 2;
    const int cy = (rect.top + rect.bottom) / 2;
    if (iconId != IconNone) drawIcon(iconId, {x, cy - s / 2, x + s, cy - s / 2 + s}, colour, 1.8f);
    if (w > 0)
        drawText(text, {x + s + gap, rect.top, x + s + gap + w + 2, rect.bottom}, style, colour,
                 TextVCenter | TextEllipsis);
}

void Painter::drawSwitch(const Palette& palette, const RECT& track, bool on, bool hover, bool disabled) {
    if (!hdc || isEmptyRect(track)) return;
    const bool dark = palette.dark;
    const float h = (track.bottom - track.top) / 2.0f;
    const float cy = (track.top + track.bottom) / 2.0f;
    const float knob = dpi * ((hover && !disabled) ? 7.0f : 6.0f) / 96.0f;
    const COLORREF outline = disabled ? palette.tertiaryText : palette.secondaryText;
    if (on) {
        const COLORREF colour = disabled ? pick(dark, grey(0x50), grey(0xC8))
                                : hover  ? hoveredAccent(palette)
                                         : palette.accent;
        fillRoundRect(track, h, colour, 1);
        fillCircle(track.right - h, cy, knob, disabled ? palette.card : palette.onAccent, 1);
        return;
    }
    const COLORREF colour =
        (hover && !disabled) ? blendColor(palette.card, palette.text, dark ? 8 : 4) : palette.card;
    fillRoundRect(track, h, colour, 1);
    strokeRoundRect(track, h, outline, 1, 1);
    fillCircle(track.left + h, cy, knob, outline, 1);
}

std::vector<D2D1_POINT_2F> gradientArcPoints(float cx, float cy, float r, float startDeg, float sweepDeg) {
    std::vector<D2D1_POINT_2F> points;
    if (!(std::fabs(sweepDeg) >= 0.5f)) return points;
    const int n = std::max(2, static_cast<int>(std::fabs(sweepDeg) / 3));
    for (int i = 0; i <= n; ++i) {
        const double angle = (startDeg + i * sweepDeg / n) * pi / 180;
        points.push_back({static_cast<float>(cx + r * std::cos(angle)), static_cast<float>(cy + r * std::sin(angle))});
    }
    return points;
}

void Painter::drawGradientArc(float cx, float cy, float r, float width, float startDeg, float sweepDeg,
                              COLORREF startColour, COLORREF endColour, float opacity) {
    if (!hdc || !(r > 0)) return;
    const std::vector<D2D1_POINT_2F> points = gradientArcPoints(cx, cy, r, startDeg, sweepDeg);
    if (points.empty()) return;
    if (usingDirect2D) {
        ComPtr<ID2D1PathGeometry> geometry = figureGeometry(resources_->d2dFactory.get(), points, false);
        ComPtr<ID2D1LinearGradientBrush> brush = gradientBrush(
            resources_->renderTarget.get(), {cx - r, cy - r}, {cx + r, cy + r}, startColour, endColour, opacity);
        if (geometry && brush)
            resources_->renderTarget->DrawGeometry(geometry.get(), brush.get(), width, resources_->roundStroke.get());
        return;
    }
    LOGBRUSH penBrush{BS_SOLID, startColour, 0};
    UniquePen pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND,
                               static_cast<DWORD>(std::max(1, static_cast<int>(width))), &penBrush, 0, nullptr));
    SelectedObject selected(hdc, pen.get());
    const std::vector<POINT> device = truncated(points);
    Polyline(hdc, device.data(), static_cast<int>(device.size()));
}

void Painter::drawAreaChart(const std::vector<float>& samples, size_t minSlots, const RECT& rect, float maxValue,
                            COLORREF line, int percent, COLORREF fill) {
    if (!hdc || samples.size() < 2 || isEmptyRect(rect) || !(maxValue > 0)) return;
    const size_t count = samples.size();
    const size_t slots = std::max(minSlots, count);
    const float step = static_cast<float>(rect.right - rect.left) / static_cast<float>(slots - 1);
    const float height = static_cast<float>(rect.bottom - rect.top);
    std::vector<D2D1_POINT_2F> points;
    for (size_t i = 0; i < count; ++i) {
        const float ratio = samples[i] / maxValue;
        // A sample that is not a number lies on the bottom edge.
        const float level = std::isfinite(ratio) ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
        points.push_back({rect.right - (count - 1 - i) * step, rect.bottom - height * level});
    }
    if (usingDirect2D) {
        std::vector<D2D1_POINT_2F> area;
        area.push_back({points.front().x, static_cast<float>(rect.bottom)});
        area.insert(area.end(), points.begin(), points.end());
        area.push_back({points.back().x, static_cast<float>(rect.bottom)});
        ComPtr<ID2D1PathGeometry> areaGeometry = figureGeometry(resources_->d2dFactory.get(), area, true);
        ComPtr<ID2D1PathGeometry> lineGeometry = figureGeometry(resources_->d2dFactory.get(), points, false);
        if (!areaGeometry || !lineGeometry) return;
        ID2D1DCRenderTarget* target = resources_->renderTarget.get();
        ComPtr<ID2D1LinearGradientBrush> gradient =
            gradientBrush(target, {0, static_cast<float>(rect.top)}, {0, static_cast<float>(rect.bottom)},
                          blendColor(fill, line, percent), fill, 1);
        if (gradient) target->FillGeometry(areaGeometry.get(), gradient.get(), nullptr);
        if (ID2D1SolidColorBrush* brush = resources_->solidBrush(line, 1))
            target->DrawGeometry(lineGeometry.get(), brush, 2, resources_->roundStroke.get());
        return;
    }
    UniquePen pen(CreatePen(PS_SOLID, 2, line));
    SelectedObject selected(hdc, pen.get());
    const std::vector<POINT> device = truncated(points);
    Polyline(hdc, device.data(), static_cast<int>(device.size()));
}

}  // namespace olvarin
