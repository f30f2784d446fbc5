// A window split into one or two rows of panes. The bottom row always has
// its pane; splitting builds a top pane through the factory, joining
// deletes it, and so does dragging the split bar to the top or the bottom.
// Message 0x800 (wParam: height of the top row) splits again.
#pragma once

#include <QSplitter>
#include <functional>

#include "platform/qt/window_message.h"

namespace kv {

class RowSplitter : public QSplitter, public WindowMessageTarget {
  Q_OBJECT
 public:
  static constexpr uint32_t kSplitRowMessage = 0x800;

  /// Builds the pane of a row (0 top, 1 bottom).
  using PaneFactory = std::function<QWidget*(int row)>;

  /// One row: the bottom pane, built at once.
  explicit RowSplitter(PaneFactory factory, QWidget* parent = nullptr);

  int RowCount() const { return count(); }
  /// The pane of row 0 (top) or 1 (bottom); with one row, row 1 is the only
  /// pane. Null for a row that is not there.
  QWidget* Pane(int row) const;

  /// Splits into two rows with a top row topHeight pixels high; false when
  /// already split or the factory built nothing.
  bool SplitRow(int topHeight);
  /// Deletes the top pane; false when there is one row.
  bool JoinRows();
  /// The top row's height when the rows were last joined; 0 before.
  int LastTopHeight() const { return m_lastTopHeight; }

  intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 protected:
  bool event(QEvent* event) override;

 private:
  // Two rows, one of them dragged to no height.
  bool RowCollapsed() const;

  PaneFactory m_factory;
  int m_lastTopHeight = 0;
};

}  // namespace kv
