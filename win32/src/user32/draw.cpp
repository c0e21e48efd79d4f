// USER32's drawing on top of GDI: rectangles, 3-D edges, focus rectangles
// and formatted text.
#include "user32/look.h"

#include "gdi32/surface.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

HBRUSH Resolve(HBRUSH brush) {
    // (HBRUSH)(COLOR_x + 1) stands for that system colour.
    auto value = reinterpret_cast<uintptr_t>(brush);
    if (value >= 1 && value <= 31) return GetSysColorBrush(int(value - 1));
    return brush;
}

bool Bar(HDC dc, int left, int top, int right, int bottom, HBRUSH brush) {
    if (right <= left || bottom <= top) return true;
    if (win32::gdi::FillWithBrush(dc, RECT{left, top, right, bottom}, brush)) return true;
    // What is no brush is selected as what it is, with the DC's brush filling.
    HGDIOBJ old = SelectObject(dc, brush);
    if (!old) return false;
    PatBlt(dc, left, top, right - left, bottom - top, PATCOPY);
    SelectObject(dc, old);
    return true;
}

// One ring of an edge, one pixel wide, on the sides in `sides`; the
// bottom-right colour wins in the two corners where the colours meet.
void Ring(HDC dc, RECT& r, int topLeft, int bottomRight, UINT sides) {
    if (topLeft >= 0) {
        HBRUSH b = GetSysColorBrush(topLeft);
        if (sides & BF_TOP) Bar(dc, r.left, r.top, r.right, r.top + 1, b);
        if (sides & BF_LEFT) Bar(dc, r.left, r.top, r.left + 1, r.bottom, b);
    }
    if (bottomRight >= 0) {
        HBRUSH b = GetSysColorBrush(bottomRight);
        if (sides & BF_BOTTOM) Bar(dc, r.left, r.bottom - 1, r.right, r.bottom, b);
        if (sides & BF_RIGHT) Bar(dc, r.right - 1, r.top, r.right, r.bottom, b);
    }
    if (topLeft < 0 && bottomRight < 0) return;
    if (sides & BF_LEFT) ++r.left;
    if (sides & BF_TOP) ++r.top;
    if (sides & BF_RIGHT) --r.right;
    if (sides & BF_BOTTOM) --r.bottom;
}

struct Line {
    std::string text;
    int underline = -1;  // index of the character marked with '&'
};

int Width(HDC dc, const std::string& text, size_t from, size_t count) {
    if (count == 0) return 0;
    SIZE size{0, 0};
    GetTextExtentPoint32A(dc, text.data() + from, int(count), &size);
    return size.cx;
}

// Removes '&' marks: "&&" is one '&', "&x" underlines x.
Line Unprefix(const std::string& raw, bool prefix) {
    Line line;
    if (!prefix || raw.find('&') == std::string::npos) {
        line.text = raw;
        return line;
    }
    line.text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            if (i + 1 >= raw.size()) break;
            if (raw[i + 1] != '&') line.underline = int(line.text.size());
            ++i;
        }
        line.text += raw[i];
    }
    return line;
}

// Greedy word wrap: breaks between words, and inside a word that is wider
// than the whole line.
void Wrap(HDC dc, const Line& paragraph, int maxWidth, std::vector<Line>& out) {
    const std::string& s = paragraph.text;
    // The extent of every prefix, measured once: a piece's width is the
    // difference of two of them.
    std::vector<INT> prefix(s.size() + 1, 0);
    SIZE total;
    if (!s.empty()) GetTextExtentExPointA(dc, s.data(), int(s.size()), 0, nullptr, prefix.data() + 1, &total);
    auto width = [&](size_t from, size_t count) { return prefix[from + count] - prefix[from]; };
    auto emit = [&](size_t from, size_t to) {
        size_t end = to;
        while (end > from && s[end - 1] == ' ') --end;
        Line line;
        line.text = s.substr(from, end - from);
        if (paragraph.underline >= int(from) && paragraph.underline < int(end))
            line.underline = paragraph.underline - int(from);
        out.push_back(std::move(line));
    };
    if (s.empty()) {
        out.push_back(paragraph);
        return;
    }
    size_t start = 0;
    while (start < s.size()) {
        size_t lineEnd = start;
        size_t pos = start;
        bool broke = false;
        while (pos < s.size()) {
            size_t wordStart = pos;
            while (wordStart < s.size() && s[wordStart] == ' ') ++wordStart;
            size_t wordEnd = wordStart;
            while (wordEnd < s.size() && s[wordEnd] != ' ') ++wordEnd;
            if (wordStart == s.size()) break;
            if (width(start, wordEnd - start) <= maxWidth) {
                lineEnd = pos = wordEnd;
                continue;
            }
            if (lineEnd == start) {
                // A single word that does not fit: as many characters as do.
                size_t n = 1;
                while (wordStart + n < wordEnd && width(start, wordStart + n + 1 - start) <= maxWidth) ++n;
                lineEnd = wordStart + n;
            }
            broke = true;
            break;
        }
        if (!broke) {
            emit(start, s.size());
            return;
        }
        emit(start, lineEnd);
        start = lineEnd;
        while (start < s.size() && s[start] == ' ') ++start;
    }
}

}  // namespace

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (!lprc) return 0;
    HBRUSH brush = Resolve(hbr);
    if (!brush) return 0;
    return Bar(hDC, lprc->left, lprc->top, lprc->right, lprc->bottom, brush) ? 1 : 0;
}

