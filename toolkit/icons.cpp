#include "toolkit/icons.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "toolkit/painter.h"

namespace olvarin {

namespace {

struct IconRow {
    int32_t id;
    const char* stroke;
    const char* fill;
};

// Written by scripts/make-icon-rows.py; increasing ids, 1..75 without the gear.
constexpr IconRow iconRows[] = {
#include "toolkit/icon_rows.inc"
};

constexpr double pi = 3.14159265358979323846;
constexpr float boxSlack = 1e-3f;

// False also for NaN, so no runaway number gets into a figure.
bool insideBox(PointF p) {
    return p.x >= -boxSlack && p.x <= 24 + boxSlack && p.y >= -boxSlack && p.y <= 24 + boxSlack;
}

bool allInsideBox(const std::vector<PointF>& points) {
    return std::all_of(points.begin(), points.end(), insideBox);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }

// Reads the path text byte by byte.
struct PathReader {
    const char* p;

    static bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n'; }
    void skipSeparators() {
        while (separator(*p)) ++p;
    }

    // Numbers are plain decimals: sign, digits, point, digits. There is no exponent, so in "2E12"
    // the E is always the ellipse command.
    bool readNumber(float& out) {
        skipSeparators();
        const char* start = p;
        const char* q = p;
        if (*q == '+' || *q == '-') ++q;
        const char* digitsStart = q;
        int digits = 0;
        while (isDigit(*q)) ++q, ++digits;
        if (*q == '.') {
            ++q;
            while (isDigit(*q)) ++q, ++digits;
        }
        if (digits == 0) return false;
        float value = 0;
        if (std::from_chars(digitsStart, q, value).ec != std::errc()) return false;
        out = *start == '-' ? -value : value;
        p = q;
        return true;
    }

    bool readNumbers(float* out, int count) {
        const char* start = p;
        for (int i = 0; i < count; ++i) {
            if (!readNumber(out[i])) {
                p = start;
                return false;
            }
        }
        return true;
    }

    // An arc flag is exactly one character, 0 or 1.
    bool readFlag(bool& out) {
        skipSeparators();
        if (*p != '0' && *p != '1') return false;
        out = *p++ == '1';
        return true;
    }
};

std::vector<PointF> cubicPoints(PointF p0, PointF c1, PointF c2, PointF end) {
    std::vector<PointF> points;
    for (int i = 1; i <= 12; ++i) {
        const float t = i / 12.0f;
        const float u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        points.push_back({a * p0.x + b * c1.x + c * c2.x + d * end.x, a * p0.y + b * c1.y + c * c2.y + d * end.y});
    }
    return points;
}

std::vector<PointF> quadPoints(PointF p0, PointF c, PointF end) {
    std::vector<PointF> points;
    for (int i = 1; i <= 10; ++i) {
        const float t = i / 10.0f;
        const float u = 1 - t;
        points.push_back({u * u * p0.x + 2 * u * t * c.x + t * t * end.x, u * u * p0.y + 2 * u * t * c.y + t * t * end.y});
    }
    return points;
}

// SVG's endpoint arc, converted to its centre form and flattened.
std::vector<PointF> arcPoints(PointF from, double rx, double ry, double rotationDeg, bool largeArc, bool sweep,
                              PointF to) {
    const double x0 = from.x, y0 = from.y, x = to.x, y = to.y;
    if (std::fabs(x0 - x) < 1e-6 && std::fabs(y0 - y) < 1e-6) return {};
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (rx < 1e-6 || ry < 1e-6) return {to};
    const double phi = rotationDeg * pi / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double d = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    double k = d > 0 ? std::sqrt(std::max(0.0, (rx * rx * ry * ry - d) / d)) : 0;
    if (largeArc == sweep) k = -k;
    const double cxr = k * rx * y1 / ry, cyr = -k * ry * x1 / rx;
    const double cx = cosPhi * cxr - sinPhi * cyr + (x0 + x) / 2, cy = sinPhi * cxr + cosPhi * cyr + (y0 + y) / 2;
    const double ux = (x1 - cxr) / rx, uy = (y1 - cyr) / ry, vx = (-x1 - cxr) / rx, vy = (-y1 - cyr) / ry;
    const double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (sweep && delta < 0) delta += 2 * pi;
    if (!sweep && delta > 0) delta -= 2 * pi;
    const int n = std::max(4, static_cast<int>(std::ceil(std::fabs(delta) / (pi / 16))));
    std::vector<PointF> points;
    for (int i = 1; i <= n; ++i) {
        const double theta = theta1 + i * delta / n;
        points.push_back({static_cast<float>(cx + rx * cosPhi * std::cos(theta) - ry * sinPhi * std::sin(theta)),
                          static_cast<float>(cy + rx * sinPhi * std::cos(theta) + ry * cosPhi * std::sin(theta))});
    }
    points.back() = to;
    return points;
}

Subpath ellipse(float cx, float cy, float rx, float ry) {
    Subpath s;
    s.closed = true;
    for (int i = 0; i < 48; ++i) {
        const double a = i * 2 * pi / 48;
        s.points.push_back({static_cast<float>(cx + rx * std::cos(a)), static_cast<float>(cy + ry * std::sin(a))});
    }
    return s;
}

Subpath roundedRect(float x, float y, float w, float h, float r) {
    const float rr = std::min(std::min(w, h) / 2, r);
    const PointF centres[4] = {{x + w - rr, y + rr}, {x + w - rr, y + h - rr}, {x + rr, y + h - rr}, {x + rr, y + rr}};
    const int starts[4] = {-90, 0, 90, 180};
    Subpath s;
    s.closed = true;
    for (int corner = 0; corner < 4; ++corner) {
        for (int step = 0; step <= 6; ++step) {
            const double a = (starts[corner] + 15 * step) * pi / 180;
            s.points.push_back({static_cast<float>(centres[corner].x + rr * std::cos(a)),
                                static_cast<float>(centres[corner].y + rr * std::sin(a))});
        }
    }
    return s;
}

// Collects figures into one icon part; every point it takes lies inside the box.
struct PathBuilder {
    std::vector<Subpath>& part;
    int current = -1;
    PointF start{};
    PointF point{};  // the current point

