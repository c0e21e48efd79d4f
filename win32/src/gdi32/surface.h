// The frame buffers that GDI paints into. USER32 owns one surface per
// top-level window and asks GDI for device contexts onto it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace win32::gdi {

// Pixels are 0x00RRGGBB, row by row from the top.
//
// Nobody sees a pixel until somebody reads one, so fills and text are kept
// as drawings and rendered when the pixels are asked for: a label that
// changes a thousand times between two looks at the screen is rendered
// once. A drawing that covers earlier ones completely replaces them.
class Surface;

// A kept drawing: something to call once with the surface it renders into.
// Small ones (fills, a line of text) live inside it, so keeping one costs
// no allocation; larger ones go to the heap.
class Drawing {
  public:
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, Drawing>)
    explicit Drawing(F&& f) {
        using T = std::decay_t<F>;
        if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                      std::is_nothrow_move_constructible_v<T>) {
            new (buffer_) T(std::forward<F>(f));
            ops_ = &InlineOps<T>::ops;
        } else {
            *reinterpret_cast<T**>(buffer_) = new T(std::forward<F>(f));
            ops_ = &HeapOps<T>::ops;
        }
    }
    Drawing(Drawing&& other) noexcept : ops_(other.ops_) {
        if (ops_) ops_->move(other.buffer_, buffer_);
        other.ops_ = nullptr;
    }
    Drawing& operator=(Drawing&& other) noexcept {
        if (this != &other) {
            Reset();
            ops_ = other.ops_;
            if (ops_) ops_->move(other.buffer_, buffer_);
            other.ops_ = nullptr;
        }
        return *this;
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    ~Drawing() { Reset(); }

    void operator()(Surface& surface) { ops_->call(buffer_, surface); }

  private:
    static constexpr size_t kInline = 208;
    struct Ops {
        void (*call)(void*, Surface&);
        // Move-constructs into `to` and ends what is left in `from`.
        void (*move)(void* from, void* to);
        void (*destroy)(void*);
    };
    template <class T>
    struct InlineOps {
        static constexpr Ops ops{[](void* p, Surface& s) { (*static_cast<T*>(p))(s); },
                                 [](void* from, void* to) {
                                     new (to) T(std::move(*static_cast<T*>(from)));
                                     static_cast<T*>(from)->~T();
                                 },
                                 [](void* p) { static_cast<T*>(p)->~T(); }};
    };
    template <class T>
    struct HeapOps {
        static constexpr Ops ops{[](void* p, Surface& s) { (**static_cast<T**>(p))(s); },
                                 [](void* from, void* to) { *static_cast<T**>(to) = *static_cast<T**>(from); },
                                 [](void* p) { delete *static_cast<T**>(p); }};
    };
    void Reset() {
        if (ops_) ops_->destroy(buffer_);
        ops_ = nullptr;
    }

    alignas(std::max_align_t) unsigned char buffer_[kInline];
    const Ops* ops_ = nullptr;
};

class Surface {
  public:

    // The pixels are made when first needed: a surface nobody draws on or
    // looks at (the desktop's, mostly) costs no memory.
    Surface(int w, int h, uint32_t fill = 0x00FFFFFF) : width(w), height(h), fill_(fill) {}
    // A copy holds what has been drawn so far.
    Surface(const Surface& other) : width(other.width), height(other.height), fill_(other.fill_) {
        if (other.made() || !other.pending_.empty()) pixels_ = other.pixels();
    }
    Surface& operator=(const Surface&) = delete;

    int width = 0;
    int height = 0;

    // The pixels with everything drawn so far.
    std::vector<uint32_t>& pixels() {
        Render();
        return pixels_;
    }
    const std::vector<uint32_t>& pixels() const {
        Render();
        return pixels_;
    }

    // Keeps a drawing for later. `bounds` (surface coordinates) holds every
    // pixel it may change; an opaque drawing sets each of them without
    // reading what was there, so it replaces the waiting drawings within it.
    void Defer(RECT bounds, bool opaque, Drawing drawing);
    // Drawings waiting to be rendered.
    size_t pending() const { return pending_.size(); }
    // The pixels as they are, for the renderer of a drawing.
    uint32_t* raw() {
        Make();
        return pixels_.data();
    }

  private:
    struct Pending {
        RECT bounds;
        Drawing drawing;
    };

    void Render() const;
    bool made() const { return !pixels_.empty(); }
    void Make() const {
        if (!made()) pixels_.assign(size_t(width) * size_t(height), fill_);
    }

    uint32_t fill_;
    mutable std::vector<uint32_t> pixels_;
    mutable std::vector<Pending> pending_;
};

// A device context that draws into `surface` with its logical (0, 0) at
// (originX, originY) of the surface, clipped to `clip` (surface coordinates).
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, int originX, int originY, RECT clip);
// Releases a DC made by CreateSurfaceDC (ReleaseDC and EndPaint use it).
void DestroySurfaceDC(HDC dc);

// Fills a rectangle (logical) of a DC with a brush as PatBlt with PATCOPY
// would with the brush selected, leaving the DC's own brush alone. False,
// with nothing done, unless the handles are a DC and a brush.
bool FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush);

// Writes the surface as an 8-bit RGB PNG. False on any I/O failure.
bool WritePng(const Surface& surface, const char* path);

// A solid brush that DeleteObject leaves alone, as Windows does with the
// system colour brushes (GetSysColorBrush).
HBRUSH CreatePermanentBrush(COLORREF color);

// The screen size: 1024 x 768 unless WIN32_SCREEN=WIDTHxHEIGHT says otherwise,
// each side from kMinScreen to kMaxScreen. Any other value stops the program
// (exit code 3) with a message naming the accepted form.
inline constexpr long kMinScreen = 64;
inline constexpr long kMaxScreen = 8192;
SIZE ScreenSize();

}  // namespace win32::gdi