int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
    if (!lprc) return 0;
    HBRUSH brush = Resolve(hbr);
    if (!brush) return 0;
    const RECT& r = *lprc;
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    bool ok = Bar(hDC, r.left, r.top, r.right, r.top + 1, brush);
    Bar(hDC, r.left, r.bottom - 1, r.right, r.bottom, brush);
    Bar(hDC, r.left, r.top, r.left + 1, r.bottom, brush);
    Bar(hDC, r.right - 1, r.top, r.right, r.bottom, brush);
    return ok ? 1 : 0;
}

BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
    if (!lprc) return FALSE;
    const RECT& r = *lprc;
    // Every other pixel of the outline, inverted, so drawing twice restores it.
    auto invert = [&](int x, int y) {
        if ((x + y) % 2 != 0) return;
        COLORREF c = GetPixel(hDC, x, y);
        if (c != CLR_INVALID) SetPixel(hDC, x, y, c ^ 0x00FFFFFF);
    };
    for (int x = r.left; x < r.right; ++x) {
        invert(x, r.top);
        if (r.bottom - 1 > r.top) invert(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        invert(r.left, y);
        if (r.right - 1 > r.left) invert(r.right - 1, y);
    }
    return TRUE;
}

BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
    if (!qrc) return FALSE;
    RECT r = *qrc;
    bool soft = grfFlags & BF_SOFT;
    UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
    int outerTL = -1, outerBR = -1, innerTL = -1, innerBR = -1;
    if (grfFlags & BF_MONO) {
        if (outer) outerTL = outerBR = COLOR_WINDOWFRAME;
        if (inner) innerTL = innerBR = COLOR_WINDOW;
    } else if (grfFlags & BF_FLAT) {
        if (outer) outerTL = outerBR = COLOR_BTNSHADOW;
        if (inner) innerTL = innerBR = COLOR_BTNFACE;
    } else {
        if (outer & BDR_RAISEDOUTER) {
            outerTL = soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT;
            outerBR = COLOR_3DDKSHADOW;
        } else if (outer & BDR_SUNKENOUTER) {
            outerTL = soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW;
            outerBR = COLOR_BTNHIGHLIGHT;
        }
        if (inner & BDR_RAISEDINNER) {
            innerTL = soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT;
            innerBR = COLOR_BTNSHADOW;
        } else if (inner & BDR_SUNKENINNER) {
            innerTL = soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW;
            innerBR = COLOR_3DLIGHT;
        }
    }
    UINT sides = grfFlags & BF_RECT;
    Ring(hdc, r, outerTL, outerBR, sides);
    Ring(hdc, r, innerTL, innerBR, sides);
    if (grfFlags & BF_MIDDLE) FillRect(hdc, &r, GetSysColorBrush((grfFlags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    if (grfFlags & BF_ADJUST) *qrc = r;
    return TRUE;
}

namespace {

// Where a line of `width` starts across the rectangle.
int LineLeft(const RECT& rect, UINT format, int width) {
    if (format & DT_CENTER) return rect.left + ((rect.right - rect.left) - width) / 2;
    if (format & DT_RIGHT) return rect.right - width;
    return rect.left;
}

// Where the first line starts down the rectangle: one line alone may be
// centred or put at the bottom.
int FirstLineTop(const RECT& rect, UINT format, int lineHeight) {
    bool single = format & DT_SINGLELINE;
    if (single && (format & DT_VCENTER)) return rect.top + ((rect.bottom - rect.top) - lineHeight) / 2;
    if (single && (format & DT_BOTTOM)) return rect.bottom - lineHeight;
    return rect.top;
}

// One line that needs no breaking and no marks (a status text) is drawn as
// it is, measured once; wrapping would only trim its trailing blanks. The
// height drawn, or nothing when the text is no such line.
std::optional<int> DrawPlainLine(HDC hdc, std::string_view text, const RECT& rect, UINT format, int lineHeight) {
    bool single = format & DT_SINGLELINE;
    bool prefix = !(format & DT_NOPREFIX);
    bool wrap = !single && (format & DT_WORDBREAK);
    auto holds = [&](char c) { return std::memchr(text.data(), c, text.size()) != nullptr; };
    if (text.empty() || (format & DT_CALCRECT) || holds('\r') || holds('\n') || (prefix && holds('&')))
        return std::nullopt;
    size_t shown = text.size();
    if (wrap)
        while (shown > 0 && text[shown - 1] == ' ') --shown;
    SIZE size{0, 0};
    if (shown > 0) GetTextExtentPoint32A(hdc, text.data(), int(shown), &size);
    if (wrap && size.cx > rect.right - rect.left) return std::nullopt;
    int x = LineLeft(rect, format, size.cx);
    int y = FirstLineTop(rect, format, lineHeight);
    if (shown > 0)
        ExtTextOutA(hdc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &rect, text.data(), UINT(shown), nullptr);
    return (y - rect.top) + lineHeight;
}

// The lines to draw: one for DT_SINGLELINE (line breaks read as blanks),
// else one per paragraph, wrapped at words with DT_WORDBREAK; '&' marks
// taken out unless DT_NOPREFIX.
std::vector<Line> BreakIntoLines(HDC hdc, const std::string& text, UINT format, int maxWidth) {
    bool prefix = !(format & DT_NOPREFIX);
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        std::string flat;
        for (char c : text) flat += (c == '\r' || c == '\n') ? ' ' : c;
        lines.push_back(Unprefix(flat, prefix));
        return lines;
    }
    if (text.empty()) return lines;
    for (size_t start = 0;;) {
        size_t end = text.find_first_of("\r\n", start);
        std::string raw = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        Line paragraph = Unprefix(raw, prefix);
        if (format & DT_WORDBREAK)
            Wrap(hdc, paragraph, maxWidth, lines);
        else
            lines.push_back(paragraph);
        if (end == std::string::npos) break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// One line at (x, y), with its marked character underlined.
void DrawLine(HDC hdc, const Line& line, int x, int y, const RECT& rect, UINT format, const TEXTMETRICA& tm) {
    UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    if (!line.text.empty()) ExtTextOutA(hdc, x, y, options, &rect, line.text.data(), UINT(line.text.size()), nullptr);
    if (line.underline < 0) return;
    int from = x + Width(hdc, line.text, 0, size_t(line.underline));
    int to = from + Width(hdc, line.text, size_t(line.underline), 1);
    HBRUSH pen = CreateSolidBrush(GetTextColor(hdc));
    RECT mark{from, y + tm.tmAscent + 1, to, y + tm.tmAscent + 2};
    RECT shown;
    if ((format & DT_NOCLIP) || IntersectRect(&shown, &mark, &rect)) FillRect(hdc, &mark, pen);
    DeleteObject(pen);
}

}  // namespace

int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
    if (!lpchText || !lprc) return 0;
    TEXTMETRICA tm{};
    if (!GetTextMetricsA(hdc, &tm)) return 0;
    int lineHeight = tm.tmHeight;
    std::string_view text(lpchText, cchText < 0 ? std::strlen(lpchText) : size_t(cchText));
    if (auto height = DrawPlainLine(hdc, text, *lprc, format, lineHeight)) return *height;

    std::vector<Line> lines = BreakIntoLines(hdc, std::string(text), format, lprc->right - lprc->left);
    int height = int(lines.size()) * lineHeight;
    int widest = 0;
    std::vector<int> widths;
    widths.reserve(lines.size());
    for (const auto& line : lines) {
        widths.push_back(Width(hdc, line.text, 0, line.text.size()));
        widest = std::max(widest, widths.back());
    }
    if (format & DT_CALCRECT) {
        lprc->right = lprc->left + widest;
        lprc->bottom = lprc->top + height;
        return height;
    }
    int firstY = FirstLineTop(*lprc, format, lineHeight);
    for (size_t i = 0; i < lines.size(); ++i)
        DrawLine(hdc, lines[i], LineLeft(*lprc, format, widths[i]), firstY + int(i) * lineHeight, *lprc, format, tm);
    return (firstY - lprc->top) + height;
}

namespace win32::user32 {

void DrawGrayText(HDC dc, const char* text, RECT rect, UINT format) {
    int mode = SetBkMode(dc, TRANSPARENT);
    COLORREF color = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT emboss = rect;
    OffsetRect(&emboss, 1, 1);
    DrawTextA(dc, text, -1, &emboss, format);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, text, -1, &rect, format);
    SetTextColor(dc, color);
    SetBkMode(dc, mode);
}

}  // namespace win32::user32
