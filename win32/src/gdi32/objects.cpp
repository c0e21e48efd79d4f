// The handle table and the object functions: stock objects, brushes, pens,
// DeleteObject, GetObjectA.
#include "gdi32/objects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace win32::gdi {
namespace {

// Handles are never reused, so a stale one stays invalid. They count up, so
// the table is an array of slots in chunks; a chunk whose objects have all
// gone is freed, which keeps a program that makes and drops objects all the
// time (a DC for every paint) small.
struct Table {
    static constexpr uintptr_t kFirst = 0x1000;
    static constexpr unsigned kChunkBits = 10;
    struct Chunk {
        std::unique_ptr<Object> slots[size_t(1) << kChunkBits];
        size_t live = 0;
    };
    std::vector<std::unique_ptr<Chunk>> chunks;
    uintptr_t next = kFirst;
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    HBITMAP defaultBitmap = nullptr;

    Table();
    HGDIOBJ insert(std::unique_ptr<Object> object) {
        const uintptr_t index = next++ - kFirst;
        auto handle = reinterpret_cast<HGDIOBJ>(((index + kFirst) << 4) | (object->stock ? kStockBit : 0) |
                                                uintptr_t(object->kind));
        object->handle = handle;
        const size_t c = size_t(index >> kChunkBits);
        if (c >= chunks.size()) chunks.resize(c + 1);
        if (!chunks[c]) chunks[c] = std::make_unique<Chunk>();
        chunks[c]->slots[index & ((uintptr_t(1) << kChunkBits) - 1)] = std::move(object);
        ++chunks[c]->live;
        return handle;
    }
    HGDIOBJ insertStock(std::unique_ptr<Object> object) {
        object->stock = true;
        return insert(std::move(object));
    }
    // The slot of a live handle, or null.
    std::unique_ptr<Object>* slot(HGDIOBJ handle, size_t* chunk = nullptr) {
        const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
        const uintptr_t sequence = value >> 4;
        if (sequence < kFirst || sequence >= next) return nullptr;
        const uintptr_t index = sequence - kFirst;
        const size_t c = size_t(index >> kChunkBits);
        if (!chunks[c]) return nullptr;
        auto& s = chunks[c]->slots[index & ((uintptr_t(1) << kChunkBits) - 1)];
        if (!s || s->handle != handle) return nullptr;
        if (chunk) *chunk = c;
        return &s;
    }
    void erase(HGDIOBJ handle) {
        size_t c = 0;
        auto* s = slot(handle, &c);
        if (!s) return;
        // The object goes first: its destructor may release others.
        std::unique_ptr<Object> gone = std::move(*s);
        if (--chunks[c]->live == 0 && c != size_t((next - kFirst) >> kChunkBits)) chunks[c].reset();
    }
};

LOGFONTA StockFont(LONG height, LONG width, LONG weight, const char* face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
    return lf;
}

Table::Table() {
    const struct {
        int id;
        COLORREF color;
    } brushes[] = {{WHITE_BRUSH, RGB(255, 255, 255)},
                   {LTGRAY_BRUSH, RGB(192, 192, 192)},
                   {GRAY_BRUSH, RGB(128, 128, 128)},
                   {DKGRAY_BRUSH, RGB(64, 64, 64)},
                   {BLACK_BRUSH, RGB(0, 0, 0)}};
    for (const auto& b : brushes) stock[b.id] = insertStock(std::make_unique<Brush>(BS_SOLID, b.color));
    stock[NULL_BRUSH] = insertStock(std::make_unique<Brush>(BS_NULL, 0));
    stock[WHITE_PEN] = insertStock(std::make_unique<Pen>(PS_SOLID, 0, RGB(255, 255, 255)));
    stock[BLACK_PEN] = insertStock(std::make_unique<Pen>(PS_SOLID, 0, RGB(0, 0, 0)));
    stock[NULL_PEN] = insertStock(std::make_unique<Pen>(PS_NULL, 0, 0));
    // The fonts Windows has at 96 dpi.
    stock[ANSI_VAR_FONT] = insertStock(std::make_unique<Font>(StockFont(12, 0, FW_NORMAL, "MS Sans Serif")));
    stock[SYSTEM_FONT] = insertStock(std::make_unique<Font>(StockFont(16, 7, FW_BOLD, "System")));
    stock[DEFAULT_GUI_FONT] = insertStock(std::make_unique<Font>(StockFont(-11, 0, FW_NORMAL, "MS Shell Dlg")));
    defaultBitmap = static_cast<HBITMAP>(insertStock(std::make_unique<Bitmap>(1, 1, 1)));
}

// Leaked on purpose: GDI objects may be used from static initialisers and
// destructors of the program, in any order.
Table& table() {
    static Table* t = new Table;
    return *t;
}

}  // namespace

