/*
 * Draws the linked boxes and turns mouse input into changes of the model. A press selects a box
 * and stores a Drag with a copy of the whole model; moves go to DragTo, which reorders or
 * re-parents the selected boxes at once; the release drops the Drag and, if nothing moved, settles
 * the selection as a click. BoxRect and HitCell are inverse views of one cell geometry and must be
 * changed together. Without a model the control paints only its background and ignores presses.
 */
#include "dialogs/part_link_tree_ctrl.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

const QColor kBoxFill(240, 255, 240);
const QColor kSelectedFill(240, 240, 255);
const QColor kSelectedFrame(0, 0, 255);

QColor FromColorRef(uint32_t c)
{
  return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

}  // namespace

CPartLinkTreeCtrl::CPartLinkTreeCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  const int text = fontMetrics().height();
  m_rowHeight = std::max(m_rowHeight, text + 6);
  setMinimumSize(4 * m_columnWidth + verticalScrollBar()->sizeHint().width() + 2, 8 * m_rowHeight);
}

void CPartLinkTreeCtrl::SetTree(CPartLinkTree* tree)
{
  m_pTree = tree;
  // A drag holds an id and a copy of the former model, which mean nothing in the new one.
  m_drag.reset();
  Refresh();
}

int CPartLinkTreeCtrl::ScrollOffset() const
{
  return verticalScrollBar()->value();
}

// At scroll 0 with the default sizes, level 1 and order 2 give a cell at (170, 44) of 130 by 22
// and a box at (171, 45) of 128 by 20.
QRect CPartLinkTreeCtrl::BoxRect(int level, int order) const
{
  const QRect cell(level * m_columnWidth, order * m_rowHeight - ScrollOffset(), m_columnWidth - kColumnGap,
                   m_rowHeight);
  return cell.adjusted(1, 1, -1, -1);
}

bool CPartLinkTreeCtrl::HitCell(const QPoint& p, int& level, int& row) const
{
  // Negative points are refused first because the divisions truncate towards zero: x = -5 would
  // land in column 0.
  if (!m_pTree || p.x() < 0 || p.y() < 0)
    return false;
  level = p.x() / m_columnWidth;
  row = (p.y() + ScrollOffset()) / m_rowHeight;
  // With the default width, x = 135 lies past the 130 pixels of column 0, so it is in the gap. The
  // outputs are written even when this returns false.
  return p.x() % m_columnWidth < m_columnWidth - kColumnGap && level < m_pTree->ShownLevels();
}

void CPartLinkTreeCtrl::Refresh()
{
  const int content = m_pTree ? m_pTree->Rows() * m_rowHeight : 0;
  const int page = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(m_rowHeight);
  bar->setPageStep(page);
  // Ten rows of 22 in a page of 176 leave a range of 0 to 44; a scroll value beyond a shrunken
  // range is pulled back by the bar.
  bar->setRange(0, std::max(0, content - page));
  bar->setEnabled(content > page);
  viewport()->update();
}

void CPartLinkTreeCtrl::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  Refresh();
}

void CPartLinkTreeCtrl::paintEvent(QPaintEvent*)
{
  QWidget* target = viewport();
  if (m_offscreen.size() != target->size())
    m_offscreen = QImage(target->size(), QImage::Format_RGB32);
  {
    QPainter off(&m_offscreen);
    off.fillRect(m_offscreen.rect(), palette().color(QPalette::Base));
    PaintTo(off);
  }
  QPainter out(target);
  out.drawImage(0, 0, m_offscreen);
}

void CPartLinkTreeCtrl::PaintTo(QPainter& painter)
{
  if (!m_pTree)
    return;
  const QRect client = viewport()->rect();
  for (int level = 0; level < m_pTree->ShownLevels(); ++level) {
    for (int i = 0; i < m_pTree->Count(level); ++i) {
      const PartLinkItem& item = m_pTree->Item(level, i);
      const QRect box = BoxRect(level, item.order);
      const int parent = m_pTree->FindParent(level, i);
      if (parent >= 0) {
        const QRect up = BoxRect(level - 1, m_pTree->OrderOf(level - 1, parent));
        const QPoint from(box.left(), box.center().y());
        const QPoint to(up.right() + 1, up.center().y());
        // Tested apart from the box, since a line can cross the view while its box lies outside
        // it.
        if (QRect(from, to).normalized().intersects(client)) {
          if (item.Selected()) {
            painter.setPen(QPen(kSelectedFrame, 2));
            painter.drawLine(from, to);
          }
          painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
          painter.drawLine(from, to);
        }
      }
      if (!box.adjusted(-1, -1, 1, 1).intersects(client))
        continue;
      if (item.Selected()) {
        painter.setPen(kSelectedFrame);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(-1, -1, 0, 0));
        painter.fillRect(box, kSelectedFill);
      } else {
        painter.fillRect(box, kBoxFill);
      }
      painter.save();
      painter.setClipRect(box.adjusted(0, 0, -2, 0));
      painter.setPen(FromColorRef(item.colour));
      const QRect text(box.left() + 2, box.top() + 1, box.width() - 4, box.height() - 1);
      painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.name));
      painter.restore();
    }
  }
}

