// CSelectionTracker: a rectangle that follows the mouse. It hit-tests its
// edges and corners with a 16-pixel margin, changes the rectangle by the part
// grabbed while the mouse moves, and draws itself inverting what lies under
// it, so that drawing it twice removes it.
//
// Kinds (also what HitTest returns): 0 nothing, 1 inside (move), 2 left,
// 3 right, 4 top, 5 bottom, 6 top-left, 7 bottom-right, 8 top-right,
// 9 bottom-left, 10 a new rectangle (as 7), 11 a segment from the previous
// point to the current one; above 11 only the last point follows.
#pragma once

#include <QRect>
#include <cstdint>

class QPainter;
class QWidget;

class CSelectionTracker {
 public:
  enum Kind {
    kNone = 0,
    kMove = 1,
    kLeft = 2,
    kRight = 3,
    kTop = 4,
    kBottom = 5,
    kTopLeft = 6,
    kBottomRight = 7,
    kTopRight = 8,
    kBottomLeft = 9,
    kNewRect = 10,
    kSegment = 11,
  };
  static constexpr int kMargin = 16;

  CSelectionTracker() = default;
  CSelectionTracker(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  /// The kind a press at (x, y) would grab; the current kind while tracking.
  int HitTest(int32_t x, int32_t y) const;
  /// Starts tracking: kind 0 starts a new rectangle at the point (tracked
  /// as 7), kinds 10 and above start at the point, 1..9 keep the rectangle.
  void Begin(int32_t x, int32_t y, QWidget* window, int kind, uint32_t colour);
  void Track(int32_t x, int32_t y);
  /// Stops tracking and normalises the rectangle; an empty one collapses to
  /// its top-left point. 1 when the rectangle is not empty.
  int End();
  bool Tracking() const { return kind != kNone; }

  /// The line from (left, top) to (right, bottom), inverting, width pixels wide.
  void DrawLine(QPainter& painter, int width) const;
  /// The outline, inverting; with clip only the parts inside it.
  void DrawFrame(QPainter& painter, const QRect* clip = nullptr) const;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  void SetEmpty() { left = top = right = bottom = 0; }
  void Offset(int32_t dx, int32_t dy)
  {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t lastX = 0;
  int32_t lastY = 0;
  int kind = kNone;
  uint32_t colour = 0;  // COLORREF of DrawLine
  QWidget* window = nullptr;
};