HGDIOBJ Insert(std::unique_ptr<Object> object) {
    return table().insert(std::move(object));
}

Object* Lookup(HGDIOBJ handle) {
    auto* s = table().slot(handle);
    return s ? s->get() : nullptr;
}

void Erase(HGDIOBJ handle) {
    table().erase(handle);
}

HBITMAP DefaultBitmap() {
    return table().defaultBitmap;
}

void Release(HGDIOBJ handle) {
    // Stock objects are never counted: their handles say so.
    if (reinterpret_cast<uintptr_t>(handle) & kStockBit) return;
    Object* o = Lookup(handle);
    if (!o || o->stock) return;
    if (--o->selections == 0 && o->deletePending) Erase(handle);
}

HBRUSH CreatePermanentBrush(COLORREF color) {
    return static_cast<HBRUSH>(table().insertStock(std::make_unique<Brush>(BS_SOLID, color & 0x00FFFFFF)));
}

}  // namespace win32::gdi

using namespace win32::gdi;

HGDIOBJ WINAPI GetStockObject(int i) {
    if (i < 0 || i > DEFAULT_GUI_FONT) return nullptr;
    return table().stock[i];
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
    return static_cast<HBRUSH>(Insert(std::make_unique<Brush>(BS_SOLID, color & 0x00FFFFFF)));
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
    // Windows hands out the stock null pen for every PS_NULL request.
    if ((iStyle & 0x0F) == PS_NULL) return static_cast<HPEN>(GetStockObject(NULL_PEN));
    return static_cast<HPEN>(Insert(std::make_unique<Pen>(UINT(iStyle), std::max(cWidth, 0), color & 0x00FFFFFF)));
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
    Object* o = Lookup(ho);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    if (o->kind == Kind::Dc) return DeleteDC(static_cast<HDC>(ho));
    // An object still selected into a DC goes when the DC lets it go.
    if (o->selections > 0) {
        o->deletePending = true;
        return TRUE;
    }
    Erase(ho);
    return TRUE;
}

namespace {

// Copies a fixed structure: all of it, or as much as the caller asked for.
template <class T>
int CopyOut(const T& value, int c, LPVOID pv) {
    if (!pv) return int(sizeof(T));
    if (c <= 0) return 0;
    size_t n = std::min(size_t(c), sizeof(T));
    std::memcpy(pv, &value, n);
    return int(n);
}

}  // namespace

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
    Object* o = Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->kind) {
        case Kind::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            if (!pv) return int(sizeof(BITMAP));
            if (c < int(sizeof(BITMAP))) return 0;
            BITMAP bm{};
            bm.bmType = 0;
            bm.bmWidth = b->surface->width;
            bm.bmHeight = b->surface->height;
            // Device-dependent rows are padded to whole 16-bit words.
            bm.bmWidthBytes = ((b->surface->width * b->bitsPixel + 15) / 16) * 2;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = WORD(b->bitsPixel);
            bm.bmBits = nullptr;
            std::memcpy(pv, &bm, sizeof bm);
            return int(sizeof bm);
        }
        case Kind::Brush: {
            auto* b = static_cast<Brush*>(o);
            LOGBRUSH lb{b->style, b->style == BS_NULL ? 0 : b->color, 0};
            return CopyOut(lb, c, pv);
        }
        case Kind::Pen: {
            auto* p = static_cast<Pen*>(o);
            LOGPEN lp{p->style, {p->width, 0}, p->color};
            return CopyOut(lp, c, pv);
        }
        case Kind::Font:
            return CopyOut(static_cast<Font*>(o)->log, c, pv);
        case Kind::Dc:
            break;
    }
    return 0;
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    Object* o = Lookup(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (o->kind == Kind::Dc && static_cast<Dc*>(o)->memory) return OBJ_MEMDC;
    return DWORD(o->kind);
}
