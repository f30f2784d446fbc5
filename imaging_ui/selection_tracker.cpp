/*
 * Keeps a rectangle that the mouse draws, moves or resizes. HitTest tells which part a point
 * grabs, Begin starts a drag of that kind, Track applies each mouse position and End finishes the
 * drag and says whether a rectangle is left. While a drag runs the rectangle may be inside out,
 * and End puts its sides back in order. The drawing methods invert or exclusive-or pixels, so
 * drawing the same shape a second time removes it.
 */
#include "imaging_ui/selection_tracker.h"

#include <QWidget>
#include <algorithm>

namespace {

// A negative by shrinks the rectangle; one narrower than twice the amount comes out with left
// beyond right.
kv::Rect Inflated(const kv::Rect& r, int by)
{
  return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

kv::Rect Normalised(const kv::Rect& r)
{
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// Exclusive or with the complement of a colour draws what a NOT-XOR pen of
// that colour draws: black on white stays black.
kv::Colour NotXorColour(kv::Colour colour)
{
  return colour ^ 0xFFFFFF;
}

// The four strips must not overlap, since a pixel inverted twice would look untouched. With a
// height of 3 and a border of 2, the top strip takes rows 0 and 1, the sides are skipped and the
// bottom strip starts at row 2, not 1.
void InvertFrame(kv::Painter& dc, const kv::Rect& r, int border)
{
  if (r.IsEmpty())
    return;
  const int bx = std::min(border, r.Width());
  const int by = std::min(border, r.Height());
  dc.InvertRect({r.left, r.top, r.right, r.top + by});
  if (r.Height() > 2 * by) {
    dc.InvertRect({r.left, r.top + by, r.left + bx, r.bottom - by});
    if (r.Width() > bx)
      dc.InvertRect({std::max(r.right - bx, r.left + bx), r.top + by, r.right, r.bottom - by});
  }
  if (r.Height() > by)
    dc.InvertRect({r.left, std::max(r.bottom - by, r.top + by), r.right, r.bottom});
}

}  // namespace

int CSelectionTracker::HitTest(int x, int y) const
{
  // During a drag the kind stays the same wherever the pointer is.
  if (m_nKind != kNone)
    return m_nKind;
  if (m_rect.IsEmpty())
    return kNone;
  const kv::Rect outer = Inflated(m_rect, kMargin);
  if (x < outer.left || x >= outer.right || y < outer.top || y >= outer.bottom)
    return kNone;
  const kv::Rect inner = Inflated(m_rect, -kMargin);
  if (x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom)
    return kMove;
  // The right side is tested first, so it wins where a narrow rectangle's bands overlap: with a
  // margin of 3 and a width of 4, x = 2 from the left edge counts as right.
  if (x >= inner.right)
    return y < inner.top ? kTopRight : y < inner.bottom ? kRight : kBottomRight;
  if (x <= inner.left)
    return y < inner.top ? kTopLeft : y < inner.bottom ? kLeft : kBottomLeft;
  return y >= inner.bottom ? kBottom : kTop;
}

void CSelectionTracker::Begin(int x, int y, QWidget* window, int kind, kv::Colour colour)
{
  if (kind == kNone) {
    m_rect = {x, y, x, y};
    m_nKind = kBottomRight;
  } else {
    // These kinds start from an empty rectangle at the pointer; the lower ones keep the present
    // rectangle and change it.
    if (kind >= kNewRect)
      m_rect = {x, y, x, y};
    m_nKind = kind;
  }
  m_window = window;
  if (m_window)
    m_window->grabMouse();
  m_nLastX = x;
  m_nLastY = y;
  m_colour = colour;
}

void CSelectionTracker::Track(int x, int y)
{
  switch (m_nKind) {
    // Moves by the step since the last call: from (10, 10) to (13, 8) shifts by (3, -2). The last
    // point must therefore be updated after the switch.
    case kMove: Offset(x - m_nLastX, y - m_nLastY); break;
    case kLeft: m_rect.left = x; break;
    case kRight: m_rect.right = x; break;
    case kTop: m_rect.top = y; break;
    case kBottom: m_rect.bottom = y; break;
    case kTopLeft: m_rect.left = x, m_rect.top = y; break;
    case kBottomRight:
    case kNewRect: m_rect.right = x, m_rect.bottom = y; break;
    case kTopRight: m_rect.right = x, m_rect.top = y; break;
    case kBottomLeft: m_rect.left = x, m_rect.bottom = y; break;
    // Holds just the latest step, from the previous point to this one, for DrawLine.
    case kSegment: m_rect = {m_nLastX, m_nLastY, x, y}; break;
    default: break;
  }
  m_nLastX = x;
  m_nLastY = y;
}

int CSelectionTracker::End()
{
  m_nKind = kNone;
  if (m_window)
    m_window->releaseMouse();
  m_window = nullptr;
  m_rect = Normalised(m_rect);
  // A drag without area collapses to its top left point, and 0 tells the caller that nothing was
  // selected.
  if (m_rect.IsEmpty()) {
    m_rect.right = m_rect.left;
    m_rect.bottom = m_rect.top;
    return 0;
  }
  return 1;
}

void CSelectionTracker::DrawLine(kv::Painter& dc, int width) const
{
  dc.Save();
  dc.SetRasterOp(kv::RasterOp::Xor);
  dc.SetPen({kv::PenStyle::Solid, width, NotXorColour(m_colour)});
  dc.MoveTo({m_rect.left, m_rect.top});
  dc.LineTo({m_rect.right, m_rect.bottom});
  dc.Restore();
}

void CSelectionTracker::DrawFrame(kv::Painter& dc, const kv::Rect* clip) const
{
  const kv::Rect& r = m_rect;
  // Tests for equality, so a rectangle dragged inside out is still drawn.
  if (r.left == r.right || r.top == r.bottom)
    return;
  dc.Save();
  dc.SetRasterOp(kv::RasterOp::Xor);
  if (!clip) {
    const kv::Point outline[] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom},
                                 {r.left, r.top}};
    dc.Polyline(outline);
    dc.Restore();
    return;
  }
  // The part of the band inside the repainted area, so that a clipped
  // repaint redraws exactly the band's pixels there.
  const kv::Rect n = Normalised(r);
  const kv::Rect grown = Inflated(*clip, 1);
  const kv::Rect c{std::max(grown.left, n.left), std::max(grown.top, n.top), std::min(grown.right, n.right),
                   std::min(grown.bottom, n.bottom)};
  // Equal sides pass, as a band one pixel wide can still lie in the area.
  if (c.left > c.right || c.top > c.bottom) {
    dc.Restore();
    return;
  }
  const auto line = [&dc](kv::Point from, kv::Point to) {
    dc.MoveTo(from);
    dc.LineTo(to);
  };
  // A side cut by the clip runs one pixel further than one ending at a corner, where the next side
  // begins. For a band from 0 to 100 and a clip ending at 50, c.right is 51 and the top line goes
  // to 52.
  if (c.top == n.top)
    line({c.left, c.top}, {c.right + (c.right != n.right ? 1 : 0), c.top});
  if (c.right == n.right)
    line({c.right, c.top}, {c.right, c.bottom + (c.bottom != n.bottom ? 1 : 0)});
  if (c.bottom == n.bottom)
    line({c.right, c.bottom}, {c.left - (c.left != n.left ? 1 : 0), c.bottom});
  if (c.left == n.left)
    line({c.left, c.bottom}, {c.left, c.top - (c.top != n.top ? 1 : 0)});
  dc.Restore();
}

void CSelectionTracker::DrawDragRect(kv::Painter& dc, const kv::Rect* previous) const
{
  const kv::Rect now = Normalised(m_rect);
  const kv::Rect before = previous ? Normalised(*previous) : kv::Rect{};
  // Inverting the same frame twice would cancel out, so it is inverted once.
  if (before == now) {
    InvertFrame(dc, now, kDragBorder);
    return;
  }
  // Inverting both frames leaves their overlap as it was.
  InvertFrame(dc, before, kDragBorder);
  InvertFrame(dc, now, kDragBorder);
}
