// CInstrumentTemplatesDlg, "Instrument Templates": the score's instrument
// table (up to 256 instruments: name, abbreviation, program or drum key,
// transposition, colour) to which staves and voices refer by index. It
// edits a copy; callers read Table() after OK. In add mode (the Master
// System's "Add New Part...") it opens with a new instrument being named
// and hands back the name of the row chosen.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

#include "dialogs/nav_edit_dlg.h"
#include "score/structure_tables.h"

class QComboBox;
class QPushButton;
class CellEditTable;

class CInstrumentTemplatesDlg : public CNavEditDlg {
  Q_OBJECT
 public:
  enum : int {
    IDD = 137,
    IDC_LIST = 1120,
    IDC_ADD = 1025,
    IDC_DEFAULT = 1026,
    IDC_INSTRUMENT_SETTINGS = 1035,
    IDC_NAME_SET = 1138,
    IDC_DRUM_SET = 1143,
    IDC_PROGRAM = 1137,
    IDC_TRANSPOSE = 1142,
  };
  // Columns of the list: the colour bar, then the four texts.
  static constexpr int kColColour = 0, kColName = 1, kColAbbr = 2, kColInstrument = 3, kColTranspose = 4;

  CInstrumentTemplatesDlg(const uint8_t* table, bool addMode, int selectRow, QWidget* parent = nullptr);

  const std::vector<uint8_t>& Table() const { return m_table; }
  /// The chosen row's name after OK; empty when no row was chosen.
  const QString& ReturnedName() const { return m_returnedName; }
  bool HasReturnedName() const { return m_hasReturnedName; }
  /// The Instrument Settings button runs this (the score's MIDI side);
  /// without one it stays disabled.
  void SetInstrumentSettings(std::function<void()> open);

  /// Starts the in-place editor of a program or transposition cell.
  void BeginCellEdit(int row, int column);
  /// Commits an open in-place edit; false when none was open.
  bool CommitCellEdit();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  bool CanLeave() override;

 private:
  void FillList();
  void FillRow(int row);
  void OnAdd();
  void OnDefault();
  void OnCellChanged(int row, int column);
  void ShowNameSets();
  QString InstrumentText(int row) const;
  void EndCellEdit();

  std::vector<uint8_t> m_table;
  bool m_addMode = false;
  bool m_filling = false;
  bool m_hasReturnedName = false;
  QString m_returnedName;
  int m_editRow = -1, m_editColumn = -1;
  QComboBox* m_editor = nullptr;
  std::function<void()> m_instrumentSettings;
  CellEditTable* m_list = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_settings = nullptr;
  QComboBox* m_nameSet = nullptr;
  QComboBox* m_drumSet = nullptr;
};