    void beginSubpath(PointF p) {
        part.push_back({{p}, false});
        current = static_cast<int>(part.size()) - 1;
        start = p;
    }

    // Appends a segment's points, beginning a subpath at from when none is current.
    bool segment(PointF from, const std::vector<PointF>& points) {
        if (!allInsideBox(points)) return false;
        if (current < 0) beginSubpath(from);
        auto& target = part[current].points;
        target.insert(target.end(), points.begin(), points.end());
        return true;
    }

    // A segment that would leave the box is refused and the point stays.
    bool cubicTo(PointF c1, PointF c2, PointF end) {
        if (!segment(point, cubicPoints(point, c1, c2, end))) return false;
        point = end;
        return true;
    }

    bool arcTo(float rx, float ry, float rotationDeg, bool largeArc, bool sweep, PointF end) {
        if (!segment(point, arcPoints(point, rx, ry, rotationDeg, largeArc, sweep, end))) return false;
        point = end;
        return true;
    }

    bool shape(Subpath s) {
        if (!allInsideBox(s.points)) return false;
        part.push_back(std::move(s));
        current = -1;
        return true;
    }

    void close() {
        if (current >= 0) part[current].closed = true;
        current = -1;
    }
};

}  // namespace

void addEllipse(std::vector<Subpath>& part, float cx, float cy, float rx, float ry) {
    part.push_back(ellipse(cx, cy, rx, ry));
}

void addRoundedRect(std::vector<Subpath>& part, float x, float y, float w, float h, float r) {
    part.push_back(roundedRect(x, y, w, h, r));
}

void parseIconPath(const char* text, std::vector<Subpath>& part) {
    if (!text) return;
    PathReader reader{text};
    PathBuilder builder{part};
    PointF& cur = builder.point;
    PointF lastControl{};
    char command = 0, last = 0;
    for (;;) {
        reader.skipSeparators();
        const char c = *reader.p;
        if (c == 0) return;
        const bool letter = isLetter(c);
        if (letter) {
            command = c;
            ++reader.p;
        } else if (command == 0) {
            return;
        }
        const char up = upper(command);
        const bool relative = command != up;
        const PointF base = relative ? cur : PointF{};
        float n[7];
        switch (up) {
        case 'M': {
            if (!reader.readNumbers(n, 2)) return;
            const PointF p = PointF{n[0], n[1]} + base;
            if (!insideBox(p)) return;
            builder.beginSubpath(p);
            cur = p;
            command = relative ? 'l' : 'L';
            break;
        }
        case 'L': {
            if (!reader.readNumbers(n, 2)) return;
            const PointF end = PointF{n[0], n[1]} + base;
            if (!builder.segment(cur, {end})) return;
            cur = end;
            break;
        }
        case 'H': {
            if (!reader.readNumbers(n, 1)) return;
            const PointF end{n[0] + base.x, cur.y};
            if (!builder.segment(cur, {end})) return;
            cur = end;
            break;
        }
        case 'V': {
            if (!reader.readNumbers(n, 1)) return;
            const PointF end{cur.x, n[0] + base.y};
            if (!builder.segment(cur, {end})) return;
            cur = end;
            break;
        }
        case 'C':
        case 'S': {
            PointF c1, c2, end;
            if (up == 'C') {
                if (!reader.readNumbers(n, 6)) return;
                c1 = PointF{n[0], n[1]} + base;
                c2 = PointF{n[2], n[3]} + base;
                end = PointF{n[4], n[5]} + base;
            } else {
                if (!reader.readNumbers(n, 4)) return;
                c1 = (last == 'C' || last == 'S') ? PointF{2 * cur.x - lastControl.x, 2 * cur.y - lastControl.y} : cur;
                c2 = PointF{n[0], n[1]} + base;
                end = PointF{n[2], n[3]} + base;
            }
            if (!builder.cubicTo(c1, c2, end)) return;
            lastControl = c2;
            break;
        }
        case 'Q': {
            if (!reader.readNumbers(n, 4)) return;
            const PointF control = PointF{n[0], n[1]} + base;
            const PointF end = PointF{n[2], n[3]} + base;
            if (!builder.segment(cur, quadPoints(cur, control, end))) return;
            lastControl = control;
            cur = end;
            break;
        }
        case 'A': {
            bool largeArc = false, sweep = false;
            if (!reader.readNumbers(n, 3) || !reader.readFlag(largeArc) || !reader.readFlag(sweep) ||
                !reader.readNumbers(n + 3, 2))
                return;
            const PointF end = PointF{n[3], n[4]} + base;
            if (!builder.arcTo(n[0], n[1], n[2], largeArc, sweep, end)) return;
            break;
        }
        case 'Z':
            // Z takes no numbers: a number after it cannot be read by any command.
            if (!letter) return;
            builder.close();
            cur = builder.start;
            break;
        case 'O':
            if (!reader.readNumbers(n, 3) || !builder.shape(ellipse(n[0], n[1], n[2], n[2]))) return;
            cur = {n[0] + n[2], n[1]};
            break;
        case 'E':
            if (!reader.readNumbers(n, 4) || !builder.shape(ellipse(n[0], n[1], n[2], n[3]))) return;
            cur = {n[0] + n[2], n[1]};
            break;
        case 'R':
            if (!reader.readNumbers(n, 5) || !builder.shape(roundedRect(n[0], n[1], n[2], n[3], n[4]))) return;
            cur = {n[0], n[1]};
            break;
        default:
            return;
        }
        last = up == 'M' ? 'L' : up;
    }
}

void buildGearIcon(Icon& icon) {
    Subpath outline;
    outline.closed = true;
    const double teeth[7][2] = {{-14, 7.6}, {-8, 10.2}, {8, 10.2}, {14, 7.6}, {18.25, 7.6}, {22.5, 7.6}, {26.75, 7.6}};
    for (int k = 0; k < 8; ++k) {
        const double a = 45.0 * k - 90;
        for (const auto& tooth : teeth) {
            const double angle = (a + tooth[0]) * pi / 180;
            outline.points.push_back({static_cast<float>(12 + tooth[1] * std::cos(angle)),
                                      static_cast<float>(12 + tooth[1] * std::sin(angle))});
        }
    }
    icon.strokes.push_back(std::move(outline));
    addEllipse(icon.strokes, 12, 12, 3, 3);
}

std::vector<Icon> buildIconSet() {
    std::vector<Icon> icons(iconCount);
    for (const IconRow& row : iconRows) {
        if (row.id < 0 || row.id >= iconCount) continue;
        parseIconPath(row.stroke, icons[row.id].strokes);
        parseIconPath(row.fill, icons[row.id].fills);
    }
    buildGearIcon(icons[IconSettings]);
    return icons;
}

const Icon& iconById(int id) {
    static const std::vector<Icon> icons = buildIconSet();
    if (id < 0 || id >= iconCount) id = iconCount - 1;
    return icons[id];
}

std::vector<POINT> toDevicePoints(const Subpath& subpath, float scale, float offsetX, float offsetY) {
    std::vector<POINT> points;
    points.reserve(subpath.points.size() + 1);
    for (const PointF& p : subpath.points)
        points.push_back({std::lround(scale * p.x + offsetX), std::lround(scale * p.y + offsetY)});
    return points;
}

ID2D1PathGeometry* GraphicsResources::iconGeometry(int id, bool fillPart) {
    if (id < 0 || id >= iconCount) return nullptr;
    ComPtr<ID2D1PathGeometry>& slot = fillPart ? fillGeometries[id] : strokeGeometries[id];
    if (slot) return slot.get();
    if (!d2dFactory) return nullptr;
    const Icon& icon = iconById(id);
    const std::vector<Subpath>& part = fillPart ? icon.fills : icon.strokes;
    if (part.empty()) return nullptr;
    ComPtr<ID2D1PathGeometry> geometry;
    if (FAILED(d2dFactory->CreatePathGeometry(geometry.put()))) return nullptr;
    ComPtr<ID2D1GeometrySink> sink;
    if (FAILED(geometry->Open(sink.put()))) return nullptr;
    for (const Subpath& s : part) {
        if (s.points.empty()) continue;
        const PointF first = s.points.front();
        sink->BeginFigure({first.x, first.y}, fillPart ? D2D1_FIGURE_BEGIN_FILLED : D2D1_FIGURE_BEGIN_HOLLOW);
        for (size_t i = 1; i < s.points.size(); ++i) sink->AddLine({s.points[i].x, s.points[i].y});
        // A lone point becomes a tiny line so that the round cap shows a dot.
        if (s.points.size() == 1) sink->AddLine({first.x + 0.01f, first.y});
        sink->EndFigure(s.closed || fillPart ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
    }
    if (FAILED(sink->Close())) return nullptr;
    slot = std::move(geometry);
    return slot.get();
}

void Painter::drawIcon(int id, const RECT& rect, COLORREF colour, float strokeWidth) {
    // Unknown ids draw nothing rather than some other icon.
    if (id <= 0 || id >= iconCount || !hdc || isEmptyRect(rect)) return;
    const float width = static_cast<float>(rect.right - rect.left), height = static_cast<float>(rect.bottom - rect.top);
    const float size = std::min(width, height);
    const float s = size / 24;
    const float ox = rect.left + (width - size) / 2, oy = rect.top + (height - size) / 2;
    if (usingDirect2D) {
        ID2D1SolidColorBrush* brush = resources_->solidBrush(colour, 1);
        if (!brush) return;
        ID2D1DCRenderTarget* target = resources_->renderTarget.get();
        D2D1_MATRIX_3X2_F t{};
        target->GetTransform(&t);
        D2D1_MATRIX_3X2_F m{};
        m._11 = s * t._11;
        m._12 = s * t._12;
        m._21 = s * t._21;
        m._22 = s * t._22;
        m._31 = ox * t._11 + oy * t._21 + t._31;
        m._32 = ox * t._12 + oy * t._22 + t._32;
        target->SetTransform(&m);
        if (ID2D1PathGeometry* stroke = resources_->iconGeometry(id, false))
            target->DrawGeometry(stroke, brush, strokeWidth, resources_->roundStroke.get());
        if (ID2D1PathGeometry* fill = resources_->iconGeometry(id, true)) target->FillGeometry(fill, brush, nullptr);
        target->SetTransform(&t);
        return;
    }
    const Icon& icon = iconById(id);
    LOGBRUSH penBrush{BS_SOLID, colour, 0};
    UniquePen pen(ExtCreatePen(PS_GEOMETRIC | PS_SOLID, static_cast<DWORD>(std::max(s * strokeWidth, 1.0f)),
                               &penBrush, 0, nullptr));
    UniqueBrush brush(CreateSolidBrush(colour));
    SelectedObject selectedPen(hdc, pen.get());
    SelectedObject selectedBrush(hdc, brush.get());
    for (const Subpath& subpath : icon.strokes) {
        std::vector<POINT> points = toDevicePoints(subpath, s, ox, oy);
        if (points.empty()) continue;
        if (subpath.closed || points.size() == 1) points.push_back(points.front());
        Polyline(hdc, points.data(), static_cast<int>(points.size()));
    }
    for (const Subpath& subpath : icon.fills) {
        const std::vector<POINT> points = toDevicePoints(subpath, s, ox, oy);
        if (!points.empty()) Polygon(hdc, points.data(), static_cast<int>(points.size()));
    }
}

HBITMAP createIconBitmap(int id, COLORREF colour, int size) {
    // It paints with the process-wide painter, which cannot nest paints.
    if (size <= 0 || painter().hdc) return nullptr;
    void* bits = nullptr;
    UniqueBitmap bitmap(createTopDownBitmap(nullptr, size, size, &bits));
    if (!bitmap || !bits) return nullptr;
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return nullptr;
    {
        SelectedObject selected(dc.get(), bitmap.get());
        Painter& p = painter();
        const RECT box{0, 0, size, size};
        p.begin(dc.get(), box, {0, 0});
        p.blendBackground = 0;
        p.fillRect(box, 0, 1);
        p.drawIcon(id, box, 0xFFFFFF, 1.9f);
        p.end();
        GdiFlush();
    }
    // White on black: the green byte is the coverage. Premultiply the colour by it.
    auto* pixel = static_cast<uint8_t*>(bits);
    for (int i = 0; i < size * size; ++i, pixel += 4) {
        const unsigned c = pixel[1];
        pixel[0] = static_cast<uint8_t>(c * GetBValue(colour) / 255);
        pixel[1] = static_cast<uint8_t>(c * GetGValue(colour) / 255);
        pixel[2] = static_cast<uint8_t>(c * GetRValue(colour) / 255);
        pixel[3] = static_cast<uint8_t>(c);
    }
    return bitmap.release();
}

}  // namespace olvarin
