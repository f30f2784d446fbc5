// Small helpers for the dialogs' editable lists.
#pragma once

#include <QTableWidget>

// Opens a cell's editor again (a value was refused), unless it is open.
inline void EditCellAgain(QTableWidget* list, int row, int column)
{
  QTableWidgetItem* item = list->item(row, column);
  if (!item || list->indexWidget(list->indexFromItem(item)))
    return;
  list->setCurrentItem(item);
  list->editItem(item);
}
