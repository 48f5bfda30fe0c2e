#include "toolkit/painter.h"

#include <algorithm>
#include <cmath>

namespace olvarin {

namespace {

constexpr TextStyle styleTable[textStyleCount] = {
    {9, 400, FontKind::Text},      {9, 400, FontKind::Text},      {9, 600, FontKind::Text},
    {10, 400, FontKind::Text},     {10, 600, FontKind::Text},     {10.5f, 600, FontKind::Text},
    {12, 600, FontKind::Display},  {15, 600, FontKind::Display},  {16, 700, FontKind::Display},
    {21, 600, FontKind::Display},  {18, 600, FontKind::Display},  {9.5f, 400, FontKind::Mono},
    {9, 400, FontKind::Mono},
};

const wchar_t* preferredFamily(FontKind kind) {
    switch (kind) {
    case FontKind::Display: return L"Segoe UI Variable Display";
    case FontKind::Mono: return L"Cascadia Mono";
    default: return L"Segoe UI Variable Text";
    }
}

const wchar_t* fallbackFamily(FontKind kind) { return kind == FontKind::Mono ? L"Consolas" : L"Segoe UI"; }

bool validStyle(int style) { return style >= 0 && style < textStyleCount; }

D2D1_RECT_F rectF(const RECT& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
            static_cast<float>(r.bottom)};
}

// The screen's device context for measuring outside a paint.
struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc) ReleaseDC(nullptr, dc);
    }
};

}  // namespace

bool isEmptyRect(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

void paintThroughBackBuffer(HWND window, const std::function<void(HDC dc, const RECT& client)>& paint) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    if (!isEmptyRect(client)) {
        UniqueMemoryDc memory(CreateCompatibleDC(dc));
        UniqueBitmap bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
        if (memory && bitmap) {
            SelectedObject selected(memory.get(), bitmap.get());
            paint(memory.get(), client);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
        }
    }
    EndPaint(window, &ps);
}

HBITMAP createTopDownBitmap(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

TextStyle textStyle(int style) { return validStyle(style) ? styleTable[style] : styleTable[Body]; }

COLORREF blendColor(COLORREF from, COLORREF toward, int percent) {
    const int p = std::clamp(percent, 0, 100);
    auto mix = [p](int a, int b) { return (a * (100 - p) + b * p) / 100; };
    return RGB(mix(GetRValue(from), GetRValue(toward)), mix(GetGValue(from), GetGValue(toward)),
               mix(GetBValue(from), GetBValue(toward)));
}

// ---- GraphicsResources ----

bool GraphicsResources::ensureDirect2D() {
    if (renderTarget) return true;
    if (direct2DFailed) return false;
    auto giveUp = [this] {
        renderTarget.reset();
        direct2DFailed = true;
        return false;
    };
    // Any value, also an empty one, switches Direct2D off.
    if (GetEnvironmentVariableW(L"MERRIK_NO_D2D", nullptr, 0) != 0) return giveUp();
    if (!d2dFactory && FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory),
                                                nullptr, d2dFactory.putVoid())))
        return giveUp();
    if (!dwriteFactory &&
        FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(dwriteFactory.put()))))
        return giveUp();
    if (!roundStroke) {
        D2D1_STROKE_STYLE_PROPERTIES props{D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND, D2D1_CAP_STYLE_ROUND,
                                           D2D1_LINE_JOIN_ROUND, 10.0f, D2D1_DASH_STYLE_SOLID, 0.0f};
        // Without it Direct2D strokes with its default style.
        d2dFactory->CreateStrokeStyle(&props, nullptr, 0, roundStroke.put());
    }
    D2D1_RENDER_TARGET_PROPERTIES props{};
    props.type = D2D1_RENDER_TARGET_TYPE_SOFTWARE;
    props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
    props.dpiX = 96;
    props.dpiY = 96;
    props.usage = D2D1_RENDER_TARGET_USAGE_NONE;
    props.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
    if (FAILED(d2dFactory->CreateDCRenderTarget(&props, renderTarget.put()))) return giveUp();
    return true;
}

