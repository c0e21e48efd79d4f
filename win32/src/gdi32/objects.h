// GDI objects behind their handles: brushes, pens, fonts, bitmaps and device
// contexts share one handle table, as on Windows. The table is created on
// first use, so GDI works from static initialisers of a program.
#pragma once

#include <windows.h>

#include "gdi32/surface.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace win32::gdi {

struct FontInstance;

enum class Kind : DWORD {
    Pen = OBJ_PEN,
    Brush = OBJ_BRUSH,
    Dc = OBJ_DC,
    Font = OBJ_FONT,
    Bitmap = OBJ_BITMAP,
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;

    Kind kind;
    HGDIOBJ handle = nullptr;
    // Stock objects outlive every DeleteObject.
    bool stock = false;
    // How many DCs have it selected, and whether DeleteObject waits for them.
    int selections = 0;
    bool deletePending = false;
};

struct Brush : Object {
    Brush(UINT s, COLORREF c) : Object(Kind::Brush), style(s), color(c) {}
    UINT style;
    COLORREF color;
};

struct Pen : Object {
    Pen(UINT s, int w, COLORREF c) : Object(Kind::Pen), style(s), width(w), color(c) {}
    UINT style;
    int width;
    COLORREF color;
};

struct Font : Object {
    explicit Font(const LOGFONTA& lf) : Object(Kind::Font), log(lf) {}
    LOGFONTA log;
    // The face and size it resolved to, found on first use (owned by the
    // font cache, shared by equal fonts).
    const FontInstance* instance = nullptr;
};

struct Bitmap : Object {
    Bitmap(int w, int h, int bpp) : Object(Kind::Bitmap), bitsPixel(bpp), surface(std::make_shared<Surface>(w, h, 0)) {}
    int bitsPixel;
    std::shared_ptr<Surface> surface;
    // The memory DC it is selected into, if any (a bitmap goes into one DC).
    HDC selectedInto = nullptr;
    bool monochrome() const { return bitsPixel == 1; }
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    // Memory DCs draw into their selected bitmap; the others into a surface
    // that USER32 gave them.
    bool memory = false;
    std::shared_ptr<Surface> surface;
    POINT origin{0, 0};
    RECT clip{0, 0, 0, 0};
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT position{0, 0};
    bool monochrome = false;
};

// A handle holds its object's kind in the low bits (OBJ_x fits in three)
// and this bit for a stock object.
inline constexpr uintptr_t kStockBit = 0x8;

// Registers a new object and gives it a handle.
HGDIOBJ Insert(std::unique_ptr<Object> object);
// The live object behind a handle, or null.
Object* Lookup(HGDIOBJ handle);
// Frees the object and its handle.
void Erase(HGDIOBJ handle);

template <class T>
T* LookupAs(HGDIOBJ handle, Kind kind) {
    Object* o = Lookup(handle);
    return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
inline Dc* LookupDc(HDC dc) {
    return LookupAs<Dc>(dc, Kind::Dc);
}
inline Bitmap* LookupBitmap(HGDIOBJ h) {
    return LookupAs<Bitmap>(h, Kind::Bitmap);
}
inline Brush* LookupBrush(HGDIOBJ h) {
    return LookupAs<Brush>(h, Kind::Brush);
}
inline Pen* LookupPen(HGDIOBJ h) {
    return LookupAs<Pen>(h, Kind::Pen);
}
inline Font* LookupFont(HGDIOBJ h) {
    return LookupAs<Font>(h, Kind::Font);
}

// The 1 x 1 monochrome bitmap that a new memory DC holds.
HBITMAP DefaultBitmap();

// Drops one selection of an object; finishes a DeleteObject that waited.
void Release(HGDIOBJ handle);

}  // namespace win32::gdi
