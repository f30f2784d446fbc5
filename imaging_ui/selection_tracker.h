// CSelectionTracker: a rectangle that follows the mouse (the score view's
// rubber band, the image view's selection and freehand tools). It hit-tests
// its edges and corners with a 16-pixel margin, changes the rectangle by
// the part grabbed while the mouse moves, holds the mouse while tracking,
// and draws itself by exclusive or, so that drawing it twice removes it.
// Coordinates are the owner's logical pixels.
#pragma once

#include <cstdint>

#include "platform/core/painter.h"

class QWidget;

class CSelectionTracker {
 public:
  /// What the mouse moves; also the codes of HitTest.
  enum Kind : int32_t {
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
    kNewRect = 10,  ///< tracked as the bottom-right corner
    kSegment = 11,  ///< from the previous point to this one
  };
  static constexpr int kMargin = 16;
  static constexpr int kDragBorder = 4;

  CSelectionTracker() = default;
  /// A tracker that only draws the rectangle.
  explicit CSelectionTracker(const kv::Rect& rect) : m_rect(rect) {}

  /// The grabbed part at a point: the current kind while tracking, 0
  /// outside or for an empty (or inverted) rectangle.
  int HitTest(int x, int y) const;
  /// Starts tracking: kind 0 begins a new rectangle at the point, 10 and
  /// above set the point and that kind, 1..9 move or resize the rectangle.
  /// The window (may be null) holds the mouse until End.
  void Begin(int x, int y, QWidget* window, int kind, kv::Colour colour);
  void Track(int x, int y);
  /// Stops tracking and normalises the rectangle; 0 when it is empty (it
  /// then collapses to its top-left point).
  int End();

  /// A line from the top-left to the bottom-right corner, drawn by
  /// exclusive or in the tracker's colour.
  void DrawLine(kv::Painter& dc, int width) const;
  /// The outline by exclusive or with the current pen; with clip, only the
  /// edges inside it (see the source for the one-pixel joins).
  void DrawFrame(kv::Painter& dc, const kv::Rect* clip) const;
  /// Moves a 4-pixel inverted frame from previous to this rectangle; the
  /// same rectangle twice, or no previous one, toggles the frame.
  void DrawDragRect(kv::Painter& dc, const kv::Rect* previous) const;

  const kv::Rect& Rect() const { return m_rect; }
  void SetRect(const kv::Rect& rect) { m_rect = rect; }
  /// Moves the rectangle, as when the owner's contents scroll under it.
  void Offset(int dx, int dy) { m_rect = {m_rect.left + dx, m_rect.top + dy, m_rect.right + dx, m_rect.bottom + dy}; }
  int TrackingKind() const { return m_nKind; }
  bool Tracking() const { return m_nKind != kNone; }

 private:
  kv::Rect m_rect{};
  int32_t m_nLastX = 0;
  int32_t m_nLastY = 0;
  int32_t m_nKind = kNone;
  kv::Colour m_colour = 0;
  QWidget* m_window = nullptr;  // holds the mouse while tracking; not owned
};
