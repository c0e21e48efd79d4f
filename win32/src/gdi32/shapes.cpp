// Lines and filled shapes: MoveToEx, LineTo, Rectangle, Ellipse, Polygon.
#include "gdi32/raster.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace win32::gdi;

namespace {

// Floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// How a DC's pen puts pixels: colour, width, and the on/off lengths of its
// dashes (restarting with each line, as Windows draws cosmetic pens).
class Stroke {
  public:
    explicit Stroke(Dc& dc) : canvas_(dc) {
        Pen* pen = LookupPen(dc.pen);
        if (!pen || pen->style == PS_NULL) return;
        visible_ = true;
        pixel_ = ToPixel(pen->color);
        width_ = std::max(pen->width, 1);
        static const int dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6}, dashDotDot[] = {9, 3, 3, 3, 3, 3};
        // Wide pens are always solid.
        if (width_ > 1) return;
        switch (pen->style & 0x0F) {
            case PS_DASH:
                dashes_ = {dash, dash + 2};
                break;
            case PS_DOT:
                dashes_ = {dot, dot + 2};
                break;
            case PS_DASHDOT:
                dashes_ = {dashDot, dashDot + 4};
                break;
            case PS_DASHDOTDOT:
                dashes_ = {dashDotDot, dashDotDot + 6};
                break;
        }
    }

    bool visible() const { return visible_; }
    void Restart() { step_ = 0; }

    // The next pixel along the pen's path.
    void Plot(int x, int y) {
        if (!dashes_.empty()) {
            int period = 0;
            for (int d : dashes_) period += d;
            int at = step_++ % period;
            bool on = true;
            for (int d : dashes_) {
                if (at < d) break;
                at -= d;
                on = !on;
            }
            if (!on) return;
        }
        if (width_ == 1) {
            canvas_.Put(x, y, pixel_);
            return;
        }
        // A round dot of the pen's width, centred on the path.
        const double r = width_ / 2.0;
        const int lo = -(width_ / 2), hi = lo + width_;
        for (int dy = lo; dy < hi; ++dy)
            for (int dx = lo; dx < hi; ++dx)
                if (dx * dx + dy * dy <= r * r) canvas_.Put(x + dx, y + dy, pixel_);
    }

    // A line from (x0, y0) to (x1, y1), the last point excluded. The minor
    // coordinate is rounded to the nearest pixel, halves going down.
    void Line(int x0, int y0, int x1, int y1) {
        const int dx = x1 - x0, dy = y1 - y0;
        const bool xMajor = std::abs(dx) >= std::abs(dy);
        const int major = xMajor ? std::abs(dx) : std::abs(dy);
        const int step = (xMajor ? dx : dy) < 0 ? -1 : 1;
        const int64_t minorDelta = xMajor ? dy : dx;
        for (int i = 0; i < major; ++i) {
            int minor = int(CeilDiv(2 * int64_t(i) * minorDelta - major, 2 * int64_t(major)));
            if (xMajor)
                Plot(x0 + i * step, y0 + minor);
            else
                Plot(x0 + minor, y0 + i * step);
        }
    }

  private:
    Canvas canvas_;
    bool visible_ = false;
    uint32_t pixel_ = 0;
    int width_ = 1;
    std::vector<int> dashes_;
    int step_ = 0;
};

void Normalise(int& a, int& b) {
    if (a > b) std::swap(a, b);
}

