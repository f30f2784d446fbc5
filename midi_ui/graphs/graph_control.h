// CGrCtGraph: a small window over one value curve (x across, value up) that
// paints the curve as bars or as a step line and turns mouse strokes into
// curve edits. The concrete graphs decide what an edit means for the score
// (ApplyEdits); linked graphs share every edit.
//
// Coordinates: the plot rectangle is the whole client area; x runs from the
// view's x from (left edge) to x to (right edge), the value from value from
// (bottom) to value to (top).
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "midi_ui/tempo/value_curve.h"

class CGrCtGraph : public QWidget {
  Q_OBJECT
 public:
  /// Colour pairs in table order (each: inactive, active).
  enum ColourIndex {
    kWindowBackground,
    kCurve,
    kAxis,
    kSpare1,
    kAxisBackground,
    kSpare2,
    kPlotBackground,
    kHandles,
    kColourCount
  };

  explicit CGrCtGraph(QWidget* parent = nullptr);
  ~CGrCtGraph() override;

  void SetDrawFlags(bool barMode, bool highlightWhenActive, bool mayAddPoints, bool autoBarWidth);
  void SetValueGrid(int unit, double spanPerUnit, double highestShown);
  void SetXGrid(int unit, double spanPerUnit, double firstShown);
  /// One side (0 inactive, 1 active) of the first seven colour pairs
  /// (0x00BBGGRR).
  void SetColours(int index, const std::array<uint32_t, 7>& colours);
  void SetCurveRange(double xFrom, double xTo, int lowest, int highest);
  void SetHighlight(bool on);
  void Link(CGrCtGraph* other);
  void Unlink(CGrCtGraph* other);
  void CopyFromLinked();
  bool IsModified() const { return m_curve.m_bModified != 0; }
  void ClearModified() { m_curve.m_bModified = 0; }
  void SetVisibleFlag(bool on) { m_visibleFlag = on; }
  bool GetVisibleFlag() const { return m_visibleFlag; }
  void Redraw();

  CGrCtCurve& Curve() { return m_curve; }
  const CGrCtCurve& Curve() const { return m_curve; }
  const std::vector<CGrCtGraph*>& Linked() const { return m_linked; }
  static CGrCtGraph* ActiveGraph() { return s_active; }
  bool BarMode() const { return m_barMode; }

  /// Pixel to curve coordinates; false outside the plot.
  bool PixelToValue(QPoint pixel, double& x, int& value) const;
  /// Curve coordinates to a pixel; false when either lies outside the view.
  bool ValueToPixel(double x, int value, QPoint& pixel) const;
  QRect PlotRect() const { return m_plot; }

  virtual void DrawBackground(QPainter& painter);
  virtual double SnapX(double x) { return x; }
  virtual void Activate(bool repaint);
  /// Draws the picture into painter (the off-screen image or a target).
  virtual void PaintTo(QPainter& painter);
  virtual int GetClipboardFormat() { return 0; }
  /// The curve was edited: every linked graph takes it.
  virtual void ApplyEdits();
  /// true when x or the value differ from the last call.
  virtual bool OnPosition(bool withinWidth, double x, bool withinHeight, int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  QColor Colour(ColourIndex index) const;
  bool ActiveLook() const { return s_active == this && m_highlightWhenActive; }

 private:
  void SetPlotRect(const QRect& client);
  void ExtendStroke(QPoint to, bool shift);
  void DrawCurve(QPainter& painter);

  static CGrCtGraph* s_active;

  CGrCtCurve m_curve;
  double m_xFrom = 0.0;
  double m_xTo = 1.0;
  double m_valueFrom = 0.0;
  double m_valueTo = 1.0;
  QRect m_plot;
  int m_xUnit = 1;
  double m_xSpanPerUnit = 100.0;
  int m_valueUnit = 0;
  double m_valueSpanPerUnit = 100.0;
  double m_firstX = 0.0;
  double m_highestValue = 0.0;
  std::array<uint32_t, 2 * kColourCount> m_colours{};
  int m_barWidth = 4;
  bool m_barMode = false;
  bool m_highlightWhenActive = true;
  bool m_mayAddPoints = true;
  bool m_autoBarWidth = false;
  QImage m_offscreen;
  bool m_stroking = false;
  QPoint m_strokePoint;
  double m_lastX = -1.0;
  int m_lastValue = -1;
  bool m_visibleFlag = false;
  std::vector<CGrCtGraph*> m_linked;
};