ID2D1SolidColorBrush* GraphicsResources::solidBrush(COLORREF colour, float opacity) {
    if (!renderTarget) return nullptr;
    const long alpha = std::lround(std::clamp(opacity, 0.0f, 1.0f) * 255.0f);
    const uint64_t key = (static_cast<uint64_t>(alpha) << 32) | static_cast<uint32_t>(colour);
    auto found = brushes.find(key);
    if (found != brushes.end()) return found->second.get();
    D2D1_COLOR_F c{GetRValue(colour) / 255.0f, GetGValue(colour) / 255.0f, GetBValue(colour) / 255.0f,
                   alpha / 255.0f};
    ComPtr<ID2D1SolidColorBrush> brush;
    // A brush that cannot be made is not cached: the primitive is skipped and tried again next time.
    if (FAILED(renderTarget->CreateSolidColorBrush(&c, nullptr, brush.put()))) return nullptr;
    return brushes.emplace(key, std::move(brush)).first->second.get();
}

IDWriteTextFormat* GraphicsResources::textFormat(int style, int dpi) {
    if (!validStyle(style)) return nullptr;
    if (textFormats[style]) return textFormats[style].get();
    if (!dwriteFactory) return nullptr;
    const TextStyle ts = textStyle(style);
    std::wstring& family = familyNames[static_cast<int>(ts.family)];
    if (family.empty()) {
        family = fallbackFamily(ts.family);
        ComPtr<IDWriteFontCollection> fonts;
        if (SUCCEEDED(dwriteFactory->GetSystemFontCollection(fonts.put(), FALSE)) && fonts) {
            UINT32 index = 0;
            BOOL exists = FALSE;
            if (SUCCEEDED(fonts->FindFamilyName(preferredFamily(ts.family), &index, &exists)) && exists)
                family = preferredFamily(ts.family);
        }
    }
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(dwriteFactory->CreateTextFormat(family.c_str(), nullptr, static_cast<DWRITE_FONT_WEIGHT>(ts.weight),
                                               DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                               dpi * ts.sizePt / 72.0f, L"", format.put())) ||
        !format)
        return nullptr;
    ComPtr<IDWriteInlineObject> sign;
    dwriteFactory->CreateEllipsisTrimmingSign(format.get(), sign.put());
    textFormats[style] = std::move(format);
    ellipsisSigns[style] = std::move(sign);
    return textFormats[style].get();
}

IDWriteInlineObject* GraphicsResources::ellipsisSign(int style) {
    return validStyle(style) ? ellipsisSigns[style].get() : nullptr;
}

void GraphicsResources::releaseDeviceResources() {
    brushes.clear();
    renderTarget.reset();
}

void GraphicsResources::destroy() {
    releaseDeviceResources();
    for (int i = 0; i < textStyleCount; ++i) {
        textFormats[i].reset();
        ellipsisSigns[i].reset();
    }
    fonts.clear();
    for (int i = 0; i < iconCount; ++i) {
        strokeGeometries[i].reset();
        fillGeometries[i].reset();
    }
    roundStroke.reset();
    dwriteFactory.reset();
    d2dFactory.reset();
    for (auto& name : familyNames) name.clear();
}

// ---- Painter ----

Painter& painter() {
    static Painter instance;
    return instance;
}

Painter::~Painter() {
    if (resources_) {
        resources_->destroy();
        delete resources_;
        resources_ = nullptr;
    }
}

GraphicsResources* Painter::resources() {
    if (!resources_) resources_ = new GraphicsResources();
    return resources_;
}

