// CStaveTemplatesDlg, "Stave Templates": the score's staff types (at most
// eight), each a height, a line count and a distance between lines, to
// which every staff refers by index. It edits a copy of the table; callers
// read Table() after OK.
#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <utility>

#include "score/structure_tables.h"

class CellEditTable;
class QPushButton;

class CStaveTemplatesDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 138,
    IDC_LIST = 1120,
    IDC_ADD = 1025,
  };
  // Columns of the list.
  static constexpr int kColId = 0, kColHeight = 1, kColLines = 2, kColLineDistance = 3;

  explicit CStaveTemplatesDlg(const uint8_t* table, QWidget* parent = nullptr);

  const std::array<uint8_t, StaffTypeTable::kSize>& Table() const { return m_table; }
  void accept() override;
  /// Cancel drops a cell being edited and keeps the dialog; otherwise it
  /// closes it.
  void reject() override;

 private:
  void FillList();
  void OnCellChanged(int row, int column);
  /// Opens the cell whose text was refused again.
  void ReopenBadCell();

  std::array<uint8_t, StaffTypeTable::kSize> m_table{};
  bool m_filling = false;
  std::optional<std::pair<int, int>> m_badCell;  // row, column typed with no number
  CellEditTable* m_list = nullptr;
  QPushButton* m_add = nullptr;
};
