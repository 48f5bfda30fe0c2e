// A memory bitmap the painter draws into, with its pixels read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "toolkit/painter.h"

namespace olvarin::paint_test {

// The painter's renderer is fixed per process: MERRIK_NO_D2D selects GDI.
inline bool gdiOnly() { return GetEnvironmentVariableW(L"MERRIK_NO_D2D", nullptr, 0) != 0; }

// A 32-bit top-down bitmap whose pixels the caller reads through bits.
inline HBITMAP topDownBitmap(int width, int height, void** bits) {
    return createTopDownBitmap(nullptr, width, height, bits);
}

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        void* bits = nullptr;
        bitmap_.reset(topDownBitmap(width, height, &bits));
        bits_ = static_cast<uint32_t*>(bits);
        dc_.reset(CreateCompatibleDC(nullptr));
        previous_ = SelectObject(dc_.get(), bitmap_.get());
    }
    ~Canvas() { SelectObject(dc_.get(), previous_); }

    HDC dc() const { return dc_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    RECT bounds() const { return {0, 0, width_, height_}; }

    // One paint over the whole canvas on a background; returns what Painter::begin returned.
    bool paint(COLORREF background, const std::function<void(Painter&)>& body, POINT origin = {0, 0}) {
        Painter& p = painter();
        const RECT clip{origin.x, origin.y, origin.x + width_, origin.y + height_};
        const bool direct2D = p.begin(dc_.get(), clip, origin);
        p.blendBackground = background;
        p.fillRect(clip, background, 1);
        body(p);
        p.end();
        GdiFlush();
        return direct2D;
    }

    COLORREF pixel(int x, int y) const {
        const uint32_t v = bits_[y * width_ + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

    // Pixels that differ from the background in a rectangle (clipped to the canvas).
    int countNot(COLORREF background, RECT area) const {
        int n = 0;
        for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(height_, static_cast<int>(area.bottom)); ++y)
            for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(width_, static_cast<int>(area.right)); ++x)
                if (pixel(x, y) != background) ++n;
        return n;
    }
    int countNot(COLORREF background) const { return countNot(background, bounds()); }

    // Changed pixels outside a rectangle.
    int countOutside(COLORREF background, RECT inside) const {
        return countNot(background) - countNot(background, inside);
    }

    // The smallest rectangle holding every changed pixel (empty when none changed).
    RECT inkBounds(COLORREF background) const {
        RECT r{width_, height_, 0, 0};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (pixel(x, y) != background) {
                    r.left = std::min(r.left, static_cast<LONG>(x));
                    r.top = std::min(r.top, static_cast<LONG>(y));
                    r.right = std::max(r.right, static_cast<LONG>(x + 1));
                    r.bottom = std::max(r.bottom, static_cast<LONG>(y + 1));
                }
        return r;
    }

    // The changed pixels outside a rectangle, as "x,y" pairs, for failure messages.
    std::string listOutside(COLORREF background, RECT inside) const {
        std::string list;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (pixel(x, y) != background && !(x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom))
                    list += std::to_string(x) + "," + std::to_string(y) + " ";
        return list;
    }

private:
    int width_, height_;
    UniqueBitmap bitmap_;
    UniqueMemoryDc dc_;
    uint32_t* bits_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// Colours equal within a tolerance per channel (antialiasing, gamma).
inline bool closeTo(COLORREF a, COLORREF b, int tolerance = 2) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Whether the text drawn in an area ends in an ellipsis: the last few inked columns hold only the
// low dots, while a cut capital letter reaches up to the top of the ink.
inline bool endsInDots(const Canvas& canvas, COLORREF background, RECT area) {
    auto inked = [&](int x, int y) { return !closeTo(canvas.pixel(x, y), background, 80); };
    int top = INT32_MAX, bottom = -1, right = -1;
    for (int y = std::max(0, static_cast<int>(area.top)); y < std::min(canvas.height(), static_cast<int>(area.bottom)); ++y)
        for (int x = std::max(0, static_cast<int>(area.left)); x < std::min(canvas.width(), static_cast<int>(area.right)); ++x)
            if (inked(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                right = std::max(right, x);
            }
    if (right < 0 || bottom - top < 6) return false;
    for (int x = right - 5; x <= right; ++x)
        for (int y = top; y < top + (bottom - top) / 2; ++y)
            if (inked(x, y)) return false;
    return true;
}

inline std::string hex(COLORREF c) {
    char text[8];
    snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

}  // namespace olvarin::paint_test
