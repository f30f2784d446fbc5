#include "imaging_ui/selection_tracker.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

int CSelectionTracker::HitTest(int32_t x, int32_t y) const
{
  if (kind != kNone)
    return kind;
  if (IsEmpty())
    return kNone;
  if (x < left - kMargin || x >= right + kMargin || y < top - kMargin || y >= bottom + kMargin)
    return kNone;
  const int32_t innerLeft = left + kMargin, innerRight = right - kMargin;
  const int32_t innerTop = top + kMargin, innerBottom = bottom - kMargin;
  if (x >= innerLeft && x < innerRight && y >= innerTop && y < innerBottom)
    return kMove;
  if (x >= innerRight)
    return y < innerTop ? kTopRight : y < innerBottom ? kRight : kBottomRight;
  if (x < innerLeft)
    return y < innerTop ? kTopLeft : y < innerBottom ? kLeft : kBottomLeft;
  return y >= innerBottom ? kBottom : kTop;
}

void CSelectionTracker::Begin(int32_t x, int32_t y, QWidget* owner, int newKind, uint32_t newColour)
{
  if (newKind == kNone || newKind >= kNewRect) {
    left = right = x;
    top = bottom = y;
    kind = newKind == kNone ? kBottomRight : newKind;
  } else {
    kind = newKind;
  }
  window = owner;
  lastX = x;
  lastY = y;
  colour = newColour;
}

void CSelectionTracker::Track(int32_t x, int32_t y)
{
  switch (kind) {
    case kMove:
      Offset(x - lastX, y - lastY);
      break;
    case kLeft:
      left = x;
      break;
    case kRight:
      right = x;
      break;
    case kTop:
      top = y;
      break;
    case kBottom:
      bottom = y;
      break;
    case kTopLeft:
      left = x;
      top = y;
      break;
    case kBottomRight:
    case kNewRect:
      right = x;
      bottom = y;
      break;
    case kTopRight:
      right = x;
      top = y;
      break;
    case kBottomLeft:
      left = x;
      bottom = y;
      break;
    case kSegment:
      left = lastX;
      top = lastY;
      right = x;
      bottom = y;
      break;
    default:
      break;
  }
  lastX = x;
  lastY = y;
}

int CSelectionTracker::End()
{
  kind = kNone;
  window = nullptr;
  if (left > right)
    std::swap(left, right);
  if (top > bottom)
    std::swap(top, bottom);
  if (IsEmpty()) {
    right = left;
    bottom = top;
    return 0;
  }
  return 1;
}

void CSelectionTracker::DrawLine(QPainter& painter, int width) const
{
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  const QColor pen(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
  painter.setPen(QPen(pen, std::max(1, width), Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(left, top, right, bottom);
  painter.restore();
}

void CSelectionTracker::DrawFrame(QPainter& painter, const QRect* clip) const
{
  if (right == left || bottom == top)
    return;
  painter.save();
  // Black through NOT-XOR inverts whatever lies under the outline.
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  if (clip)
    painter.setClipRect(clip->adjusted(-1, -1, 1, 1));
  const int32_t l = std::min(left, right), r = std::max(left, right);
  const int32_t t = std::min(top, bottom), b = std::max(top, bottom);
  const QPoint outline[] = {{l, t}, {r, t}, {r, b}, {l, b}};
  painter.drawPolygon(outline, 4);
  painter.restore();
}