bool Painter::begin(HDC dc, const RECT& clip, POINT newOrigin) {
    hdc = dc;
    origin = newOrigin;
    usingDirect2D = false;
    GraphicsResources* r = resources();
    if (!isEmptyRect(clip) && r->ensureDirect2D()) {
        RECT bound{clip.left - origin.x, clip.top - origin.y, clip.right - origin.x, clip.bottom - origin.y};
        if (SUCCEEDED(r->renderTarget->BindDC(dc, &bound))) {
            ID2D1DCRenderTarget* target = r->renderTarget.get();
            target->SetDpi(96, 96);
            target->BeginDraw();
            D2D1_MATRIX_3X2_F shift{};
            shift._11 = 1;
            shift._22 = 1;
            shift._31 = static_cast<float>(-clip.left);
            shift._32 = static_cast<float>(-clip.top);
            target->SetTransform(&shift);
            target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
            target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_CLEARTYPE);
            usingDirect2D = true;
            return true;
        }
    }
    SetViewportOrgEx(dc, -origin.x, -origin.y, &savedViewportOrigin);
    return false;
}

void Painter::end() {
    if (usingDirect2D) {
        usingDirect2D = false;
        if (resources_->renderTarget->EndDraw() == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) resources_->releaseDeviceResources();
    } else if (hdc) {
        SetViewportOrgEx(hdc, savedViewportOrigin.x, savedViewportOrigin.y, nullptr);
    }
    hdc = nullptr;
}

void Painter::setDpi(int newDpi) {
    if (newDpi == dpi) return;
    dpi = newDpi;
    if (!resources_) return;
    for (int i = 0; i < textStyleCount; ++i) {
        resources_->textFormats[i].reset();
        resources_->ellipsisSigns[i].reset();
    }
}

HFONT Painter::font(int style) { return font(style, dpi); }

HFONT Painter::font(int style, int atDpi) {
    if (!validStyle(style)) return nullptr;
    UniqueFont& cached = resources()->fonts[{atDpi, style}];
    if (cached) return cached.get();
    const TextStyle ts = textStyle(style);
    const int weight = ts.weight >= 700 ? 700 : ts.weight >= 600 ? 600 : 400;
    const int height = -static_cast<int>(std::lround(atDpi * ts.sizePt / 72.0f));
    cached.reset(CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             fallbackFamily(ts.family)));
    return cached.get();
}

namespace {

// DirectWrite's measurement of one text, or -1 when DirectWrite cannot give one (no Direct2D, no
// format, no layout, or a layout that measures nothing): the caller then measures with GDI.
int directWriteMeasure(GraphicsResources* r, const std::wstring& text, int style, int dpi, bool wrapped,
                       float maxWidth, float maxHeight) {
    if (!r->ensureDirect2D() || !r->dwriteFactory) return -1;
    IDWriteTextFormat* format = r->textFormat(style, dpi);
    if (!format) return -1;
    format->SetWordWrapping(wrapped ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
    ComPtr<IDWriteTextLayout> layout;
    if (FAILED(r->dwriteFactory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format, maxWidth,
                                                  maxHeight, layout.put())) ||
        !layout)
        return -1;
    DWRITE_TEXT_METRICS metrics{};
    if (FAILED(layout->GetMetrics(&metrics))) return -1;
    const float value = wrapped ? metrics.height : metrics.widthIncludingTrailingWhitespace;
    if (!(value > 0)) return -1;
    return static_cast<int>(std::ceil(value));
}

}  // namespace