// Fills the rows of an ellipse inscribed in [l, r) x [t, b): a pixel is in
// when its centre is. Returns the span of each row, or an empty span.
std::vector<std::pair<int, int>> EllipseSpans(int l, int t, int r, int b) {
    std::vector<std::pair<int, int>> spans;
    const double cx = (l + r) / 2.0, cy = (t + b) / 2.0, a = (r - l) / 2.0, c = (b - t) / 2.0;
    for (int y = t; y < b; ++y) {
        double v = (y + 0.5 - cy) / c;
        double half = a * std::sqrt(std::max(0.0, 1 - v * v));
        int from = int(std::ceil(cx - half - 0.5)), to = int(std::floor(cx + half - 0.5));
        spans.emplace_back(std::max(from, l), std::min(to, r - 1));
    }
    return spans;
}

}  // namespace

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return FALSE;
    if (lppt) *lppt = dc->position;
    dc->position = {x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return FALSE;
    Stroke stroke(*dc);
    if (stroke.visible()) stroke.Line(dc->position.x, dc->position.y, x, y);
    dc->position = {x, y};
    return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return FALSE;
    Normalise(left, right);
    Normalise(top, bottom);
    Stroke stroke(*dc);
    uint32_t fill = 0;
    // Without a pen the filled area loses its right column and bottom row.
    if (BrushPixel(*dc, &fill)) {
        int shrink = stroke.visible() ? 0 : 1;
        Canvas(*dc).Fill({left, top, right - shrink, bottom - shrink}, fill);
    }
    if (stroke.visible() && right > left && bottom > top) {
        // Once round the frame, clockwise from the top-left corner.
        const int r = right - 1, b = bottom - 1;
        for (int x = left; x <= r; ++x) stroke.Plot(x, top);
        for (int y = top + 1; y <= b; ++y) stroke.Plot(r, y);
        if (b > top)
            for (int x = r - 1; x >= left; --x) stroke.Plot(x, b);
        if (r > left)
            for (int y = b - 1; y > top; --y) stroke.Plot(left, y);
    }
    return TRUE;
}

BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return FALSE;
    Normalise(left, right);
    Normalise(top, bottom);
    if (right - left < 1 || bottom - top < 1) return TRUE;
    auto spans = EllipseSpans(left, top, right, bottom);
    auto inside = [&](int x, int y) {
        if (y < top || y >= bottom) return false;
        auto [from, to] = spans[size_t(y - top)];
        return x >= from && x <= to;
    };
    Canvas canvas(*dc);
    uint32_t fill = 0;
    if (BrushPixel(*dc, &fill)) {
        for (int y = top; y < bottom; ++y) {
            auto [from, to] = spans[size_t(y - top)];
            if (from <= to) canvas.Fill({from, y, to + 1, y + 1}, fill);
        }
    }
    Stroke stroke(*dc);
    if (stroke.visible()) {
        // The outline is every pixel of the shape with a side open to the outside.
        for (int y = top; y < bottom; ++y) {
            auto [from, to] = spans[size_t(y - top)];
            for (int x = from; x <= to; ++x)
                if (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1)) stroke.Plot(x, y);
        }
    }
    return TRUE;
}

BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
    Dc* dc = LookupDc(hdc);
    if (!dc || !apt || cpt < 2) return FALSE;
    uint32_t fill = 0;
    if (BrushPixel(*dc, &fill)) {
        // Alternate filling: a pixel is in when its centre is, with an odd
        // number of edges to its left.
        LONG minY = apt[0].y, maxY = apt[0].y;
        for (int i = 1; i < cpt; ++i) {
            minY = std::min(minY, apt[i].y);
            maxY = std::max(maxY, apt[i].y);
        }
        Canvas canvas(*dc);
        RECT rows = canvas.Clipped({-0x7FFFFFFF, minY, 0x7FFFFFFF, maxY});
        std::vector<double> xs;
        for (int y = rows.top; y < rows.bottom; ++y) {
            const double cy = y + 0.5;
            xs.clear();
            for (int i = 0; i < cpt; ++i) {
                const POINT& a = apt[i];
                const POINT& b = apt[(i + 1) % cpt];
                if (a.y == b.y) continue;
                if (cy < std::min(a.y, b.y) || cy >= std::max(a.y, b.y)) continue;
                xs.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                int from = int(std::ceil(xs[i] - 0.5)), to = int(std::ceil(xs[i + 1] - 0.5));
                if (from < to) canvas.Fill({from, y, to, y + 1}, fill);
            }
        }
    }
    Stroke stroke(*dc);
    if (stroke.visible()) {
        for (int i = 0; i < cpt; ++i) {
            const POINT& a = apt[i];
            const POINT& b = apt[(i + 1) % cpt];
            stroke.Restart();
            stroke.Line(a.x, a.y, b.x, b.y);
        }
    }
    return TRUE;
}
