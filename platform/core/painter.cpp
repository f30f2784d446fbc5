/*
 * Supplies the image size check and the rectangle arithmetic that need no drawing target.
 */
#include "platform/core/painter.h"

#include <algorithm>

namespace kv {

bool ImageView::IsValid() const
{
  if (!bits || width <= 0 || height <= 0 || stride <= 0)
    return false;
  // Mono rows round up to whole bytes, so 9 pixels need 2. The 64-bit arithmetic keeps a large
  // width from overflowing.
  int64_t rowBytes = format == Format::Mono1 ? (int64_t(width) + 7) / 8 : int64_t(width) * 4;
  return stride >= rowBytes;
}

Rect Intersect(const Rect& a, const Rect& b)
{
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that miss each other would give negative sizes; collapse them to zero.
  if (r.IsEmpty())
    return Rect{r.left, r.top, r.left, r.top};
  return r;
}

Rect Offset(const Rect& r, Point d)
{
  return Rect{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y};
}

}  // namespace kv
