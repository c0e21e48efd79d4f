// Device contexts: memory DCs, DCs onto window surfaces, object selection,
// colours and modes, device capabilities.
#include "gdi32/objects.h"
#include "ui/desktop.h"
#include "ui/frontend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace win32::gdi {
namespace {

// A DC starts with the objects Windows gives every new DC.
std::unique_ptr<Dc> NewDc() {
    auto dc = std::make_unique<Dc>();
    dc->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    dc->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    dc->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    return dc;
}

void TargetBitmap(Dc& dc, Bitmap& bitmap) {
    dc.bitmap = static_cast<HBITMAP>(bitmap.handle);
    dc.surface = bitmap.surface;
    dc.clip = {0, 0, bitmap.surface->width, bitmap.surface->height};
    dc.monochrome = bitmap.monochrome();
}

// Lets go of everything a DC holds, then the DC itself.
void Destroy(Dc* dc) {
    HGDIOBJ held[] = {dc->brush, dc->pen, dc->font, dc->bitmap};
    if (Bitmap* b = LookupBitmap(dc->bitmap); b && !b->stock) b->selectedInto = nullptr;
    HGDIOBJ self = dc->handle;
    Erase(self);
    for (HGDIOBJ h : held) Release(h);
}

template <class T>
HGDIOBJ Swap(T& slot, Object* object) {
    HGDIOBJ previous = slot;
    slot = static_cast<T>(object->handle);
    if (!object->stock) ++object->selections;
    Release(previous);
    return previous;
}

}  // namespace

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, int originX, int originY, RECT clip) {
    auto dc = NewDc();
    dc->clip = {std::max<LONG>(clip.left, 0), std::max<LONG>(clip.top, 0), std::min<LONG>(clip.right, surface->width),
                std::min<LONG>(clip.bottom, surface->height)};
    dc->surface = std::move(surface);
    dc->origin = {originX, originY};
    return static_cast<HDC>(Insert(std::move(dc)));
}

void DestroySurfaceDC(HDC hdc) {
    if (Dc* dc = LookupDc(hdc); dc && !dc->memory) Destroy(dc);
}

SIZE ScreenSize() {
    const char* value = std::getenv("WIN32_SCREEN");
    if (!value) {
        // On the desktop, without WIN32_SCREEN, the screen is the real display.
        if (auto real = ui::DesktopScreen()) return *real;
        return SIZE{1024, 768};
    }
    // Digits only: no sign, blank or trailing text slips through.
    auto number = [](const char*& p) {
        long n = 0;
        const char* start = p;
        while (*p >= '0' && *p <= '9' && p - start < 6) n = n * 10 + (*p++ - '0');
        return p == start || (*p >= '0' && *p <= '9') ? -1L : n;
    };
    const char* p = value;
    long w = number(p);
    long h = *p == 'x' ? number(++p) : -1;
    if (*p != 0 || w < kMinScreen || w > kMaxScreen || h < kMinScreen || h > kMaxScreen)
        ui::Stop("WIN32_SCREEN=" + std::string(value) + " is not a screen size: use WIDTHxHEIGHT, from " +
                 std::to_string(kMinScreen) + "x" + std::to_string(kMinScreen) + " to " + std::to_string(kMaxScreen) +
                 "x" + std::to_string(kMaxScreen) + " (1024x768 when unset)");
    return SIZE{LONG(w), LONG(h)};
}

}  // namespace win32::gdi

using namespace win32::gdi;

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (hdc && !LookupDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto dc = NewDc();
    dc->memory = true;
    TargetBitmap(*dc, *LookupBitmap(DefaultBitmap()));
    return static_cast<HDC>(Insert(std::move(dc)));
}

BOOL WINAPI DeleteDC(HDC hdc) {
    Dc* dc = LookupDc(hdc);
    // DCs of windows go back through ReleaseDC or EndPaint.
    if (!dc || !dc->memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Destroy(dc);
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
    Dc* dc = LookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    Object* o = Lookup(h);
    if (!o) return nullptr;
    switch (o->kind) {
        case Kind::Brush:
            return Swap(dc->brush, o);
        case Kind::Pen:
            return Swap(dc->pen, o);
        case Kind::Font:
            return Swap(dc->font, o);
        case Kind::Bitmap: {
            auto* bitmap = static_cast<Bitmap*>(o);
            // Bitmaps go into memory DCs only, and into one at a time.
            if (!dc->memory || (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != hdc)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            HBITMAP previous = dc->bitmap;
            if (Bitmap* old = LookupBitmap(previous); old && !old->stock) old->selectedInto = nullptr;
            if (!bitmap->stock) {
                bitmap->selectedInto = hdc;
                ++bitmap->selections;
            }
            TargetBitmap(*dc, *bitmap);
            Release(previous);
            return previous;
        }
        case Kind::Dc:
            break;
    }
    return nullptr;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    Dc* dc = LookupDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return dc->pen;
        case OBJ_BRUSH:
            return dc->brush;
        case OBJ_FONT:
            return dc->font;
        case OBJ_BITMAP:
            return dc->bitmap;
    }
    return nullptr;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    if (!LookupDc(hdc)) return 0;
    // Every DC of the layer is the 32-bit, 96 dpi display or compatible with it.
    SIZE screen = ScreenSize();
    switch (index) {
        case HORZRES:
            return screen.cx;
        case VERTRES:
            return screen.cy;
        case HORZSIZE:
            return (screen.cx * 254 + 480) / 960;
        case VERTSIZE:
            return (screen.cy * 254 + 480) / 960;
        case BITSPIXEL:
            return 32;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return -1;
        case LOGPIXELSX:
        case LOGPIXELSY:
            return 96;
    }
    return 0;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    Dc* dc = LookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    return std::exchange(dc->textColor, color);
}

COLORREF WINAPI GetTextColor(HDC hdc) {
    Dc* dc = LookupDc(hdc);
    return dc ? dc->textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    Dc* dc = LookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    return std::exchange(dc->bkColor, color);
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    Dc* dc = LookupDc(hdc);
    return dc ? dc->bkColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    Dc* dc = LookupDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (mode != TRANSPARENT && mode != OPAQUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(dc->bkMode, mode);
}

int WINAPI GetBkMode(HDC hdc) {
    Dc* dc = LookupDc(hdc);
    return dc ? dc->bkMode : 0;
}
