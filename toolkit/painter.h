// The one drawing context of the program: Direct2D and DirectWrite bound to a GDI device context
// for each paint, with GDI drawing the same calls when Direct2D is not available.
#pragma once

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/handles.h"

namespace olvarin {

struct Palette;

// Owners of GDI objects and of a screen device context.
template <typename T>
struct CloseGdiObject {
    static T invalid() { return nullptr; }
    void operator()(T h) const { DeleteObject(h); }
};
using UniqueFont = Unique<HFONT, CloseGdiObject<HFONT>>;
using UniquePen = Unique<HPEN, CloseGdiObject<HPEN>>;
using UniqueBrush = Unique<HBRUSH, CloseGdiObject<HBRUSH>>;
using UniqueBitmap = Unique<HBITMAP, CloseGdiObject<HBITMAP>>;
struct CloseMemoryDc {
    static HDC invalid() { return nullptr; }
    void operator()(HDC h) const { DeleteDC(h); }
};
using UniqueMemoryDc = Unique<HDC, CloseMemoryDc>;

// Selects a GDI object into a device context for one scope.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~SelectedObject() {
        if (previous_) SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Index into the text-style table.
enum TextStyleId : int32_t {
    Caption = 0,
    Small = 1,
    SmallStrong = 2,
    Body = 3,
    BodyStrong = 4,
    Subtitle = 5,
    Heading = 6,
    Title = 7,
    TitleBold = 8,
    PageTitle = 9,
    Display = 10,
    Mono = 11,
    MonoSmall = 12,
};
constexpr int textStyleCount = 13;

enum class FontKind : int32_t { Text = 0, Display = 1, Mono = 2 };

struct TextStyle {
    float sizePt = 10;
    int32_t weight = 400;
    FontKind family = FontKind::Text;
};

// The style's row; the Body row for an index outside the table.
TextStyle textStyle(int style);

// Bits of the flags of Painter::drawText. None set: left, top, one line, no trimming.
enum TextFlag : unsigned {
    TextCenter = 0x01,
    TextRight = 0x02,
    TextVCenter = 0x04,
    TextBottom = 0x08,
    TextWrap = 0x10,
    TextEllipsis = 0x20,
};

constexpr int iconCount = 76;

// Mixes two colours channel by channel; percent 0 gives from, 100 gives toward.
COLORREF blendColor(COLORREF from, COLORREF toward, int percent);

// Direct2D, DirectWrite and GDI objects the painter keeps between paints.
struct GraphicsResources {
    ComPtr<ID2D1Factory> d2dFactory;
    ComPtr<IDWriteFactory> dwriteFactory;
    ComPtr<ID2D1DCRenderTarget> renderTarget;
    ComPtr<ID2D1StrokeStyle> roundStroke;
    std::map<uint64_t, ComPtr<ID2D1SolidColorBrush>> brushes;
    ComPtr<IDWriteTextFormat> textFormats[textStyleCount];
    ComPtr<IDWriteInlineObject> ellipsisSigns[textStyleCount];
    // Keyed by dpi and style. A font stays until the painter goes: a window at another dpi (an open
    // dialog while the main window moves to another monitor) may still use it.
    std::map<std::pair<int, int>, UniqueFont> fonts;
    ComPtr<ID2D1PathGeometry> strokeGeometries[iconCount];
    ComPtr<ID2D1PathGeometry> fillGeometries[iconCount];
    std::wstring familyNames[3];
    bool direct2DFailed = false;

    // Direct2D is usable now; a failed set-up (or MERRIK_NO_D2D) turns it off for good.
    bool ensureDirect2D();
    // Cached; null when the brush cannot be made.
    ID2D1SolidColorBrush* solidBrush(COLORREF colour, float opacity);
    // Cached per style at the DPI it was made at; null without DirectWrite or for an unknown style.
    IDWriteTextFormat* textFormat(int style, int dpi);
    IDWriteInlineObject* ellipsisSign(int style);
    // Cached per icon and part; null without Direct2D, for an empty part or an unknown id.
    ID2D1PathGeometry* iconGeometry(int id, bool fillPart);
    void releaseDeviceResources();
    void destroy();
};

// Immediate-mode painter: begin on a device context, draw, end. One instance, UI thread only.
struct Painter {
    GraphicsResources* resources_ = nullptr;
    HDC hdc = nullptr;
    POINT origin{};
    POINT savedViewportOrigin{};
    int32_t dpi = 96;
    // GDI has no transparency: opacity below 1 is blended against this colour.
    COLORREF blendBackground = 0;
    bool usingDirect2D = false;

