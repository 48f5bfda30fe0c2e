// The light and dark colour themes and the colours derived from them.
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <cstdint>
#include <vector>

namespace olvarin {

// The view passes its button style 0-3 straight through; other values draw the Standard face.
enum ButtonKind : int32_t {
    ButtonStandard = 0,
    ButtonAccent = 1,
    ButtonSubtle = 2,
    ButtonDanger = 3,
};

struct Palette {
    bool dark = false;
    COLORREF windowBackground = 0;
    COLORREF card = 0;
    COLORREF border = 0;
    COLORREF strongBorder = 0;
    COLORREF text = 0;
    COLORREF secondaryText = 0;
    COLORREF tertiaryText = 0;
    COLORREF accent = 0;
    COLORREF onAccent = 0;
    COLORREF success = 0;
    COLORREF warning = 0;
    COLORREF error = 0;

    // A colour moved slightly toward the text colour: the hover tint of a control drawn on it.
    COLORREF hoverColor(COLORREF c) const;
    // Background of a selected list row.
    COLORREF selectionColor() const;
    COLORREF buttonTextColor(int kind, bool pressed, bool disabled) const;
};

Palette makePalette(bool dark);

// The busy spinner's arc as a polyline: one segment per 3 degrees of sweep, at least 2; none for
// a sweep below half a degree.
std::vector<D2D1_POINT_2F> gradientArcPoints(float cx, float cy, float r, float startDeg, float sweepDeg);

}  // namespace olvarin
