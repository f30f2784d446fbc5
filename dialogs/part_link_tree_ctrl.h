// The drawing window of the part-linking editor: one column per shown level
// of a CPartLinkTree, one row per order, each box joined by a line to its
// parent. Selection, reordering by dragging within a column and re-parenting
// by dragging onto a box of the column to the left are done here; a drag
// that would mix voices of different sources is taken back.
//
// Member mapping: m_pTree is the editor's model, not owned.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <functional>
#include <optional>

#include "dialogs/part_link_tree.h"

class CPartLinkTreeCtrl : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kColumnGap = 40;

  explicit CPartLinkTreeCtrl(QWidget* parent = nullptr);

  void SetTree(CPartLinkTree* tree);
  CPartLinkTree* Tree() const { return m_pTree; }
  int ColumnWidth() const { return m_columnWidth; }
  int RowHeight() const { return m_rowHeight; }
  int ScrollOffset() const;

  /// A box: its cell less the gap after the column, deflated by 1 pixel,
  /// in viewport coordinates.
  QRect BoxRect(int level, int order) const;
  /// The shown column and row under a viewport point; false beside the
  /// columns (in a gap or right of the last shown column).
  bool HitCell(const QPoint& p, int& level, int& row) const;
  /// Row count and scroll range brought up to date, then repainted.
  void Refresh();

  /// Called when a refused drag ends with the button released.
  std::function<void()> m_onMixingRefused;

 signals:
  /// The model changed (selection, order or parents).
  void Changed();
  /// The right button selected the box at the viewport point.
  void ItemMenuRequested(QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Drag {
    int level = 0;
    int16_t id = -1;           // the box pressed on
    bool wasSelected = false;  // before the press
    bool wasOnlySelected = false;
    Qt::KeyboardModifiers modifiers;
    bool moved = false;
    bool refused = false;
    CPartLinkTree before;  // the model as the drag began
  };

  void PaintTo(QPainter& painter);
  void DragTo(const QPoint& p);

  CPartLinkTree* m_pTree = nullptr;
  int m_columnWidth = 170;
  int m_rowHeight = 22;
  QImage m_offscreen;
  std::optional<Drag> m_drag;
};
