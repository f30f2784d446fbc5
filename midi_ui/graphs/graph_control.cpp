/*
 * Maps one value curve to the pixels of a widget, paints it and edits it from mouse strokes. The
 * grid setters feed SetPlotRect, which derives the plot rectangle and the x and value ranges.
 * PixelToValue and ValueToPixel both rest on those, so painting and editing stay in step. Press,
 * move and release pass each segment of a stroke to ExtendStroke, which changes this graph's own
 * curve; release then hands the curve to the linked graphs. One static pointer names the active
 * graph, and the colours depend on it.
 */
#include "midi_ui/graphs/graph_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

CGrCtGraph* CGrCtGraph::s_active = nullptr;

namespace {

QColor FromColorRef(uint32_t c)
{
  return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

uint32_t Rgb(int r, int g, int b)
{
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// The mask drops the bit that each channel's shift pushes into the channel below it: 200 becomes
// 100 in all three channels.
uint32_t Halved(uint32_t c)
{
  return (c >> 1) & 0x7F7F7F;
}

}  // namespace

CGrCtGraph::CGrCtGraph(QWidget* parent) : QWidget(parent)
{
  const uint32_t active[kColourCount] = {Rgb(200, 200, 200), Rgb(0, 0, 180), 0, 0, Rgb(255, 255, 255),
                                         Rgb(255, 255, 255), Rgb(176, 176, 176), Rgb(255, 0, 0)};
  // Colour i uses slot 2i for the inactive look and 2i + 1 for the active one, the layout Colour
  // and SetColours index by.
  for (int i = 0; i < kColourCount; ++i) {
    m_colours[size_t(2 * i + 1)] = active[i];
    m_colours[size_t(2 * i)] = Halved(active[i]);
  }
  // Qt no longer clears the widget before a paint, so DrawBackground has to cover the whole of it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

// Links are raw pointers held on both sides, so a dying graph takes itself out of each partner's
// list and out of s_active. Unlink changes the partner's list, not the one being walked here.
CGrCtGraph::~CGrCtGraph()
{
  if (s_active == this)
    s_active = nullptr;
  for (CGrCtGraph* other : m_linked)
    other->Unlink(this);
}

void CGrCtGraph::SetDrawFlags(bool barMode, bool highlightWhenActive, bool mayAddPoints, bool autoBarWidth)
{
  m_barMode = barMode;
  m_highlightWhenActive = highlightWhenActive;
  m_mayAddPoints = mayAddPoints;
  m_autoBarWidth = autoBarWidth;
}

// A unit is a grid step in pixels and spanPerUnit the value it covers. With a unit of 0 or less
// SetPlotRect uses the plain client rectangle and leaves the x and value ranges as they are.
void CGrCtGraph::SetValueGrid(int unit, double spanPerUnit, double highestShown)
{
  m_valueUnit = unit;
  m_valueSpanPerUnit = spanPerUnit;
  m_highestValue = highestShown;
  SetPlotRect(rect());
}

void CGrCtGraph::SetXGrid(int unit, double spanPerUnit, double firstShown)
{
  m_xUnit = std::max(unit, 1);
  m_xSpanPerUnit = spanPerUnit;
  m_firstX = firstShown;
  SetPlotRect(rect());
}

void CGrCtGraph::SetColours(int index, const std::array<uint32_t, 7>& colours)
{
  // Seven colours fill slots 0, 2 to 12 or 1, 3 to 13, so the handle pair keeps what the
  // constructor gave it.
  const int side = index ? 1 : 0;
  for (size_t i = 0; i < colours.size(); ++i)
    m_colours[2 * i + size_t(side)] = colours[i];
  update();
}

void CGrCtGraph::SetCurveRange(double xFrom, double xTo, int lowest, int highest)
{
  m_curve.SetRange(xFrom, xTo, lowest, highest);
  SetPlotRect(rect());
}

void CGrCtGraph::SetHighlight(bool on)
{
  if (on == m_highlightWhenActive)
    return;
  m_highlightWhenActive = on;
  if (s_active == this)
    Redraw();
}

void CGrCtGraph::Link(CGrCtGraph* other)
{
  if (!other || other == this)
    return;
  if (std::find(m_linked.begin(), m_linked.end(), other) == m_linked.end())
    m_linked.push_back(other);
  if (std::find(other->m_linked.begin(), other->m_linked.end(), this) == other->m_linked.end())
    other->m_linked.push_back(this);
}

// One-sided: the other graph keeps its pointer to this one until Unlink is called there too.
void CGrCtGraph::Unlink(CGrCtGraph* other)
{
  m_linked.erase(std::remove(m_linked.begin(), m_linked.end(), other), m_linked.end());
}

void CGrCtGraph::CopyFromLinked()
{
  if (!m_linked.empty())
    m_curve.CopyFrom(m_linked.front()->m_curve);
}

void CGrCtGraph::Redraw()
{
  update();
}

QColor CGrCtGraph::Colour(ColourIndex index) const
{
  return FromColorRef(m_colours[size_t(2 * index + (ActiveLook() ? 1 : 0))]);
}

// Rebuilds the view from the left x, the highest value and the two scales. The height is cut to
// whole value units: a client 96 pixels high with a unit of 10 gives 95 / 10 * 10 = 90 between top
// and bottom, so 9 units.
void CGrCtGraph::SetPlotRect(const QRect& client)
{
  QRect plot = client;
  if (m_valueUnit <= 0) {
    m_plot = plot;
    return;
  }
  const int height = std::max(plot.height() - 1, 1);
  plot.setBottom(plot.top() + std::max(height / m_valueUnit * m_valueUnit, 1));
  if (plot.right() < plot.left() + 1)
    plot.setRight(plot.left() + 1);
  m_plot = plot;

  const double width = double(plot.right() - plot.left());
  m_xFrom = m_firstX;
  // From x 0, 200 pixels with a unit of 10 and a span of 100 would reach 2000. If the curve ends
  // at 1500 the view stops there, and the stored span becomes 1500 * 10 / 200 = 75, from which the
  // next call starts.
  m_xTo = std::min(m_xFrom + width / m_xUnit * m_xSpanPerUnit, m_curve.XMax());
  // An empty x range would make ValueToPixel divide by zero; the value range gets a similar guard
  // below.
  if (m_xTo <= m_xFrom)
    m_xTo = m_xFrom + m_curve.m_dEpsilon;
  m_xSpanPerUnit = (m_xTo - m_xFrom) * m_xUnit / std::max(width, 1.0);

  m_valueTo = m_highestValue;
  const int units = ((plot.bottom() - plot.top()) + m_valueUnit / 2) / m_valueUnit;
  m_valueFrom = std::max(m_valueTo - units * m_valueSpanPerUnit, double(m_curve.MinValue()));
  if (m_valueFrom >= m_valueTo)
    m_valueFrom = m_valueTo - 1;
  m_valueSpanPerUnit = (m_valueTo - m_valueFrom) / std::max(units, 1);
}

// Pixels on the edges count as inside. The value is measured up from the bottom: with values 0 to
// 100 over 50 pixels, 25 pixels above the bottom gives 50. On false, x and value are left
// untouched.
bool CGrCtGraph::PixelToValue(QPoint pixel, double& x, int& value) const
{
  const QRect& r = m_plot;
  if (pixel.x() < r.left() || pixel.x() > r.right() || pixel.y() < r.top() || pixel.y() > r.bottom())
    return false;
  x = m_xFrom + (m_xTo - m_xFrom) * (pixel.x() - r.left()) / std::max(r.right() - r.left(), 1);
  value = int(std::trunc(m_valueFrom + (m_valueTo - m_valueFrom) * (r.bottom() - pixel.y()) /
                                           std::max(r.bottom() - r.top(), 1) +
                         0.5));
  x = std::clamp(x, m_curve.XMin(), std::max(m_curve.XMin(), m_curve.XMax()));
  value = std::clamp(value, m_curve.MinValue(), std::max(m_curve.MinValue(), m_curve.MaxValue()));
  return true;
}

// A coordinate outside the view still gets a pixel, two bar widths beyond the nearest edge.
// DrawCurve ignores the result and lets its clip rectangle cut such points off.
bool CGrCtGraph::ValueToPixel(double x, int value, QPoint& pixel) const
{
  const QRect& r = m_plot;
  const int m = m_barWidth;
  bool inside = true;
  int px = 0;
  int py = 0;
  if (x < m_xFrom) {
    px = r.left() - 2 * m;
    inside = false;
  } else if (x > m_xTo) {
    px = r.right() + 2 * m;
    inside = false;
  } else {
    px = int(std::trunc(r.left() + (r.right() - r.left()) * (x - m_xFrom) / (m_xTo - m_xFrom) + 0.5));
  }
  if (value < m_valueFrom) {
    py = r.bottom() + 2 * m;
    inside = false;
  } else if (value > m_valueTo) {
    py = r.top() - 2 * m;
    inside = false;
  } else {
    py = r.top() + r.bottom() -
         int(std::trunc(r.top() + (r.bottom() - r.top()) * (value - m_valueFrom) / (m_valueTo - m_valueFrom) +
                        0.5));
  }
  pixel = QPoint(px, py);
  return inside;
}

void CGrCtGraph::DrawBackground(QPainter& painter)
{
  painter.fillRect(rect(), Colour(kWindowBackground));
  painter.fillRect(m_plot, Colour(kPlotBackground));
}

void CGrCtGraph::Activate(bool repaint)
{
  CGrCtGraph* previous = s_active;
  s_active = this;
  if (repaint && previous && previous != this)
    previous->update();
  if (repaint)
    update();
}

void CGrCtGraph::PaintTo(QPainter& painter)
{
  DrawBackground(painter);
  if (!m_plot.isEmpty())
    DrawCurve(painter);
}

void CGrCtGraph::DrawCurve(QPainter& painter)
{
  painter.save();
  painter.setClipRect(m_plot.adjusted(0, 0, 1, 1));
  const QColor colour = Colour(kCurve);
  if (m_barMode) {
    painter.setPen(QPen(colour, m_barWidth / 2 + 1));
    for (const GRCTPOINT& p : m_curve.Points()) {
      if ((p.flags & 3) != 0 || p.x > m_xTo)
        continue;
      QPoint at;
      ValueToPixel(p.x, p.value, at);
      if (m_barWidth > 4)
        painter.fillRect(QRect(at.x(), at.y(), m_barWidth, m_plot.bottom() - at.y() + 1), colour);
      else
        painter.drawLine(at.x(), at.y(), at.x(), m_plot.bottom());
    }
  } else {
    painter.setPen(QPen(colour, m_barWidth));
    QPoint at;
    // The step line starts at the value in force at the left edge, which may come from a point
    // before the view.
    ValueToPixel(m_xFrom, m_curve.ValueAt(m_xFrom, m_curve.m_nStartValue), at);
    QPoint pen(m_plot.left(), at.y());
    for (const GRCTPOINT& p : m_curve.Points()) {
      if (p.x < m_xFrom || p.x > m_xTo)
        continue;
      ValueToPixel(p.x, p.value, at);
      // A value holds until the next point: first across at the old height, then straight up or
      // down to the new one.
      painter.drawLine(pen, QPoint(at.x(), pen.y()));
      painter.drawLine(QPoint(at.x(), pen.y()), at);
      pen = at;
    }
    painter.drawLine(pen, QPoint(m_plot.right(), pen.y()));
  }
  painter.restore();
}

void CGrCtGraph::paintEvent(QPaintEvent*)
{
  if (m_offscreen.size() != size())
    m_offscreen = QImage(size(), QImage::Format_RGB32);
  // An image of zero size is null and cannot be painted on, so the widget is painted directly.
  if (m_offscreen.isNull()) {
    QPainter direct(this);
    PaintTo(direct);
    return;
  }
  {
    QPainter off(&m_offscreen);
    PaintTo(off);
  }
  QPainter out(this);
  out.drawImage(0, 0, m_offscreen);
}

void CGrCtGraph::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  SetPlotRect(rect());
  // A tenth of the shorter side, held to 2 to 4: 200 by 35 pixels gives 3.
  if (m_autoBarWidth)
    m_barWidth = std::clamp(std::min(width(), height()) / 10, 2, 4);
}

void CGrCtGraph::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint p = event->position().toPoint();
  if (!m_plot.contains(p))
    return;
  Activate(true);
  m_stroking = true;
  m_strokePoint = p;
  ExtendStroke(p, event->modifiers() & Qt::ShiftModifier);
}

void CGrCtGraph::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint p = event->position().toPoint();
  if (m_stroking)
    ExtendStroke(p, event->modifiers() & Qt::ShiftModifier);
  const QPoint clamped(std::clamp(p.x(), m_plot.left(), m_plot.right()),
                       std::clamp(p.y(), m_plot.top(), m_plot.bottom()));
  double x = 0;
  int value = 0;
  PixelToValue(clamped, x, value);
  OnPosition(p.x() >= m_plot.left() && p.x() <= m_plot.right(), x,
             p.y() >= m_plot.top() && p.y() <= m_plot.bottom(), value);
}