    Painter() = default;
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    GraphicsResources* resources();

    // Caller point p lands on device pixel p - origin. True when Direct2D draws this paint.
    bool begin(HDC dc, const RECT& clip, POINT origin);
    void end();

    void setDpi(int newDpi);
    // Owned by the painter and kept until it goes; null for an unknown style.
    HFONT font(int style);
    HFONT font(int style, int atDpi);
    int32_t textWidth(const std::wstring& text, int style);
    int32_t textHeight(const std::wstring& text, int style, int width);

    void fillRect(const RECT& rect, COLORREF colour, float opacity);
    void fillRoundRect(const RECT& rect, float radius, COLORREF colour, float opacity);
    void strokeRoundRect(const RECT& rect, float radius, COLORREF colour, float width, float opacity);
    void fillRoundRectBordered(const RECT& rect, float radius, COLORREF fill, COLORREF border);
    void fillCircle(float cx, float cy, float r, COLORREF colour, float opacity);
    void drawLine(float x1, float y1, float x2, float y2, COLORREF colour, float width, float opacity);
    void drawText(const std::wstring& text, const RECT& rect, int style, COLORREF colour, unsigned flags);

    // Vector icons (icons.cpp).
    void drawIcon(int id, const RECT& rect, COLORREF colour, float strokeWidth);

    // Control faces (palette.cpp).
    void drawButtonFace(const Palette& palette, const RECT& rect, int kind, bool hover, bool pressed,
                        bool disabled);
    void drawIconLabel(const RECT& rect, int iconId, const std::wstring& text, int style, COLORREF colour,
                       int iconSize);
    void drawSwitch(const Palette& palette, const RECT& track, bool on, bool hover, bool disabled);
    void drawGradientArc(float cx, float cy, float r, float width, float startDeg, float sweepDeg,
                         COLORREF startColour, COLORREF endColour, float opacity);
    void drawAreaChart(const std::vector<float>& samples, size_t minSlots, const RECT& rect, float maxValue,
                       COLORREF line, int percent, COLORREF fill);

    // The colour GDI draws for a colour at an opacity.
    COLORREF gdiColour(COLORREF colour, float opacity) const;
};

Painter& painter();

// The painter at a window's own dpi for one scope (a dialog that keeps the dpi it opened with while
// the main window moves on), then at the dpi it had.
class PainterDpiScope {
public:
    explicit PainterDpiScope(int dpi) : saved_(painter().dpi) { painter().setDpi(dpi); }
    ~PainterDpiScope() { painter().setDpi(saved_); }
    PainterDpiScope(const PainterDpiScope&) = delete;
    PainterDpiScope& operator=(const PainterDpiScope&) = delete;

private:
    int saved_;
};

// GDI rounded rectangle: filled with fill (or hollow) and outlined with a pen of border.
void gdiRoundRect(HDC dc, const RECT& rect, int radius, COLORREF fill, COLORREF border, bool filled, int penWidth);

bool isEmptyRect(const RECT& rect);

// Answers WM_PAINT for a window that paints itself: paint draws the whole client area into a memory
// bitmap, which one BitBlt puts on the screen, so nothing flickers. Nothing is drawn for an empty
// client area.
void paintThroughBackBuffer(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint);

// A 32-bit top-down DIB section (rows from the top, 0x00RRGGBB pixels) whose pixels the caller
// reaches through bits; dc may be null. Null when it cannot be made.
HBITMAP createTopDownBitmap(HDC dc, int width, int height, void** bits);

}  // namespace olvarin
