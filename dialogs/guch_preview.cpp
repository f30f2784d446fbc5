/*
 * Paints a chord diagram from its owner's record and turns mouse input into edits of that same
 * record. Cell uses the rectangle that painting uses, so clicks and drawing agree. A press makes
 * an edit or starts a barre, moves extend that barre and the release ends it, with m_barreStart
 * holding the first string in between and -1 otherwise. Press and release report through the
 * changed callback, while moves just repaint.
 */
#include "dialogs/guch_preview.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "notation/guitar_chords.h"
#include "platform/qt/qt_painter.h"
#include "score/guitar_chord_record.h"

namespace {

constexpr int kChordAt = 16;

}  // namespace

CGuchPreview::CGuchPreview(QWidget* parent) : QWidget(parent)
{
  setMinimumSize(120, 120);
  // Move events then arrive only while a button is held, which is enough for dragging a barre.
  setMouseTracking(false);
}

void CGuchPreview::SetChord(uint8_t* guch, int scale)
{
  // The pointer is read again at each paint, so the record must outlive its use here, and an owner
  // that edits it calls update().
  m_chord = guch;
  m_scale = scale;
  update();
}

void CGuchPreview::SetColours(kv::Colour lines, kv::Colour markers)
{
  m_lines = lines;
  m_markers = markers;
  update();
}

kv::Rect CGuchPreview::DiagramRect() const
{
  kv::Rect r{2, 2, width() - 2, height() - 2};
  GetScaledChordRect(r, m_scale);
  return r;
}

void CGuchPreview::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect().adjusted(1, 1, -1, -1), palette().base());
  if (!m_chord) {
    painter.setPen(palette().text().color());
    painter.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("There is no entry for this label in the current Guitar Chord Library. Press [Add] "
                        "button to create one."));
    return;
  }
  kv::QtPainter dc(painter);
  DrawChordDiagram(dc, m_chord + kChordAt, DiagramRect(), m_lines, m_markers);
}

bool CGuchPreview::Cell(const QPoint& p, int& string, int& row) const
{
  if (!m_chord)
    return false;
  kv::Rect r = DiagramRect();
  int w = 0, h = 0;
  if (!GetChordGridGeometry(m_chord + kChordAt, r, w, h))
    return false;
  const guitar_chord::ConstChordView chord(m_chord + kChordAt);
  // Half a cell is added to pick the nearest string: with left 10 and w 20, x from 20 to 39 gives
  // string 1. Points outside are clamped to the outer strings.
  string = std::clamp((w / 2 + p.x() - r.left) / w, 0, chord.StringCount() - 1);
  // A whole cell is added so that row 0 is the band above the grid: with top 50 and h 20, y 45
  // gives 0 and y 55 gives 1.
  row = std::clamp((h + p.y() - r.top) / h, 0, chord.FretLines() - 1);
  return true;
}

void CGuchPreview::SetTool(int tool)
{
  m_tool = tool;
  // Each tool shows its own pointer over the diagram.
  switch (tool) {
    case kStringTool:
      setCursor(Qt::PointingHandCursor);
      break;
    case kMuteTool:
      setCursor(Qt::CrossCursor);
      break;
    case kBarreTool:
      setCursor(Qt::SplitHCursor);
      break;
    default:
      unsetCursor();
      break;
  }
}

void CGuchPreview::Changed()
{
  update();
  if (m_changed)
    m_changed();
}

void CGuchPreview::mousePressEvent(QMouseEvent* event)
{
  int string = 0, row = 0;
  // Without a tool, the initial state, the preview is for display only. Cell also rejects a null
  // record, so the pointer arithmetic below has one to work on.
  if (m_tool == kNoTool || !rect().contains(event->pos()) || !Cell(event->pos(), string, row))
    return;
  uint8_t* chord = m_chord + kChordAt;
  if (event->button() == Qt::RightButton) {
    guitar_chord::ClearString(chord, string);
    Changed();
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  // A mute marker belongs above the nut: inside the grid it becomes a dot.
  if (m_tool == kMuteTool && row > 0)
    SetTool(kStringTool);
  if (m_tool == kBarreTool) {
    m_barreStart = string;
    setCursor(Qt::SizeHorCursor);
    guitar_chord::StartBarre(chord, string, row);
  } else {
    guitar_chord::SetStringMarker(chord, string, row,
                                  m_tool == kMuteTool ? guitar_chord::kMuteMarker : guitar_chord::kDotMarker);
  }
  Changed();
}

void CGuchPreview::mouseMoveEvent(QMouseEvent* event)
{
  int string = 0, row = 0;
  // Dragging left of the starting string is ignored; the barre keeps the end it last had.
  if (m_barreStart < 0 || !Cell(event->pos(), string, row) || string < m_barreStart)
    return;
  uint8_t* chord = m_chord + kChordAt;
  const uint16_t before = guitar_chord::ConstChordView(chord).StringEntry(m_barreStart);
  guitar_chord::SetBarreEnd(chord, m_barreStart, string);
  // Many moves stay on the same string, so the entry is compared to save repaints.
  if (guitar_chord::ConstChordView(chord).StringEntry(m_barreStart) != before)
    update();
}

void CGuchPreview::mouseReleaseEvent(QMouseEvent* event)
{
  if (m_barreStart < 0 || event->button() != Qt::LeftButton)
    return;
  m_barreStart = -1;
  // Puts back the barre tool's pointer in place of the drag pointer.
  SetTool(kBarreTool);
  guitar_chord::RemoveOpenBarres(m_chord + kChordAt);
  Changed();
}