void CPartLinkTreeCtrl::mousePressEvent(QMouseEvent* event)
{
  if (!m_pTree)
    return;
  const QPoint p = event->position().toPoint();
  int level = 0, row = 0;
  const int index = HitCell(p, level, row) ? m_pTree->FindAtOrder(level, row) : -1;
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);

  if (event->button() == Qt::RightButton) {
    if (index < 0)
      return;
    m_pTree->ClearSelection();
    m_pTree->Item(level, index).SetSelected(true);
    viewport()->update();
    emit Changed();
    emit ItemMenuRequested(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  if (index < 0) {
    if (!(mods & Qt::ControlModifier)) {
      m_pTree->ClearSelection();
      viewport()->update();
      emit Changed();
    }
    return;
  }

  PartLinkItem& item = m_pTree->Item(level, index);
  Drag drag;
  drag.level = level;
  drag.id = item.id;
  // Taken before the selection changes below, because the release needs the earlier state to
  // decide between selecting and deselecting.
  drag.wasSelected = item.Selected();
  drag.wasOnlySelected = drag.wasSelected && m_pTree->CountSelected() == 1;
  drag.modifiers = mods;
  // A box already selected leaves the selection alone, so that a group can be dragged by one of
  // its members.
  if (!item.Selected()) {
    if (mods == Qt::ShiftModifier) {
      int first = -1;
      for (int i = 0; i < m_pTree->Count(level) && first < 0; ++i)
        if (m_pTree->Item(level, i).Selected())
          first = i;
      if (first >= 0) {
        m_pTree->ClearSelection(level);
        m_pTree->SelectRange(level, first, index);
      } else {
        m_pTree->ClearSelection();
        m_pTree->Item(level, index).SetSelected(true);
      }
    } else if (mods == Qt::ControlModifier) {
      m_pTree->ClearSelection(level);
      m_pTree->Item(level, index).SetSelected(true);
    } else {
      m_pTree->ClearSelection();
      m_pTree->Item(level, index).SetSelected(true);
    }
  }
  // Copied after the selection change, so a refused drag goes back to the boxes as selected by the
  // press.
  drag.before = *m_pTree;
  m_drag = std::move(drag);
  viewport()->setCursor(Qt::SizeAllCursor);
  viewport()->update();
  emit Changed();
}

void CPartLinkTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
  // Qt sends this in place of the second press, which would otherwise start no drag and not be
  // settled as a click.
  mousePressEvent(event);
}

void CPartLinkTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
  if (m_drag && !m_drag->refused && (event->buttons() & Qt::LeftButton))
    DragTo(event->position().toPoint());
}

void CPartLinkTreeCtrl::DragTo(const QPoint& p)
{
  Drag& drag = *m_drag;
  const int index = m_pTree->FindById(drag.level, drag.id);
  if (index < 0)
    return;
  // Left of the viewport counts as -1, not 0. The gap belongs to its column here, so reordering
  // goes on over it, while re-parenting is checked by HitCell.
  const int column = p.x() >= 0 ? p.x() / m_columnWidth : -1;
  const int row = std::max(0, (p.y() + ScrollOffset()) / m_rowHeight);
  if (column == drag.level) {
    // The pressed box sets the distance for the whole selection: pointer at row 5, box at row 3,
    // move by 2.
    const int by = row - m_pTree->OrderOf(drag.level, index);
    if (by == 0)
      return;
    m_pTree->MoveSelected(drag.level, by);
    drag.moved = true;
    // The view scrolls with the boxes.
    const int y = m_pTree->OrderOf(drag.level, m_pTree->FindById(drag.level, drag.id)) * m_rowHeight;
    QScrollBar* bar = verticalScrollBar();
    // The range must follow the new row count before setValue, which limits to it.
    Refresh();
    if (y < bar->value())
      bar->setValue(y);
    else if (y + m_rowHeight > bar->value() + viewport()->height())
      bar->setValue(y + m_rowHeight - viewport()->height());
  } else if (column == drag.level - 1 && drag.level > 0) {
    int level = 0, hitRow = 0;
    if (!HitCell(p, level, hitRow))
      return;
    const int parent = m_pTree->FindAtOrder(column, hitRow);
    if (parent < 0)
      return;
    const int16_t parentId = m_pTree->Item(column, parent).id;
    bool changed = false;
    for (int i = 0; i < m_pTree->Count(drag.level); ++i) {
      PartLinkItem& item = m_pTree->Item(drag.level, i);
      if (item.Selected() && item.parentId != parentId) {
        item.parentId = parentId;
        changed = true;
      }
    }
    if (!changed)
      return;
    drag.moved = true;
    // A failed check alters the selection too, so the whole model is put back, including row moves
    // made earlier in this drag. The refused flag then blocks further moves until the release.
    if (m_pTree->CheckVoiceMixing() != 0) {
      QApplication::beep();
      *m_pTree = drag.before;
      drag.refused = true;
    }
  } else {
    return;
  }
  viewport()->update();
  emit Changed();
}

void CPartLinkTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton || !m_drag)
    return;
  // The drag is ended before the signal and the callback run, so their handlers find none in
  // progress.
  const Drag drag = std::move(*m_drag);
  m_drag.reset();
  viewport()->unsetCursor();
  if (drag.refused) {
    Refresh();
    emit Changed();
    if (m_onMixingRefused)
      m_onMixingRefused();
    return;
  }
  if (drag.moved) {
    Refresh();
    return;
  }
  const int index = m_pTree->FindById(drag.level, drag.id);
  if (index < 0 || drag.modifiers == Qt::ShiftModifier)
    return;
  PartLinkItem& item = m_pTree->Item(drag.level, index);
  if (drag.modifiers == Qt::ControlModifier) {
    // The press has selected the box by now, so the toggle works from the state before it.
    item.SetSelected(!drag.wasSelected);
  } else {
    m_pTree->ClearSelection();
    // Clicking the sole selected box clears it; clicking one of several leaves just that one.
    item.SetSelected(!drag.wasOnlySelected);
  }
  viewport()->update();
  emit Changed();
}