int32_t Painter::textWidth(const std::wstring& text, int style) {
    if (text.empty() || !validStyle(style)) return 0;
    const int measured = directWriteMeasure(resources(), text, style, dpi, false, 100000, 1000);
    if (measured >= 0) return measured;
    ScreenDc screen;
    SelectedObject selected(screen.dc, font(style));
    SIZE size{};
    GetTextExtentPoint32W(screen.dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

int32_t Painter::textHeight(const std::wstring& text, int style, int width) {
    if (text.empty() || width < 1 || !validStyle(style)) return 0;
    const int measured =
        directWriteMeasure(resources(), text, style, dpi, true, static_cast<float>(width), 100000);
    if (measured >= 0) return measured;
    ScreenDc screen;
    SelectedObject selected(screen.dc, font(style));
    RECT rect{0, 0, width, 0};
    DrawTextW(screen.dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return rect.bottom;
}

COLORREF Painter::gdiColour(COLORREF colour, float opacity) const {
    if (opacity >= 1.0f) return colour;
    return blendColor(blendBackground, colour, static_cast<int>(opacity * 100.0f));
}

void gdiRoundRect(HDC dc, const RECT& rect, int radius, COLORREF fill, COLORREF border, bool filled, int penWidth) {
    UniqueBrush brush(filled ? CreateSolidBrush(fill) : nullptr);
    UniquePen pen(CreatePen(PS_SOLID, std::max(1, penWidth), border));
    SelectedObject selectedBrush(dc, filled ? static_cast<HGDIOBJ>(brush.get()) : GetStockObject(NULL_BRUSH));
    SelectedObject selectedPen(dc, pen.get());
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, 2 * radius, 2 * radius);
}

void Painter::fillRect(const RECT& rect, COLORREF colour, float opacity) {
    if (!hdc || isEmptyRect(rect)) return;
    if (usingDirect2D) {
        if (auto* brush = resources_->solidBrush(colour, opacity)) {
            const D2D1_RECT_F r = rectF(rect);
            resources_->renderTarget->FillRectangle(&r, brush);
        }
        return;
    }
    UniqueBrush brush(CreateSolidBrush(gdiColour(colour, opacity)));
    FillRect(hdc, &rect, brush.get());
}

void Painter::fillRoundRect(const RECT& rect, float radius, COLORREF colour, float opacity) {
    if (!hdc || isEmptyRect(rect)) return;
    if (usingDirect2D) {
        if (auto* brush = resources_->solidBrush(colour, opacity)) {
            const D2D1_ROUNDED_RECT r{rectF(rect), radius, radius};
            resources_->renderTarget->FillRoundedRectangle(&r, brush);
        }
        return;
    }
    const COLORREF c = gdiColour(colour, opacity);
    gdiRoundRect(hdc, rect, static_cast<int>(radius), c, c, true, 1);
}

void Painter::strokeRoundRect(const RECT& rect, float radius, COLORREF colour, float width, float opacity) {
    if (!hdc || isEmptyRect(rect)) return;
    if (usingDirect2D) {
        if (auto* brush = resources_->solidBrush(colour, opacity)) {
            const float inset = width / 2;
            const D2D1_RECT_F f = rectF(rect);
            const D2D1_ROUNDED_RECT r{{f.left + inset, f.top + inset, f.right - inset, f.bottom - inset}, radius,
                                      radius};
            resources_->renderTarget->DrawRoundedRectangle(&r, brush, width, nullptr);
        }
        return;
    }
    const COLORREF c = gdiColour(colour, opacity);
    gdiRoundRect(hdc, rect, static_cast<int>(radius), c, c, false, static_cast<int>(width));
}

void Painter::fillRoundRectBordered(const RECT& rect, float radius, COLORREF fill, COLORREF border) {
    fillRoundRect(rect, radius, fill, 1);
    strokeRoundRect(rect, radius, border, 1, 1);
}

void Painter::fillCircle(float cx, float cy, float r, COLORREF colour, float opacity) {
    if (!hdc || !(r > 0)) return;
    if (usingDirect2D) {
        if (auto* brush = resources_->solidBrush(colour, opacity)) {
            const D2D1_ELLIPSE e{{cx, cy}, r, r};
            resources_->renderTarget->FillEllipse(&e, brush);
        }
        return;
    }
    const COLORREF c = gdiColour(colour, opacity);
    UniqueBrush brush(CreateSolidBrush(c));
    UniquePen pen(CreatePen(PS_SOLID, 1, c));
    SelectedObject selectedBrush(hdc, brush.get());
    SelectedObject selectedPen(hdc, pen.get());
    Ellipse(hdc, static_cast<int>(cx - r), static_cast<int>(cy - r), static_cast<int>(cx + r),
            static_cast<int>(cy + r));
}

void Painter::drawLine(float x1, float y1, float x2, float y2, COLORREF colour, float width, float opacity) {
    if (!hdc) return;
    if (usingDirect2D) {
        if (auto* brush = resources_->solidBrush(colour, opacity))
            resources_->renderTarget->DrawLine({x1, y1}, {x2, y2}, brush, width, resources_->roundStroke.get());
        return;
    }
    UniquePen pen(CreatePen(PS_SOLID, std::max(1, static_cast<int>(width)), gdiColour(colour, opacity)));
    SelectedObject selectedPen(hdc, pen.get());
    MoveToEx(hdc, static_cast<int>(x1), static_cast<int>(y1), nullptr);
    LineTo(hdc, static_cast<int>(x2), static_cast<int>(y2));
}

void Painter::drawText(const std::wstring& text, const RECT& rect, int style, COLORREF colour, unsigned flags) {
    if (text.empty() || !hdc || isEmptyRect(rect) || !validStyle(style)) return;
    if (usingDirect2D) {
        IDWriteTextFormat* format = resources_->textFormat(style, dpi);
        ID2D1SolidColorBrush* brush = resources_->solidBrush(colour, 1);
        if (!format || !brush) return;
        const bool wrap = flags & TextWrap;
        format->SetTextAlignment((flags & TextCenter)  ? DWRITE_TEXT_ALIGNMENT_CENTER
                                 : (flags & TextRight) ? DWRITE_TEXT_ALIGNMENT_TRAILING
                                                       : DWRITE_TEXT_ALIGNMENT_LEADING);
        format->SetParagraphAlignment((flags & TextVCenter)  ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER
                                      : (flags & TextBottom) ? DWRITE_PARAGRAPH_ALIGNMENT_FAR
                                                             : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
        format->SetWordWrapping(wrap ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
        DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_NONE, 0, 0};
        IDWriteInlineObject* sign = nullptr;
        if (flags & TextEllipsis) {
            trimming.granularity = wrap ? DWRITE_TRIMMING_GRANULARITY_WORD : DWRITE_TRIMMING_GRANULARITY_CHARACTER;
            sign = resources_->ellipsisSign(style);
        }
        format->SetTrimming(&trimming, sign);
        const D2D1_RECT_F r = rectF(rect);
        ID2D1DCRenderTarget* target = resources_->renderTarget.get();
        // The clip option alone leaves overflowing lines visible under Wine; the clip rectangle
        // holds on every renderer.
        target->PushAxisAlignedClip(&r, D2D1_ANTIALIAS_MODE_ALIASED);
        target->DrawText(text.c_str(), static_cast<UINT32>(text.size()), format, &r, brush,
                         D2D1_DRAW_TEXT_OPTIONS_CLIP, DWRITE_MEASURING_MODE_NATURAL);
        target->PopAxisAlignedClip();
        return;
    }
    UINT format = DT_NOPREFIX;
    if (flags & TextCenter)
        format |= DT_CENTER;
    else if (flags & TextRight)
        format |= DT_RIGHT;
    if (flags & TextWrap) {
        format |= DT_WORDBREAK;
        if (flags & TextEllipsis) format |= DT_WORD_ELLIPSIS;
    } else {
        format |= DT_SINGLELINE;
        if (flags & TextVCenter)
            format |= DT_VCENTER;
        else if (flags & TextBottom)
            format |= DT_BOTTOM;
        if (flags & TextEllipsis) format |= DT_END_ELLIPSIS;
    }
    SelectedObject selected(hdc, font(style));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colour);
    RECT copy = rect;
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &copy, format);
}

}  // namespace olvarin
