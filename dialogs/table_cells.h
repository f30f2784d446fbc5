// Small helpers for the dialogs' editable lists.
#pragma once

#include <QAbstractItemDelegate>
#include <QTableWidget>
#include <functional>
#include <utility>

// Opens a cell's editor again (a value was refused), unless it is open.
inline void EditCellAgain(QTableWidget* list, int row, int column)
{
  QTableWidgetItem* item = list->item(row, column);
  if (!item || list->indexWidget(list->indexFromItem(item)))
    return;
  list->setCurrentItem(item);
  list->editItem(item);
}

// A table whose cell editor can be watched and abandoned.
class CellEditTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;
  // A cell's editor is open (or committing).
  bool Editing() const { return state() == EditingState; }
  // Closes the open editor without storing what it holds: false when none
  // was open.
  bool AbandonEdit()
  {
    QWidget* editor = Editing() ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
      return false;
    closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    return true;
  }
  // Runs when an editor opens or closes.
  void SetEditingChanged(std::function<void()> changed) { m_editingChanged = std::move(changed); }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
  {
    const bool opened = QTableWidget::edit(index, trigger, event);
    if (opened && m_editingChanged)
      m_editingChanged();
    return opened;
  }
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
  {
    QTableWidget::closeEditor(editor, hint);
    if (m_editingChanged)
      m_editingChanged();
  }

 private:
  std::function<void()> m_editingChanged;
};

// A button the mouse clicks without taking the focus: an open cell editor
// would store its text on losing the focus, before the click is seen.
inline void NoFocusOnClick(QWidget* button)
{
  button->setFocusPolicy(Qt::TabFocus);
}