void CGrCtGraph::mouseReleaseEvent(QMouseEvent* event)
{
  if (!m_stroking || event->button() != Qt::LeftButton)
    return;
  ExtendStroke(event->position().toPoint(), event->modifiers() & Qt::ShiftModifier);
  m_stroking = false;
  // Linked graphs get the curve here, once the last segment is in, not on each move.
  if (IsModified())
    ApplyEdits();
}

void CGrCtGraph::ExtendStroke(QPoint to, bool shift)
{
  to.setX(std::clamp(to.x(), m_plot.left(), m_plot.right()));
  to.setY(shift ? m_strokePoint.y() : std::clamp(to.y(), m_plot.top(), m_plot.bottom()));
  // Kept apart because the swap below may exchange from and to, while the next segment has to
  // start where the mouse is now.
  const QPoint current = to;
  QPoint from = m_strokePoint;
  double x1 = 0, x2 = 0;
  int v1 = 0, v2 = 0;
  if (!PixelToValue(from, x1, v1) || !PixelToValue(to, x2, v2))
    return;
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(v1, v2);
    std::swap(from, to);
  }
  if (m_mayAddPoints) {
    x1 = SnapX(x1);
    x2 = SnapX(x2);
    m_curve.RemoveRange(x1, x2);
    // Taken once the stroke's span is cleared: the value a point there would
    // change is the one before the span, not the one the stroke replaces.
    const int inForce = m_curve.ValueAt(x1, m_curve.m_nStartValue);
    // A sloping segment is sampled at each pixel column, and a point is added only where the value
    // changes. From (10, 40) to (14, 36), column 12 gives t = 0.5 and row 38.
    if (x1 != x2 && v1 != v2) {
      int previous = inForce;
      for (int px = from.x(); px <= to.x(); ++px) {
        const double t = to.x() == from.x() ? 0.0 : double(px - from.x()) / (to.x() - from.x());
        const int py = int(std::lround(from.y() + t * (to.y() - from.y())));
        double x = 0;
        int value = 0;
        if (!PixelToValue(QPoint(px, py), x, value) || value == previous)
          continue;
        m_curve.AddPointAt(SnapX(x), value, CGrCtCurve::kEditedBit);
        previous = value;
      }
    } else if (v1 != inForce) {
      m_curve.AddPointAt(x1, v1, CGrCtCurve::kEditedBit);
    }
  } else {
    m_curve.RampValues(x1, x2, v1, v2);
  }
  update();
  m_strokePoint = current;
}

// Copies straight into the other curves instead of calling their ApplyEdits, which would never end
// with links running both ways.
void CGrCtGraph::ApplyEdits()
{
  for (CGrCtGraph* other : m_linked) {
    other->m_curve.CopyFrom(m_curve);
    other->update();
  }
}

bool CGrCtGraph::OnPosition(bool, double x, bool, int value)
{
  const bool changed = x != m_lastX || value != m_lastValue;
  m_lastX = x;
  m_lastValue = value;
  return changed;
}
