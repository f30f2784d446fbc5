#include "platform/qt/row_splitter.h"

#include <algorithm>

namespace kv {

RowSplitter::RowSplitter(PaneFactory factory, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), m_factory(std::move(factory))
{
  setChildrenCollapsible(false);
  if (QWidget* bottom = m_factory ? m_factory(1) : nullptr)
    addWidget(bottom);
  // The split bar dragged to the top or the bottom removes the top row: the
  // bottom pane, the one that was there first, stays.
  connect(this, &QSplitter::splitterMoved, this, [this] {
    if (RowCollapsed())
      QMetaObject::invokeMethod(this, [this] {
        if (RowCollapsed())
          JoinRows();
      }, Qt::QueuedConnection);
  });
}

bool RowSplitter::RowCollapsed() const
{
  return count() == 2 && (sizes().value(0) == 0 || sizes().value(1) == 0);
}

QWidget* RowSplitter::Pane(int row) const
{
  if (count() == 2)
    return row == 0 || row == 1 ? widget(row) : nullptr;
  return row == 1 && count() == 1 ? widget(0) : nullptr;
}

bool RowSplitter::SplitRow(int topHeight)
{
  if (count() != 1 || !m_factory)
    return false;
  QWidget* top = m_factory(0);
  if (!top)
    return false;
  insertWidget(0, top);
  setCollapsible(0, true);
  setCollapsible(1, true);
  const int total = std::max(height(), 2);
  topHeight = std::clamp(topHeight, 1, total - 1);
  setSizes({topHeight, total - topHeight});
  return true;
}

bool RowSplitter::JoinRows()
{
  if (count() != 2)
    return false;
  // A row dragged away keeps the height it had before.
  if (!RowCollapsed())
    m_lastTopHeight = widget(0)->height();
  delete widget(0);
  return true;
}

intptr_t RowSplitter::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t /*lParam*/)
{
  if (message == kSplitRowMessage)
    return SplitRow(int(std::min<uintptr_t>(wParam, 32767))) ? 1 : 0;
  return 0;
}

bool RowSplitter::event(QEvent* event)
{
  if (DispatchWindowMessage(this, event))
    return true;
  return QSplitter::event(event);
}

}  // namespace kv
