// The stock icons and cursors, drawn with GDI shapes in the classic look.
#include "user32/look.h"
#include "user32/resources.h"

#include <cstring>

namespace {

constexpr WORD kFirstStock = 32512;  // IDI_APPLICATION, IDC_ARROW
constexpr WORD kLastIcon = 32517;    // IDI_WINLOGO
constexpr WORD kLastCursor = 32514;  // IDC_WAIT
constexpr uintptr_t kIconBase = 0x00020000;
constexpr uintptr_t kCursorBase = 0x00030000;
constexpr DWORD kInvalidCursorHandle = 1402;  // ERROR_INVALID_CURSOR_HANDLE

// The stock id an icon or cursor handle stands for, or 0.
WORD StockId(HICON handle, uintptr_t base, WORD last) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < base + kFirstStock || value > base + last) return 0;
    return WORD(value - base);
}

HANDLE LoadStock(HINSTANCE instance, LPCSTR name, uintptr_t base, WORD last) {
    // The program's cursors are not provided; its icons are loaded apart.
    if (instance || !IS_INTRESOURCE(name) || LOWORD(name) < kFirstStock || LOWORD(name) > last) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(base + LOWORD(name));
}

// Drawing in the 32 x 32 design grid, scaled to the size asked for.
struct Canvas {
    HDC dc;
    int x, y, size;

    int X(int v) const { return x + v * size / 32; }
    int Y(int v) const { return y + v * size / 32; }

    template <class Draw>
    void With(COLORREF fill, COLORREF line, Draw draw) const {
        HBRUSH brush = CreateSolidBrush(fill);
        HPEN pen = CreatePen(PS_SOLID, 1, line);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        draw();
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    }
    void Ellipse(int l, int t, int r, int b, COLORREF fill, COLORREF line) const {
        With(fill, line, [&] { ::Ellipse(dc, X(l), Y(t), X(r), Y(b)); });
    }
    void Box(int l, int t, int r, int b, COLORREF fill, COLORREF line) const {
        With(fill, line, [&] { ::Rectangle(dc, X(l), Y(t), X(r), Y(b)); });
    }
    void Shape(std::initializer_list<POINT> points, COLORREF fill, COLORREF line) const {
        POINT scaled[8];
        int n = 0;
        for (POINT p : points) scaled[n++] = POINT{X(p.x), Y(p.y)};
        With(fill, line, [&] { ::Polygon(dc, scaled, n); });
    }
    // A glyph of a bold serif face, centred on (cx, cy) of the grid.
    void Glyph(const char* text, int cx, int cy, int height, COLORREF color) const {
        HFONT font =
            CreateFontA(-height * size / 32, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_ROMAN, "Times New Roman");
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{0, 0};
        GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &extent);
        int mode = SetBkMode(dc, TRANSPARENT);
        COLORREF previous = SetTextColor(dc, color);
        TextOutA(dc, X(cx) - extent.cx / 2, Y(cy) - extent.cy / 2, text, int(std::strlen(text)));
        SetTextColor(dc, previous);
        SetBkMode(dc, mode);
        SelectObject(dc, old);
        DeleteObject(font);
    }
};

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(128, 128, 128);

void Balloon(const Canvas& c) {
    c.Ellipse(3, 3, 31, 28, kShadow, kShadow);
    c.Shape({{8, 22}, {15, 25}, {6, 31}}, kWhite, kBlack);
    c.Ellipse(1, 1, 29, 26, kWhite, kBlack);
    // Join the tail to the bubble without the outline between them.
    c.Shape({{9, 22}, {14, 24}, {8, 28}}, kWhite, kWhite);
}

void DrawStock(HDC dc, int x, int y, WORD id, int size) {
    Canvas c{dc, x, y, size};
    switch (id) {
        case 32513:  // IDI_HAND
            c.Ellipse(4, 4, 32, 32, kShadow, kShadow);
            c.Ellipse(1, 1, 29, 29, RGB(255, 0, 0), RGB(128, 0, 0));
            c.Shape({{8, 10}, {10, 8}, {21, 19}, {19, 21}}, kWhite, kWhite);
            c.Shape({{19, 8}, {21, 10}, {10, 21}, {8, 19}}, kWhite, kWhite);
            break;
        case 32515:  // IDI_EXCLAMATION
            c.Shape({{17, 3}, {32, 31}, {3, 31}}, kShadow, kShadow);
            c.Shape({{15, 1}, {30, 29}, {0, 29}}, RGB(255, 255, 0), kBlack);
            c.Shape({{13, 9}, {17, 9}, {16, 21}, {14, 21}}, kBlack, kBlack);
            c.Box(13, 23, 17, 27, kBlack, kBlack);
            break;
        case 32514:  // IDI_QUESTION
            Balloon(c);
            c.Glyph("?", 15, 13, 22, RGB(0, 0, 255));
            break;
        case 32516:  // IDI_ASTERISK
            Balloon(c);
            c.Glyph("i", 15, 13, 22, RGB(0, 0, 255));
            break;
        default:  // IDI_APPLICATION, IDI_WINLOGO: a window
            c.Box(2, 4, 30, 28, kWhite, kBlack);
            c.Box(3, 5, 29, 10, RGB(0, 0, 128), RGB(0, 0, 128));
            break;
    }
}

void DrawArrow(HDC dc, int x, int y) {
    Canvas c{dc, x, y, 32};
    c.Shape({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}}, kWhite, kBlack);
}

}  // namespace

namespace win32::user32 {

void DrawStockIcon(HDC dc, int x, int y, HICON icon, int size) {
    if (WORD id = StockId(icon, kIconBase, kLastIcon))
        DrawStock(dc, x, y, id, size);
    else
        DrawResourceIcon(dc, x, y, icon, size);
}

}  // namespace win32::user32

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
    if (hInstance) return win32::user32::LoadResourceIcon(hInstance, lpIconName);
    return static_cast<HICON>(LoadStock(hInstance, lpIconName, kIconBase, kLastIcon));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    return static_cast<HCURSOR>(LoadStock(hInstance, lpCursorName, kCursorBase, kLastCursor));
}

BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
    if (WORD id = StockId(hIcon, kIconBase, kLastIcon)) {
        DrawStock(hDC, X, Y, id, 32);
        return TRUE;
    }
    if (StockId(hIcon, kCursorBase, kLastCursor)) {
        DrawArrow(hDC, X, Y);
        return TRUE;
    }
    if (win32::user32::DrawResourceIcon(hDC, X, Y, hIcon, GetSystemMetrics(SM_CXICON))) return TRUE;
    SetLastError(kInvalidCursorHandle);
    return FALSE;
}
