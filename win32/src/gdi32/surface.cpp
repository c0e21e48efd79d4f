// Deferred drawing on a frame buffer: kept until somebody reads a pixel.
#include "gdi32/surface.h"

#include <algorithm>

namespace win32::gdi {
namespace {

// Past this many waiting drawings the surface renders them, so that a
// program drawing forever without anyone looking keeps bounded memory.
constexpr size_t kMostPending = 64;

bool Within(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

void Surface::Defer(RECT bounds, bool opaque, Drawing drawing) {
    bounds = {std::max<LONG>(bounds.left, 0), std::max<LONG>(bounds.top, 0), std::min<LONG>(bounds.right, width),
              std::min<LONG>(bounds.bottom, height)};
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) return;
    if (opaque) std::erase_if(pending_, [&](const Pending& p) { return Within(p.bounds, bounds); });
    if (pending_.size() >= kMostPending) Render();
    pending_.push_back(Pending{bounds, std::move(drawing)});
}

void Surface::Render() const {
    Make();
    if (pending_.empty()) return;
    // Drawings render straight into the pixels and never defer again.
    std::vector<Pending> work;
    work.swap(pending_);
    auto& self = const_cast<Surface&>(*this);
    for (Pending& p : work) p.drawing(self);
}

}  // namespace win32::gdi
